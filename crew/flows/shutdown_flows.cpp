// After the landing roll and at the gate: condition levers to taxi, the after landing flow, the
// shutdown flow with its debrief, and the crew reset that readies the crew for the next flight.
#include "crew/audio/cue_player.h"
#include "crew/commands/phase.h"
#include "crew/flows/flow_tables.h"
#include "crew/flows/shared_steps.h"
#include "crew/monitor/monitor.h"

namespace tvx::crew {

namespace {

constexpr Step kAntiIceOffAfterLandingSteps[] = {waitMs(1000), sequenceStep(kAntiIceOff)};
constexpr StepSequence kAntiIceOffAfterLanding{"anti-ice off after a wait", kAntiIceOffAfterLandingSteps};

constexpr Step kConditionLeversTaxiSteps[] = {keyStep(key::kConditionLeversTaxi),
                                              SET(conditionLeversTaxiRequest, 0)};

// About 17 s, about 26 s without icing.
// clang-format off
constexpr Step kAfterLandingSteps[] = {
    keyStep(key::kConditionLeversTaxi), SET(conditionLeversTaxiRequest, 0), waitMs(1000),
    keyStep(key::kFlapsUp), waitMs(1000),
    sequenceStep(kAirFlowNormal), waitMs(1000),
    REQUEST(TCASModes_1), waitMs(1000),
    SET(keystrokeRequestB, 1), waitMs(1000),
    sequenceStep(kCaptainMuteCycle), waitMs(1000),
    REQUEST(EngAPRSwitch_0), waitMs(1000),
    onlyIf(kNoIcing, sequenceStep(kAntiIceOffAfterLanding)),
    REQUEST(LeftIgnition_0), waitMs(1000), REQUEST(RightIgnition_0), waitMs(1000),
    say("_after_landing_check_complete"), waitMs(5000),
    onlyIf(kLandingLightsOn, say("_you_going_to_turn_the_exterior_lights_off")),
    SET(afterLandingFlowRequest, 0),
    enterPhase(SHUTDOWN),
    SET(taxiToGateRequest, 1),
};
// clang-format on

// clang-format off
constexpr Step kEnginesStopSteps[] = {
    REQUEST(LeftEngStopSwitchGuard_1), waitMs(1000), REQUEST(RightEngStopSwitchGuard_1), waitMs(1000),
    REQUEST(StopOneToggle_1), REQUEST(StopTwoToggle_1), waitMs(1000), waitMs(3000),
    REQUEST(StopOneToggle_0), REQUEST(StopTwoToggle_0), waitMs(3000),
    REQUEST(LeftEngStopSwitchGuard_0), waitMs(500), REQUEST(RightEngStopSwitchGuard_0), waitMs(1000),
};
// clang-format on
constexpr StepSequence kEnginesStop{"both engines stop", kEnginesStopSteps};

// clang-format off
constexpr Step kGroundEquipmentAtGateSteps[] = {
    REQUEST(CargoPodDoor_1), waitMs(500), REQUEST(ConesVis_1),     waitMs(500), REQUEST(WheelChocksVis_1), waitMs(500),
    REQUEST(StanchionVis_1), waitMs(500), REQUEST(CargoVis_1),     waitMs(500),
};
// clang-format on
constexpr StepSequence kGroundEquipmentAtGate{"ground equipment at the gate", kGroundEquipmentAtGateSteps};

// About 43 s with the engines running, 51 s with icing; ends with the crew reset.
// clang-format off
constexpr Step kShutdownSteps[] = {
    waitMs(1500),  // one second: whole seconds only
    REQUEST(RecircFanSwitch_1), waitMs(1000), REQUEST(CabHeatSwitch_1), waitMs(1000),
    REQUEST(CabCoolingSwitch_1), waitMs(1000),
    sequenceStep(kAirFlowShut), waitMs(1000),
    REQUEST(FDeckEmerLightSwitchGuard_0), waitMs(1000), REQUEST(FDeckEmerLightSwitch_0), waitMs(1000),
    sequenceStep(kAvionicsMastersOff),
    sequenceStep(kGeneratorsOff),
    onlyIf(kEnginesRunning, sequenceStep(kEnginesStop)),
    REQUEST(FastenSeatbeltSigns_0), waitMs(1000),
    onlyIf(kIcing, sequenceStep(kAntiIceOff)), waitMs(3000),
    onlyIf(kBeaconOn, lightSwitchStep(key::kBeaconToggle, control::kSwitchOnSound, control::kBeaconSwitch)), waitMs(1000),  // beacon off
    REQUEST(GustLocks_1), waitMs(1000),
    say("_shutdown_check_complete,_debrief_items"),
    // While the flight's items are still recorded: the reset below clears them.
    callStep("the debrief items as one sentence", speakDebrief), waitMs(2000),
    onlyIf(kMainExitClosed, keyStep(key::kMainExitToggle)), waitMs(6000),  // open the main exit
    REQUEST(CargoMainDoor_1), waitMs(1500),
    sequenceStep(kGroundEquipmentAtGate),
    callStep("the crew reset (shutdownFlowRequest 0 with the rest)", crewReset),
};
// clang-format on

// clang-format off
constexpr Step kDebriefSteps[] = {
    callStep("the debrief items as one sentence", speakDebrief),
    SET(debriefRequest, 0),
};
// clang-format on

}  // namespace

const StepSequence kConditionLeversTaxiFlow{"condition levers to taxi", kConditionLeversTaxiSteps};
const StepSequence kAfterLandingFlow{"after landing flow", kAfterLandingSteps};
const StepSequence kShutdownFlow{"shutdown flow", kShutdownSteps};
const StepSequence kDebriefFlow{"debrief", kDebriefSteps};

// ---- the debrief ----

void speakDebrief() {
  struct Item {
    const Relaxed<int32_t>* set;
    const char* cue;
  };
  // clang-format off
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
  // clang-format on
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

// ---- the crew reset ----

void crewReset() {
  resetSection<FlowFlightFields>();
  crew.firstFlight = 0;  // from now on every flight is a turnaround
  setFlightPhase(TURN);  // and phaseStep 0, on the timeline
  resetSection<CommandFlightFields>();
  // The monitoring: every guard, counter and debrief item of the flight, the captured speeds, the
  // transition requests, the speed card (takeoff and approach bugs as at load) and the turnaround
  // timeline with minutesToDeparture back at 30.
  resetMonitorForNewFlight();
  resetSection<CoreFlightFields>();
  resetSection<AudioFlightFields>();
  resetSection<PanelFlightFields>();
}

}  // namespace tvx::crew
