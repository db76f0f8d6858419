// Once both engines run: the after start flow, and the taxi flow that sets the takeoff speeds on the
// airspeed bug and has the cabin prepared.
#include "crew/audio/cue_player.h"
#include "crew/commands/phase.h"
#include "crew/flows/flows.h"

namespace tvx::crew {

namespace {

// Elevator horn and windshield anti-ice with the auto cycle; first flight or icing only.
int32_t antiIceTest() {
  crew.LeftElevHornAntice_1 = 1;
  if (flowWait(2000)) return -1;
  crew.RightElevHornAntice_1 = 1;
  if (flowWait(10000)) return -1;
  if (crew.ambientTemperature > 5 || crew.icingConditions == 0) {
    crew.LeftElevHornAntice_0 = 1;
    if (flowWait(1000)) return -1;
    crew.RightElevHornAntice_0 = 1;
    if (flowWait(1000)) return -1;
  }
  crew.AutoAnticeCycle_2 = 1;
  if (flowWait(2000)) return -1;
  crew.LeftIgnition_1 = 1;
  crew.RightIgnition_1 = 1;
  if (flowWait(1000)) return -1;
  crew.LeftIgnition_0 = 1;
  crew.RightIgnition_0 = 1;
  if (flowWait(30000)) return -1;
  crew.AutoAnticeCycle_1 = 1;
  return 0;
}

// Both stall warning systems, one at a time and then together; first flight only.
int32_t stallWarningTest() {
  crew.GustLocks_0 = 1;
  if (flowWait(1000)) return -1;
  crew.TestPanDoor_1 = 1;
  if (flowWait(3000)) return -1;
  crew.LeftStallTestSwitch_1 = 1;
  if (flowWait(3000)) return -1;
  crew.LeftStallTestSwitch_0 = 1;
  if (flowWait(1000)) return -1;
  crew.RightStallTestSwitch_1 = 1;
  if (flowWait(3000)) return -1;
  crew.RightStallTestSwitch_0 = 1;
  if (flowWait(1000)) return -1;
  crew.RightStallTestSwitch_1 = 1;
  crew.LeftStallTestSwitch_1 = 1;
  if (flowWait(2000)) return -1;
  speak("_lights");
  if (flowWait(2000)) return -1;
  crew.RightStallTestSwitch_0 = 1;
  crew.LeftStallTestSwitch_0 = 1;
  if (flowWait(2000)) return -1;
  crew.TestPanDoor_0 = 1;
  if (flowWait(1000)) return -1;
  return 0;
}

}  // namespace

// About 10 s, about 76 s on the first flight with both tests.
int32_t runAfterStartFlow() {
  crew.afterStartFlowActive = 1;
  setFlightPhase(AFTER_START);  // and phaseStep 0
  crew.LeftStbyFuelPump_0 = 1;
  crew.RightStbyFuelPump_0 = 1;
  if (flowWait(1000)) return -1;
  crew.LeftGenSwitch_2 = 1;
  crew.RightGenSwitch_2 = 1;
  if (crew.gndPowerSwitch != 1) crew.GndPowerSwitch_1 = 1;
  if (flowWait(1000)) return -1;
  crew.LeftAvionicsMasterGuard_0 = 1;
  if (flowWait(1000)) return -1;
  crew.LeftAvionicsMaster_1 = 1;
  if (flowWait(1000)) return -1;
  crew.RightAvionicsMasterGuard_0 = 1;
  if (flowWait(1000)) return -1;
  crew.RightAvionicsMaster_1 = 1;
  if (flowWait(200) || flowWait(1000)) return -1;
  crew.FDeckEmerLightSwitchGuard_1 = 1;
  crew.FDeckEmerLightSwitch_1 = 1;
  if (flowWait(1000)) return -1;
  crew.LeftWSAntice_2 = 1;
  crew.RightWSAntice_1 = 1;
  if (flowWait(1000)) return -1;
  crew.LeftAirData_1 = 1;
  crew.RightAirData_1 = 1;
  if (flowWait(1000) || flowWait(1000)) return -1;
  if ((crew.firstFlight == 1 || crew.icingConditions == 1) && antiIceTest()) return -1;
  if (crew.firstFlight == 1 && stallWarningTest()) return -1;
  speak("_my_after_start_flow_is_done");
  crew.afterStartFlowActive = 0;
  crew.rightEngineStarted = 0;
  crew.leftEngineStarted = 0;
  crew.afterStartFlowState = 2;
  return 0;
}

// About 40 s plus the bug stepping; ends with the taxi check's first challenge.
int32_t runTaxiFlow() {
  key(65597, 0);  // flaps 9
  if (flowWait(1000)) return -1;
  crew.CapMuteSwitch_0 = 1;
  crew.CapMuted_0 = 1;
  if (flowWait(1000) || flowWait(1000)) return -1;
  for (int press = 0; press < 4; ++press) {
    if (pressIasKnob() || flowWait(300)) return -1;
  }
  if (flowWait(1000)) return -1;
  if (bringIasKnobToModeZero()) return -1;
  // A knob that never reaches mode 0 costs only the first speed; the other modes are still tried.
  if (crew.iasBugMode == 0 && stepSpeedBug(crew.takeoffBugSpeeds[0])) return -1;
  if (setBugModesOneToThree(crew.takeoffBugSpeeds)) return -1;
  if (flowWait(1000)) return -1;
  if (pressIasKnob()) return -1;
  if (flowWait(1000) || flowWait(1000)) return -1;
  if (crew.coamingApAltSelCap == 0 && crew.coamingApAltSel == 0) crew.FdModeselAltselSwitch_1 = 1;
  if (crew.coamingApHdg == 0) crew.FdModeselHdgSwitch_1 = 1;
  if (flowWait(1000)) return -1;
  crew.GustLocks_0 = 1;
  if (flowWait(1000)) return -1;
  speak("_flight_attendant_prepare_for_departure");
  if (flowWait(2000)) return -1;
  crew.keystrokeRequest = 1;
  if (flowWait(15000)) return -1;
  crew.keystrokeRequest = 2;
  if (flowWait(5000)) return -1;
  speak("_start_locks");
  crew.taxiFlowRequest = 0;
  return 0;
}

}  // namespace tvx::crew
