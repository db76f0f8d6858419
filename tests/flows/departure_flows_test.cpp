// Before takeoff, line-up, power set, gear up, flaps up, after takeoff and ten thousand feet.
#include "tests/flows/flow_test.h"
#include "tests/support/case_name.h"

namespace flowtest {
namespace {

using namespace tvx::crew;  // NOLINT

using DepartureFlows = FlowTest;

// Inputs for one takeoff-configuration check, with configured as the expected verdict. The cases
// put the trim limits at 0.0 and 7.0, both counting as configured: -0.5 and 7.1 warn, and so do
// flaps 0 or spoilers 0 whatever the trim.
struct ConfigCase {
  int32_t flaps;
  double spoilers, trim;
  bool configured;
};
// gtest calls this to print a parameter in test names and failure messages, e.g.
// flaps5898_spoilers1_trim7 for the first case.
void PrintTo(const ConfigCase& c, std::ostream* os) {
  *os << "flaps" << c.flaps << "_spoilers" << c.spoilers << "_trim" << c.trim;
}

class TakeoffConfiguration : public FlowTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(TakeoffConfiguration, WarnsOnlyWhenNotConfigured) {
  const ConfigCase& c = GetParam();
  crew.flapsPosition = c.flaps;
  crew.grndSpoilersSwitch = c.spoilers;
  crew.elevatorTrimPosition = c.trim;
  crew.departureFlowRequest = 1;
  EXPECT_EQ(runCycle(), 0);
  std::vector<std::string> expected;
  // A warning that is due is spoken before the flight-controls cue, so the order of the expected
  // list matters.
  if (!c.configured) expected.push_back("_captain,_were_not_configured_for_takeoff");
  expected.push_back("_flight_controls");
  EXPECT_EQ(cues(), expected);
  // The flag is set only when the warning was spoken, while the request below is consumed in every
  // case.
  EXPECT_EQ(crew.configWarningGiven, c.configured ? 0 : 1);
  EXPECT_EQ(crew.departureFlowRequest, 0);
}

INSTANTIATE_TEST_SUITE_P(Flows, TakeoffConfiguration,
                         ::testing::Values(ConfigCase{5898, 1, 7.0, true}, ConfigCase{5898, 1, 0.0, true},
                                           ConfigCase{5898, 1, -0.5, false}, ConfigCase{5898, 1, 7.1, false},
                                           ConfigCase{0, 1, 3.0, false}, ConfigCase{5898, 0, 3.0, false}));

// The state after reset does not count as configured, so the first request warns.
// configWarningGiven then holds the warning back on the second request, while the flight-controls
// cue comes each time.
TEST_F(DepartureFlows, ConfigurationWarningOncePerFlight) {
  crew.departureFlowRequest = 1;
  runCycle();
  crew.departureFlowRequest = 1;
  runCycle();
  EXPECT_EQ(count("cue _captain,_were_not_configured_for_takeoff"), 1);
  EXPECT_EQ(count("cue _flight_controls"), 2);
}

// With the automatic power reserve switch on, line-up sets both bleed flows to 0, asks for
// PropSync_0 and sends key 65768. With it off, both flows go to 4 and nothing else is asked.
TEST_F(DepartureFlows, LineUpSetsTheBleedFlowsByTheAutomaticPowerReserve) {
  startCockpit();
  crew.engAprSwitch = 1;
  crew.propSync = 1;
  crew.lineUpRequest = 1;
  runCycle();
  EXPECT_EQ(requests(), (std::vector<std::string>{"FDeckFlowControl_0", "CabinFlowControl_0", "PropSync_0"}));
  EXPECT_TRUE(has("key 65768 0"));

  // Clearing the log makes requests() show only the second line-up.
  log.clear();
  crew.engAprSwitch = 0;
  crew.propSync = 0;
  crew.lineUpRequest = 1;
  runCycle();
  EXPECT_EQ(requests(), (std::vector<std::string>{"FDeckFlowControl_4", "CabinFlowControl_4"}));
  EXPECT_EQ(crew.lineUpRequest, 0);
}

// In virtual time the key goes out at 0 and the callout follows 2000 ms later.
TEST_F(DepartureFlows, PowerSetSpeaksAfterTwoSeconds) {
  crew.setPowerRequest = 1;
  runCycle();
  EXPECT_EQ(timeOf("key 65596 0"), 0u);
  EXPECT_EQ(timeOf("cue _power_set"), 2000u);
}

// With the flight-deck flow at 0, gear up steps both flows to 10 and then 4, sends the three 66587
// values, and sets the cooling, heat and fan switches.
TEST_F(DepartureFlows, GearUpSetsUpThePressurisation) {
  startCockpit();
  crew.fDeckFlowControl = 0;
  crew.gearUpRequest = 1;
  runCycle();
  EXPECT_EQ(keys(),
            (std::vector<std::string>{"66079 0", "66069 0", "66587 100001", "66587 154", "66587 8034"}));
  EXPECT_EQ(requests(),
            (std::vector<std::string>{"FDeckFlowControl_10", "FDeckFlowControl_4", "CabinFlowControl_10",
                                      "CabinFlowControl_4", "CabCoolingSwitch_1", "CabHeatSwitch_0",
                                      "RecircFanSwitch_1"}));
  EXPECT_EQ(crew.gearUpRequest, 0);
}

// A flow already at 4 skips the step through 10, yet the rest of gear up, such as the
// recirculation fan, still runs.
TEST_F(DepartureFlows, GearUpWithTheFlowAlreadySetLeavesIt) {
  startCockpit();
  crew.fDeckFlowControl = 4;
  crew.gearUpRequest = 1;
  runCycle();
  EXPECT_FALSE(has("req FDeckFlowControl_10"));
  EXPECT_TRUE(has("req RecircFanSwitch_1"));
}

// The request is a flag, not a counter. Two raises before one cycle give one event, and a raise
// for the next cycle gives a second one.
TEST_F(DepartureFlows, FlapsUpRaisedTwiceBeforeTheCycleSendsOneEvent) {
  crew.flapsUpRequest = 1;
  crew.flapsUpRequest = 1;
  runCycle();
  crew.flapsUpRequest = 1;
  runCycle();
  EXPECT_EQ(count("key 65595 0"), 2);
}

// The after-takeoff flow starts from phase AFTER_TAKEOFF with cleanUpMarker set. It ends by moving
// the phase to DESCENT_APPROACH and clearing the marker, and its completion cue comes at 13000 ms.
TEST_F(DepartureFlows, AfterTakeoffAtNightSwitchesTheLightsOffAndMovesToTheDescentPhase) {
  startCockpit();
  crew.lightLanding = 1;
  crew.lightTaxi = 1;
  crew.gearPosition = 1.0f;
  crew.flapsPosition = 0;
  crew.engAprSwitch = 1;
  crew.iceObsSwitch = 0;
  crew.flightPhase = AFTER_TAKEOFF;
  crew.cleanUpMarker = 1;
  runCycle();
  EXPECT_EQ(keys(), (std::vector<std::string>{"65751 0", "66587 8027", "66587 71", "66240 0", "66587 8027",
                                              "66587 72", "65771 0", "65771 0", "65771 0", "65771 0"}));
  EXPECT_EQ(cues(), (std::vector<std::string>{"_check_the_gear", "_after_takeoff_check_complete"}));
  EXPECT_TRUE(has("req EngAPRSwitch_0"));
  EXPECT_TRUE(has("req IceOBSSwitch_1"));
  EXPECT_TRUE(has("req PropSync_1"));
  EXPECT_EQ(crew.flightPhase, DESCENT_APPROACH);
  EXPECT_EQ(crew.cleanUpMarker, 0);
  EXPECT_EQ(timeOf("cue _after_takeoff_check_complete"), 13000u);
}

TEST_F(DepartureFlows, ClimbThroughTenThousandWordingFollowsTheRegion) {
  startCockpit();
  crew.region = 0;
  crew.climbTenThousandRequest = 1;
  runCycle();
  crew.region = 2;
  crew.climbTenThousandRequest = 1;
  runCycle();
  EXPECT_EQ(cues(), (std::vector<std::string>{"_climbing_through_ten_thousand",
                                              "_climbing_through_flight_level_100"}));
  // Both passes add requests, and only the first five are compared. ASSERT_GE keeps the slice
  // below inside the vector.
  std::vector<std::string> r = requests();
  ASSERT_GE(r.size(), 5u);
  // The seatbelt signs are cycled: off, then on again.
  EXPECT_EQ(std::vector<std::string>(r.begin(), r.begin() + 5),
            (std::vector<std::string>{"ConspicLight_0", "NavLightSwitch_2", "IceOBSSwitch_1",
                                      "FastenSeatbeltSigns_0", "FastenSeatbeltSigns_1"}));
  EXPECT_EQ(crew.climbTenThousandRequest, 0);
}

}  // namespace
}  // namespace flowtest
