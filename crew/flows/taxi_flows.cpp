// Once both engines run: the after start flow, and the taxi flow that sets the takeoff speeds on the
// airspeed bug and has the cabin prepared.
#include "crew/flows/flow_tables.h"
#include "crew/flows/shared_steps.h"

namespace tvx::crew {

namespace {

bool firstFlightOrIcing() { return crew.firstFlight == 1 || crew.icingConditions == 1; }
bool warmOrDry() { return crew.ambientTemperature > 5 || crew.icingConditions == 0; }
bool groundPowerNotOn() { return crew.gndPowerSwitch != 1; }
bool altitudeSelectOff() { return crew.coamingApAltSelCap == 0 && crew.coamingApAltSel == 0; }
bool headingSelectOff() { return crew.coamingApHdg == 0; }

constexpr Condition kFirstFlightOrIcing{"firstFlight or icingConditions", firstFlightOrIcing};
constexpr Condition kWarmOrDry{"above 5 degrees or no icingConditions", warmOrDry};
constexpr Condition kGroundPowerNotOn{"the ground power switch is not on", groundPowerNotOn};
constexpr Condition kAltitudeSelectOff{"altitude select is off", altitudeSelectOff};
constexpr Condition kHeadingSelectOff{"heading select is off", headingSelectOff};

// clang-format off
constexpr Step kElevatorHornAntiIceOffSteps[] = {
    REQUEST(LeftElevHornAntice_0), waitMs(1000), REQUEST(RightElevHornAntice_0), waitMs(1000),
};
// clang-format on
constexpr StepSequence kElevatorHornAntiIceOff{"elevator horn anti-ice off", kElevatorHornAntiIceOffSteps};

// Elevator horn and windshield anti-ice with the auto cycle; first flight or icing only.
// clang-format off
constexpr Step kAntiIceTestSteps[] = {
    REQUEST(LeftElevHornAntice_1), waitMs(2000), REQUEST(RightElevHornAntice_1), waitMs(10000),
    onlyIf(kWarmOrDry, sequenceStep(kElevatorHornAntiIceOff)),
    REQUEST(AutoAnticeCycle_2), waitMs(2000),
    REQUEST(LeftIgnition_1), REQUEST(RightIgnition_1), waitMs(1000),
    REQUEST(LeftIgnition_0), REQUEST(RightIgnition_0), waitMs(30000),
    REQUEST(AutoAnticeCycle_1),
};
// clang-format on
constexpr StepSequence kAntiIceTest{"anti-ice test", kAntiIceTestSteps};

// Both stall warning systems, one at a time and then together; first flight only.
// clang-format off
constexpr Step kStallWarningTestSteps[] = {
    REQUEST(GustLocks_0), waitMs(1000), REQUEST(TestPanDoor_1), waitMs(3000),
    REQUEST(LeftStallTestSwitch_1), waitMs(3000), REQUEST(LeftStallTestSwitch_0), waitMs(1000),
    REQUEST(RightStallTestSwitch_1), waitMs(3000), REQUEST(RightStallTestSwitch_0), waitMs(1000),
    REQUEST(RightStallTestSwitch_1), REQUEST(LeftStallTestSwitch_1), waitMs(2000),
    say("_lights"), waitMs(2000),
    REQUEST(RightStallTestSwitch_0), REQUEST(LeftStallTestSwitch_0), waitMs(2000),
    REQUEST(TestPanDoor_0), waitMs(1000),
};
// clang-format on
constexpr StepSequence kStallWarningTest{"stall warning test", kStallWarningTestSteps};

// About 10 s, about 76 s on the first flight with both tests.
// clang-format off
constexpr Step kAfterStartFlowSteps[] = {
    SET(afterStartFlowActive, 1), enterPhase(AFTER_START),
    REQUEST(LeftStbyFuelPump_0), REQUEST(RightStbyFuelPump_0), waitMs(1000),
    REQUEST(LeftGenSwitch_2), REQUEST(RightGenSwitch_2),
    onlyIf(kGroundPowerNotOn, REQUEST(GndPowerSwitch_1)), waitMs(1000),
    REQUEST(LeftAvionicsMasterGuard_0), waitMs(1000), REQUEST(LeftAvionicsMaster_1), waitMs(1000),
    REQUEST(RightAvionicsMasterGuard_0), waitMs(1000), REQUEST(RightAvionicsMaster_1), waitMs(200), waitMs(1000),
    REQUEST(FDeckEmerLightSwitchGuard_1), REQUEST(FDeckEmerLightSwitch_1), waitMs(1000),
    REQUEST(LeftWSAntice_2), REQUEST(RightWSAntice_1), waitMs(1000),
    REQUEST(LeftAirData_1), REQUEST(RightAirData_1), waitMs(1000), waitMs(1000),
    onlyIf(kFirstFlightOrIcing, sequenceStep(kAntiIceTest)),
    onlyIf(kFirstFlight, sequenceStep(kStallWarningTest)),
    say("_my_after_start_flow_is_done"),
    SET(afterStartFlowActive, 0), SET(rightEngineStarted, 0), SET(leftEngineStarted, 0),
    SET(afterStartFlowState, 2),
};
// clang-format on

// About 40 s plus the bug stepping; ends with the taxi check's first challenge. A knob that never
// reaches mode 0 costs only the first speed; the other modes are still tried.
// clang-format off
constexpr Step kTaxiFlowSteps[] = {
    keyStep(key::kFlaps9), waitMs(1000),
    REQUEST(CapMuteSwitch_0), REQUEST(CapMuted_0), waitMs(1000), waitMs(1000),
    sequenceStep(kIasKnobPressAndPause, 4), waitMs(1000),
    runStep("bring the IAS knob to bug mode 0", bringIasKnobToModeZero),
    onlyIf(kIasBugModeZero, runStep("step the bug to takeoffBugSpeeds[0]",
                                    [] { return stepSpeedBug(crew.takeoffBugSpeeds[0]); })),
    runStep("bug modes 1 to 3 to takeoffBugSpeeds[1..3]", [] { return setBugModesOneToThree(crew.takeoffBugSpeeds); }),
    waitMs(1000), sequenceStep(kIasKnobPress), waitMs(1000), waitMs(1000),
    onlyIf(kAltitudeSelectOff, REQUEST(FdModeselAltselSwitch_1)),
    onlyIf(kHeadingSelectOff, REQUEST(FdModeselHdgSwitch_1)), waitMs(1000),
    REQUEST(GustLocks_0), waitMs(1000),
    say("_flight_attendant_prepare_for_departure"), waitMs(2000),
    SET(keystrokeRequest, 1), waitMs(15000), SET(keystrokeRequest, 2), waitMs(5000),
    say("_start_locks"),
    SET(taxiFlowRequest, 0),
};
// clang-format on

}  // namespace

const StepSequence kAfterStartFlow{"after start flow", kAfterStartFlowSteps};

void requestAfterStartFlowAgain() {
  crew.afterStartFlowState = 0;
  crew.leftEngineStarted = 1;
  crew.rightEngineStarted = 1;
}
const StepSequence kTaxiFlow{"taxi flow", kTaxiFlowSteps};

}  // namespace tvx::crew
