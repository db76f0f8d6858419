// At the gate before the first flight and up to running engines: the cold-and-dark set-up, the
// cockpit preparation, the before start flow, the fuel readback, the engine starts and the start abort.
#include "crew/audio/cue_player.h"
#include "crew/commands/phase.h"
#include "crew/flows/flow_tables.h"
#include "crew/flows/shared_steps.h"

namespace tvx::crew {

namespace {

bool parkingBrakeReleased() { return crew.parkingBrake == 0; }
bool parkingBrakeSet() { return crew.parkingBrake != 0; }
bool signsOff() { return crew.fastenSeatbeltSigns == 0 || crew.noSmokingSigns == 0; }
bool leftStartUnderWay() { return crew.leftEngineStart != START_IDLE; }
bool rightStartUnderWay() { return crew.rightEngineStart != START_IDLE; }

constexpr Condition kParkingBrakeReleased{"the parking brake is released", parkingBrakeReleased};
constexpr Condition kParkingBrakeSet{"the parking brake is set", parkingBrakeSet};
constexpr Condition kSignsOff{"the seatbelt or no smoking signs are off", signsOff};
constexpr Condition kLeftStartUnderWay{"leftEngineStart is not 0", leftStartUnderWay};
constexpr Condition kRightStartUnderWay{"rightEngineStart is not 0", rightStartUnderWay};

// ---- cold-and-dark set-up ----

// clang-format off
constexpr Step kStopRightEngineSteps[] = {
    REQUEST(RightEngStopSwitchGuard_1), waitMs(1000), REQUEST(StopTwoToggle_1), waitMs(1000), waitMs(2000),
    REQUEST(RightEngStopSwitchGuard_0), waitMs(5000),
};
// clang-format on
constexpr StepSequence kStopRightEngine{"right engine stop", kStopRightEngineSteps};
// clang-format off
constexpr Step kStopLeftEngineSteps[] = {
    REQUEST(LeftEngStopSwitchGuard_1), waitMs(1000), REQUEST(StopOneToggle_1), waitMs(1000), waitMs(2000),
    REQUEST(LeftEngStopSwitchGuard_0), waitMs(5000),
};
// clang-format on
constexpr StepSequence kStopLeftEngine{"left engine stop", kStopLeftEngineSteps};

// clang-format off
constexpr Step kGroundEquipmentOutSteps[] = {
    REQUEST(CargoPodDoor_1),   waitMs(500), REQUEST(CargoMainDoor_1), waitMs(500), REQUEST(ConesVis_1),
    waitMs(500),               REQUEST(WheelChocksVis_1), waitMs(500), REQUEST(StanchionVis_1), waitMs(500),
    REQUEST(CargoVis_1),       waitMs(500), REQUEST(PowerCartVis_1), waitMs(500), REQUEST(PitotcoverVis_1),
    waitMs(500),               REQUEST(EngIntCoversVis_1), waitMs(500),
};
// clang-format on
constexpr StepSequence kGroundEquipmentOut{"ground equipment out", kGroundEquipmentOutSteps};

// About 58 s: engines stopped, electrics off, parking brake released, doors open, equipment shown.
// clang-format off
constexpr Step kColdDarkSetupSteps[] = {
    sayFacingCaptain("_cold_and_dark,_see_the_script"), waitMs(1000),
    onlyIf(kParkingBrakeReleased, keyStep(key::kParkingBrakeToggle)),  // set it, so the engines stop on a held aircraft
    REQUEST(StbyADICageKnob_1), waitMs(1000),
    sequenceStep(kCaptainMuteCycle), waitMs(1000),
    onlyIf(kEnginesRunning, sequenceStep(kStopRightEngine)),
    keyStep(key::kRightConditionLeverSet, -16384), waitMs(1000),
    onlyIf(kEnginesRunning, sequenceStep(kStopLeftEngine)),
    keyStep(key::kLeftConditionLeverSet, -16384), waitMs(5000),
    onlyIf(kParkingBrakeSet, keyStep(key::kParkingBrakeToggle)),  // release it
    onlyIf(kMainExitClosed, keyStep(key::kMainExitToggle)),   // opens it
    waitMs(6000),
    sequenceStep(kGroundEquipmentOut),
    keyStep(key::kConditionLeversTaxi), waitMs(1500),
    sequenceStep(kAirFlowShut), waitMs(1000),
    sequenceStep(kGeneratorsOff),
    REQUEST(LeftBatSwitch_0), waitMs(1000), REQUEST(RightBatSwitch_0), waitMs(1000),
    sequenceStep(kAvionicsMastersOff),
    REQUEST(LeftStbyFuelPump_0), waitMs(1000), REQUEST(RightStbyFuelPump_0), waitMs(1000),
    REQUEST(DCPowerSourceKnob_0), waitMs(1000),
    onlyIf(kBeaconOn, lightSwitchStep(key::kBeaconToggle, control::kSwitchOnSound, control::kBeaconSwitch)),  // beacon off
    waitMs(1000),
    REQUEST(LeftWSAntice_1), waitMs(1000), REQUEST(RightWSAntice_0), waitMs(1000),
    REQUEST(LeftAirData_0), waitMs(1000), REQUEST(RightAirData_0), waitMs(1000),
    sayInPerson("_captain,_all_right_were_all_cold_and_dark_now"),  // in person, facing
    SET(coldDarkSetupRequest, 0),
};
// clang-format on

// ---- cockpit preparation ----

// The first officer's preflight tests, about 89 s; only before the first flight.
// clang-format off
constexpr Step kFullCockpitPreparationSteps[] = {
    waitMs(3000), REQUEST(NavLightSwitch_2), waitMs(4000),
    sayInPerson("oxygen_test"), waitMs(11000),  // a cockpit sound without accent prefix
    REQUEST(GearWarnTest_1), waitMs(4000), waitMs(2000),
    REQUEST(CapMuteSwitch_0), REQUEST(CapMuted_0), waitMs(3000),
    REQUEST(TestPanDoor_1), waitMs(3000),
    // Fire test, first pass.
    REQUEST(LeftFireSysTestSwitch_2), waitMs(3000), REQUEST(LeftFireSysTestSwitch_1), waitMs(1000),
    REQUEST(RightFireSysTestSwitch_2), waitMs(3000), REQUEST(RightFireSysTestSwitch_1), waitMs(1000),
    REQUEST(StbyPwrPttSwitch_1), waitMs(2000), REQUEST(StbyPwrPttSwitch_0), waitMs(2000),
    REQUEST(CapTestSwitch_1), waitMs(3000), REQUEST(CapTestSwitch_0), waitMs(1000),
    REQUEST(FdModeselSbySwitch_1), waitMs(2000), REQUEST(FdModeselSbySwitch_0), waitMs(1000),
    // Fire test, second pass.
    REQUEST(LeftFireSysTestSwitch_0), waitMs(3000), REQUEST(LeftFireSysTestSwitch_1), waitMs(1000),
    REQUEST(RightFireSysTestSwitch_0), waitMs(3000), REQUEST(RightFireSysTestSwitch_1), waitMs(3000),
    REQUEST(SmokeSysTestSwitch_1), waitMs(4000),
    REQUEST(SmokeSysTestSwitch_0), REQUEST(GPWSTestSwitch_1), waitMs(4000),
    REQUEST(GPWSTestSwitch_0), waitMs(2000),
    REQUEST(TestPanDoor_0), waitMs(2000),
    REQUEST(ApTrimPowerSwitch_1), waitMs(1000),
    // Flight control check: full deflection one way, the other, then neutral.
    keyStep(key::kElevatorSet, 16000), waitMs(3000), keyStep(key::kElevatorSet, -16000), waitMs(3000), keyStep(key::kElevatorSet, 0),
    REQUEST(GustLocks_0), REQUEST(Control153Release), waitMs(1000),
    REQUEST(Control153Press), waitMs(1000), REQUEST(Control153Press), waitMs(1000),
    REQUEST(GustLocks_1), waitMs(2000),
    sequenceStep(kCaptainMuteCycle), waitMs(4000),
};
// clang-format on
constexpr StepSequence kFullCockpitPreparation{"full cockpit preparation", kFullCockpitPreparationSteps};

// Runs while the passengers board; on a turnaround only the report is made.
// clang-format off
constexpr Step kCockpitPreparationSteps[] = {
    onlyIf(kFirstFlight, sequenceStep(kFullCockpitPreparation)),
    sayInPerson("_my_cockpit_prep_is_complete"),
    SET(cockpitPrepDone, 1),
    SET(boardingStarted, 0),
};
// clang-format on

// ---- before start ----

constexpr Step kBeaconOnSteps[] = {
    lightSwitchStep(key::kBeaconToggle, control::kSwitchOnSound, control::kBeaconSwitch), waitMs(1000)};
constexpr StepSequence kBeaconOnSequence{"beacon on", kBeaconOnSteps};

// About 13 s; ends with the before start check's first challenge.
// clang-format off
constexpr Step kBeforeStartFlowSteps[] = {
    waitMs(2000),
    onlyIf(kSignsOff, say("_captain,_check_the_seatbelt_signs")),
    waitMs(2000),
    sequenceStep(kCabinAir),
    onlyIf(kBeaconOff, sequenceStep(kBeaconOnSequence)),
    onlyIf(kNotNight, REQUEST(NavLightSwitch_0)), waitMs(1000),
    sequenceStep(kAvionicsMastersOff),
    REQUEST(LeftStbyFuelPump_1), waitMs(1000), REQUEST(RightStbyFuelPump_1), waitMs(1000),
    say("_aircraft_log_and_release"),
    SET(beforeStartFlowRequest, 0),
};
// clang-format on

// The fuel on board digit by digit, then the checklist's next answers.
void fuelReadback() {
  const char* list[16];
  size_t n = 0;
  list[n++] = "";  // the cue named by the prefix alone
  n += appendDigitCues(list + n, 12, static_cast<int32_t>(crew.token791));
  list[n++] = "_pounds_on_board,_checked,_doors_refuel";
  speakReadback(list, n);
}

// clang-format off
constexpr Step kFuelReadbackSteps[] = {
    callStep("read back the fuel on board (token791) digit by digit, then \"_pounds_on_board,_checked,_doors_refuel\"",
             fuelReadback),
    SET(fuelReadbackRequest, 0),
};
// clang-format on

// ---- engine start ----

// clang-format off
constexpr Step kLeftEngineStartSteps[] = {
    waitMs(1000), SET(StartMasterKnob, 1), waitMs(1000),  // the left engine's start master position
    REQUEST(LeftStartCheck_1), waitMs(700),
    SET(leftEngineStart, START_SWITCHES_MOVED),
};
// clang-format on
// clang-format off
constexpr Step kRightEngineStartSteps[] = {
    waitMs(1000), SET(StartMasterKnob, 2), waitMs(1000),  // the right engine's start master position
    REQUEST(RightStartCheck_1), waitMs(700),
    SET(rightEngineStart, START_SWITCHES_MOVED),
};
// clang-format on

// clang-format off
constexpr Step kAbortLeftStartSteps[] = {
    SET(leftEngineStart, START_IDLE), waitMs(700), REQUEST(LeftEngStopSwitchGuard_1), waitMs(1000), REQUEST(StopOneToggle_1),
};
// clang-format on
constexpr StepSequence kAbortLeftStart{"left start stopped", kAbortLeftStartSteps};
// clang-format off
constexpr Step kAbortRightStartSteps[] = {
    SET(rightEngineStart, START_IDLE), waitMs(700), REQUEST(RightEngStopSwitchGuard_1), waitMs(1000), REQUEST(StopTwoToggle_1),
};
// clang-format on
constexpr StepSequence kAbortRightStart{"right start stopped", kAbortRightStartSteps};

// Stops every engine start under way, left first.
// clang-format off
constexpr Step kStartAbortSteps[] = {
    onlyIf(kLeftStartUnderWay, sequenceStep(kAbortLeftStart)),
    onlyIf(kRightStartUnderWay, sequenceStep(kAbortRightStart)),
    waitMs(3000),
    REQUEST(RightEngStopSwitchGuard_0), REQUEST(LeftEngStopSwitchGuard_0),
    SET(abortStartRequest, 0), SET(leftEngineStart, START_IDLE), SET(rightEngineStart, START_IDLE),
    callStep("the conversation resumes (phaseStep 0)", resumeConversation),
};
// clang-format on

}  // namespace

const StepSequence kColdDarkSetupFlow{"cold-and-dark set-up", kColdDarkSetupSteps};
const StepSequence kCockpitPreparationFlow{"cockpit preparation", kCockpitPreparationSteps};

void cockpitPreparationDue() { crew.cockpitPrepDone = 0; }
const StepSequence kBeforeStartFlow{"before start flow", kBeforeStartFlowSteps};
const StepSequence kFuelReadbackFlow{"fuel readback", kFuelReadbackSteps};
const StepSequence kLeftEngineStartFlow{"left engine start", kLeftEngineStartSteps};
const StepSequence kRightEngineStartFlow{"right engine start", kRightEngineStartSteps};
const StepSequence kStartAbortFlow{"start abort", kStartAbortSteps};

}  // namespace tvx::crew
