// At the gate before the first flight and up to running engines: the cold-and-dark set-up, the
// cockpit preparation, the before start flow, the fuel readback, the engine starts and the start abort.
#include "crew/audio/cue_player.h"
#include "crew/flows/flows.h"

namespace tvx::crew {

namespace {

bool leftEngineRunning() { return crew.token627 >= 16; }

// On foStream at angle 0 whatever headsetMode says: the first officer turns to the captain.
void speakFacingCaptain(const char* literal) { queueCue(crew.foStream, literal, 0, crew.volume); }

}  // namespace

// About 58 s: engines stopped, electrics off, parking brake released, doors open, equipment shown.
int32_t runColdDarkSetup() {
  speakFacingCaptain("_cold_and_dark,_see_the_script");
  if (flowWait(1000)) return -1;
  if (crew.parkingBrake == 0) key(65752, 0);  // set it, so the engines stop on a held aircraft
  crew.StbyADICageKnob_1 = 1;
  if (flowWait(1000)) return -1;
  crew.CapMuteSwitch_1 = 1;
  if (flowWait(1000)) return -1;
  crew.CapMuted_1 = 1;
  if (flowWait(1000)) return -1;
  crew.CapMuteSwitch_0 = 1;
  if (flowWait(1000)) return -1;
  if (leftEngineRunning()) {
    crew.RightEngStopSwitchGuard_1 = 1;
    if (flowWait(1000)) return -1;
    crew.StopTwoToggle_1 = 1;
    if (flowWait(1000)) return -1;
    if (flowWait(2000)) return -1;
    crew.RightEngStopSwitchGuard_0 = 1;
    if (flowWait(5000)) return -1;
  }
  key(65821, -16384);
  if (flowWait(1000)) return -1;
  if (leftEngineRunning()) {
    crew.LeftEngStopSwitchGuard_1 = 1;
    if (flowWait(1000)) return -1;
    crew.StopOneToggle_1 = 1;
    if (flowWait(1000)) return -1;
    if (flowWait(2000)) return -1;
    crew.LeftEngStopSwitchGuard_0 = 1;
    if (flowWait(5000)) return -1;
  }
  key(65820, -16384);
  if (flowWait(5000)) return -1;
  if (crew.parkingBrake != 0) key(65752, 0);  // release it
  if (crew.exitOpen == 0) key(66389, 0);      // open the main exit
  if (flowWait(6000)) return -1;
  Relaxed<int32_t>* const kGroundEquipment[] = {
      &crew.CargoPodDoor_1,   &crew.CargoMainDoor_1, &crew.ConesVis_1,
      &crew.WheelChocksVis_1, &crew.StanchionVis_1,  &crew.CargoVis_1,
      &crew.PowerCartVis_1,   &crew.PitotcoverVis_1, &crew.EngIntCoversVis_1};
  for (Relaxed<int32_t>* item : kGroundEquipment) {
    *item = 1;
    if (flowWait(500)) return -1;
  }
  key(65772, 0);  // condition levers to taxi
  if (flowWait(1500)) return -1;
  crew.FDeckFlowControl_0 = 1;
  if (flowWait(700)) return -1;
  crew.CabinFlowControl_0 = 1;
  if (flowWait(1000)) return -1;
  crew.LeftGenSwitch_1 = 1;
  if (flowWait(1000)) return -1;
  crew.RightGenSwitch_1 = 1;
  if (flowWait(1000)) return -1;
  crew.LeftBatSwitch_0 = 1;
  if (flowWait(1000)) return -1;
  crew.RightBatSwitch_0 = 1;
  if (flowWait(1000)) return -1;
  crew.LeftAvionicsMasterGuard_0 = 1;
  if (flowWait(1000)) return -1;
  crew.LeftAvionicsMaster_0 = 1;
  if (flowWait(200) || flowWait(1000)) return -1;
  crew.RightAvionicsMasterGuard_0 = 1;
  if (flowWait(1000)) return -1;
  crew.RightAvionicsMaster_0 = 1;
  if (flowWait(200) || flowWait(1000)) return -1;
  crew.LeftStbyFuelPump_0 = 1;
  if (flowWait(1000)) return -1;
  crew.RightStbyFuelPump_0 = 1;
  if (flowWait(1000)) return -1;
  crew.DCPowerSourceKnob_0 = 1;
  if (flowWait(1000)) return -1;
  if (crew.lightBeacon == 1) lightSwitch(66239, 8028, 66);  // beacon off
  if (flowWait(1000)) return -1;
  crew.LeftWSAntice_1 = 1;
  if (flowWait(1000)) return -1;
  crew.RightWSAntice_0 = 1;
  if (flowWait(1000)) return -1;
  crew.LeftAirData_0 = 1;
  if (flowWait(1000)) return -1;
  crew.RightAirData_0 = 1;
  if (flowWait(1000)) return -1;
  speakCockpitVoice("_captain,_all_right_were_all_cold_and_dark_now");  // in person, facing
  crew.coldDarkSetupRequest = 0;
  return 0;
}

namespace {

// The first officer's preflight tests, about 89 s; only before the first flight.
int32_t fullCockpitPreparation() {
  if (flowWait(3000)) return -1;
  crew.NavLightSwitch_2 = 1;
  if (flowWait(4000)) return -1;
  speakCockpitVoice("oxygen_test");  // a cockpit sound without accent prefix
  if (flowWait(11000)) return -1;
  crew.GearWarnTest_1 = 1;
  if (flowWait(4000) || flowWait(2000)) return -1;
  crew.CapMuteSwitch_0 = 1;
  crew.CapMuted_0 = 1;
  if (flowWait(3000)) return -1;
  crew.TestPanDoor_1 = 1;
  if (flowWait(3000)) return -1;
  // Fire test, first pass.
  crew.LeftFireSysTestSwitch_2 = 1;
  if (flowWait(3000)) return -1;
  crew.LeftFireSysTestSwitch_1 = 1;
  if (flowWait(1000)) return -1;
  crew.RightFireSysTestSwitch_2 = 1;
  if (flowWait(3000)) return -1;
  crew.RightFireSysTestSwitch_1 = 1;
  if (flowWait(1000)) return -1;
  crew.StbyPwrPttSwitch_1 = 1;
  if (flowWait(2000)) return -1;
  crew.StbyPwrPttSwitch_0 = 1;
  if (flowWait(2000)) return -1;
  crew.CapTestSwitch_1 = 1;
  if (flowWait(3000)) return -1;
  crew.CapTestSwitch_0 = 1;
  if (flowWait(1000)) return -1;
  crew.FdModeselSbySwitch_1 = 1;
  if (flowWait(2000)) return -1;
  crew.FdModeselSbySwitch_0 = 1;
  if (flowWait(1000)) return -1;
  // Fire test, second pass.
  crew.LeftFireSysTestSwitch_0 = 1;
  if (flowWait(3000)) return -1;
  crew.LeftFireSysTestSwitch_1 = 1;
  if (flowWait(1000)) return -1;
  crew.RightFireSysTestSwitch_0 = 1;
  if (flowWait(3000)) return -1;
  crew.RightFireSysTestSwitch_1 = 1;
  if (flowWait(3000)) return -1;
  crew.SmokeSysTestSwitch_1 = 1;
  if (flowWait(4000)) return -1;
  crew.SmokeSysTestSwitch_0 = 1;
  crew.GPWSTestSwitch_1 = 1;
  if (flowWait(4000)) return -1;
  crew.GPWSTestSwitch_0 = 1;
  if (flowWait(2000)) return -1;
  crew.TestPanDoor_0 = 1;
  if (flowWait(2000)) return -1;
  crew.ApTrimPowerSwitch_1 = 1;
  if (flowWait(1000)) return -1;
  // Flight control check: full deflection one way, the other, then neutral.
  key(65706, 16000);
  if (flowWait(3000)) return -1;
  key(65706, -16000);
  if (flowWait(3000)) return -1;
  key(65706, 0);
  crew.GustLocks_0 = 1;
  crew.Control153Release = 1;
  if (flowWait(1000)) return -1;
  crew.Control153Press = 1;
  if (flowWait(1000)) return -1;
  crew.Control153Press = 1;
  if (flowWait(1000)) return -1;
  crew.GustLocks_1 = 1;
  if (flowWait(2000)) return -1;
  crew.CapMuteSwitch_1 = 1;
  if (flowWait(1000)) return -1;
  crew.CapMuted_1 = 1;
  if (flowWait(1000)) return -1;
  crew.CapMuteSwitch_0 = 1;
  if (flowWait(4000)) return -1;
  return 0;
}

}  // namespace

// Runs while the passengers board; on a turnaround only the report is made.
int32_t runCockpitPreparation() {
  if (crew.firstFlight == 1 && fullCockpitPreparation()) return -1;
  speakCockpitVoice("_my_cockpit_prep_is_complete");
  crew.cockpitPrepDone = 1;
  crew.boardingStarted = 0;
  return 0;
}

// About 13 s; ends with the before start check's first challenge.
int32_t runBeforeStartFlow() {
  if (flowWait(2000)) return -1;
  if (crew.fastenSeatbeltSigns == 0 || crew.noSmokingSigns == 0) speak("_captain,_check_the_seatbelt_signs");
  if (flowWait(2000)) return -1;
  crew.CabCoolingSwitch_1 = 1;
  if (flowWait(300)) return -1;
  crew.CabHeatSwitch_0 = 1;
  if (flowWait(300)) return -1;
  crew.RecircFanSwitch_1 = 1;
  if (flowWait(1000)) return -1;
  if (crew.lightBeacon == 0) {
    lightSwitch(66239, 8028, 66);  // beacon on
    if (flowWait(1000)) return -1;
  }
  if (crew.timeOfDay != 1) crew.NavLightSwitch_0 = 1;
  if (flowWait(1000)) return -1;
  crew.LeftAvionicsMasterGuard_0 = 1;
  if (flowWait(1000)) return -1;
  crew.LeftAvionicsMaster_0 = 1;
  if (flowWait(200) || flowWait(1000)) return -1;
  crew.RightAvionicsMasterGuard_0 = 1;
  if (flowWait(1000)) return -1;
  crew.RightAvionicsMaster_0 = 1;
  if (flowWait(200) || flowWait(1000)) return -1;
  crew.LeftStbyFuelPump_1 = 1;
  if (flowWait(1000)) return -1;
  crew.RightStbyFuelPump_1 = 1;
  if (flowWait(1000)) return -1;
  speak("_aircraft_log_and_release");
  crew.beforeStartFlowRequest = 0;
  return 0;
}

// The fuel on board digit by digit, then the checklist's next answers; no waits.
int32_t runFuelReadback() {
  const char* list[16];
  size_t n = 0;
  list[n++] = "";  // the cue named by the prefix alone
  n += appendDigitCues(list + n, 12, static_cast<int32_t>(crew.token791));
  list[n++] = "_pounds_on_board,_checked,_doors_refuel";
  speakReadback(list, n);
  crew.fuelReadbackRequest = 0;
  return 0;
}

int32_t runLeftEngineStart() {
  if (flowWait(1000)) return -1;
  crew.StartMasterKnob = 1;  // the left engine's start master position
  if (flowWait(1000)) return -1;
  crew.LeftStartCheck_1 = 1;
  if (flowWait(700)) return -1;
  crew.leftEngineStart = 2;
  return 0;
}

int32_t runRightEngineStart() {
  if (flowWait(1000)) return -1;
  crew.StartMasterKnob = 2;  // the right engine's start master position
  if (flowWait(1000)) return -1;
  crew.RightStartCheck_1 = 1;
  if (flowWait(700)) return -1;
  crew.rightEngineStart = 2;
  return 0;
}

// Stops every engine start under way, left first.
int32_t runStartAbort() {
  if (crew.leftEngineStart != 0) {
    crew.leftEngineStart = 0;
    if (flowWait(700)) return -1;
    crew.LeftEngStopSwitchGuard_1 = 1;
    if (flowWait(1000)) return -1;
    crew.StopOneToggle_1 = 1;
  }
  if (crew.rightEngineStart != 0) {
    crew.rightEngineStart = 0;
    if (flowWait(700)) return -1;
    crew.RightEngStopSwitchGuard_1 = 1;
    if (flowWait(1000)) return -1;
    crew.StopTwoToggle_1 = 1;
  }
  if (flowWait(3000)) return -1;
  crew.RightEngStopSwitchGuard_0 = 1;
  crew.LeftEngStopSwitchGuard_0 = 1;
  crew.abortStartRequest = 0;
  crew.leftEngineStart = 0;
  crew.rightEngineStart = 0;
  crew.phaseStep = 0;
  return 0;
}

}  // namespace tvx::crew
