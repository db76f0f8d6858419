// The one interpreter of the flows' step tables, their durations, and the listing printed from them.
#include "crew/flows/step_table.h"

#include <cstdio>

#include "crew/audio/cue_player.h"
#include "crew/commands/phase.h"
#include "crew/flows/flows.h"

namespace tvx::crew {

namespace {

// Runs one step and returns -1 only when it reports the stop: a Wait whose flowWait returns true,
// a Run whose code returns non-zero, or a Sequence whose inner run ended early. Every other kind
// returns 0. Request and Set share a branch because both store step.value through the member
// pointer, and requestStep always builds its value as 1.
int32_t perform(const Step& step) {
  switch (step.kind) {
    case StepKind::Say: speak(step.text); break;
    case StepKind::SayInPerson: speakCockpitVoice(step.text); break;
    case StepKind::SayFacingCaptain: queueCue(crew.foStream, step.text, 0, crew.volume); break;
    case StepKind::Announce: playAnnouncement(step.text); break;
    case StepKind::Request:
    case StepKind::Set: crew.*step.field = step.value; break;
    case StepKind::Key: key(step.event, step.value); break;
    case StepKind::LightSwitch:
      lightSwitch(step.event, step.soundCode, static_cast<uint32_t>(step.value));
      break;
    case StepKind::Phase: setFlightPhase(step.value); break;
    case StepKind::Wait: return flowWait(static_cast<uint32_t>(step.value)) ? -1 : 0;
    case StepKind::Sequence:
      // The sub-sequence runs `value` times in a row; a count of 0 runs nothing, and the first
      // stop inside any repetition ends the whole flow.
      for (int32_t i = 0; i < step.value; ++i) {
        if (runSteps(*step.sequence)) return -1;
      }
      break;
    case StepKind::Call: step.call(); break;
    case StepKind::Run: return step.run() ? -1 : 0;
  }
  return 0;
}

// A step counts as conditional when it carries a test or is an else branch; these are the steps
// that read and update previousMade in runSteps.
bool conditional(const Step& step) { return step.when.holds != nullptr || step.otherwise; }

// The key event's words from the shared table, for the listing.
const char* keyEventWords(uint32_t event) {
  struct Row {
    uint32_t number;
    const char* words;
  };
  // The rows are expanded from the shared key event table. The search is linear and gives "?" for
  // an event the table lacks, so the listing still prints.
  static constexpr Row kRows[] = {
#define KEY_EVENT(number, name, words, reaction, argument) {number, words},
#include "tvx/key_events.def"
#undef KEY_EVENT
  };
  for (const Row& row : kRows) {
    if (row.number == event) return row.words;
  }
  return "?";
}

// flowWait sleeps whole seconds from 1000 ms on.
uint32_t waitedMs(int32_t ms) {
  uint32_t asked = static_cast<uint32_t>(ms);
  // Waits of 1000 ms and more are rounded down to whole seconds, as flowWait sleeps them: 1500
  // gives 1000, 2500 gives 2000, and 999 stays 999.
  return asked < 1000 ? asked : asked / 1000 * 1000;
}

}  // namespace

int32_t runSteps(const StepSequence& sequence) {
  bool previousMade = true;  // whether the last conditional step was made (for orElse)
  for (size_t i = 0; i < sequence.count; ++i) {
    const Step& step = sequence.steps[i];
    if (conditional(step)) {
      // Two cases show how an else chain works. If onlyIf(A) is not made, a following orElse has
      // no test and is made, which leaves previousMade true. If onlyIf(A) and then orElseIf(B)
      // both fail, previousMade stays false, so a later orElse is still made.
      bool make = (!step.otherwise || !previousMade) && (step.when.holds == nullptr || step.when.holds());
      // Once a branch of a chain is made, previousMade stays true through the later else steps, so
      // none of them runs. A step with no condition never changes previousMade.
      previousMade = make || (step.otherwise && previousMade);
      if (!make) continue;
    }
    // On the stop the remaining steps are skipped, the final clear of the request included.
    if (perform(step)) return -1;
  }
  return 0;
}

FlowDuration flowDuration(const StepSequence& sequence) {
  FlowDuration total;
  for (size_t i = 0; i < sequence.count; ++i) {
    const Step& step = sequence.steps[i];
    FlowDuration d;
    if (step.kind == StepKind::Wait) {
      // Only the whole seconds that flowWait actually sleeps are counted, not the value written in
      // the table.
      d.shortestMs = d.longestMs = waitedMs(step.value);
    } else if (step.kind == StepKind::Sequence) {
      FlowDuration one = flowDuration(*step.sequence);
      // The time of the inner table is multiplied by the repetition count; an open inner table
      // makes this step open too.
      d = {one.shortestMs * static_cast<uint32_t>(step.value),
           one.longestMs * static_cast<uint32_t>(step.value), one.open};
    } else if (step.kind == StepKind::Run) {
      // A Run step adds no time, because its waits depend on the aircraft; it only marks the total
      // as open.
      d.open = true;
    }
    // A conditional step adds to the longest time only, so onlyIf(kIcing, ...) widens the range
    // without raising the shortest.
    if (!conditional(step)) total.shortestMs += d.shortestMs;
    total.longestMs += d.longestMs;
    total.open = total.open || d.open;
  }
  return total;
}

// ---- the listing ----

namespace {

std::string seconds(uint32_t ms) {
  char text[32];
  // For example, 2000 ms prints "2 s" and 1500 ms prints "1.5 s".
  if (ms % 1000 == 0) {
    std::snprintf(text, sizeof text, "%u s", ms / 1000);
  } else {
    std::snprintf(text, sizeof text, "%.1f s", ms / 1000.0);
  }
  return text;
}

std::string durationText(const FlowDuration& d) {
  std::string text = d.shortestMs == d.longestMs ? seconds(d.longestMs)
                                                 : seconds(d.shortestMs) + " to " + seconds(d.longestMs);
  if (d.open) text += " and what its code waits";
  return text;
}

std::string stepText(const Step& step) {
  char text[160];
  switch (step.kind) {
    case StepKind::Say: std::snprintf(text, sizeof text, "say \"%s\"", step.text); break;
    case StepKind::SayInPerson: std::snprintf(text, sizeof text, "say in person \"%s\"", step.text); break;
    case StepKind::SayFacingCaptain:
      std::snprintf(text, sizeof text, "say facing the captain \"%s\"", step.text);
      break;
    case StepKind::Announce: std::snprintf(text, sizeof text, "announce \"%s\"", step.text); break;
    case StepKind::Request: std::snprintf(text, sizeof text, "request %s", step.text); break;
    case StepKind::Set: std::snprintf(text, sizeof text, "set %s %d", step.text, step.value); break;
    case StepKind::Key:
      std::snprintf(text, sizeof text, "key %u %d (%s)", step.event, step.value, keyEventWords(step.event));
      break;
    case StepKind::LightSwitch:
      std::snprintf(text, sizeof text, "light switch: key %u 0 (%s), control %u, control %d", step.event,
                    keyEventWords(step.event), step.soundCode, step.value);
      break;
    case StepKind::Phase: std::snprintf(text, sizeof text, "phase %s", flightPhaseName(step.value)); break;
    case StepKind::Wait:
      // A wait that flowWait rounds is listed with the time actually slept, such as "wait 1500
      // (1000 ms: whole seconds)".
      if (waitedMs(step.value) == static_cast<uint32_t>(step.value)) {
        std::snprintf(text, sizeof text, "wait %d", step.value);
      } else {
        std::snprintf(text, sizeof text, "wait %d (%u ms: whole seconds)", step.value, waitedMs(step.value));
      }
      break;
    case StepKind::Sequence:
      if (step.value == 1) {
        std::snprintf(text, sizeof text, "%s:", step.text);
      } else {
        std::snprintf(text, sizeof text, "%d times %s:", step.value, step.text);
      }
      break;
    case StepKind::Call:
    case StepKind::Run: std::snprintf(text, sizeof text, "%s", step.text); break;
  }
  return text;
}

// One line per step; the waits after a step go on its line ("request X; wait 1000").
void listSteps(std::string& out, const StepSequence& sequence, int depth) {
  bool lineOpen = false;  // the last line is a step's that waits may join
  for (size_t i = 0; i < sequence.count; ++i) {
    const Step& step = sequence.steps[i];
    // A plain wait joins the step above it: the newline at the end of that line becomes ';', and
    // the wait's text is appended after it.
    if (step.kind == StepKind::Wait && !conditional(step) && lineOpen) {
      out.back() = ';';
      out += ' ';
      out += stepText(step);
      out += '\n';
      continue;
    }
    out.append(static_cast<size_t>(depth) * 2, ' ');
    if (step.otherwise) out += step.when.holds ? "else if " : "else: ";
    if (step.when.holds) {
      if (!step.otherwise) out += "if ";
      out += step.when.text;
      out += ": ";
    }
    out += stepText(step);
    out += '\n';
    // After a sequence header the inner steps follow on the next lines, and after a conditional
    // step a wait is not conditional, so in both cases the next wait starts a line of its own.
    lineOpen = step.kind != StepKind::Sequence && !conditional(step);
    if (step.kind == StepKind::Sequence) listSteps(out, *step.sequence, depth + 1);
  }
}

}  // namespace

// Each flow prints its name, trigger and duration, then its steps indented one level, with a blank
// line after each flow.
std::string flowListing() {
  size_t count = 0;
  const FlowRow* rows = flowTable(&count);
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    const FlowRow& row = rows[i];
    out += row.name;
    out += " (when ";
    out += row.trigger;
    out += "; ";
    out += durationText(flowDuration(*row.steps));
    out += ")\n";
    listSteps(out, *row.steps, 1);
    out += '\n';
  }
  return out;
}

}  // namespace tvx::crew
