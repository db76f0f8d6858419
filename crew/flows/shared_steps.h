// Step sequences and conditions several flows share: each stands once, here.
#pragma once

#include "crew/flows/flows.h"
#include "crew/flows/step_table.h"

namespace tvx::crew {

// ---- conditions ----

inline bool beaconOn() { return crew.lightBeacon == 1; }
inline bool beaconOff() { return crew.lightBeacon == 0; }
inline bool mainExitClosed() { return crew.exitOpen == 0; }
inline bool notNight() { return crew.timeOfDay != 1; }
inline bool firstFlight() { return crew.firstFlight == 1; }
inline bool icing() { return crew.icingConditions == 1; }
inline bool noIcing() { return crew.icingConditions == 0; }
// The sampled left engine value: 16 or more counts as running.
inline bool enginesRunning() { return crew.token627 >= 16; }
inline bool iasBugModeZero() { return crew.iasBugMode == 0; }
inline bool gearNotUp() { return crew.gearPosition != 0; }
inline bool flapsNotUp() { return crew.flapsPosition != 0; }
inline bool aprArmed() { return crew.engAprSwitch == 1; }
inline bool landingLightsOn() { return crew.lightLanding == 1; }
inline bool taxiLightOn() { return crew.lightTaxi == 1; }
inline bool iceObsNotOn() { return crew.iceObsSwitch != 1; }
inline bool altitudesInFeet() { return crew.region == 0; }

constexpr Condition kBeaconOn{"the beacon is on", beaconOn};
constexpr Condition kBeaconOff{"the beacon is off", beaconOff};
constexpr Condition kMainExitClosed{"the main exit is closed", mainExitClosed};
constexpr Condition kNotNight{"timeOfDay is not night", notNight};
constexpr Condition kFirstFlight{"firstFlight", firstFlight};
constexpr Condition kIcing{"icingConditions", icing};
constexpr Condition kNoIcing{"no icingConditions", noIcing};
constexpr Condition kEnginesRunning{"the engines run (token627 16 or more)", enginesRunning};
constexpr Condition kIasBugModeZero{"the IAS knob is in bug mode 0", iasBugModeZero};
constexpr Condition kGearNotUp{"the gear is not up", gearNotUp};
constexpr Condition kFlapsNotUp{"the flaps are not up", flapsNotUp};
constexpr Condition kAprArmed{"APR is armed", aprArmed};
constexpr Condition kLandingLightsOn{"the landing lights are on", landingLightsOn};
constexpr Condition kTaxiLightOn{"the taxi light is on", taxiLightOn};
constexpr Condition kIceObsNotOn{"the ice OBS switch is not on", iceObsNotOn};
constexpr Condition kAltitudesInFeet{"region 0 (altitudes in feet)", altitudesInFeet};

// ---- sequences ----

// The captain's audio panel: mute switch down, muted, switch back (the flow adds its own wait).
// clang-format off
constexpr Step kCaptainMuteCycleSteps[] = {
    REQUEST(CapMuteSwitch_1), waitMs(1000), REQUEST(CapMuted_1), waitMs(1000), REQUEST(CapMuteSwitch_0),
};
// clang-format on
constexpr StepSequence kCaptainMuteCycle{"captain's mute cycle", kCaptainMuteCycleSteps};

// Both avionics masters off, each behind its guard.
// clang-format off
constexpr Step kAvionicsMastersOffSteps[] = {
    REQUEST(LeftAvionicsMasterGuard_0),  waitMs(1000), REQUEST(LeftAvionicsMaster_0),  waitMs(200), waitMs(1000),
    REQUEST(RightAvionicsMasterGuard_0), waitMs(1000), REQUEST(RightAvionicsMaster_0), waitMs(200), waitMs(1000),
};
// clang-format on
constexpr StepSequence kAvionicsMastersOff{"avionics masters off", kAvionicsMastersOffSteps};

// clang-format off
constexpr Step kGeneratorsOffSteps[] = {
    REQUEST(LeftGenSwitch_1), waitMs(1000), REQUEST(RightGenSwitch_1), waitMs(1000),
};
// clang-format on
constexpr StepSequence kGeneratorsOff{"generators off", kGeneratorsOffSteps};

// The flight deck's and the cabin's air flow controls together (the flow adds its own wait).
constexpr Step kAirFlowShutSteps[] = {REQUEST(FDeckFlowControl_0), waitMs(700), REQUEST(CabinFlowControl_0)};
constexpr StepSequence kAirFlowShut{"air flow controls to 0", kAirFlowShutSteps};
constexpr Step kAirFlowNormalSteps[] = {REQUEST(FDeckFlowControl_4), waitMs(700),
                                        REQUEST(CabinFlowControl_4)};
constexpr StepSequence kAirFlowNormal{"air flow controls to 4", kAirFlowNormalSteps};

// Cabin cooling on, heating off, recirculation fan on.
// clang-format off
constexpr Step kCabinAirSteps[] = {
    REQUEST(CabCoolingSwitch_1), waitMs(300), REQUEST(CabHeatSwitch_0), waitMs(300),
    REQUEST(RecircFanSwitch_1),  waitMs(1000),
};
// clang-format on
constexpr StepSequence kCabinAir{"cabin air set", kCabinAirSteps};

// The anti-ice clean-up: after landing without icing, at the shutdown with it.
// clang-format off
constexpr Step kAntiIceOffSteps[] = {
    REQUEST(RightWSAntice_0),       waitMs(1000), REQUEST(LeftWSAntice_1),        waitMs(1000),
    REQUEST(LeftAirData_0),         waitMs(1000), REQUEST(RightAirData_0),        waitMs(1000),
    REQUEST(LeftPropDeice_1),       waitMs(1000), REQUEST(RightPropDeice_1),      waitMs(1000),
    REQUEST(LeftElevHornAntice_0),  waitMs(1000), REQUEST(RightElevHornAntice_0), waitMs(1000),
};
// clang-format on
constexpr StepSequence kAntiIceOff{"anti-ice off", kAntiIceOffSteps};

// The airspeed bug knob: one press (push, 300 ms, release).
constexpr Step kIasKnobPressSteps[] = {REQUEST(IrcIasKnobPush_1), waitMs(300), REQUEST(IrcIasKnobPush_0)};
constexpr StepSequence kIasKnobPress{"IAS knob press", kIasKnobPressSteps};
constexpr Step kIasKnobPressAndPauseSteps[] = {sequenceStep(kIasKnobPress), waitMs(300)};
constexpr StepSequence kIasKnobPressAndPause{"IAS knob press and pause", kIasKnobPressAndPauseSteps};

}  // namespace tvx::crew
