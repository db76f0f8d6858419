// Altimeter read-backs, approach set-up, ten thousand feet, approach configuration and go-around.
#include "tests/flows/flow_test.h"
#include "tests/support/case_name.h"

namespace flowtest {
namespace {

using namespace tvx::crew;  // NOLINT

using ArrivalFlows = FlowTest;

// The digits are taken by value so the rest can be appended to the copy. The spoken altimeter
// digits always come first.
std::vector<std::string> withDigits(std::vector<std::string> digits, const std::vector<std::string>& rest) {
  digits.insert(digits.end(), rest.begin(), rest.end());
  return digits;
}

TEST_F(ArrivalFlows, DescentCheckReadbackBeforeTheApproachSetUp) {
  crew.flightPhase = DESCENT_APPROACH;
  // The 2992.5 setting is spoken as 2 9 9 2, with the fraction dropped.
  crew.altimeterSetting = 2992.5f;
  crew.grndSpoilersSwitch = 0;
  crew.engAprSwitch = 1;
  crew.mainIcingAoa = 0;
  crew.instrumentReadbackRequest = 1;
  runCycle();
  // Because the cabin has not been advised yet, the check asks the flight attendant to prepare for
  // arrival. The spoilers at 0, APR at 1 and AOA ice at 0 give not armed, armed and off.
  EXPECT_EQ(
      cues(),
      withDigits({"_2", "_9", "_9", "_2"},
                 {"_checked,_flight_attendant", "_flight_attendant_prepare_for_arrival,_pressurization,_set",
                  "_spoilers,_not_armed", "_fuel_balance,_cross_feed,_in_limits,_shut", "_apr,_armed",
                  "_ice_aoa,_off", "_landing_data,_set", "_arrival_brief", "_blank", "_blank"}));
  EXPECT_EQ(crew.instrumentReadbackRequest, 0);
}

TEST_F(ArrivalFlows, DescentCheckReadbackAfterTheApproachSetUp) {
  crew.flightPhase = DESCENT_APPROACH;
  crew.altimeterSetting = 1013.5f;
  // With the cabin already advised, the flight-attendant line becomes "advised". The switches are
  // inverted from the previous case, and so are the answers.
  crew.cabinArrivalAdvised = 1;
  crew.grndSpoilersSwitch = 1;
  crew.engAprSwitch = 0;
  crew.mainIcingAoa = 1;
  crew.instrumentReadbackRequest = 1;
  runCycle();
  EXPECT_EQ(cues(),
            withDigits({"_1", "_0", "_1", "_3"},
                       {"_checked,_flight_attendant", "_advised,_pressurization,_set", "_spoilers,_armed",
                        "_fuel_balance,_cross_feed,_in_limits,_shut", "_apr,_not_armed", "_ice_aoa,_on",
                        "_landing_data,_set", "_arrival_brief", "_blank", "_blank"}));
}

TEST_F(ArrivalFlows, SpoilersReadingNeitherZeroNorOneGiveNoSpoilerAnswer) {
  crew.flightPhase = DESCENT_APPROACH;
  // Spoilers answer only at exactly 0 or 1, so 0.5 matches neither answer.
  crew.grndSpoilersSwitch = 0.5;
  crew.instrumentReadbackRequest = 1;
  runCycle();
  EXPECT_FALSE(has("cue _spoilers,_armed"));
  EXPECT_FALSE(has("cue _spoilers,_not_armed"));
}

struct ReadbackCase {
  int32_t phase;
  int32_t transition;
  std::vector<std::string> expected;
};
// Names each parameterised case by its phase and transition state.
void PrintTo(const ReadbackCase& c, std::ostream* os) {
  *os << "phase" << c.phase << "_transition" << c.transition;
}

class AltimeterReadback : public FlowTest, public ::testing::WithParamInterface<ReadbackCase> {};

TEST_P(AltimeterReadback, SpeaksTheDigitsAndTheNextChallenge) {
  const ReadbackCase& c = GetParam();
  crew.flightPhase = c.phase;
  crew.descentTransitionRequest = c.transition;
  crew.altimeterSetting = 1009.5f;
  crew.instrumentReadbackRequest = 1;
  runCycle();
  EXPECT_EQ(cues(), c.expected);
  // A pending transition (1) adds the transition-level cue before the digits and moves to 2, so it
  // is called only once. The values 0 and 2 are left unchanged.
  EXPECT_EQ(crew.descentTransitionRequest, c.transition == 1 ? 2 : c.transition);
}

INSTANTIATE_TEST_SUITE_P(
    Flows, AltimeterReadback,
    ::testing::Values(
        ReadbackCase{TAXI, 0, {"_1", "_0", "_0", "_9", "_checked,_takeoff_data"}},
        ReadbackCase{TAXI, 2, {"_1", "_0", "_0", "_9", "_checked,_takeoff_data"}},
        ReadbackCase{
            TAXI, 1, {"_transition_level,_altimeters", "_1", "_0", "_0", "_9", "_checked,_takeoff_data"}},
        ReadbackCase{GO_AROUND, 0, {"_1", "_0", "_0", "_9", "_checked,_fuel"}},
        // Any other phase: the cue named by the prefix alone.
        ReadbackCase{DEPARTURE, 0, {"_1", "_0", "_0", "_9", ""}}));

TEST_F(ArrivalFlows, TransitionReadbackCallsTheTransitionOnce) {
  crew.descentTransitionRequest = 1;
  crew.altimeterSetting = 2992.5f;
  // The voice prefix starts every cue. The closing cue is the prefix alone, because no next
  // challenge follows.
  crew.voiceSetPrefix.set("uk");
  crew.transitionReadbackRequest = 1;
  runCycle();
  EXPECT_EQ(cues(), (std::vector<std::string>{"uk_transition_level,_altimeters", "uk_2", "uk_9", "uk_9",
                                              "uk_2", "uk"}));
  EXPECT_EQ(crew.descentTransitionRequest, 2);
  EXPECT_EQ(crew.transitionReadbackRequest, 0);
}

TEST_F(ArrivalFlows, ApproachSetUpSetsTheFourApproachSpeedsAndEndsInMode0) {
  startCockpit();
  crew.iasBug = 148;
  crew.approachSetupMarker = 1;
  runCycle();
  EXPECT_EQ(crew.cabinArrivalAdvised, 1);
  // 139 (9 down), 124 (15 down), 128 (4 up), 148 (20 up).
  EXPECT_EQ(count("key 66587 26801"), 24);
  EXPECT_EQ(count("key 66587 26802"), 24);
  EXPECT_EQ(crew.iasBugMode, 0);
  EXPECT_TRUE(has("req GrndSpoilersSwitch_1"));
  EXPECT_TRUE(has("req EngAPRSwitch_1"));
  EXPECT_EQ(cues(),
            (std::vector<std::string>{"_flight_attendant_prepare_for_arrival", "_approach_setup_complete"}));
  EXPECT_EQ(crew.approachSetupMarker, 0);
}

TEST_F(ArrivalFlows, DescendingThroughTenThousandInDaytimeKeepsTheNavigationLights) {
  startCockpit();
  crew.region = 0;
  crew.timeOfDay = 1;
  crew.descendTenThousandRequest = 1;
  runCycle();
  settle();
  EXPECT_EQ(cues(), (std::vector<std::string>{"_descending_through_ten_thousand"}));
  // In daylight only the conspicuity lights and seatbelt signs are requested; no navigation-light
  // request is made.
  EXPECT_EQ(requests(), (std::vector<std::string>{"ConspicLight_1", "FastenSeatbeltSigns_1"}));
  // The flow's waits advance the virtual clock by 3000 + 120 ms.
  EXPECT_EQ(plat::nowMs(), 3000u + 120u);
}

TEST_F(ArrivalFlows, FlapsAndGearInOneBreathGoOutFlapsFirst) {
  crew.gearDownRequest = 1;
  crew.flapsFifteenRequest = 1;
  crew.flapsTwentyFiveRequest = 1;
  runCycle();
  // The flap keys go before the gear key, and all three go in one cycle with no wait, so the clock
  // stays at 0.
  EXPECT_EQ(keys(), (std::vector<std::string>{"65599 0", "65601 0", "66080 0"}));
  EXPECT_EQ(plat::nowMs(), 0u);
}

TEST_F(ArrivalFlows, FlapsNineCallsTheCabinAndSwitchesTheTaxiLight) {
  crew.flightPhase = LANDING;
  crew.token369 = 0;
  crew.flapsNineRequest = 1;
  plat::startThread([] {
    plat::sleepMs(500);
    // A request raised during the flow's waits is not cleared by it, so it stays at 1 for the next
    // cycle.
    crew.flapsNineRequest = 1;  // again during its waits: not absorbed
  });
  runCycle();
  // With token369 at 0, the taxi-light keys follow the flaps key and the cabin call.
  EXPECT_EQ(keys(), (std::vector<std::string>{"65597 0", "66240 0", "66587 8027", "66587 72"}));
  EXPECT_EQ(cues(), (std::vector<std::string>{"_flight_attendant_be_seated_for_landing_please"}));
  EXPECT_EQ(crew.flapsNineRequest, 1);
}

TEST_F(ArrivalFlows, FlapsNineInTheGoAroundDoesNotCallTheCabin) {
  crew.flightPhase = GO_AROUND;
  crew.flapsNineRequest = 1;
  runCycle();
  EXPECT_EQ(keys(), (std::vector<std::string>{"65597 0"}));
  EXPECT_TRUE(cues().empty());
  // In the go-around only the flaps key is sent and the request is cleared.
  EXPECT_EQ(crew.flapsNineRequest, 0);
}

TEST_F(ArrivalFlows, LandingLightsOnOnlyWhenOff) {
  crew.token14 = 1;
  crew.landingLightsRequest = 1;
  runCycle();
  // With token14 at 1, nothing is sent.
  EXPECT_TRUE(keys().empty());
  crew.token14 = 0;
  crew.landingLightsRequest = 1;
  runCycle();
  EXPECT_EQ(keys(), (std::vector<std::string>{"65751 0", "66587 8028", "66587 71"}));
  EXPECT_EQ(crew.landingLightsRequest, 0);
}

struct FlapReadbackCase {
  int32_t flaps;
  const char* cue;  // null: nothing spoken
};
void PrintTo(const FlapReadbackCase& c, std::ostream* os) { *os << "flaps" << c.flaps; }

class LandingFlapReadback : public FlowTest, public ::testing::WithParamInterface<FlapReadbackCase> {};

TEST_P(LandingFlapReadback, SpeaksTheSettingAndMovesToFinal) {
  // The raw flap position must match one listed setting exactly. The value 12000 matches none, so
  // nothing is spoken, but the phase still moves to FINAL at 4700 ms.
  crew.flapsPosition = GetParam().flaps;
  crew.flightPhase = LANDING;
  crew.phaseStep = 2;
  crew.landingFlapsReadbackRequest = 1;
  runCycle();
  EXPECT_EQ(cues(), GetParam().cue ? std::vector<std::string>{GetParam().cue} : std::vector<std::string>{});
  EXPECT_EQ(crew.flightPhase, FINAL);
  EXPECT_EQ(crew.phaseStep, 0);
  EXPECT_EQ(crew.landingFlapsReadbackRequest, 0);
  EXPECT_EQ(plat::nowMs(), 4700u);
}

INSTANTIATE_TEST_SUITE_P(Flows, LandingFlapReadback,
                         ::testing::Values(FlapReadbackCase{0, "_flaps_0_see_script"},
                                           FlapReadbackCase{5898, "_flaps_9_see_script"},
                                           FlapReadbackCase{9830, "_flaps_15_see_script"},
                                           FlapReadbackCase{16384, "_flaps_25_see_script"},
                                           FlapReadbackCase{12000, nullptr}));

TEST_F(ArrivalFlows, GoAroundCleanUpWithGearAndFlapsUpAndTheLandingLightsOn) {
  startCockpit();
  crew.gearPosition = 0;
  crew.flapsPosition = 0;
  crew.lightLanding = 1;
  crew.iceObsSwitch = 1;
  crew.goAroundCheckRequest = 1;
  runCycle();
  EXPECT_EQ(cues(), (std::vector<std::string>{"_altimeters"}));
  std::vector<Entry> retract = entries("key 65771 0");
  ASSERT_EQ(retract.size(), 8u);
  // All eight retract presses share one virtual time.
  EXPECT_EQ(retract.front().t, retract.back().t);  // in a row without waits
  EXPECT_EQ(keys()[2], "66587 70");
  // IceOBSSwitch is already at 1, so it is not requested.
  EXPECT_FALSE(has("req IceOBSSwitch_1"));
  EXPECT_EQ(timeOf("cue _altimeters"), 11000u);
  EXPECT_EQ(crew.goAroundCheckRequest, 0);
}

TEST_F(ArrivalFlows, ConditionLeversToFlight) {
  startCockpit();
  crew.conditionLeversFlightRequest = 1;
  runCycle();
  // The condition-lever key is sent at 2000 ms and is followed by the request to switch prop sync
  // off.
  EXPECT_EQ(timeOf("key 65768 0"), 2000u);
  EXPECT_TRUE(has("req PropSync_0"));
  EXPECT_EQ(crew.conditionLeversFlightRequest, 0);
}

}  // namespace
}  // namespace flowtest
