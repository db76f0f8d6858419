#include "tools/flight-report/flight_summary.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tvx::report {
namespace {

// Phase values, as the crew numbers them.
constexpr int kTurn = 0, kBeforeStart = 1, kEngineStart = 2, kAfterStart = 3, kTaxi = 4, kDeparture = 5,
              kTakeoffRoll = 6, kAfterTakeoff = 9, kDescentApproach = 10, kLanding = 11, kFinal = 12,
              kAfterLanding = 14, kShutdown = 15, kGoAround = 99;

struct ChecklistRow {
  int from, to;
  const char* name;
};
// The phase change each checklist's end makes (a checklist is complete when the crew says so, below).
constexpr ChecklistRow kChecklists[] = {
    {kTurn, kBeforeStart, "Turn check"},
    {kBeforeStart, kEngineStart, "Before start check"},
    {kAfterStart, kTaxi, "After start check"},
    {kTaxi, kDeparture, "Taxi check"},
    {kDeparture, kTakeoffRoll, "Departure check"},
    {kAfterTakeoff, kDescentApproach, "After takeoff check"},
    {kDescentApproach, kLanding, "Descent and approach check"},
    {kLanding, kFinal, "Landing check"},
    {kGoAround, kLanding, "Go-around and missed approach check"},
    {kGoAround, kDescentApproach, "Go-around and missed approach check"},
    {kAfterLanding, kShutdown, "After landing check"},
    {kShutdown, kTurn, "Shutdown check"},
};

struct ChecklistCallRow {
  const char* name;
  const char* call;            // the captain's call, as the grammar has it (heard within a longer phrase too)
  const char* completions[4];  // the first officer's last words of it (the end of the cue)
};
// How a checklist starts and how the crew says it is complete: "... check complete", or the last
// answer after which the script has the captain read the completion ("..._see_the_script").
constexpr ChecklistCallRow kChecklistCalls[] = {
    {"Turn check", "turn check", {"_turn_check_complete"}},
    {"Before start check", "before start check", {"_before_start_check_complete"}},
    {"After start check",
     "after start check",
     {"_after_start_check_complete", "_ice_protection_tested,_see_the_script"}},
    {"Taxi check", "taxi check", {"_taxi_check_complete"}},
    {"Departure check", "departure check", {"_flows_off,_see_the_script", "_flows_three,_see_the_script"}},
    {"After takeoff check", "after takeoff check", {"_after_takeoff_check_complete"}},
    {"Descent and approach check", "descent approach check", {"_descent_approach_check_complete"}},
    {"Landing check",
     "landing check",
     {"_flaps_0_see_script", "_flaps_9_see_script", "_flaps_15_see_script", "_flaps_25_see_script"}},
    {"Go-around and missed approach check",
     "missed approach check",
     {"_go_around_missed_approach_check_complete"}},
    {"After landing check", "after landing check", {"_after_landing_check_complete"}},
    {"Shutdown check", "shut down check", {"_shutdown_check_complete"}},
};

// The checklist a heard phrase calls for (the longest call it holds: "after landing check" is not the
// landing check), or null.
const ChecklistCallRow* checklistCalled(const std::string& phrase) {
  const ChecklistCallRow* best = nullptr;
  for (const ChecklistCallRow& r : kChecklistCalls)
    if (phrase.find(r.call) != std::string::npos && (!best || std::strlen(r.call) > std::strlen(best->call)))
      best = &r;
  return best;
}

// The checklist a cue in this phase says is complete, or null. The cue comes in the checklist's phase
// or just after the phase change it makes; "_are_you_sure,..." questions the captain instead.
const ChecklistCallRow* checklistCompletedBy(const std::string& literal, int phase) {
  if (literal.rfind("_are_you_sure", 0) == 0) return nullptr;
  auto endsWith = [&](const char* tail) {
    const size_t at = literal.find(tail);
    // At the end of the cue or followed by more words ("_shutdown_check_complete,_debrief_items").
    return at != std::string::npos &&
           (at + std::strlen(tail) == literal.size() || literal[at + std::strlen(tail)] == ',');
  };
  for (const ChecklistCallRow& r : kChecklistCalls) {
    bool inItsPhase = false;
    for (const ChecklistRow& c : kChecklists)
      inItsPhase = inItsPhase || (r.name == std::string(c.name) && (phase == c.from || phase == c.to));
    for (const char* tail : r.completions)
      if (tail && inItsPhase && endsWith(tail)) return &r;
  }
  return nullptr;
}

// The first officer's standard calls (the monitoring's own, unasked).
constexpr const char* kCallouts[] = {
    "_start_locks_removed",
    "_cut_out",
    "_engine_stable",
    "_seventy_knots",
    "_v_one_rotate",
    "_positive_rate",
    "_1000_to_go",
    "_climbing_through_ten_thousand",
    "_climbing_through_flight_level_100",
    "_descending_through_ten_thousand",
    "_descending_through_flight_level_100",
    "_transition_altitude,_altimeters_2992",
    "_transition_altitude,_altimeters_1013",
    "_transition_level,_altimeters",
    "_runway_in_sight",
    "_1000",
    "_200",
    "_100",
    "_minimums",
    "_mda",
    "_yaw_damper_off",
    "_localiser_alive",
    "_glideslope_alive",
    "_plus_40",
    "_plus_35",
    "_plus_30",
    "_plus_25",
    "_plus_20",
    "_plus_15",
    "_plus_10",
    "_plus_5",
    "_plus_0",
};

// Lines that sound like warnings but are the crew talking.
constexpr const char* kCaptainNotWarnings[] = {
    "_captain,_i_am_heading_out_to_do_the_walk_around_now",
    "_captain,_i_am_back,_everything_looks_good",
    "_captain,_all_right_were_all_cold_and_dark_now",
};
constexpr const char* kWarnings[] = {
    "_check_the_gear",
    "_check_the_flaps",
    "_check_the_exterior_lights",
    "_hold_on,_let_me_finish_my_flow_first",
    "_are_you_sure,_approach_brief",
    "_are_you_sure,_descent_approach_check_complete",
    "_you_going_to_turn_the_exterior_lights_off",
    "_lets_wait_for_the_other_engine_to_stabilize_first",
};
constexpr const char* kAnnouncements[] = {
    "_boarding_pa", "_safety_demo", "_ped_ok",   "_seatbelt_off", "_seatbelt_on",
    "_cruise",      "_arrival",     "_taxigate", "_descent",      "_door_close1",
};
constexpr const char* kCabin[] = {
    "_boarding",  "_boarding1",   "_ramp",      "_ramp1", "_cabin_ready_pushback", "_cabin_ready_pushback1",
    "_door_open", "_here_drinks", "_here_food", "_leave", "_door_close",           "oxygen_test",
};

struct LabelRow {
  const char* literal;
  const char* label;
};
constexpr LabelRow kLabels[] = {
    {"_start_locks_removed", "Start locks removed"},
    {"_cut_out", "Starter cut-out"},
    {"_engine_stable", "Engine stable"},
    {"_seventy_knots", "70 kt"},
    {"_v_one_rotate", "V1, rotate"},
    {"_positive_rate", "Positive rate"},
    {"_1000_to_go", "1000 to go"},
    {"_climbing_through_ten_thousand", "Through 10,000"},
    {"_climbing_through_flight_level_100", "Through FL100"},
    {"_descending_through_ten_thousand", "Through 10,000"},
    {"_descending_through_flight_level_100", "Through FL100"},
    {"_transition_altitude,_altimeters_2992", "Transition, 29.92"},
    {"_transition_altitude,_altimeters_1013", "Transition, 1013"},
    {"_transition_level,_altimeters", "Transition level"},
    {"_runway_in_sight", "Runway in sight"},
    {"_lights", "Lights"},
    {"_1000", "1000"},
    {"_200", "200"},
    {"_100", "100"},
    {"_minimums", "Minimums"},
    {"_mda", "MDA"},
    {"_yaw_damper_off", "Yaw damper off"},
    {"_localiser_alive", "LOC alive"},
    {"_glideslope_alive", "GS alive"},
    {"_boarding_pa", "Boarding PA"},
    {"_safety_demo", "Safety demo"},
    {"_ped_ok", "Electronics OK"},
    {"_seatbelt_off", "Seatbelts off PA"},
    {"_seatbelt_on", "Seatbelts on PA"},
    {"_cruise", "Cruise PA"},
    {"_arrival", "Arrival PA"},
    {"_taxigate", "Taxi to gate PA"},
    {"_descent", "Descent PA"},
    {"_door_close1", "Doors closed"},
    {"_boarding", "Ready for boarding?"},
    {"_ramp", "Ramp report"},
    {"_cabin_ready_pushback", "Cabin ready"},
    {"_here_drinks", "Drinks"},
    {"_here_food", "Meal"},
};

constexpr const char* kUnrecognized = "<unrecognized>";

template <size_t N>
bool inList(const char* const (&list)[N], const std::string& s) {
  for (const char* x : list)
    if (s == x) return true;
  return false;
}

std::string upperFirst(std::string s) {
  if (!s.empty()) s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

// The newest run of that name still going, or null.
Span* openSpan(std::vector<Span>& spans, const std::string& name) {
  for (auto it = spans.rbegin(); it != spans.rend(); ++it)
    if (it->open && it->name == name) return &*it;
  return nullptr;
}

// What the aircraft was doing when a warning came: the ground speed on the ground, else airspeed and
// altitude (the newest sample).
std::string triggerText(const std::vector<Sample>& samples) {
  if (samples.empty()) return "";
  const Sample& s = samples.back();
  char buf[64];
  if (s.onGround)
    std::snprintf(buf, sizeof buf, " (ground speed %.0f kt)", s.groundSpeedKt);
  else
    std::snprintf(buf, sizeof buf, " (%.0f kt, %.0f ft)", s.iasKt, s.altitudeFt);
  return buf;
}

}  // namespace

std::string cueLiteral(const std::string& name) {
  // The accent prefix is two lower-case letters before the literal's "_" (or the whole name, for the
  // prefix-alone pause).
  if (name.size() >= 2 && std::islower(static_cast<unsigned char>(name[0])) &&
      std::islower(static_cast<unsigned char>(name[1]))) {
    if (name.size() == 2) return "";
    if (name[2] == '_') return name.substr(2);
  }
  return name;
}

CueClass classifyCue(const std::string& literal, int phase) {
  if (literal.find("check_complete") != std::string::npos) return CueClass::Checklist;
  if (inList(kCallouts, literal)) return CueClass::Callout;
  if (literal == "_lights") return phase == kLanding || phase == kFinal ? CueClass::Callout : CueClass::Crew;
  if (literal.rfind("_captain,", 0) == 0 && !inList(kCaptainNotWarnings, literal)) return CueClass::Warning;
  if (inList(kWarnings, literal)) return CueClass::Warning;
  if (inList(kAnnouncements, literal)) return CueClass::Announcement;
  if (inList(kCabin, literal)) return CueClass::Cabin;
  return CueClass::Crew;
}

std::string cueLabel(const std::string& literal) {
  for (const LabelRow& r : kLabels)
    if (literal == r.literal) return r.label;
  if (literal.rfind("_plus_", 0) == 0) {
    std::string plus = "+";
    plus.append(literal, 6, std::string::npos);
    return plus;
  }
  std::string s = literal;
  if (s.rfind("_captain,", 0) == 0) s = s.substr(9);
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_') {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else if (c == ',') {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      out += ", ";
    } else {
      out.push_back(c);
    }
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == ',')) out.pop_back();
  return upperFirst(out);
}

std::string checklistFor(int from, int to) {
  for (const ChecklistRow& r : kChecklists)
    if (r.from == from && r.to == to) return r.name;
  return "";
}

std::string clockText(double seconds) {
  long s = std::lround(std::max(0.0, seconds));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
  return buf;
}

Flight summarise(const std::vector<Event>& events) {
  Flight f;
  bool first = true;
  int phase = kTurn;
  bool phaseOpen = false;
  // The flight plan as published: a leg is a departure and arrival pair that held past its moment
  // (the two names are set one after the other).
  std::string dep, arr;
  bool planChanged = false;
  double planTime = 0;
  auto closePlan = [&] {
    if (!planChanged || dep.empty() || arr.empty()) return;
    planChanged = false;
    if (f.legs.empty() || f.legs.back() != std::make_pair(dep, arr)) f.legs.emplace_back(dep, arr);
  };
  auto milestone = [&](double t, const char* kind, std::string what) {
    f.milestones.push_back({t, kind, std::move(what)});
  };
  bool onGround = true, haveGround = false;
  std::string lastSaid;
  double phaseStart = 0;
  for (const Event& e : events) {
    if (first) {
      f.start = e.t;
      first = false;
    }
    f.end = std::max(f.end, e.t);
    if (planChanged && e.t > planTime) closePlan();
    const std::string& k = e.kind;
    if (k == "sample") {
      Sample s;
      s.t = e.t;
      s.altitudeFt = e.number("altitude_ft");
      s.iasKt = e.number("ias_kt");
      s.vsFpm = e.number("vs_fpm");
      s.onGround = e.number("on_ground", 1) != 0;
      s.hasPosition = e.has("lat") && e.has("lon");
      s.groundSpeedKt = e.number("ground_speed_kt");
      s.lat = e.number("lat");
      s.lon = e.number("lon");
      if (haveGround && s.onGround != onGround) {
        if (s.onGround) {
          ++f.landings;
          milestone(e.t, "flight", "Touchdown");
        } else {
          ++f.takeoffs;
          milestone(e.t, "flight", "Lift-off");
        }
      }
      onGround = s.onGround;
      haveGround = true;
      f.samples.push_back(s);
    } else if (k == "phase") {
      int to = e.count("value", -1);
      std::string name = e.text("phase");
      if (phaseOpen) f.phases.back().end = e.t;
      // A checklist that never hears its completion call (the panel's arrow, a check without one)
      // ended when its phase moved on, not complete.
      for (Span& c : f.checklists)
        if (c.open && c.phaseLeft < 0) c.phaseLeft = e.t;
      phaseStart = e.t;
      milestone(e.t, "phase", name);
      f.phases.push_back({e.t, e.t, to, name});
      phaseOpen = true;
      phase = to;
    } else if (k == "cue") {
      std::string literal = cueLiteral(e.text("cue"));
      if (literal.empty()) continue;  // the prefix-alone pause
      CueClass cls = classifyCue(literal, phase);
      f.cues.push_back({e.t, literal, cls});
      if (cls == CueClass::Warning) milestone(e.t, "warning", cueLabel(literal) + triggerText(f.samples));
      if (const ChecklistCallRow* done = checklistCompletedBy(literal, phase)) {
        Span* run = openSpan(f.checklists, done->name);
        if (!run) run = &f.checklists.emplace_back(Span{done->name, phaseStart, e.t});
        run->end = e.t;
        run->open = false;
        run->complete = true;
        f.checklistsCompleted.push_back(done->name);
        milestone(e.t, "checklist", std::string(done->name) + " complete");
      }
      if (literal.rfind("_okay,_for_the_debrief", 0) == 0) milestone(e.t, "crew", "Debrief");
      if (literal == "_second_leg_see_script") milestone(e.t, "crew", "Second leg: turnaround briefing");
      if (literal == "_door_close1") milestone(e.t, "cabin", "Doors closed");
    } else if (k == "say") {
      lastSaid = e.text("phrase");
    } else if (k == "heard") {
      // A line outside the grammar reaches the crew as "<unrecognized>": said, but not understood.
      if (e.text("phrase") == kUnrecognized)
        f.phrases.push_back({e.t, lastSaid.empty() ? kUnrecognized : lastSaid, false,
                             "not a phrase of the crew's command grammar (heard as <unrecognized>)"});
      else
        f.phrases.push_back({e.t, e.text("phrase"), true, ""});
      if (const ChecklistCallRow* called = checklistCalled(e.text("phrase"));
          called && !openSpan(f.checklists, called->name))
        f.checklists.push_back({called->name, e.t, e.t});
    } else if (k == "not-heard") {
      f.phrases.push_back({e.t, e.text("phrase"), false, e.text("why")});
    } else if (k == "voice-adapted") {
      milestone(e.t, "crew",
                "Used to the captain's voice (" + std::to_string(e.count("commands")) + " commands)");
    } else if (k == "aircraft") {
      const std::string& what = e.text("what");
      const std::string& state = e.text("state");
      if (what.rfind("engine ", 0) == 0 && (state == "running" || state == "stopped")) {
        if (state == "running")
          ++f.enginesStarted;
        else
          ++f.enginesStopped;
        milestone(e.t, "engine", upperFirst(what) + " " + state);
      }
    } else if (k == "flow" && e.text("event") == "start") {
      f.flows.push_back({e.text("flow"), e.t, e.t});
    } else if (k == "flow" && e.text("event") == "end") {
      const std::string& flow = e.text("flow");
      if (Span* run = openSpan(f.flows, flow)) {
        run->end = e.t;
        run->open = false;
        run->complete = true;
      }
      if (flow == "cold-and-dark set-up")
        milestone(e.t, "crew", "Cold and dark");
      else if (flow == "cockpit preparation")
        milestone(e.t, "crew", "Cockpit preparation complete");
      else if (flow == "shutdown flow")
        milestone(e.t, "crew", "Crew reset for the next flight");
    } else if (k == "set") {
      const std::string& name = e.text("name");
      if (name == "dep_apt" || name == "arr_apt") {
        (name == "dep_apt" ? dep : arr) = e.text("value");
        planChanged = true;
        planTime = e.t;
      }
    }
  }
  closePlan();
  if (phaseOpen) f.phases.back().end = f.end;
  // What did not end by itself ended with its phase, or runs on to the end of the timeline.
  for (std::vector<Span>* spans : {&f.checklists, &f.flows})
    for (Span& s : *spans)
      if (s.open) {
        s.end = s.phaseLeft >= 0 ? s.phaseLeft : f.end;
        s.open = false;
      }
  // The crew starts in TURN without telling: the time before the first change is that phase.
  if (f.phases.empty() || f.phases.front().start > f.start)
    f.phases.insert(f.phases.begin(),
                    {f.start, f.phases.empty() ? f.end : f.phases.front().start, kTurn, "TURN"});
  std::stable_sort(f.milestones.begin(), f.milestones.end(),
                   [](const Milestone& a, const Milestone& b) { return a.t < b.t; });
  return f;
}

}  // namespace tvx::report
