// From the top of descent to the landing: the altimeter read-backs, the approach set-up, the
// ten-thousand-feet items, the approach configuration and the go-around clean-up.
#include "crew/audio/cue_player.h"
#include "crew/commands/phase.h"
#include "crew/flows/flows.h"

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

}  // namespace

int32_t runTransitionReadback() {
  transitionCall();
  const char* list[kReadbackRoom];
  size_t n = altimeterDigits(list);
  list[n++] = "";  // the cue named by the prefix alone
  speakReadback(list, n);
  crew.transitionReadbackRequest = 0;
  return 0;
}

// The altimeter setting, then the next challenge of the checklist that asked for it; in the descent
// check the first officer answers the items down to the arrival brief.
int32_t runInstrumentReadback() {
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
  crew.instrumentReadbackRequest = 0;
  return 0;
}

// About 20 s plus the bug stepping.
int32_t runApproachSetup() {
  if (flowWait(1000)) return -1;
  speak("_flight_attendant_prepare_for_arrival");
  crew.cabinArrivalAdvised = 1;
  if (flowWait(1000) || flowWait(1000)) return -1;
  for (int press = 0; press < 4; ++press) {
    if (pressIasKnob() || flowWait(300)) return -1;
  }
  if (flowWait(1000)) return -1;
  if (crew.iasBugMode == 0 && stepSpeedBug(crew.approachBugSpeeds[0])) return -1;
  if (setBugModesOneToThree(crew.approachBugSpeeds)) return -1;
  if (bringIasKnobToModeZero()) return -1;
  crew.GrndSpoilersSwitch_1 = 1;
  if (flowWait(1000)) return -1;
  crew.EngAPRSwitch_1 = 1;
  if (flowWait(1000) || flowWait(1000)) return -1;
  speak("_approach_setup_complete");
  crew.approachSetupMarker = 0;
  return 0;
}

// About 3 s.
int32_t runDescendTenThousand() {
  speak(crew.region == 0 ? "_descending_through_ten_thousand" : "_descending_through_flight_level_100");
  if (flowWait(1000)) return -1;
  crew.ConspicLight_1 = 1;
  if (flowWait(1000)) return -1;
  if (crew.timeOfDay != 1) crew.NavLightSwitch_0 = 1;
  crew.FastenSeatbeltSigns_1 = 1;
  if (flowWait(1000)) return -1;
  crew.descendTenThousandRequest = 0;
  return 0;
}

// ---- approach configuration ----

int32_t runConditionLeversFlight() {
  if (flowWait(1000)) return -1;
  crew.PropSync_0 = 1;
  if (flowWait(1000)) return -1;
  key(65768, 0);
  crew.conditionLeversFlightRequest = 0;
  return 0;
}

// Cleared before its waits, so a second "flaps nine" during them runs the flow again.
int32_t runFlapsNine() {
  key(65597, 0);
  crew.flapsNineRequest = 0;
  if (flowWait(1000)) return -1;
  if (crew.flightPhase != GO_AROUND) {  // in the go-around the cabin is not called
    speak("_flight_attendant_be_seated_for_landing_please");
    if (flowWait(1000)) return -1;
    if (crew.token369 == 0) lightSwitch(66240, 8027, 72);  // taxi light
  }
  return 0;
}

int32_t runFlapsFifteen() {
  key(65599, 0);
  crew.flapsFifteenRequest = 0;
  return 0;
}

int32_t runFlapsTwentyFive() {
  key(65601, 0);
  crew.flapsTwentyFiveRequest = 0;
  return 0;
}

int32_t runGearDown() {
  key(66080, 0);
  crew.gearDownRequest = 0;
  return 0;
}

int32_t runLandingLights() {
  if (crew.token14 == 0) lightSwitch(65751, 8028, 71);
  crew.landingLightsRequest = 0;
  return 0;
}

// About 5 s; finishes the landing check and moves the phase to FINAL.
int32_t runLandingFlapsReadback() {
  struct FlapCue {
    int32_t position;
    const char* cue;
  };
  static constexpr FlapCue kFlapCues[] = {{0, "_flaps_0_see_script"},
                                          {5898, "_flaps_9_see_script"},
                                          {9830, "_flaps_15_see_script"},
                                          {16384, "_flaps_25_see_script"}};
  for (const FlapCue& f : kFlapCues) {
    if (crew.flapsPosition == f.position) speak(f.cue);  // flaps in transit speak nothing
  }
  if (flowWait(1000)) return -1;
  crew.PropSync_0 = 1;
  if (flowWait(1000)) return -1;
  key(65768, 0);
  if (flowWait(1000)) return -1;
  crew.FDeckFlowControl_4 = 1;
  if (flowWait(700)) return -1;
  crew.CabinFlowControl_4 = 1;
  if (flowWait(1000)) return -1;
  crew.landingFlapsReadbackRequest = 0;
  setFlightPhase(FINAL);  // and phaseStep 0
  return 0;
}

// About 11 s; ends with the go-around check's first challenge.
int32_t runGoAroundCleanUp() {
  if (flowWait(4000)) return -1;
  if (crew.gearPosition != 0) speak("_check_the_gear");
  if (flowWait(1000)) return -1;
  if (crew.flapsPosition != 0) speak("_check_the_flaps");
  if (flowWait(1000)) return -1;
  if (crew.engAprSwitch == 1) crew.EngAPRSwitch_0 = 1;
  if (crew.lightLanding == 1) lightSwitch(65751, 8027, 70);  // landing lights off
  if (flowWait(1000)) return -1;
  if (crew.lightTaxi == 1) lightSwitch(66240, 8027, 72);  // taxi light off
  if (flowWait(1000)) return -1;
  if (crew.iceObsSwitch != 1) crew.IceOBSSwitch_1 = 1;
  if (flowWait(1000)) return -1;
  for (int i = 0; i < 8; ++i) key(65771, 0);
  if (flowWait(1000)) return -1;
  crew.PropSync_1 = 1;
  if (flowWait(1000)) return -1;
  speak("_altimeters");
  crew.goAroundCheckRequest = 0;
  return 0;
}

}  // namespace tvx::crew
