// Cold-and-dark set-up, cockpit preparation, before start, fuel readback, engine starts and abort.
#include <algorithm>

#include "tests/flows/flow_test.h"
#include "tests/support/case_name.h"

namespace flowtest {
namespace {

using namespace tvx::crew;  // NOLINT

using GroundFlows = FlowTest;

// ---- cold and dark ----

struct ColdDarkCase {
  // One cold-and-dark starting state, named for gtest's test list.
  const char* name;
  int32_t engineValue;  // token627
  int32_t parkingBrake;
  double exitOpen;
  double beacon;
};
// A case prints as its name in test lists (gtest would dump its bytes).
void PrintTo(const ColdDarkCase& c, std::ostream* os) { *os << c.name; }

class ColdDark : public FlowTest, public ::testing::WithParamInterface<ColdDarkCase> {};

TEST_P(ColdDark, EndsParkedPoweredDownWithTheDoorOpen) {
  const ColdDarkCase& c = GetParam();
  startCockpit();
  crew.token627 = c.engineValue;
  crew.parkingBrake = c.parkingBrake;
  crew.exitOpen = c.exitOpen;
  crew.lightBeacon = c.beacon;
  crew.coldDarkSetupRequest = 1;
  EXPECT_EQ(runCycle(), 0);
  // An engine value of 16 or more counts as running, as the third case checks at exactly 16.
  bool running = c.engineValue >= 16;

  // About 58 s with the engines running, 18 s less without.
  EXPECT_EQ(timeOf("flow end cold-and-dark set-up"), running ? 58600u : 40600u);
  EXPECT_EQ(crew.coldDarkSetupRequest, 0);
  EXPECT_EQ(crew.parkingBrake, 0) << "ends released";
  // Key 65752 flips the simulated brake. A released brake is pressed twice (0 to 1, then back to
  // 0), while a set brake is pressed once, so the flow always ends with the brake released.
  EXPECT_EQ(count("key 65752 0"), c.parkingBrake == 0 ? 2 : 1);
  // The exit key goes out only when the exit starts closed, so the flow ends with it open.
  EXPECT_EQ(has("key 66389 0"), c.exitOpen == 0);
  // The beacon key goes out only when the beacon starts on.
  EXPECT_EQ(has("key 66239 0"), c.beacon == 1);
  // The engine stop switches are asked only for a running engine.
  EXPECT_EQ(has("req StopOneToggle_1"), running);
  EXPECT_EQ(has("req StopTwoToggle_1"), running);
  // The fuel cut-offs go out whether or not an engine ran.
  EXPECT_TRUE(has("key 65821 -16384"));
  EXPECT_TRUE(has("key 65820 -16384"));
  EXPECT_EQ(cues(), (std::vector<std::string>{"_cold_and_dark,_see_the_script",
                                              "_captain,_all_right_were_all_cold_and_dark_now"}));
  for (const char* r :
       {"CargoPodDoor_1", "CargoMainDoor_1", "ConesVis_1", "WheelChocksVis_1", "StanchionVis_1", "CargoVis_1",
        "PowerCartVis_1", "PitotcoverVis_1", "EngIntCoversVis_1", "LeftBatSwitch_0", "RightBatSwitch_0",
        "DCPowerSourceKnob_0", "RightAirData_0"})
    EXPECT_TRUE(has(std::string("req ") + r)) << r;
}

// The third argument names each instance after its case's name field.
INSTANTIATE_TEST_SUITE_P(Flows, ColdDark,
                         ::testing::Values(ColdDarkCase{"EnginesRunningBrakeOffDoorClosedBeaconOn", 40, 0, 0,
                                                        1},
                                           ColdDarkCase{"EnginesOffBrakeSetDoorOpenBeaconOff", 0, 1, 100, 0},
                                           ColdDarkCase{"LeftEngineAtSixteenCountsAsRunning", 16, 1, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without startCockpit, only the two cues are recorded here.
TEST_F(GroundFlows, ColdDarkLinesFaceTheCaptainEvenWithTheHeadset) {
  crew.headsetMode = 1;
  crew.coldDarkSetupRequest = 1;
  runCycle();
  ASSERT_EQ(cueCalls.size(), 2u);
  // Both lines come at bearing 0 by recordCue's measure. The first goes on the first officer's
  // stream and is queued, and the second goes on the cabin stream.
  EXPECT_EQ(cueCalls[0].stream, crew.foStream);
  EXPECT_EQ(cueCalls[0].angle, 0.0);
  EXPECT_EQ(cueCalls[0].how, 'q');
  EXPECT_EQ(cueCalls[1].stream, crew.cabinStream);  // the first officer in person
  EXPECT_EQ(cueCalls[1].angle, 0.0);
}

// ---- cockpit preparation ----

TEST_F(GroundFlows, CockpitPreparationOnATurnaroundIsReportedAtOnce) {
  // firstFlight 0 marks a turnaround: the report comes at time 0 with no tests, and the request is
  // consumed.
  crew.firstFlight = 0;
  crew.boardingStarted = 1;
  EXPECT_EQ(runCycle(), 0);
  EXPECT_EQ(cues(), (std::vector<std::string>{"_my_cockpit_prep_is_complete"}));
  EXPECT_EQ(timeOf("cue _my_cockpit_prep_is_complete"), 0u);
  EXPECT_EQ(crew.cockpitPrepDone, 1);
  EXPECT_EQ(crew.boardingStarted, 0);
}

// Before the first flight, the tests run: the oxygen test at 7000 ms and the report at 89000 ms.
TEST_F(GroundFlows, CockpitPreparationBeforeTheFirstFlightRunsTheTests) {
  startCockpit();
  crew.boardingStarted = 1;
  EXPECT_EQ(runCycle(), 0);
  EXPECT_EQ(cues(), (std::vector<std::string>{"oxygen_test", "_my_cockpit_prep_is_complete"}));
  EXPECT_EQ(timeOf("cue oxygen_test"), 7000u);
  EXPECT_EQ(timeOf("cue _my_cockpit_prep_is_complete"), 89000u);
  // Flight control check: full one way, the other, neutral.
  EXPECT_EQ(whats("key 65706 "), (std::vector<std::string>{"16000", "-16000", "0"}));
  EXPECT_EQ(count("req Control153Press"), 2);
  EXPECT_EQ(count("req LeftFireSysTestSwitch_1"), 2);
  EXPECT_EQ(crew.cockpitPrepDone, 1);
  EXPECT_EQ(crew.boardingStarted, 0);
}

// The stop at 20000 ends the cycle with -1. The request stays raised and cockpitPrepDone stays 0,
// so preparation runs again on the next request.
TEST_F(GroundFlows, StopDuringCockpitPreparationLeavesItPending) {
  crew.boardingStarted = 1;
  stopAt(20000);
  EXPECT_EQ(runCycle(), -1);
  EXPECT_EQ(crew.boardingStarted, 1);
  EXPECT_EQ(crew.cockpitPrepDone, 0);
}

// ---- before start ----

struct BeforeStartCase {
  // One before-start state and what it should produce. duration is the virtual time of the
  // log-and-release cue.
  const char* name;
  double seatbelts, noSmoking, beacon;
  int32_t timeOfDay;
  bool warns, beaconSwitched, navLights;
  uint64_t duration;
};
void PrintTo(const BeforeStartCase& c, std::ostream* os) { *os << c.name; }

class BeforeStart : public FlowTest, public ::testing::WithParamInterface<BeforeStartCase> {};

TEST_P(BeforeStart, PreparesTheCockpitAndAsksTheFirstChallenge) {
  const BeforeStartCase& c = GetParam();
  startCockpit();
  crew.fastenSeatbeltSigns = c.seatbelts;
  crew.noSmokingSigns = c.noSmoking;
  crew.lightBeacon = c.beacon;
  crew.timeOfDay = c.timeOfDay;
  crew.beforeStartFlowRequest = 1;
  EXPECT_EQ(runCycle(), 0);
  EXPECT_EQ(has("cue _captain,_check_the_seatbelt_signs"), c.warns);
  // The key list must be exactly these three keys only in the case where the beacon gets switched
  // on.
  EXPECT_EQ(keys() == (std::vector<std::string>{"66239 0", "66587 8028", "66587 66"}), c.beaconSwitched);
  EXPECT_EQ(has("req NavLightSwitch_0"), c.navLights);
  EXPECT_EQ(timeOf("cue _aircraft_log_and_release"), c.duration);
  EXPECT_EQ(crew.beforeStartFlowRequest, 0);
  EXPECT_TRUE(has("req LeftStbyFuelPump_1"));
  EXPECT_TRUE(has("req RightStbyFuelPump_1"));
}

// The night case with the beacon off takes 14000 ms to reach the log-and-release cue, and the
// others take 13000 ms.
INSTANTIATE_TEST_SUITE_P(Flows, BeforeStart,
                         ::testing::Values(
                             // Night, beacon off: signs fine, beacon switched on, navigation lights set.
                             BeforeStartCase{"NightBeaconOff", 1, 1, 0, 2, false, true, true, 14000},
                             // Seatbelt signs on but no-smoking off: the warning.
                             BeforeStartCase{"NoSmokingOff", 1, 0, 1, 1, true, false, false, 13000},
                             BeforeStartCase{"SeatbeltsOff", 0, 1, 1, 1, true, false, false, 13000}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- fuel readback ----

struct FuelCase {
  // A fuel quantity and the digit cues expected for it.
  float fuel;
  std::vector<std::string> digits;
};
void PrintTo(const FuelCase& c, std::ostream* os) { *os << "fuel" << c.fuel; }

class FuelReadback : public FlowTest, public ::testing::WithParamInterface<FuelCase> {};

TEST_P(FuelReadback, ReadsEveryDigitThenTheNextAnswers) {
  crew.token791 = GetParam().fuel;
  crew.fuelReadbackRequest = 1;
  EXPECT_EQ(runCycle(), 0);
  // The first cue is the voice prefix on its own, which is empty here, as the "us" case below
  // shows.
  std::vector<std::string> expected{""};
  for (const std::string& d : GetParam().digits) expected.push_back(d);
  expected.push_back("_pounds_on_board,_checked,_doors_refuel");
  EXPECT_EQ(cues(), expected);
  EXPECT_EQ(crew.fuelReadbackRequest, 0);
  // The readback has no waits, so the clock stays at 0.
  EXPECT_EQ(plat::nowMs(), 0u);
}

// The fraction is dropped (3420.7 reads 3-4-2-0) and short numbers are padded to four digits (850
// reads 0-8-5-0). A negative quantity reads as four zeros.
INSTANTIATE_TEST_SUITE_P(Flows, FuelReadback,
                         ::testing::Values(FuelCase{3420.7f, {"_3", "_4", "_2", "_0"}},
                                           FuelCase{850, {"_0", "_8", "_5", "_0"}},
                                           FuelCase{0, {"_0", "_0", "_0", "_0"}},
                                           FuelCase{9999, {"_9", "_9", "_9", "_9"}},
                                           // Beyond four digits every digit is read.
                                           FuelCase{12345, {"_1", "_2", "_3", "_4", "_5"}},
                                           FuelCase{-5, {"_0", "_0", "_0", "_0"}}));

TEST_F(GroundFlows, ReadbackCuesCarryTheAccentPrefix) {
  // The prefix is put before every cue, including the bare leading one.
  crew.voiceSetPrefix.set("us");
  crew.token791 = 1200;
  crew.fuelReadbackRequest = 1;
  runCycle();
  EXPECT_EQ(cues(), (std::vector<std::string>{"us", "us_1", "us_2", "us_0", "us_0",
                                              "us_pounds_on_board,_checked,_doors_refuel"}));
}

// ---- engine start and abort ----

TEST_F(GroundFlows, EngineStartsMoveTheirStartSwitches) {
  startCockpit();
  crew.leftEngineStart = 1;
  crew.rightEngineStart = 1;
  EXPECT_EQ(runCycle(), 0);
  // Each start sets StartMasterKnob to its side (1 left, 2 right), then checks its start switch.
  EXPECT_EQ(requests(), (std::vector<std::string>{"StartMasterKnob=1", "LeftStartCheck_1",
                                                  "StartMasterKnob=2", "RightStartCheck_1"}));
  // A finished start leaves its field at 2, not 0, and 2 starts nothing on a later pass.
  EXPECT_EQ(crew.leftEngineStart, 2);
  EXPECT_EQ(crew.rightEngineStart, 2);
  // Both starts together take 5400 ms of virtual time.
  EXPECT_EQ(plat::nowMs(), 5400u);
}

// Without the cockpit thread, the stop at 1500 ends the cycle inside the left start, and the
// request stays at 1.
TEST_F(GroundFlows, StopDuringAnEngineStartLeavesTheRequest) {
  crew.leftEngineStart = 1;
  stopAt(1500);
  EXPECT_EQ(runCycle(), -1);
  EXPECT_EQ(crew.leftEngineStart, 1);
}

// phaseStep is set to 3 so the test can show the abort resets it to 0.
TEST_F(GroundFlows, AbortWithNoStartUnderWayOnlyReleasesTheGuards) {
  startCockpit();
  crew.abortStartRequest = 1;
  crew.phaseStep = 3;
  EXPECT_EQ(runCycle(), 0);
  // The abort waits 3000 ms even when no start is under way.
  EXPECT_EQ(plat::nowMs(), 3000u);
  // Gives the cockpit thread two passes to log the guard requests before they are read.
  settle();
  EXPECT_EQ(requests(), (std::vector<std::string>{"RightEngStopSwitchGuard_0", "LeftEngStopSwitchGuard_0"}));
  EXPECT_EQ(crew.abortStartRequest, 0);
  EXPECT_EQ(crew.phaseStep, 0);
}

TEST_F(GroundFlows, AbortStopsBothStartsLeftFirst) {
  startCockpit();
  crew.leftEngineStart = 2;
  crew.rightEngineStart = 1;  // requested but its flow came after: the abort is tested later
  crew.abortStartRequest = 1;
  // The right start runs first in this cycle (it is earlier in the table), then the abort.
  EXPECT_EQ(runCycle(), 0);
  std::vector<std::string> r = requests();
  // Index of a request in the list. A missing request gives the list's size, so it sorts last.
  auto at = [&](const std::string& s) { return std::find(r.begin(), r.end(), s) - r.begin(); };
  // The left engine is stopped before the right one.
  EXPECT_LT(at("StopOneToggle_1"), at("StopTwoToggle_1"));
  EXPECT_EQ(crew.leftEngineStart, 0);
  EXPECT_EQ(crew.rightEngineStart, 0);
}

}  // namespace
}  // namespace flowtest
