// What a flight's timeline says about the flight: the aircraft's path (the once-a-second samples), the
// crew's phases and checklists, the first officer's calls and warnings, the cabin's announcements,
// the captain's phrases, and the milestones a reader looks for.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/flight-report/timeline_reader.h"

namespace tvx::report {

struct Sample {
  double t = 0;
  double altitudeFt = 0;
  double iasKt = 0;
  double groundSpeedKt = 0;
  double vsFpm = 0;
  double lat = 0, lon = 0;
  bool onGround = true;
  bool hasPosition = false;
};

struct PhaseSpan {
  double start = 0, end = 0;
  int value = 0;
  std::string name;
};

enum class CueClass { Callout, Warning, Checklist, Crew, Cabin, Announcement };

struct Cue {
  double t = 0;
  std::string literal;  // the cue without its accent prefix: "_v_one_rotate"
  CueClass cls = CueClass::Crew;
};

struct Phrase {
  double t = 0;
  std::string text;
  bool heard = true;
  std::string why;  // for a phrase not heard
};

// One run of a checklist or a flow: from its call (a checklist) or start (a flow) to the crew's
// completion call or the flow's end. complete is false for a run that ended without one (its phase
// moved on, or the timeline ended).
struct Span {
  std::string name;
  double start = 0, end = 0;
  bool open = true;
  bool complete = false;
  double phaseLeft = -1;  // while open: when its phase moved on
};

struct Milestone {
  double t = 0;
  std::string kind;  // "phase", "checklist", "engine", "flight", "crew", "cabin", "warning"
  std::string what;
};

struct Flight {
  double start = 0, end = 0;
  std::vector<Sample> samples;
  std::vector<PhaseSpan> phases;  // in time order; the last one runs to `end`
  std::vector<Cue> cues;
  std::vector<Phrase> phrases;
  std::vector<Milestone> milestones;                      // in time order
  std::vector<std::string> checklistsCompleted;           // names, in order, as the crew said them
  std::vector<Span> checklists, flows;                    // in order of their start
  std::vector<std::pair<std::string, std::string>> legs;  // departure and arrival of each flight plan
  int enginesStarted = 0, enginesStopped = 0;
  int takeoffs = 0, landings = 0;
};

Flight summarise(const std::vector<Event>& events);

// "us_v_one_rotate" -> "_v_one_rotate"; a name without an accent prefix stays as it is.
std::string cueLiteral(const std::string& name);
CueClass classifyCue(const std::string& literal, int phase);
// A short label for a cue ("V1, rotate", "+5", "Check the taxi speed").
std::string cueLabel(const std::string& literal);
// The checklist whose completion moves the phase from `from` to `to`, or "" for none.
std::string checklistFor(int from, int to);
// "01:02:03" for 3723 s.
std::string clockText(double seconds);

}  // namespace tvx::report
