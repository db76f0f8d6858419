// After the landing roll and at the gate: condition levers to taxi, the after landing flow, the
// shutdown flow with its debrief, and the crew reset that readies the crew for the next flight.
#include "crew/audio/cue_player.h"
#include "crew/commands/phase.h"
#include "crew/flows/flows.h"
#include "crew/monitor/monitor.h"

namespace tvx::crew {

namespace {

// The anti-ice clean-up: after landing without icing, at the shutdown with it.
int32_t antiIceOff() {
  Relaxed<int32_t>* const kRequests[] = {
      &crew.RightWSAntice_0, &crew.LeftWSAntice_1,   &crew.LeftAirData_0,        &crew.RightAirData_0,
      &crew.LeftPropDeice_1, &crew.RightPropDeice_1, &crew.LeftElevHornAntice_0, &crew.RightElevHornAntice_0};
  for (Relaxed<int32_t>* request : kRequests) {
    *request = 1;
    if (flowWait(1000)) return -1;
  }
  return 0;
}

}  // namespace

int32_t runConditionLeversTaxi() {
  key(65772, 0);
  crew.conditionLeversTaxiRequest = 0;
  return 0;
}

// About 17 s, about 26 s without icing.
int32_t runAfterLandingFlow() {
  key(65772, 0);  // condition levers to taxi
  crew.conditionLeversTaxiRequest = 0;
  if (flowWait(1000)) return -1;
  key(65595, 0);  // flaps up
  if (flowWait(1000)) return -1;
  crew.FDeckFlowControl_4 = 1;
  if (flowWait(700)) return -1;
  crew.CabinFlowControl_4 = 1;
  if (flowWait(1000)) return -1;
  crew.TCASModes_1 = 1;
  if (flowWait(1000)) return -1;
  crew.keystrokeRequestB = 1;
  if (flowWait(1000)) return -1;
  crew.CapMuteSwitch_1 = 1;
  if (flowWait(1000)) return -1;
  crew.CapMuted_1 = 1;
  if (flowWait(1000)) return -1;
  crew.CapMuteSwitch_0 = 1;
  if (flowWait(1000)) return -1;
  crew.EngAPRSwitch_0 = 1;
  if (flowWait(1000)) return -1;
  if (crew.icingConditions == 0) {
    if (flowWait(1000)) return -1;
    if (antiIceOff()) return -1;
  }
  crew.LeftIgnition_0 = 1;
  if (flowWait(1000)) return -1;
  crew.RightIgnition_0 = 1;
  if (flowWait(1000)) return -1;
  speak("_after_landing_check_complete");
  if (flowWait(5000)) return -1;
  if (crew.lightLanding == 1) speak("_you_going_to_turn_the_exterior_lights_off");
  crew.afterLandingFlowRequest = 0;
  setFlightPhase(SHUTDOWN);  // and phaseStep 0
  crew.taxiToGateRequest = 1;
  return 0;
}

// About 43 s with the engines running, 51 s with icing; ends with the crew reset.
int32_t runShutdownFlow() {
  if (flowWait(1500)) return -1;  // one second: whole seconds only
  crew.RecircFanSwitch_1 = 1;
  if (flowWait(1000)) return -1;
  crew.CabHeatSwitch_1 = 1;
  if (flowWait(1000)) return -1;
  crew.CabCoolingSwitch_1 = 1;
  if (flowWait(1000)) return -1;
  crew.FDeckFlowControl_0 = 1;
  if (flowWait(700)) return -1;
  crew.CabinFlowControl_0 = 1;
  if (flowWait(1000)) return -1;
  crew.FDeckEmerLightSwitchGuard_0 = 1;
  if (flowWait(1000)) return -1;
  crew.FDeckEmerLightSwitch_0 = 1;
  if (flowWait(1000)) return -1;
  crew.LeftAvionicsMasterGuard_0 = 1;
  if (flowWait(1000)) return -1;
  crew.LeftAvionicsMaster_0 = 1;
  if (flowWait(200) || flowWait(1000)) return -1;
  crew.RightAvionicsMasterGuard_0 = 1;
  if (flowWait(1000)) return -1;
  crew.RightAvionicsMaster_0 = 1;
  if (flowWait(200) || flowWait(1000)) return -1;
  crew.LeftGenSwitch_1 = 1;
  if (flowWait(1000)) return -1;
  crew.RightGenSwitch_1 = 1;
  if (flowWait(1000)) return -1;
  if (crew.token627 >= 16) {  // the engines still run
    crew.LeftEngStopSwitchGuard_1 = 1;
    if (flowWait(1000)) return -1;
    crew.RightEngStopSwitchGuard_1 = 1;
    if (flowWait(1000)) return -1;
    crew.StopOneToggle_1 = 1;
    crew.StopTwoToggle_1 = 1;
    if (flowWait(1000) || flowWait(3000)) return -1;
    crew.StopOneToggle_0 = 1;
    crew.StopTwoToggle_0 = 1;
    if (flowWait(3000)) return -1;
    crew.LeftEngStopSwitchGuard_0 = 1;
    if (flowWait(500)) return -1;
    crew.RightEngStopSwitchGuard_0 = 1;
    if (flowWait(1000)) return -1;
  }
  crew.FastenSeatbeltSigns_0 = 1;
  if (flowWait(1000)) return -1;
  if (crew.icingConditions == 1 && antiIceOff()) return -1;
  if (flowWait(3000)) return -1;
  if (crew.lightBeacon == 1) lightSwitch(66239, 8028, 66);  // beacon off
  if (flowWait(1000)) return -1;
  crew.GustLocks_1 = 1;
  if (flowWait(1000)) return -1;
  speak("_shutdown_check_complete,_debrief_items");
  speakDebrief();  // while the flight's items are still recorded: the reset below clears them
  if (flowWait(2000)) return -1;
  if (crew.exitOpen == 0) key(66389, 0);  // open the main exit
  if (flowWait(6000)) return -1;
  crew.CargoMainDoor_1 = 1;
  if (flowWait(1500)) return -1;
  Relaxed<int32_t>* const kGroundEquipment[] = {
      &crew.CargoPodDoor_1, &crew.ConesVis_1, &crew.WheelChocksVis_1, &crew.StanchionVis_1, &crew.CargoVis_1};
  for (Relaxed<int32_t>* item : kGroundEquipment) {
    *item = 1;
    if (flowWait(500)) return -1;
  }
  crewReset();  // clears shutdownFlowRequest with the rest
  return 0;
}

// ---- the debrief ----

void speakDebrief() {
  struct Item {
    const Relaxed<int32_t>* set;
    const char* cue;
  };
  const Item kItems[] = {
      {&crew.debriefTaxiSpeed, "_the_taxi_speed_got_up_there_a_bit"},
      {&crew.debriefEgt, "_the_egt_temps,_watch_them"},
      {&crew.debriefVmo, "_you_exceeded_VNE_at_one_point"},
      {&crew.hardLanding, "_the_landing_was_pretty_hard"},
      {&crew.flapSpeedExceeded, "_you_nearly_busted_a_flap_speed"},
      {&crew.gearSpeedExceeded, "_you_attempted_to_bust_the_gear_speed"},
      {&crew.debriefVerticalSpeed, "_the_vertical_speed_got_excessive"},
      {&crew.debriefBank, "_the_bank_angle_got_a_litle_steep"},
      {&crew.debriefPitch, "_the_pitch_angle,_were_not_an_f18_man"},
  };
  const char* sentence[sizeof kItems / sizeof kItems[0] + 2];
  size_t n = 0;
  sentence[n++] = "_okay,_for_the_debrief,_my_concerns_were_";
  for (const Item& item : kItems) {
    if (*item.set != 0) sentence[n++] = item.cue;
  }
  if (n == 1) {
    speak("_okay,_for_the_debrief,_see_script");
    return;
  }
  sentence[n++] = "_and_that_is_it";
  speakSentence(sentence, n);
}

int32_t runDebrief() {
  speakDebrief();
  crew.debriefRequest = 0;
  return 0;
}

// ---- the crew reset ----

void crewReset() {
  // The flows' requests and progress, all but the climb through ten thousand and the cabin call.
  crew.descentPaArmed = 0;
  crew.descentPaDone = 0;
  crew.coldDarkSetupRequest = 0;
  crew.boardingStarted = 0;
  crew.beforeStartFlowRequest = 0;
  crew.fuelReadbackRequest = 0;
  crew.leftEngineStart = 0;
  crew.rightEngineStart = 0;
  crew.abortStartRequest = 0;
  crew.leftEngineStarted = 0;
  crew.rightEngineStarted = 0;
  crew.taxiFlowRequest = 0;
  crew.transitionReadbackRequest = 0;
  crew.instrumentReadbackRequest = 0;
  crew.departureFlowRequest = 0;
  crew.lineUpRequest = 0;
  crew.setPowerRequest = 0;
  crew.gearUpRequest = 0;
  crew.flapsUpRequest = 0;
  crew.cleanUpMarker = 0;
  crew.approachSetupMarker = 0;
  crew.descendTenThousandRequest = 0;
  crew.conditionLeversFlightRequest = 0;
  crew.flapsNineRequest = 0;
  crew.flapsFifteenRequest = 0;
  crew.flapsTwentyFiveRequest = 0;
  crew.gearDownRequest = 0;
  crew.missedApproachAltitudeRequest = 0;
  crew.landingLightsRequest = 0;
  crew.landingFlapsReadbackRequest = 0;
  crew.conditionLeversTaxiRequest = 0;
  crew.afterLandingFlowRequest = 0;
  crew.shutdownFlowRequest = 0;
  crew.debriefRequest = 0;
  crew.goAroundCheckRequest = 0;
  crew.atThreeMinutes = 0;
  crew.navOneTuneRequest = 0;
  crew.navTwoTuneRequest = 0;
  crew.drinksRequest = 0;
  crew.foodRequest = 0;
  crew.firstFlight = 0;  // from now on every flight is a turnaround
  crew.cockpitPrepDone = 0;
  crew.afterStartFlowState = 0;
  crew.afterStartFlowActive = 0;
  crew.configWarningGiven = 0;
  crew.cabinArrivalAdvised = 0;
  crew.missedApproachAltitude = 0;
  crew.cabinCallBusy = 0;
  crew.cabinOrderOpen = 0;

  // The conversation and the progress of the interpreter.
  setFlightPhase(TURN);  // and phaseStep 0
  crew.repeatRequested = 0;
  crew.preflightBriefState = 0;
  crew.clearanceBriefState = 0;
  crew.arrivalBriefGiven = 0;
  crew.approachSetupStarted = 0;
  crew.descentStarted = 0;
  crew.rejectedTakeoff = 0;
  crew.crewEngineStart = 0;
  crew.flapSpeedExceeded = 0;
  crew.gearSpeedExceeded = 0;
  crew.takeoffAltitude = 0;
  crew.iasBugMode = 0;
  // The interpreter's answers of this flight to the cabin crew's reports and the arrival brief.
  crew.arrivalQuestionsAnswered = 0;
  crew.boardingAnswered = 0;
  crew.rampAnswered = 0;
  crew.cabinReadyAnswered = 0;

  // The monitoring: every guard, counter and debrief item of the flight, the captured speeds, the
  // transition requests, the speed card (takeoff and approach bugs as at load) and the turnaround
  // timeline with minutesToDeparture back at 30.
  resetMonitorForNewFlight();

  // The key events' start-up state: the airspeed bug wind-down runs again, the window keeper waits
  // for the main panel again.
  crew.windDownDone = 0;
  crew.windDownCount = 0;
  crew.mainPanelSeen = 0;
  crew.mainPanelOpened = 0;
  crew.keepWindow1002 = 0;

  crew.approachType = 0;
  crew.minimumsHeight = 0;
  crew.minimumsAltitude = 0;

  crew.headsetMode = 0;
  crew.latchedMute = 0;
  crew.panelLightsOn = 0;
  crew.pushbackAngle = 90;
  crew.pushbackMetres = 0;
  crew.pushbackTail = 0;
}

}  // namespace tvx::crew
