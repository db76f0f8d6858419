// CrewState section of the crew flows: every flow request (in the order the flows cycle tests them)
// and the flows' own progress flags. Requests are raised to 1 by their writers and cleared by the flow.
// The crew reset puts FlowFlightFields back to its load values as a whole; the few fields that outlive
// a flight are in FlowFields itself.
#pragma once

#include <cstdint>

#include "crew/core/relaxed.h"

namespace tvx::crew {

struct FlowFlightFields {
  // ---- flow requests, in the order of the flows cycle (two more in FlowFields) ----
  Relaxed<int32_t> descentPaArmed;        // approach preparation armed the descent announcement
  Relaxed<int32_t> descentPaDone;         // the descent announcement has been started
  Relaxed<int32_t> coldDarkSetupRequest;  // preflight panel's set-up button (first flight only)
  Relaxed<int32_t> boardingStarted;       // turnaround below 18 minutes: cockpit preparation
  Relaxed<int32_t> beforeStartFlowRequest;
  Relaxed<int32_t> fuelReadbackRequest;
  Relaxed<int32_t> leftEngineStart;   // EngineStartState
  Relaxed<int32_t> rightEngineStart;  // EngineStartState
  Relaxed<int32_t> abortStartRequest;
  Relaxed<int32_t> leftEngineStarted;  // both 1 with afterStartFlowState 0: after start flow
  Relaxed<int32_t> rightEngineStarted;
  Relaxed<int32_t> taxiFlowRequest;
  Relaxed<int32_t> transitionReadbackRequest;
  Relaxed<int32_t> instrumentReadbackRequest;
  Relaxed<int32_t> departureFlowRequest;
  Relaxed<int32_t> lineUpRequest;
  Relaxed<int32_t> setPowerRequest;
  Relaxed<int32_t> gearUpRequest;
  Relaxed<int32_t> flapsUpRequest;
  Relaxed<int32_t> cleanUpMarker;  // after takeoff flow
  Relaxed<int32_t> approachSetupMarker;
  Relaxed<int32_t> descendTenThousandRequest;
  Relaxed<int32_t> conditionLeversFlightRequest;
  Relaxed<int32_t> flapsNineRequest;
  Relaxed<int32_t> flapsFifteenRequest;
  Relaxed<int32_t> flapsTwentyFiveRequest;
  Relaxed<int32_t> gearDownRequest;
  Relaxed<int32_t> missedApproachAltitudeRequest;
  Relaxed<int32_t> landingLightsRequest;
  Relaxed<int32_t> landingFlapsReadbackRequest;
  Relaxed<int32_t> conditionLeversTaxiRequest;
  Relaxed<int32_t> afterLandingFlowRequest;
  Relaxed<int32_t> shutdownFlowRequest;
  Relaxed<int32_t> debriefRequest;  // the debrief; raised by the shutdown flow itself
  Relaxed<int32_t> goAroundCheckRequest;
  Relaxed<int32_t> atThreeMinutes;  // turnaround three minutes before departure: doors
  Relaxed<int32_t> navOneTuneRequest;
  Relaxed<int32_t> navTwoTuneRequest;
  Relaxed<int32_t> drinksRequest;  // 0 none, 1 ordered, 2 served, 3 finished
  Relaxed<int32_t> foodRequest;    // same values

  // ---- the flows' own progress flags ----
  Relaxed<int32_t> cockpitPrepDone;
  Relaxed<int32_t> afterStartFlowState;   // 0 not run, 2 finished
  Relaxed<int32_t> afterStartFlowActive;  // 1 while the after start flow runs
  Relaxed<int32_t> configWarningGiven;
  Relaxed<int32_t> cabinArrivalAdvised;
  Relaxed<int32_t> missedApproachAltitude;  // feet, worked out by the missed approach flow
  Relaxed<int32_t> cabinCallBusy;           // 1 while the cabin call is being answered
  Relaxed<int32_t> cabinOrderOpen;          // the cabin crew takes one order while 1
};

struct FlowFields : FlowFlightFields {
  // The two flow requests the crew reset leaves as they are, and the flag it clears for good.
  Relaxed<int32_t> climbTenThousandRequest;  // tested between cleanUpMarker and approachSetupMarker
  Relaxed<int32_t> cabinCallRequest;         // toggled by the main panel's cabin call button
  Relaxed<int32_t> firstFlight{1};           // 1 from load until the first crew reset
};

}  // namespace tvx::crew
