// From the departure check to the climb through ten thousand feet: before takeoff, line-up, power
// set, gear up, flaps up, the after takeoff flow and the ten-thousand-feet items.
#include "crew/flows/flow_tables.h"
#include "crew/flows/shared_steps.h"

namespace tvx::crew {

namespace {

// Flaps out of the up position, ground spoilers armed and the elevator trim in the green band.
bool configuredForTakeoff() {
  double trim = crew.elevatorTrimPosition;
  return crew.flapsPosition != 0 && crew.grndSpoilersSwitch != 0 && trim >= 0 && trim <= 7;
}
bool configWarningDue() { return !configuredForTakeoff() && crew.configWarningGiven == 0; }
bool aprNotArmed() { return crew.engAprSwitch == 0; }
bool propSyncOn() { return crew.propSync == 1; }
bool flightDeckFlowShut() { return crew.fDeckFlowControl == 0; }

constexpr Condition kConfigWarningDue{"not configured for takeoff, not yet told this flight",
                                      configWarningDue};
constexpr Condition kAprNotArmed{"APR is not armed", aprNotArmed};
constexpr Condition kPropSyncOn{"prop sync is on", propSyncOn};
constexpr Condition kFlightDeckFlowShut{"the flight deck air flow is at 0", flightDeckFlowShut};

// clang-format off
constexpr Step kConfigWarningSteps[] = {
    SET(configWarningGiven, 1),  // once per flight
    say("_captain,_were_not_configured_for_takeoff"),
};
// clang-format on
constexpr StepSequence kConfigWarning{"configuration warning", kConfigWarningSteps};

// clang-format off
constexpr Step kBeforeTakeoffFlowSteps[] = {
    REQUEST(TCASModes_2), waitMs(1000), REQUEST(TocwTestSwitch_1), waitMs(1000),
    REQUEST(TocwTestSwitch_0), waitMs(1000),
    onlyIf(kConfigWarningDue, sequenceStep(kConfigWarning)), waitMs(1000),
    say("_flight_controls"),
    SET(departureFlowRequest, 0),
};
// clang-format on

// clang-format off
constexpr Step kLineUpFlowSteps[] = {
    onlyIf(kAprArmed, sequenceStep(kAirFlowShut)),
    orElseIf(kAprNotArmed, sequenceStep(kAirFlowNormal)), waitMs(1000),
    keyStep(key::kConditionLeversFlight), waitMs(1000),
    onlyIf(kPropSyncOn, REQUEST(PropSync_0)), waitMs(1000),
    SET(lineUpRequest, 0),
};
// clang-format on

constexpr Step kPowerSetFlowSteps[] = {keyStep(key::kTakeoffPower), waitMs(2000), say("_power_set"),
                                       SET(setPowerRequest, 0)};

// clang-format off
constexpr Step kPressurisationAirFlowSteps[] = {
    REQUEST(FDeckFlowControl_10), waitMs(2000), REQUEST(FDeckFlowControl_4), waitMs(1000),
    REQUEST(CabinFlowControl_10), waitMs(2000), REQUEST(CabinFlowControl_4),
};
// clang-format on
constexpr StepSequence kPressurisationAirFlow{"air flow controls through 10 to 4",
                                              kPressurisationAirFlowSteps};

// Gear up, then the pressurisation set-up.
// clang-format off
constexpr Step kGearUpFlowSteps[] = {
    keyStep(key::kGearUp), waitMs(1000),
    keyStep(key::kYawDamperOn), keyStep(kControlEvent, control::kPress), keyStep(kControlEvent, control::kYawDamperButton), keyStep(kControlEvent, control::kSwitchSound),
    waitMs(1000),
    onlyIf(kFlightDeckFlowShut, sequenceStep(kPressurisationAirFlow)), waitMs(1000),
    sequenceStep(kCabinAir),
    SET(gearUpRequest, 0),
};
// clang-format on

constexpr Step kFlapsUpFlowSteps[] = {keyStep(key::kFlapsUp), SET(flapsUpRequest, 0)};

constexpr Step kConditionLeversDecreaseSteps[] = {keyStep(key::kConditionLeversDecrease), waitMs(1000)};
constexpr StepSequence kConditionLeversDecrease{"condition levers decrease, wait",
                                                kConditionLeversDecreaseSteps};

// About 13 s; moves the conversation on to the descent and approach.
// clang-format off
constexpr Step kAfterTakeoffFlowSteps[] = {
    waitMs(5000),
    onlyIf(kGearNotUp, say("_check_the_gear")),
    onlyIf(kFlapsNotUp, say("_check_the_flaps")),
    onlyIf(kAprArmed, REQUEST(EngAPRSwitch_0)),
    onlyIf(kLandingLightsOn, lightSwitchStep(key::kLandingLightsToggle, control::kSwitchOffSound, control::kLandingLightsSwitchB)), waitMs(1000),  // landing lights off
    onlyIf(kTaxiLightOn, lightSwitchStep(key::kTaxiLightToggle, control::kSwitchOffSound, control::kTaxiLightSwitch)), waitMs(1000),      // taxi light off
    onlyIf(kIceObsNotOn, REQUEST(IceOBSSwitch_1)), waitMs(1000),
    sequenceStep(kConditionLeversDecrease, 4),
    REQUEST(PropSync_1), waitMs(1000),
    say("_after_takeoff_check_complete"),
    SET(cleanUpMarker, 0),
    enterPhase(DESCENT_APPROACH),
};
// clang-format on

// About 6 s.
// clang-format off
constexpr Step kClimbTenThousandFlowSteps[] = {
    onlyIf(kAltitudesInFeet, say("_climbing_through_ten_thousand")),
    orElse(say("_climbing_through_flight_level_100")), waitMs(1000),
    REQUEST(ConspicLight_0), waitMs(1000), REQUEST(NavLightSwitch_2), waitMs(1000),
    REQUEST(IceOBSSwitch_1), waitMs(1000),
    REQUEST(FastenSeatbeltSigns_0), waitMs(600), REQUEST(FastenSeatbeltSigns_1), waitMs(1000),  // off and on again
    SET(climbTenThousandRequest, 0),
};
// clang-format on

}  // namespace

const StepSequence kBeforeTakeoffFlow{"before takeoff flow", kBeforeTakeoffFlowSteps};
const StepSequence kLineUpFlow{"line-up flow", kLineUpFlowSteps};
const StepSequence kPowerSetFlow{"power set", kPowerSetFlowSteps};
const StepSequence kGearUpFlow{"gear up", kGearUpFlowSteps};
const StepSequence kFlapsUpFlow{"flaps up", kFlapsUpFlowSteps};
const StepSequence kAfterTakeoffFlow{"after takeoff flow", kAfterTakeoffFlowSteps};
const StepSequence kClimbTenThousandFlow{"climbing through ten thousand", kClimbTenThousandFlowSteps};

}  // namespace tvx::crew
