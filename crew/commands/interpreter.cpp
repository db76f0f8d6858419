// The first officer's answer to one recognised phrase of the captain. The phrase is lower-cased into a
// stack buffer, then offered to the handler groups in their fixed order; the first handler that takes
// it ends the call. Nothing here waits, sleeps, allocates or touches a simulator variable.
#include "crew/commands/interpreter.h"

#include <cstddef>

#include "crew/audio/cue_player.h"
#include "crew/commands/handlers.h"
#include "crew/commands/phrase_families.h"
#include "crew/core/crew_state.h"

namespace tvx::crew {
namespace {

constexpr size_t kPhraseBufferSize = 260;

// The groups, in the order they are tested.
using HandlerGroup = bool (*)(Phrase);
constexpr HandlerGroup kHandlerGroups[] = {
    answerCabinReports,             // 1. the cabin crew's boarding, ramp and cabin-ready reports
    answerDepartureBriefs,          // 2. preflight and clearance brief questions
    runPhaseHandlers,               // 3. the current phase's checklist and commands (TURN to AFTER TAKEOFF)
    runCockpitCommands,             // 4. systems commands, flight director and autopilot modes
    runApproachHandlers,            // 5. approach preparation, descent, approach configuration, landing
    runGoAroundAndLandingHandlers,  // 6. missed approach, go-around, after landing, shutdown
    restartChecklist,               // 7. checklist restart
    tuneNavFrequency,               // 8. navigation frequencies (airborne)
    runCabinService,                // 9. cabin service
};

// Copies the phrase lower-cased; false when it is too long to be any phrase of the crew's language.
bool lowerCase(const char* text, char (&out)[kPhraseBufferSize], size_t& length) {
  size_t n = 0;
  for (; text[n] != '\0'; ++n) {
    if (n + 1 >= kPhraseBufferSize) return false;
    const char c = text[n];
    out[n] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  out[n] = '\0';
  length = n;
  return true;
}

constexpr std::string_view kRestartPhrases[] = {"start again", "let's start again", "restart the checklist",
                                                "let's restart the checklist"};

}  // namespace

bool restartChecklist(Phrase p) {
  if (!oneOf(p, kRestartPhrases)) return false;
  say("_okay");
  crew.phaseStep = 0;  // the current phase's checklist can be called again from its first item
  return true;
}

bool tuneNavFrequency(Phrase p) {
  if (crew.onGround != 0) return false;
  const int i = findNavFrequencyPhrase(p);
  if (i < 0) return false;
  // The frequency is written before the request; the flows worker tunes the receiver.
  const NavFrequencyPhrase& f = kNavFrequencyPhrases[i];
  if (f.receiver == 1) {
    crew.navOneFrequency = f.megahertz;
    crew.navOneTuneRequest = 1;
  } else {
    crew.navTwoFrequency = f.megahertz;
    crew.navTwoTuneRequest = 1;
  }
  return true;
}

void interpretCommand(const char* text) {
  if (text == nullptr) return;
  // The captain is talking on the radio, or has muted the crew.
  if (crew.momentaryMute != 0 || crew.latchedMute != 0) return;

  char buffer[kPhraseBufferSize];
  size_t length = 0;
  if (!lowerCase(text, buffer, length)) return;
  const Phrase p(buffer, length);

  // "repeat last" has no handler of its own: the previous item's handler runs again.
  const bool repeat = p == "repeat last" || p == "say last";
  if (repeat) {
    crew.phaseStep -= 1;
    crew.repeatRequested = 1;
  }

  for (HandlerGroup group : kHandlerGroups) {
    if (group(p)) break;
  }

  // A repeat request that no handler took is dropped with its phrase, so that it cannot turn a later,
  // unrelated phrase into a checklist answer.
  if (repeat) crew.repeatRequested = 0;
}

}  // namespace tvx::crew
