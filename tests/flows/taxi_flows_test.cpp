// The after start flow, the airspeed bug stepping and the taxi flow.
#include "tests/flows/flow_test.h"

namespace flowtest {
namespace {

using namespace tvx::crew;  // NOLINT

using TaxiFlows = FlowTest;

// Virtual times of the bug clicks, and the gaps after each.
std::vector<uint64_t> gaps(const std::vector<Entry>& clicks, uint64_t end) {
  // Pairs each click with the next one's time; the last click is measured to `end`, so clicks at
  // 0, 500 and 1000 with end 1500 give 500, 500, 500.
  std::vector<uint64_t> out;
  for (size_t i = 0; i < clicks.size(); ++i)
    out.push_back((i + 1 < clicks.size() ? clicks[i + 1].t : end) - clicks[i].t);
  return out;
}

// Three knots down take three decrement keys, each followed by a 500 ms wait, so the clock stops
// 500 ms after the last click.
TEST_F(TaxiFlows, BugDownThreeKnotsClicksSlowly) {
  crew.iasBug = 120;
  EXPECT_EQ(stepSpeedBug(117), 0);
  std::vector<Entry> clicks = entries("key 66587 26801");
  EXPECT_EQ(clicks.size(), 3u);
  EXPECT_EQ(gaps(clicks, plat::nowMs()), (std::vector<uint64_t>{500, 500, 500}));
  EXPECT_EQ(crew.iasBug, 117);
}

TEST_F(TaxiFlows, BugUpFortyEightKnotsRunsFastUntilTheLastTen) {
  crew.iasBug = 100;
  EXPECT_EQ(stepSpeedBug(148), 0);
  std::vector<Entry> clicks = entries("key 66587 26802");
  ASSERT_EQ(clicks.size(), 48u);
  // Of the 48 clicks, 37 are followed by 63 ms and the last 11 by 500 ms: 2331 + 5500 = 7831 ms of
  // virtual time.
  std::vector<uint64_t> expected(37, 63);
  expected.resize(48, 500);
  EXPECT_EQ(gaps(clicks, plat::nowMs()), expected);
  EXPECT_EQ(crew.iasBug, 148);
}

// With the bug already on the target, no key is sent and the virtual clock stays at zero.
TEST_F(TaxiFlows, BugOnTheTargetIsLeftAlone) {
  crew.iasBug = 139;
  EXPECT_EQ(stepSpeedBug(139), 0);
  EXPECT_TRUE(keys().empty());
  EXPECT_EQ(plat::nowMs(), 0u);
}

TEST_F(TaxiFlows, BugThatOvershootsDownIsCorrectedUpOnceButNotTheOtherWay) {
  // Each click now moves the bug two knots, so single clicks can pass the target.
  iasBugStepKnots = 2;
  crew.iasBug = 120;
  // Going down, the bug ends below 117 and is brought back up; going up, it stays above the target
  // with no down clicks.
  EXPECT_EQ(stepSpeedBug(117), 0);  // 3 clicks down to 114, then 3 up to 120
  EXPECT_EQ(count("key 66587 26801"), 3);
  EXPECT_EQ(count("key 66587 26802"), 3);
  log.clear();
  crew.iasBug = 100;
  EXPECT_EQ(stepSpeedBug(105), 0);  // 5 clicks up to 110: left there
  EXPECT_EQ(count("key 66587 26802"), 5);
  EXPECT_EQ(count("key 66587 26801"), 0);
  EXPECT_EQ(crew.iasBug, 110);
}

TEST_F(TaxiFlows, StopDuringBugSteppingEndsItAtTheNextWait) {
  crew.iasBug = 100;
  // The stop comes at 1000 ms, long before the 7831 ms a 48-knot climb takes, so stepping ends
  // early with a nonzero result.
  stopAt(1000);
  EXPECT_NE(stepSpeedBug(148), 0);
  EXPECT_LT(count("key 66587 26802"), 48);
}

// ---- after start ----

struct AfterStartCase {
  const char* name;
  // These are copied into the crew state before the cycle; the last four fields are the requests
  // and cues the flow is expected to make or skip.
  int32_t firstFlight, icing;
  double ambient, groundPower;
  // Virtual time of the done cue; it equals the table's shortest duration for a later flight with
  // no icing and its longest on a first flight with both tests.
  uint64_t duration;
  bool hornsOff, autoCycle, stallTest, groundPowerRequested;
};
// A case prints as its name in test lists (gtest would dump its bytes).
void PrintTo(const AfterStartCase& c, std::ostream* os) { *os << c.name; }

class AfterStart : public FlowTest, public ::testing::WithParamInterface<AfterStartCase> {};

TEST_P(AfterStart, BringsTheSystemsOnLine) {
  const AfterStartCase& c = GetParam();
  startCockpit();
  crew.firstFlight = c.firstFlight;
  crew.icingConditions = c.icing;
  crew.ambientTemperature = c.ambient;
  crew.gndPowerSwitch = c.groundPower;
  crew.leftEngineStarted = 1;
  crew.rightEngineStarted = 1;
  // Engine start at phase step 4 with both engines running is what starts the flow on this cycle.
  crew.flightPhase = ENGINE_START;
  crew.phaseStep = 4;
  // Samples the state 500 ms into the cycle, while the flow runs, to see it active and the phase
  // moved on to 3.
  plat::startThread([this] {
    plat::sleepMs(500);
    record("active " + std::to_string(crew.afterStartFlowActive) + " phase " +
           std::to_string(crew.flightPhase));
  });
  EXPECT_EQ(runCycle(), 0);
  EXPECT_TRUE(has("active 1 phase 3"));
  EXPECT_EQ(timeOf("cue _my_after_start_flow_is_done"), c.duration);
  EXPECT_EQ(has("req LeftElevHornAntice_0"), c.hornsOff);
  EXPECT_EQ(has("req AutoAnticeCycle_2"), c.autoCycle);
  EXPECT_EQ(has("cue _lights"), c.stallTest);
  EXPECT_EQ(has("req GndPowerSwitch_1"), c.groundPowerRequested);
  EXPECT_EQ(crew.afterStartFlowActive, 0);
  EXPECT_EQ(crew.afterStartFlowState, 2);
  EXPECT_EQ(crew.leftEngineStarted, 0);
  EXPECT_EQ(crew.rightEngineStarted, 0);
  EXPECT_EQ(crew.phaseStep, 0);
  // Run once per start: the next cycle does nothing.
  log.clear();
  // Setting the engine flags again must not start the flow a second time, since its state stays at
  // 2.
  crew.leftEngineStarted = 1;
  crew.rightEngineStarted = 1;
  EXPECT_EQ(runCycle(), 0);
  EXPECT_FALSE(has("flow start after start flow"));
}

INSTANTIATE_TEST_SUITE_P(
    Flows, AfterStart,
    ::testing::Values(AfterStartCase{"LaterFlightNoIcing", 0, 0, 15, 0, 10200, false, false, false, true},
                      // Cold and icy: the elevator horn heat stays on, the auto cycle runs.
                      AfterStartCase{"LaterFlightIcingAt3C", 0, 1, 3, 0, 55200, false, true, false, true},
                      AfterStartCase{"FirstFlightBothTests", 1, 0, 15, 1, 76200, true, true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TaxiFlows, AfterStartWaitsForBothEngines) {
  // Only one engine is running, so the flow's state stays 0.
  crew.leftEngineStarted = 1;
  EXPECT_EQ(runCycle(), 0);
  EXPECT_FALSE(has("flow start after start flow"));
  EXPECT_EQ(crew.afterStartFlowState, 0);
}

// ---- taxi flow ----

TEST_F(TaxiFlows, TaxiFlowSetsTheFourTakeoffSpeedsMode0First) {
  startCockpit();
  crew.iasBug = 100;
  crew.iasBugMode = 0;
  crew.coamingApHdg = 1;  // heading mode already on
  crew.taxiFlowRequest = 1;
  EXPECT_EQ(runCycle(), 0);
  // 117 (17 up), 117 (none), 120 (3 up), 148 (28 up); one bug in this cockpit.
  EXPECT_EQ(count("key 66587 26802"), 48);
  EXPECT_EQ(count("key 66587 26801"), 0);
  // Eight pushes make two full rounds of the four bugs, so the mode ends at 0 where it began.
  EXPECT_EQ(count("req IrcIasKnobPush_1"), 8);
  EXPECT_EQ(crew.iasBugMode, 0);
  EXPECT_TRUE(has("key 65597 0"));
  EXPECT_TRUE(has("req FdModeselAltselSwitch_1"));
  EXPECT_FALSE(has("req FdModeselHdgSwitch_1"));
  EXPECT_TRUE(has("req GustLocks_0"));
  EXPECT_EQ(cues(), (std::vector<std::string>{"_flight_attendant_prepare_for_departure", "_start_locks"}));
  // The two cues are 22 s apart in virtual time.
  EXPECT_EQ(timeOf("cue _start_locks") - timeOf("cue _flight_attendant_prepare_for_departure"), 22000u);
  EXPECT_EQ(crew.keystrokeRequest, 2);
  EXPECT_EQ(crew.taxiFlowRequest, 0);
}

TEST_F(TaxiFlows, TaxiFlowWithAKnobStuckInMode2SetsOnlyThatSpeed) {
  startCockpit();
  // Pushes leave the mode at 2, the third bug, so only its speed is set: 100 up to 120 is 20
  // clicks.
  iasKnobAdvances = false;
  crew.iasBug = 100;
  crew.iasBugMode = 2;
  crew.coamingApAltSelCap = 1;  // altitude select captured: only the heading mode
  crew.taxiFlowRequest = 1;
  EXPECT_EQ(runCycle(), 0);
  EXPECT_EQ(count("key 66587 26802"), 20);
  EXPECT_FALSE(has("req FdModeselAltselSwitch_1"));
  EXPECT_TRUE(has("req FdModeselHdgSwitch_1"));
  EXPECT_TRUE(has("cue _start_locks"));
}

}  // namespace
}  // namespace flowtest
