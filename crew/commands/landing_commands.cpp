// From the descent to the parking position: approach preparation and the descent and approach check,
// approach configuration and the landing check, the missed approach with its go-around check, the
// after landing check and the shutdown check.
#include "crew/audio/cue_player.h"
#include "crew/commands/handlers.h"
#include "crew/commands/phase.h"
#include "crew/core/crew_state.h"
#include "crew/monitor/monitor.h"

namespace tvx::crew {
namespace {

bool runChecklistIn(int32_t phase, const Checklist& list, Phrase p) {
  return crew.flightPhase == phase && runChecklist(list, p);
}

// ---- missed approach (LANDING, FINAL) and go-around (GO AROUND/MAP) ----

bool callMissedApproach(Phrase p) {
  if ((crew.flightPhase != LANDING && crew.flightPhase != FINAL) || p != "missed approach") return false;
  say("_missed_approach");
  setFlightPhase(GO_AROUND);
  clearMonitorGuardsForMissedApproach();  // the next approach gets its calls again
  return true;
}

bool runGoAround(Phrase p) {
  if (crew.flightPhase != GO_AROUND) return false;
  if (p == "set power flaps nine") {
    say("_power_set,_flaps_nine");
    crew.flapsNineRequest = 1;
    return true;
  }
  if (p == "positive rate gear up") {  // no speed check in the go-around
    say("_positive_rate_gear_up");
    crew.captainCalledPositiveRate = 1;  // the monitoring does not call "_positive_rate" itself
    crew.gearUpRequest = 1;
    return true;
  }
  if (p == "flaps up go around missed approach check") {
    say("_flaps_up_and_standby_for_the_checklist");
    crew.phaseStep = 0;
    crew.flapsUpRequest = 1;
    crew.goAroundCheckRequest = 1;  // the flows worker cleans up and speaks the first challenge
    return true;
  }
  return runChecklistItems(kGoAroundCheckItems, p);
}

// ---- after landing (ROLL OUT, AFTER LANDING) ----

void callAfterLandingCheck() {
  say("_standby");
  crew.rejectedTakeoff = 0;
  startCooldownTimer();  // the engines' three minutes start now
  crew.afterLandingFlowRequest = 1;
}

bool runAfterLanding(Phrase p) {
  if (crew.flightPhase != ROLL_OUT && crew.flightPhase != AFTER_LANDING) return false;
  if (p == "out of reverse condition levers taxi" && crew.phaseStep == 0) {
    say("_condition_levers_taxi");
    crew.rejectedTakeoff = 0;
    setFlightPhase(AFTER_LANDING);
    crew.conditionLeversTaxiRequest = 1;
    return true;
  }
  if (p == "after landing check" || (p == "after landing check please" && crew.phaseStep == 0)) {
    callAfterLandingCheck();
    return true;
  }
  return false;
}

// ---- shutdown check (SHUTDOWN) ----

constexpr std::string_view kShutdownCalls[] = {"parking brake on shut down check", "shut down check please",
                                               "shut down check"};
constexpr int32_t kCooldownCycles = 3300;  // three minutes of monitoring cycles

bool runShutdownCheck(Phrase p) {
  if (crew.flightPhase != SHUTDOWN || crew.phaseStep != 0 || !oneOf(p, kShutdownCalls)) return false;
  if (crew.cooldownCount < kCooldownCycles) {
    say("_captain,_the_engines_havent_had_three_minutes_to_cooldown");
    return true;
  }
  say("_standby");
  crew.phaseStep = 1;
  stopCooldownTimer();
  crew.shutdownFlowRequest = 1;  // the flows worker runs the shutdown flow and check
  return true;
}

}  // namespace

bool runApproachHandlers(Phrase p) {
  return prepareApproach(p) || runChecklistIn(DESCENT_APPROACH, kDescentApproachCheck, p) ||
         configureForApproach(p) || runChecklistIn(LANDING, kLandingCheck, p);
}

bool runGoAroundAndLandingHandlers(Phrase p) {
  return callMissedApproach(p) || runGoAround(p) || runAfterLanding(p) || runShutdownCheck(p);
}

}  // namespace tvx::crew
