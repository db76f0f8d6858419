// From the top of descent to the landing: the altimeter read-backs, the approach set-up, the
// ten-thousand-feet items, the approach configuration and the go-around clean-up.
#include "crew/audio/cue_player.h"
#include "crew/flows/flow_tables.h"
#include "crew/flows/shared_steps.h"

namespace tvx::crew {

namespace {

// The first officer's transition call, once the captain has set the altimeters at the transition.
void transitionCall() {
  if (crew.descentTransitionRequest == 1) {
    speak("_transition_level,_altimeters");
    crew.descentTransitionRequest = 2;
  }
}

// Room for the altimeter digits (four, or more for a value of 10000 and above) and the descent
// check's answers.
constexpr size_t kReadbackRoom = 24;

size_t altimeterDigits(const char** list) {
  return appendDigitCues(list, 12, static_cast<int32_t>(crew.altimeterSetting));
}

// The transition call if due, the altimeter setting, then the prefix alone.
void transitionReadback() {
  transitionCall();
  const char* list[kReadbackRoom];
  size_t n = altimeterDigits(list);
  list[n++] = "";  // the cue named by the prefix alone
  speakReadback(list, n);
}

// The altimeter setting, then the next challenge of the checklist that asked for it; in the descent
// check the first officer answers the items down to the arrival brief.
void instrumentReadback() {
  transitionCall();
  const char* list[kReadbackRoom];
  size_t n = altimeterDigits(list);
  const char* item = "";  // any other phase: the cue named by the prefix alone
  switch (crew.flightPhase) {
    case TAXI: item = "_checked,_takeoff_data"; break;
    case GO_AROUND: item = "_checked,_fuel"; break;
    case DESCENT_APPROACH: {
      list[n++] = "_checked,_flight_attendant";
      list[n++] = crew.cabinArrivalAdvised == 1
                      ? "_advised,_pressurization,_set"
                      : "_flight_attendant_prepare_for_arrival,_pressurization,_set";
      if (crew.grndSpoilersSwitch == 1) list[n++] = "_spoilers,_armed";
      if (crew.grndSpoilersSwitch == 0) list[n++] = "_spoilers,_not_armed";
      list[n++] = "_fuel_balance,_cross_feed,_in_limits,_shut";
      if (crew.engAprSwitch == 1) list[n++] = "_apr,_armed";
      if (crew.engAprSwitch == 0) list[n++] = "_apr,_not_armed";
      list[n++] = crew.mainIcingAoa != 0 ? "_ice_aoa,_on" : "_ice_aoa,_off";
      list[n++] = "_landing_data,_set";
      list[n++] = "_arrival_brief";
      list[n++] = "_blank";
      item = "_blank";
      break;
    }
    default: break;
  }
  list[n++] = item;
  speakReadback(list, n);
}

// clang-format off
constexpr Step kTransitionReadbackSteps[] = {
    callStep("the transition call if due, the altimeter setting digit by digit, the prefix alone", transitionReadback),
    SET(transitionReadbackRequest, 0),
};
// clang-format on
// clang-format off
constexpr Step kInstrumentReadbackSteps[] = {
    callStep("the transition call if due, the altimeter setting digit by digit, the checklist's next answers",
             instrumentReadback),
    SET(instrumentReadbackRequest, 0),
};
// clang-format on

bool notGoAround() { return crew.flightPhase != GO_AROUND; }
bool taxiLightOffToken() { return crew.token369 == 0; }
bool landingLightsOffToken() { return crew.token14 == 0; }
bool flapsAt0() { return crew.flapsPosition == 0; }
bool flapsAt9() { return crew.flapsPosition == 5898; }
bool flapsAt15() { return crew.flapsPosition == 9830; }
bool flapsAt25() { return crew.flapsPosition == 16384; }

constexpr Condition kNotGoAround{"not in GO AROUND", notGoAround};
constexpr Condition kTaxiLightOffToken{"the taxi light is off (token369 0)", taxiLightOffToken};
constexpr Condition kLandingLightsOffToken{"the landing lights are off (token14 0)", landingLightsOffToken};
// Flaps in transit speak nothing.
constexpr Condition kFlapsAt0{"flaps at 0", flapsAt0};
constexpr Condition kFlapsAt9{"flaps at 9 (5898)", flapsAt9};
constexpr Condition kFlapsAt15{"flaps at 15 (9830)", flapsAt15};
constexpr Condition kFlapsAt25{"flaps at 25 (16384)", flapsAt25};

// About 20 s plus the bug stepping.
// clang-format off
constexpr Step kApproachSetupSteps[] = {
    waitMs(1000),
    say("_flight_attendant_prepare_for_arrival"), SET(cabinArrivalAdvised, 1), waitMs(1000), waitMs(1000),
    sequenceStep(kIasKnobPressAndPause, 4), waitMs(1000),
    onlyIf(kIasBugModeZero, runStep("step the bug to approachBugSpeeds[0]",
                                    [] { return stepSpeedBug(crew.approachBugSpeeds[0]); })),
    runStep("bug modes 1 to 3 to approachBugSpeeds[1..3]", [] { return setBugModesOneToThree(crew.approachBugSpeeds); }),
    runStep("bring the IAS knob to bug mode 0", bringIasKnobToModeZero),
    REQUEST(GrndSpoilersSwitch_1), waitMs(1000), REQUEST(EngAPRSwitch_1), waitMs(1000), waitMs(1000),
    say("_approach_setup_complete"),
    SET(approachSetupMarker, 0),
};
// clang-format on

// About 3 s.
// clang-format off
constexpr Step kDescendTenThousandSteps[] = {
    onlyIf(kAltitudesInFeet, say("_descending_through_ten_thousand")),
    orElse(say("_descending_through_flight_level_100")), waitMs(1000),
    REQUEST(ConspicLight_1), waitMs(1000),
    onlyIf(kNotNight, REQUEST(NavLightSwitch_0)), REQUEST(FastenSeatbeltSigns_1), waitMs(1000),
    SET(descendTenThousandRequest, 0),
};
// clang-format on

// ---- approach configuration ----

// clang-format off
constexpr Step kConditionLeversFlightSteps[] = {
    waitMs(1000), REQUEST(PropSync_0), waitMs(1000), keyStep(key::kConditionLeversFlight), SET(conditionLeversFlightRequest, 0),
};
// clang-format on

// In the go-around the cabin is not called.
// clang-format off
constexpr Step kBeSeatedForLandingSteps[] = {
    say("_flight_attendant_be_seated_for_landing_please"), waitMs(1000),
    onlyIf(kTaxiLightOffToken, lightSwitchStep(key::kTaxiLightToggle, control::kSwitchOffSound, control::kTaxiLightSwitch)),  // taxi light
};
// clang-format on
constexpr StepSequence kBeSeatedForLanding{"cabin to be seated", kBeSeatedForLandingSteps};

// Cleared before its waits, so a second "flaps nine" during them runs the flow again.
// clang-format off
constexpr Step kFlapsNineSteps[] = {
    keyStep(key::kFlaps9), SET(flapsNineRequest, 0), waitMs(1000),
    onlyIf(kNotGoAround, sequenceStep(kBeSeatedForLanding)),
};
// clang-format on
constexpr Step kFlapsFifteenSteps[] = {keyStep(key::kFlaps15), SET(flapsFifteenRequest, 0)};
constexpr Step kFlapsTwentyFiveSteps[] = {keyStep(key::kFlaps25), SET(flapsTwentyFiveRequest, 0)};
constexpr Step kGearDownSteps[] = {keyStep(key::kGearDown), SET(gearDownRequest, 0)};
// clang-format off
constexpr Step kLandingLightsSteps[] = {
    onlyIf(kLandingLightsOffToken, lightSwitchStep(key::kLandingLightsToggle, control::kSwitchOnSound, control::kLandingLightsSwitchB)), SET(landingLightsRequest, 0),
};
// clang-format on

// About 5 s; finishes the landing check and moves the phase to FINAL.
// clang-format off
constexpr Step kLandingFlapsReadbackSteps[] = {
    onlyIf(kFlapsAt0, say("_flaps_0_see_script")),   onlyIf(kFlapsAt9, say("_flaps_9_see_script")),
    onlyIf(kFlapsAt15, say("_flaps_15_see_script")), onlyIf(kFlapsAt25, say("_flaps_25_see_script")),
    waitMs(1000), REQUEST(PropSync_0), waitMs(1000), keyStep(key::kConditionLeversFlight), waitMs(1000),
    sequenceStep(kAirFlowNormal), waitMs(1000),
    SET(landingFlapsReadbackRequest, 0),
    enterPhase(FINAL),
};
// clang-format on

constexpr Step kConditionLeversDecreaseClickSteps[] = {keyStep(key::kConditionLeversDecrease)};
constexpr StepSequence kConditionLeversDecreaseClick{"condition levers decrease",
                                                     kConditionLeversDecreaseClickSteps};

// About 11 s; ends with the go-around check's first challenge.
// clang-format off
constexpr Step kGoAroundCleanUpSteps[] = {
    waitMs(4000), onlyIf(kGearNotUp, say("_check_the_gear")), waitMs(1000),
    onlyIf(kFlapsNotUp, say("_check_the_flaps")), waitMs(1000),
    onlyIf(kAprArmed, REQUEST(EngAPRSwitch_0)),
    onlyIf(kLandingLightsOn, lightSwitchStep(key::kLandingLightsToggle, control::kSwitchOffSound, control::kLandingLightsSwitchA)), waitMs(1000),  // landing lights off
    onlyIf(kTaxiLightOn, lightSwitchStep(key::kTaxiLightToggle, control::kSwitchOffSound, control::kTaxiLightSwitch)), waitMs(1000),      // taxi light off
    onlyIf(kIceObsNotOn, REQUEST(IceOBSSwitch_1)), waitMs(1000),
    sequenceStep(kConditionLeversDecreaseClick, 8), waitMs(1000),
    REQUEST(PropSync_1), waitMs(1000),
    say("_altimeters"),
    SET(goAroundCheckRequest, 0),
};
// clang-format on

}  // namespace

const StepSequence kTransitionReadbackFlow{"transition altimeter readback", kTransitionReadbackSteps};
const StepSequence kInstrumentReadbackFlow{"altimeter check readback", kInstrumentReadbackSteps};
const StepSequence kApproachSetupFlow{"approach set-up", kApproachSetupSteps};
const StepSequence kDescendTenThousandFlow{"descending through ten thousand", kDescendTenThousandSteps};
const StepSequence kConditionLeversFlightFlow{"condition levers to flight", kConditionLeversFlightSteps};
const StepSequence kFlapsNineFlow{"flaps 9", kFlapsNineSteps};
const StepSequence kFlapsFifteenFlow{"flaps 15", kFlapsFifteenSteps};
const StepSequence kFlapsTwentyFiveFlow{"flaps 25", kFlapsTwentyFiveSteps};
const StepSequence kGearDownFlow{"gear down", kGearDownSteps};
const StepSequence kLandingLightsFlow{"landing lights on", kLandingLightsSteps};
const StepSequence kLandingFlapsReadbackFlow{"flap setting readback", kLandingFlapsReadbackSteps};
const StepSequence kGoAroundCleanUpFlow{"go-around clean-up", kGoAroundCleanUpSteps};

}  // namespace tvx::crew
