// The flows worker's pass: the descent announcement, the voice stream renewal, then every flow whose
// request holds, tested in one fixed order. A flow runs to its end before the next test is made.
#include "crew/flows/flow_runner.h"

#include "crew/audio/cue_player.h"
#include "crew/core/workers.h"
#include "crew/flows/flow_tables.h"
#include "tvx/clock.h"
#include "tvx/trace.h"

namespace tvx::crew {

namespace {

// Every wait in the flows goes through this check, so a stop request ends a running flow at its
// next wait.
bool stopping() { return workers.stopRequested == 1; }

// A request runs its flow only when it holds exactly 1; 2 and any other value are left alone.
#define FLOW_ROW(request, steps)                                              \
  {                                                                           \
    steps.name, #request " is 1", [] { return crew.request == 1; }, &steps, 0 \
  }

// Row order is the test order within one cycle, so moving a row changes which flow runs first when
// several requests hold together. The last field of each row counts the rows to skip after that
// flow finishes.
const FlowRow kFlows[] = {
    FLOW_ROW(coldDarkSetupRequest, kColdDarkSetupFlow),
    FLOW_ROW(boardingStarted, kCockpitPreparationFlow),
    FLOW_ROW(beforeStartFlowRequest, kBeforeStartFlow),
    FLOW_ROW(fuelReadbackRequest, kFuelReadbackFlow),
    FLOW_ROW(leftEngineStart, kLeftEngineStartFlow),
    FLOW_ROW(rightEngineStart, kRightEngineStartFlow),
    FLOW_ROW(abortStartRequest, kStartAbortFlow),
    {"after start flow", "leftEngineStarted and rightEngineStarted are 1, afterStartFlowState is 0",
     [] {
       // The row stays due until something moves afterStartFlowState off 0, even while both engine
       // flags remain 1.
       return crew.leftEngineStarted == 1 && crew.rightEngineStarted == 1 && crew.afterStartFlowState == 0;
     },
     &kAfterStartFlow, 0},
    FLOW_ROW(taxiFlowRequest, kTaxiFlow),
    FLOW_ROW(transitionReadbackRequest, kTransitionReadbackFlow),
    FLOW_ROW(instrumentReadbackRequest, kInstrumentReadbackFlow),
    FLOW_ROW(departureFlowRequest, kBeforeTakeoffFlow),
    FLOW_ROW(lineUpRequest, kLineUpFlow),
    FLOW_ROW(setPowerRequest, kPowerSetFlow),
    FLOW_ROW(gearUpRequest, kGearUpFlow),
    FLOW_ROW(flapsUpRequest, kFlapsUpFlow),
    FLOW_ROW(cleanUpMarker, kAfterTakeoffFlow),
    FLOW_ROW(climbTenThousandRequest, kClimbTenThousandFlow),
    FLOW_ROW(approachSetupMarker, kApproachSetupFlow),
    FLOW_ROW(descendTenThousandRequest, kDescendTenThousandFlow),
    FLOW_ROW(conditionLeversFlightRequest, kConditionLeversFlightFlow),
    FLOW_ROW(flapsNineRequest, kFlapsNineFlow),
    FLOW_ROW(flapsFifteenRequest, kFlapsFifteenFlow),
    FLOW_ROW(flapsTwentyFiveRequest, kFlapsTwentyFiveFlow),
    FLOW_ROW(gearDownRequest, kGearDownFlow),
    FLOW_ROW(missedApproachAltitudeRequest, kMissedApproachAltitudeFlow),
    FLOW_ROW(landingLightsRequest, kLandingLightsFlow),
    FLOW_ROW(landingFlapsReadbackRequest, kLandingFlapsReadbackFlow),
    FLOW_ROW(conditionLeversTaxiRequest, kConditionLeversTaxiFlow),
    FLOW_ROW(afterLandingFlowRequest, kAfterLandingFlow),
    // The shutdown flow ends its pass at the crew reset: the debrief, the go-around clean-up and the
    // door closing are not tested in that cycle.
    {"shutdown flow", "shutdownFlowRequest is 1", [] { return crew.shutdownFlowRequest == 1; },
     &kShutdownFlow, 3},
    FLOW_ROW(debriefRequest, kDebriefFlow),
    FLOW_ROW(goAroundCheckRequest, kGoAroundCleanUpFlow),
    FLOW_ROW(atThreeMinutes, kDoorClosingFlow),
    {"cabin call", "airborne, cabinCallRequest is 1 and cabinCallBusy is 0",
     [] { return crew.onGround == 0 && crew.cabinCallRequest == 1 && crew.cabinCallBusy == 0; },
     &kCabinCallFlow, 0},
    FLOW_ROW(navOneTuneRequest, kNavOneTuneFlow),
    FLOW_ROW(navTwoTuneRequest, kNavTwoTuneFlow),
    FLOW_ROW(drinksRequest, kDrinksServiceFlow),
    FLOW_ROW(foodRequest, kFoodServiceFlow),
};

#undef FLOW_ROW

// Nothing is built or sent unless tracing is enabled.
void traceFlow(const char* name, const char* event) {
  if (plat::traceEnabled()) plat::trace("flow", {{"flow", name}, {"event", event}});
}

}  // namespace

// The row count is returned through count; the caller must pass a valid pointer.
const FlowRow* flowTable(size_t* count) {
  *count = sizeof kFlows / sizeof kFlows[0];
  return kFlows;
}

// Returns -1 as soon as a stop is requested, before or during the wait, and 0 otherwise. Below a
// second it sleeps once and checks afterwards. From a second upward it sleeps in one-second slices
// and checks after each, so 2500 ms sleeps two seconds and a stop is noticed within about a
// second.
int32_t flowWait(uint32_t ms) {
  if (stopping()) return -1;
  if (ms < 1000) {
    plat::sleepMs(ms);
    return stopping() ? -1 : 0;
  }
  // Whole seconds only: the remainder below a second is not slept.
  for (uint32_t s = ms / 1000; s > 0; --s) {
    plat::sleepMs(1000);
    if (stopping()) return -1;
  }
  return 0;
}

// Due only once the approach preparation armed it, the seatbelt signs are on, the phase is not
// TURN and it has not yet started.
bool descentAnnouncementDue() {
  return crew.descentPaArmed == 1 && crew.fastenSeatbeltSigns == 1 && crew.flightPhase != TURN &&
         crew.descentPaDone == 0;
}

int32_t runDescentAnnouncement() {
  if (descentAnnouncementDue()) {
    // Marked done before the wait, so a stop during the 30 s does not leave it due again, and
    // flowCycleIsIdle stops reporting it.
    crew.descentPaDone = 1;
    // Thirty one-second slices, each checked for a stop.
    if (flowWait(30000)) return -1;
    playAnnouncement("_descent");
  }
  return 0;
}

// Returns 0 without doing anything when a stop is already requested, -1 when a stop cut a flow or
// the announcement short, and 0 after a full pass.
int32_t flowCycle() {
  if (stopping()) return 0;
  if (runDescentAnnouncement()) return -1;
  renewVoiceStream();
  for (size_t i = 0; i < sizeof kFlows / sizeof kFlows[0]; ++i) {
    const FlowRow& row = kFlows[i];
    if (!row.due()) continue;
    traceFlow(row.name, "start");
    // A nonzero result means a stop ended the flow, so the remaining rows are not tested in this
    // pass.
    if (runSteps(*row.steps)) {
      traceFlow(row.name, "stopped");
      return -1;
    }
    traceFlow(row.name, "end");
    // The shutdown row skips 3: at index k, i becomes k + 3 and the loop step makes it k + 4, so
    // the cabin call is the next row tested.
    i += static_cast<size_t>(row.skipAfter);
  }
  return 0;
}

// The result is discarded, so a stop and a completed pass look the same to this caller.
void runFlowCycle() { flowCycle(); }

// True only when a cycle would do nothing: no stop, no pending announcement, no stream renewal and
// no row due. Rows a skip would pass over still count, so a due debrief makes this false.
bool flowCycleIsIdle() {
  if (stopping() || descentAnnouncementDue() || voiceStreamRenewalDue()) return false;
  for (const FlowRow& row : kFlows)
    if (row.due()) return false;
  return true;
}

// ---- each flow on its own (tests) ----

int32_t runColdDarkSetup() { return runSteps(kColdDarkSetupFlow); }
// Each of these runs one flow's steps directly, with no due test, no tracing and no row skipping.
int32_t runCockpitPreparation() { return runSteps(kCockpitPreparationFlow); }
int32_t runBeforeStartFlow() { return runSteps(kBeforeStartFlow); }
int32_t runFuelReadback() { return runSteps(kFuelReadbackFlow); }
int32_t runLeftEngineStart() { return runSteps(kLeftEngineStartFlow); }
int32_t runRightEngineStart() { return runSteps(kRightEngineStartFlow); }
int32_t runStartAbort() { return runSteps(kStartAbortFlow); }
int32_t runAfterStartFlow() { return runSteps(kAfterStartFlow); }
int32_t runTaxiFlow() { return runSteps(kTaxiFlow); }
int32_t runTransitionReadback() { return runSteps(kTransitionReadbackFlow); }
int32_t runInstrumentReadback() { return runSteps(kInstrumentReadbackFlow); }
int32_t runBeforeTakeoffFlow() { return runSteps(kBeforeTakeoffFlow); }
int32_t runLineUpFlow() { return runSteps(kLineUpFlow); }
int32_t runPowerSet() { return runSteps(kPowerSetFlow); }
int32_t runGearUp() { return runSteps(kGearUpFlow); }
int32_t runFlapsUp() { return runSteps(kFlapsUpFlow); }
int32_t runAfterTakeoffFlow() { return runSteps(kAfterTakeoffFlow); }
int32_t runClimbTenThousand() { return runSteps(kClimbTenThousandFlow); }
int32_t runApproachSetup() { return runSteps(kApproachSetupFlow); }
int32_t runDescendTenThousand() { return runSteps(kDescendTenThousandFlow); }
int32_t runConditionLeversFlight() { return runSteps(kConditionLeversFlightFlow); }
int32_t runFlapsNine() { return runSteps(kFlapsNineFlow); }
int32_t runFlapsFifteen() { return runSteps(kFlapsFifteenFlow); }
int32_t runFlapsTwentyFive() { return runSteps(kFlapsTwentyFiveFlow); }
int32_t runGearDown() { return runSteps(kGearDownFlow); }
int32_t runMissedApproachAltitude() { return runSteps(kMissedApproachAltitudeFlow); }
int32_t runLandingLights() { return runSteps(kLandingLightsFlow); }
int32_t runLandingFlapsReadback() { return runSteps(kLandingFlapsReadbackFlow); }
int32_t runConditionLeversTaxi() { return runSteps(kConditionLeversTaxiFlow); }
int32_t runAfterLandingFlow() { return runSteps(kAfterLandingFlow); }
int32_t runShutdownFlow() { return runSteps(kShutdownFlow); }
int32_t runDebrief() { return runSteps(kDebriefFlow); }
int32_t runGoAroundCleanUp() { return runSteps(kGoAroundCleanUpFlow); }
int32_t runDoorClosing() { return runSteps(kDoorClosingFlow); }
int32_t runCabinCall() { return runSteps(kCabinCallFlow); }
int32_t runNavOneTune() { return runSteps(kNavOneTuneFlow); }
int32_t runNavTwoTune() { return runSteps(kNavTwoTuneFlow); }
int32_t runDrinksService() { return runSteps(kDrinksServiceFlow); }
int32_t runFoodService() { return runSteps(kFoodServiceFlow); }

}  // namespace tvx::crew
