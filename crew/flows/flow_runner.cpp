// The flows worker's pass: the descent announcement, the voice stream renewal, then every flow whose
// request holds, tested in one fixed order. A flow runs to its end before the next test is made.
#include "crew/flows/flow_runner.h"

#include "crew/audio/cue_player.h"
#include "crew/core/workers.h"
#include "crew/flows/flows.h"
#include "tvx/clock.h"
#include "tvx/trace.h"

namespace tvx::crew {

namespace {

bool stopping() { return workers.stopRequested == 1; }

// A request runs its flow only when it holds exactly 1; 2 and any other value are left alone.
#define FLOW_ROW(name, request, run) {name, [] { return crew.request == 1; }, run, 0}

const FlowRow kFlows[] = {
    FLOW_ROW("cold-and-dark set-up", coldDarkSetupRequest, runColdDarkSetup),
    FLOW_ROW("cockpit preparation", boardingStarted, runCockpitPreparation),
    FLOW_ROW("before start flow", beforeStartFlowRequest, runBeforeStartFlow),
    FLOW_ROW("fuel readback", fuelReadbackRequest, runFuelReadback),
    FLOW_ROW("left engine start", leftEngineStart, runLeftEngineStart),
    FLOW_ROW("right engine start", rightEngineStart, runRightEngineStart),
    FLOW_ROW("start abort", abortStartRequest, runStartAbort),
    {"after start flow",
     [] {
       return crew.leftEngineStarted == 1 && crew.rightEngineStarted == 1 && crew.afterStartFlowState == 0;
     },
     runAfterStartFlow, 0},
    FLOW_ROW("taxi flow", taxiFlowRequest, runTaxiFlow),
    FLOW_ROW("transition altimeter readback", transitionReadbackRequest, runTransitionReadback),
    FLOW_ROW("altimeter check readback", instrumentReadbackRequest, runInstrumentReadback),
    FLOW_ROW("before takeoff flow", departureFlowRequest, runBeforeTakeoffFlow),
    FLOW_ROW("line-up flow", lineUpRequest, runLineUpFlow),
    FLOW_ROW("power set", setPowerRequest, runPowerSet),
    FLOW_ROW("gear up", gearUpRequest, runGearUp),
    FLOW_ROW("flaps up", flapsUpRequest, runFlapsUp),
    FLOW_ROW("after takeoff flow", cleanUpMarker, runAfterTakeoffFlow),
    FLOW_ROW("climbing through ten thousand", climbTenThousandRequest, runClimbTenThousand),
    FLOW_ROW("approach set-up", approachSetupMarker, runApproachSetup),
    FLOW_ROW("descending through ten thousand", descendTenThousandRequest, runDescendTenThousand),
    FLOW_ROW("condition levers to flight", conditionLeversFlightRequest, runConditionLeversFlight),
    FLOW_ROW("flaps 9", flapsNineRequest, runFlapsNine),
    FLOW_ROW("flaps 15", flapsFifteenRequest, runFlapsFifteen),
    FLOW_ROW("flaps 25", flapsTwentyFiveRequest, runFlapsTwentyFive),
    FLOW_ROW("gear down", gearDownRequest, runGearDown),
    FLOW_ROW("missed approach altitude", missedApproachAltitudeRequest, runMissedApproachAltitude),
    FLOW_ROW("landing lights on", landingLightsRequest, runLandingLights),
    FLOW_ROW("flap setting readback", landingFlapsReadbackRequest, runLandingFlapsReadback),
    FLOW_ROW("condition levers to taxi", conditionLeversTaxiRequest, runConditionLeversTaxi),
    FLOW_ROW("after landing flow", afterLandingFlowRequest, runAfterLandingFlow),
    // The shutdown flow ends its pass at the crew reset: the debrief, the go-around clean-up and the
    // door closing are not tested in that cycle.
    {"shutdown flow", [] { return crew.shutdownFlowRequest == 1; }, runShutdownFlow, 3},
    FLOW_ROW("debrief", debriefRequest, runDebrief),
    FLOW_ROW("go-around clean-up", goAroundCheckRequest, runGoAroundCleanUp),
    FLOW_ROW("door closing", atThreeMinutes, runDoorClosing),
    {"cabin call", [] { return crew.onGround == 0 && crew.cabinCallRequest == 1 && crew.cabinCallBusy == 0; },
     runCabinCall, 0},
    FLOW_ROW("nav one frequency set", navOneTuneRequest, runNavOneTune),
    FLOW_ROW("nav two frequency set", navTwoTuneRequest, runNavTwoTune),
    FLOW_ROW("drinks service", drinksRequest, runDrinksService),
    FLOW_ROW("meal service", foodRequest, runFoodService),
};

#undef FLOW_ROW

void traceFlow(const char* name, const char* event) {
  if (plat::traceEnabled()) plat::trace("flow", {{"flow", name}, {"event", event}});
}

}  // namespace

const FlowRow* flowTable(size_t* count) {
  *count = sizeof kFlows / sizeof kFlows[0];
  return kFlows;
}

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

int32_t runDescentAnnouncement() {
  if (crew.descentPaArmed == 1 && crew.fastenSeatbeltSigns == 1 && crew.flightPhase != TURN &&
      crew.descentPaDone == 0) {
    crew.descentPaDone = 1;
    if (flowWait(30000)) return -1;
    playAnnouncement("_descent");
  }
  return 0;
}

int32_t flowCycle() {
  if (stopping()) return 0;
  if (runDescentAnnouncement()) return -1;
  renewVoiceStream();
  for (size_t i = 0; i < sizeof kFlows / sizeof kFlows[0]; ++i) {
    const FlowRow& row = kFlows[i];
    if (!row.due()) continue;
    traceFlow(row.name, "start");
    if (row.run()) {
      traceFlow(row.name, "stopped");
      return -1;
    }
    traceFlow(row.name, "end");
    i += static_cast<size_t>(row.skipAfter);
  }
  return 0;
}

void runFlowCycle() { flowCycle(); }

}  // namespace tvx::crew
