// From the departure check to the climb through ten thousand feet: before takeoff, line-up, power
// set, gear up, flaps up, the after takeoff flow and the ten-thousand-feet items.
#include "crew/audio/cue_player.h"
#include "crew/commands/phase.h"
#include "crew/flows/flows.h"

namespace tvx::crew {

namespace {

// Flaps out of the up position, ground spoilers armed and the elevator trim in the green band.
bool configuredForTakeoff() {
  double trim = crew.elevatorTrimPosition;
  return crew.flapsPosition != 0 && crew.grndSpoilersSwitch != 0 && trim >= 0 && trim <= 7;
}

}  // namespace

int32_t runBeforeTakeoffFlow() {
  crew.TCASModes_2 = 1;
  if (flowWait(1000)) return -1;
  crew.TocwTestSwitch_1 = 1;
  if (flowWait(1000)) return -1;
  crew.TocwTestSwitch_0 = 1;
  if (flowWait(1000)) return -1;
  if (!configuredForTakeoff() && crew.configWarningGiven == 0) {
    crew.configWarningGiven = 1;  // once per flight
    speak("_captain,_were_not_configured_for_takeoff");
  }
  if (flowWait(1000)) return -1;
  speak("_flight_controls");
  crew.departureFlowRequest = 0;
  return 0;
}

int32_t runLineUpFlow() {
  if (crew.engAprSwitch == 1) {
    crew.FDeckFlowControl_0 = 1;
    if (flowWait(700)) return -1;
    crew.CabinFlowControl_0 = 1;
  } else if (crew.engAprSwitch == 0) {
    crew.FDeckFlowControl_4 = 1;
    if (flowWait(700)) return -1;
    crew.CabinFlowControl_4 = 1;
  }
  if (flowWait(1000)) return -1;
  key(65768, 0);
  if (flowWait(1000)) return -1;
  if (crew.propSync == 1) crew.PropSync_0 = 1;
  if (flowWait(1000)) return -1;
  crew.lineUpRequest = 0;
  return 0;
}

int32_t runPowerSet() {
  key(65596, 0);
  if (flowWait(2000)) return -1;
  speak("_power_set");
  crew.setPowerRequest = 0;
  return 0;
}

// Gear up, then the pressurisation set-up.
int32_t runGearUp() {
  key(66079, 0);
  if (flowWait(1000)) return -1;
  key(66069, 0);
  key(kControlEvent, 100001);
  key(kControlEvent, 154);
  key(kControlEvent, 8034);
  if (flowWait(1000)) return -1;
  if (crew.fDeckFlowControl == 0) {
    crew.FDeckFlowControl_10 = 1;
    if (flowWait(2000)) return -1;
    crew.FDeckFlowControl_4 = 1;
    if (flowWait(1000)) return -1;
    crew.CabinFlowControl_10 = 1;
    if (flowWait(2000)) return -1;
    crew.CabinFlowControl_4 = 1;
  }
  if (flowWait(1000)) return -1;
  crew.CabCoolingSwitch_1 = 1;
  if (flowWait(300)) return -1;
  crew.CabHeatSwitch_0 = 1;
  if (flowWait(300)) return -1;
  crew.RecircFanSwitch_1 = 1;
  if (flowWait(1000)) return -1;
  crew.gearUpRequest = 0;
  return 0;
}

int32_t runFlapsUp() {
  key(65595, 0);
  crew.flapsUpRequest = 0;
  return 0;
}

// About 13 s; moves the conversation on to the descent and approach.
int32_t runAfterTakeoffFlow() {
  if (flowWait(5000)) return -1;
  if (crew.gearPosition != 0) speak("_check_the_gear");
  if (crew.flapsPosition != 0) speak("_check_the_flaps");
  if (crew.engAprSwitch == 1) crew.EngAPRSwitch_0 = 1;
  if (crew.lightLanding == 1) lightSwitch(65751, 8027, 71);  // landing lights off
  if (flowWait(1000)) return -1;
  if (crew.lightTaxi == 1) lightSwitch(66240, 8027, 72);  // taxi light off
  if (flowWait(1000)) return -1;
  if (crew.iceObsSwitch != 1) crew.IceOBSSwitch_1 = 1;
  if (flowWait(1000)) return -1;
  for (int i = 0; i < 4; ++i) {
    key(65771, 0);
    if (flowWait(1000)) return -1;
  }
  crew.PropSync_1 = 1;
  if (flowWait(1000)) return -1;
  speak("_after_takeoff_check_complete");
  crew.cleanUpMarker = 0;
  setFlightPhase(DESCENT_APPROACH);  // and phaseStep 0
  return 0;
}

// About 6 s.
int32_t runClimbTenThousand() {
  speak(crew.region == 0 ? "_climbing_through_ten_thousand" : "_climbing_through_flight_level_100");
  if (flowWait(1000)) return -1;
  crew.ConspicLight_0 = 1;
  if (flowWait(1000)) return -1;
  crew.NavLightSwitch_2 = 1;
  if (flowWait(1000)) return -1;
  crew.IceOBSSwitch_1 = 1;
  if (flowWait(1000)) return -1;
  crew.FastenSeatbeltSigns_0 = 1;  // the signs go off and on again
  if (flowWait(600)) return -1;
  crew.FastenSeatbeltSigns_1 = 1;
  if (flowWait(1000)) return -1;
  crew.climbTenThousandRequest = 0;
  return 0;
}

}  // namespace tvx::crew
