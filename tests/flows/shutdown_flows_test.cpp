// After landing, shutdown, the debrief and the crew reset.
#include "crew/monitor/monitor.h"
#include "tests/flows/flow_test.h"

namespace flowtest {
namespace {

using namespace tvx::crew;  // NOLINT

using ShutdownFlows = FlowTest;

// Runs the after-landing, shutdown and debrief flows, each from a request field set to 1, through
// one cycle, then checks the keys, switch requests and cues they log, their timing and the crew
// fields they leave. Each flow clears its own request. Shutdown also leaves the crew reset: phase
// TURN and firstFlight 0. The debrief cues come from the debrief flags, so shutdown speaks them
// before the reset clears them. The last test sets every reset field, and every field the reset
// keeps, to 7, then checks crewReset field by field: load values such as 117, 30 and 90 come back
// while the kept fields stay 7.
TEST_F(ShutdownFlows, AfterLandingWithoutIcingCleansUpAndMovesToShutdown) {
  startCockpit();
  crew.icingConditions = 0;
  crew.lightLanding = 0;
  crew.conditionLeversTaxiRequest = 1;  // "out of reverse" said just before: served by this flow
  crew.flightPhase = AFTER_LANDING;
  crew.afterLandingFlowRequest = 1;
  // The condition levers test comes first in the table; raise only the after landing flow.
  crew.conditionLeversTaxiRequest = 0;
  // Without icing and with the landing light off, the flow sends two keys and one cue at 20700 ms.
  // It ends 5000 ms later, at 25700.
  runCycle();
  EXPECT_EQ(keys(), (std::vector<std::string>{"65772 0", "65595 0"}));
  EXPECT_EQ(cues(), (std::vector<std::string>{"_after_landing_check_complete"}));
  EXPECT_EQ(timeOf("cue _after_landing_check_complete"), 20700u);
  EXPECT_EQ(plat::nowMs(), 25700u);
  // Each switch request is logged as "req" plus the switch name and its position.
  for (const char* r :
       {"RightWSAntice_0", "LeftWSAntice_1", "LeftAirData_0", "RightAirData_0", "LeftPropDeice_1",
        "RightPropDeice_1", "LeftElevHornAntice_0", "RightElevHornAntice_0", "TCASModes_1"})
    EXPECT_TRUE(has(std::string("req ") + r)) << r;
  // The flow moves the phase on to SHUTDOWN and raises the two requests the next stage reads.
  EXPECT_EQ(crew.flightPhase, SHUTDOWN);
  EXPECT_EQ(crew.taxiToGateRequest, 1);
  EXPECT_EQ(crew.keystrokeRequestB, 1);
  EXPECT_EQ(crew.afterLandingFlowRequest, 0);
}

// With icing, the anti-ice switch-off request is not made. With the landing light on, the reminder
// follows the cue by 5000 ms, and the pending condition levers request is served and cleared.
TEST_F(ShutdownFlows, AfterLandingWithTheLandingLightsOnRemindsTheCaptain) {
  crew.icingConditions = 1;
  crew.lightLanding = 1;
  crew.conditionLeversTaxiRequest = 1;
  crew.afterLandingFlowRequest = 1;
  runCycle();
  EXPECT_EQ(cues(), (std::vector<std::string>{"_after_landing_check_complete",
                                              "_you_going_to_turn_the_exterior_lights_off"}));
  EXPECT_EQ(
      timeOf("cue _you_going_to_turn_the_exterior_lights_off") - timeOf("cue _after_landing_check_complete"),
      5000u);
  EXPECT_FALSE(has("req RightWSAntice_0"));
  EXPECT_EQ(crew.conditionLeversTaxiRequest, 0);
}

struct ShutdownCase {
  const char* name;
  int32_t engine;
  int32_t icing;
  double exitOpen;
  uint64_t duration;
};
// A case prints as its name in test lists (gtest would dump its bytes).
void PrintTo(const ShutdownCase& c, std::ostream* os) { *os << c.name; }

class Shutdown : public FlowTest, public ::testing::WithParamInterface<ShutdownCase> {};

TEST_P(Shutdown, PowersDownOpensTheDoorAndResetsTheCrew) {
  const ShutdownCase& c = GetParam();
  startCockpit();
  // token627 is the value the shutdown compares with 16 to decide on the stop request; the engine
  // cases use 40 and 0.
  crew.token627 = c.engine;
  crew.icingConditions = c.icing;
  crew.exitOpen = c.exitOpen;
  crew.lightBeacon = 1;
  crew.flightPhase = SHUTDOWN;
  crew.shutdownFlowRequest = 1;
  runCycle();
  // Durations: 42100 ms with engines running, 31600 ms stopped with the door open. Icing adds 8000
  // ms, giving 50100.
  EXPECT_EQ(timeOf("flow end shutdown flow"), c.duration);
  EXPECT_EQ(has("req StopOneToggle_1"), c.engine >= 16);
  // The key is expected only when exitOpen reads 0.
  EXPECT_EQ(has("key 66389 0"), c.exitOpen == 0);
  EXPECT_EQ(has("req LeftPropDeice_1"), c.icing == 1);
  EXPECT_TRUE(has("key 66239 0"));
  EXPECT_EQ(crew.shutdownFlowRequest, 0);
  EXPECT_EQ(crew.flightPhase, TURN);
  EXPECT_EQ(crew.firstFlight, 0);
}

// The name generator uses each case's name as its test name suffix.
INSTANTIATE_TEST_SUITE_P(Flows, Shutdown,
                         ::testing::Values(ShutdownCase{"EnginesRunning", 40, 0, 0, 42100},
                                           ShutdownCase{"EnginesStoppedDoorOpen", 0, 0, 100, 31600},
                                           ShutdownCase{"WithIcing", 40, 1, 0, 50100}),
                         [](const auto& info) { return std::string(info.param.name); });

// Three debrief flags are set. The cues name each flag in the order set by the debrief, between
// the opening and closing lines. The flags then read 0 after the reset.
TEST_F(ShutdownFlows, TheDebriefIsSpokenBeforeTheResetClearsItsItems) {
  crew.debriefTaxiSpeed = 1;
  crew.hardLanding = 1;
  crew.debriefPitch = 1;
  crew.shutdownFlowRequest = 1;
  runCycle();
  EXPECT_EQ(cues(),
            (std::vector<std::string>{"_shutdown_check_complete,_debrief_items",
                                      "_okay,_for_the_debrief,_my_concerns_were_",
                                      "_the_taxi_speed_got_up_there_a_bit", "_the_landing_was_pretty_hard",
                                      "_the_pitch_angle,_were_not_an_f18_man", "_and_that_is_it"}));
  EXPECT_EQ(crew.debriefTaxiSpeed, 0);
  EXPECT_EQ(crew.hardLanding, 0);
}

// With no flag set, only the short debrief follows the shutdown cue.
TEST_F(ShutdownFlows, ACleanFlightGetsTheShortDebrief) {
  crew.shutdownFlowRequest = 1;
  runCycle();
  EXPECT_EQ(cues(), (std::vector<std::string>{"_shutdown_check_complete,_debrief_items",
                                              "_okay,_for_the_debrief,_see_script"}));
}

TEST_F(ShutdownFlows, DebriefRequestSpeaksEveryItemInOrder) {
  using F = Relaxed<int32_t> CrewState::*;
  const F kItems[] = {
      &CrewState::debriefTaxiSpeed,     &CrewState::debriefEgt,        &CrewState::debriefVmo,
      &CrewState::hardLanding,          &CrewState::flapSpeedExceeded, &CrewState::gearSpeedExceeded,
      &CrewState::debriefVerticalSpeed, &CrewState::debriefBank,       &CrewState::debriefPitch};
  // Sets all nine flags. The cues below follow the order of this array.
  for (F f : kItems) crew.*f = 1;
  crew.debriefRequest = 1;
  runCycle();
  EXPECT_EQ(cues(), (std::vector<std::string>{
                        "_okay,_for_the_debrief,_my_concerns_were_", "_the_taxi_speed_got_up_there_a_bit",
                        "_the_egt_temps,_watch_them", "_you_exceeded_VNE_at_one_point",
                        "_the_landing_was_pretty_hard", "_you_nearly_busted_a_flap_speed",
                        "_you_attempted_to_bust_the_gear_speed", "_the_vertical_speed_got_excessive",
                        "_the_bank_angle_got_a_litle_steep", "_the_pitch_angle,_were_not_an_f18_man",
                        "_and_that_is_it"}));
  // The request is cleared, but the flags are kept. Only the shutdown's reset clears them.
  EXPECT_EQ(crew.debriefRequest, 0);
  EXPECT_EQ(crew.debriefEgt, 1) << "the debrief alone clears nothing";
}

TEST_F(ShutdownFlows, ShutdownEndsItsPassAtTheResetAndTheCycleGoesOnWithTheCabinCall) {
  crew.shutdownFlowRequest = 1;
  // The reset keeps the cabin call request, so the cabin call flow starts after the shutdown flow
  // in the same cycle.
  crew.cabinCallRequest = 1;  // kept by the reset
  crew.onGround = 0;
  runCycle();
  std::vector<std::string> flows = whats("flow start ");
  EXPECT_EQ(flows, (std::vector<std::string>{"shutdown flow", "cabin call"}));
}

// ---- the crew reset, field by field ----

TEST(CrewReset, PutsTheFlightBackToItsLoadValues) {
  // This test has no fixture, so it starts from what resetCrewState gives.
  tvx::crew::resetCrewState();
  using F = Relaxed<int32_t> CrewState::*;
  struct Field {
    const char* name;
    F field;
    int32_t afterReset;
  };
  const Field kReset[] = {
      // the flows
      {"descentPaArmed", &CrewState::descentPaArmed, 0},
      {"descentPaDone", &CrewState::descentPaDone, 0},
      {"coldDarkSetupRequest", &CrewState::coldDarkSetupRequest, 0},
      {"boardingStarted", &CrewState::boardingStarted, 0},
      {"beforeStartFlowRequest", &CrewState::beforeStartFlowRequest, 0},
      {"fuelReadbackRequest", &CrewState::fuelReadbackRequest, 0},
      {"leftEngineStart", &CrewState::leftEngineStart, 0},
      {"rightEngineStart", &CrewState::rightEngineStart, 0},
      {"abortStartRequest", &CrewState::abortStartRequest, 0},
      {"leftEngineStarted", &CrewState::leftEngineStarted, 0},
      {"rightEngineStarted", &CrewState::rightEngineStarted, 0},
      {"taxiFlowRequest", &CrewState::taxiFlowRequest, 0},
      {"transitionReadbackRequest", &CrewState::transitionReadbackRequest, 0},
      {"instrumentReadbackRequest", &CrewState::instrumentReadbackRequest, 0},
      {"departureFlowRequest", &CrewState::departureFlowRequest, 0},
      {"lineUpRequest", &CrewState::lineUpRequest, 0},
      {"setPowerRequest", &CrewState::setPowerRequest, 0},
      {"gearUpRequest", &CrewState::gearUpRequest, 0},
      {"flapsUpRequest", &CrewState::flapsUpRequest, 0},
      {"cleanUpMarker", &CrewState::cleanUpMarker, 0},
      {"approachSetupMarker", &CrewState::approachSetupMarker, 0},
      {"descendTenThousandRequest", &CrewState::descendTenThousandRequest, 0},
      {"conditionLeversFlightRequest", &CrewState::conditionLeversFlightRequest, 0},
      {"flapsNineRequest", &CrewState::flapsNineRequest, 0},
      {"flapsFifteenRequest", &CrewState::flapsFifteenRequest, 0},
      {"flapsTwentyFiveRequest", &CrewState::flapsTwentyFiveRequest, 0},
      {"gearDownRequest", &CrewState::gearDownRequest, 0},
      {"missedApproachAltitudeRequest", &CrewState::missedApproachAltitudeRequest, 0},
      {"landingLightsRequest", &CrewState::landingLightsRequest, 0},
      {"landingFlapsReadbackRequest", &CrewState::landingFlapsReadbackRequest, 0},
      {"conditionLeversTaxiRequest", &CrewState::conditionLeversTaxiRequest, 0},
      {"afterLandingFlowRequest", &CrewState::afterLandingFlowRequest, 0},
      {"shutdownFlowRequest", &CrewState::shutdownFlowRequest, 0},
      {"debriefRequest", &CrewState::debriefRequest, 0},
      {"goAroundCheckRequest", &CrewState::goAroundCheckRequest, 0},
      {"atThreeMinutes", &CrewState::atThreeMinutes, 0},
      {"navOneTuneRequest", &CrewState::navOneTuneRequest, 0},
      {"navTwoTuneRequest", &CrewState::navTwoTuneRequest, 0},
      {"drinksRequest", &CrewState::drinksRequest, 0},
      {"foodRequest", &CrewState::foodRequest, 0},
      {"firstFlight", &CrewState::firstFlight, 0},
      {"cockpitPrepDone", &CrewState::cockpitPrepDone, 0},
      {"afterStartFlowState", &CrewState::afterStartFlowState, 0},
      {"afterStartFlowActive", &CrewState::afterStartFlowActive, 0},
      {"configWarningGiven", &CrewState::configWarningGiven, 0},
      {"cabinArrivalAdvised", &CrewState::cabinArrivalAdvised, 0},
      {"missedApproachAltitude", &CrewState::missedApproachAltitude, 0},
      {"cabinCallBusy", &CrewState::cabinCallBusy, 0},
      {"cabinOrderOpen", &CrewState::cabinOrderOpen, 0},
      // the conversation and the monitoring
      {"flightPhase", &CrewState::flightPhase, TURN},
      {"phaseStep", &CrewState::phaseStep, 0},
      {"repeatRequested", &CrewState::repeatRequested, 0},
      {"preflightBriefState", &CrewState::preflightBriefState, 0},
      {"clearanceBriefState", &CrewState::clearanceBriefState, 0},
      {"arrivalBriefGiven", &CrewState::arrivalBriefGiven, 0},
      {"approachSetupStarted", &CrewState::approachSetupStarted, 0},
      {"descentStarted", &CrewState::descentStarted, 0},
      {"rejectedTakeoff", &CrewState::rejectedTakeoff, 0},
      {"crewEngineStart", &CrewState::crewEngineStart, 0},
      {"startLocksRemoved", &CrewState::startLocksRemoved, 0},
      {"cooldownTiming", &CrewState::cooldownTiming, 0},
      {"cooldownCount", &CrewState::cooldownCount, 0},
      {"icingConditions", &CrewState::icingConditions, 0},
      {"climbTransitionRequest", &CrewState::climbTransitionRequest, 0},
      {"descentTransitionRequest", &CrewState::descentTransitionRequest, 0},
      {"takeoffAltitude", &CrewState::takeoffAltitude, 0},
      {"approachSetupAltitude", &CrewState::approachSetupAltitude, 0},
      {"iasBugMode", &CrewState::iasBugMode, 0},
      {"v1Speed", &CrewState::v1Speed, 0},
      {"vrefSpeed", &CrewState::vrefSpeed, 0},
      {"bugSpeed2", &CrewState::bugSpeed2, 0},
      {"bugSpeed3", &CrewState::bugSpeed3, 0},
      {"debriefTaxiSpeed", &CrewState::debriefTaxiSpeed, 0},
      {"debriefEgt", &CrewState::debriefEgt, 0},
      {"debriefVmo", &CrewState::debriefVmo, 0},
      {"hardLanding", &CrewState::hardLanding, 0},
      {"flapSpeedExceeded", &CrewState::flapSpeedExceeded, 0},
      {"gearSpeedExceeded", &CrewState::gearSpeedExceeded, 0},
      {"debriefVerticalSpeed", &CrewState::debriefVerticalSpeed, 0},
      {"debriefBank", &CrewState::debriefBank, 0},
      {"debriefPitch", &CrewState::debriefPitch, 0},
      {"turnaroundTimerRunning", &CrewState::turnaroundTimerRunning, 0},
      {"turnaroundStep", &CrewState::turnaroundStep, 0},
      {"taxiToGateRequest", &CrewState::taxiToGateRequest, 0},
      {"vmoWarned", &CrewState::vmoWarned, 0},  // a once-guard of the monitoring
      {"minutesToDeparture", &CrewState::minutesToDeparture, 30},
      {"takeoffBugSpeeds[0]", nullptr, 117},
      {"approachType", &CrewState::approachType, 0},
      {"minimumsHeight", &CrewState::minimumsHeight, 0},
      {"minimumsAltitude", &CrewState::minimumsAltitude, 0},
      {"headsetMode", &CrewState::headsetMode, 0},
      {"latchedMute", &CrewState::latchedMute, 0},
      {"panelLightsOn", &CrewState::panelLightsOn, 0},
      {"pushbackAngle", &CrewState::pushbackAngle, 90},
      {"pushbackMetres", &CrewState::pushbackMetres, 0},
      {"pushbackTail", &CrewState::pushbackTail, 0},
      {"windDownDone", &CrewState::windDownDone, 0},
      {"windDownCount", &CrewState::windDownCount, 0},
      {"mainPanelSeen", &CrewState::mainPanelSeen, 0},
      {"mainPanelOpened", &CrewState::mainPanelOpened, 0},
      {"keepWindow1002", &CrewState::keepWindow1002, 0},
      {"arrivalQuestionsAnswered", &CrewState::arrivalQuestionsAnswered, 0},
      {"boardingAnswered", &CrewState::boardingAnswered, 0},
      {"rampAnswered", &CrewState::rampAnswered, 0},
      {"cabinReadyAnswered", &CrewState::cabinReadyAnswered, 0},
  };
  // Kept across the reset.
  const Field kKept[] = {
      {"climbTenThousandRequest", &CrewState::climbTenThousandRequest, 7},
      {"cabinCallRequest", &CrewState::cabinCallRequest, 7},
      {"keystrokeRequest", &CrewState::keystrokeRequest, 7},
      {"keystrokeRequestB", &CrewState::keystrokeRequestB, 7},
      {"region", &CrewState::region, 7},
      {"panelLock", &CrewState::panelLock, 7},
      {"accent", &CrewState::accent, 7},
      {"foStream", &CrewState::foStream, 7},
      {"LeftGenSwitch_1", &CrewState::LeftGenSwitch_1, 7},
  };
  // 7 marks a field the reset has not touched. The null member stands for an array element that is
  // checked by hand below.
  for (const Field& f : kReset)
    if (f.field) crew.*f.field = 7;
  for (const Field& f : kKept) crew.*f.field = 7;
  // The bug speed arrays are filled with 7 as well, so the expectations below show that the reset
  // puts back each element's own load value.
  for (auto& s : crew.takeoffBugSpeeds) s = 7;
  for (auto& s : crew.approachBugSpeeds) s = 7;
  // These two values are not in either list. They must come through the reset unchanged.
  crew.navOneFrequency = 113.5f;
  crew.volume = 5.0f;

  crewReset();

  for (const Field& f : kReset) {
    if (f.field) {
      EXPECT_EQ(crew.*f.field, f.afterReset) << f.name;
    }
  }
  for (const Field& f : kKept) EXPECT_EQ(crew.*f.field, 7) << f.name;
  EXPECT_EQ(crew.takeoffBugSpeeds[0], 117);
  EXPECT_EQ(crew.takeoffBugSpeeds[1], 117);
  EXPECT_EQ(crew.takeoffBugSpeeds[2], 120);
  EXPECT_EQ(crew.takeoffBugSpeeds[3], 148);
  EXPECT_EQ(crew.approachBugSpeeds[0], 139);
  EXPECT_EQ(crew.approachBugSpeeds[1], 124);
  EXPECT_EQ(crew.approachBugSpeeds[2], 128);
  EXPECT_EQ(crew.approachBugSpeeds[3], 148);
  EXPECT_EQ(crew.navOneFrequency, 113.5f);
  EXPECT_EQ(crew.volume, 5.0f);

  // A second reset in a row is the same; firstFlight stays 0.
  crewReset();
  EXPECT_EQ(crew.firstFlight, 0);
  EXPECT_EQ(crew.pushbackAngle, 90);
}

}  // namespace
}  // namespace flowtest
