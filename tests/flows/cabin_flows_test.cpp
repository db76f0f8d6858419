// Door closing, the cabin call, the navigation radios and the cabin service.
#include "tests/flows/flow_test.h"
#include "tests/support/case_name.h"

namespace flowtest {
namespace {

using namespace tvx::crew;  // NOLINT

using CabinFlows = FlowTest;

// Each decimal digit becomes one hex digit, so 1795 becomes 0x1795 and 10 becomes 0x10.
TEST(Bcd, EachDecimalDigitBecomesAHexDigit) {
  struct Case {
    uint32_t value, bcd;
  };
  for (Case c : {Case{805, 0x0805}, Case{1795, 0x1795}, Case{1000, 0x1000}, Case{0, 0}, Case{9999, 0x9999},
                 Case{1, 0x1}, Case{10, 0x10}})
    EXPECT_EQ(toBcd(c.value), c.bcd) << c.value;
}

struct TuneCase {
  bool second;
  float mhz;
  int32_t event;
  int32_t value;  // -1: nothing sent
};
void PrintTo(const TuneCase& c, std::ostream* os) { *os << (c.second ? "nav2_" : "nav1_") << c.mhz; }

class NavTune : public FlowTest, public ::testing::WithParamInterface<TuneCase> {};

// The frequency is sent in hundredths with the leading 1 dropped: 108.05 gives 805, or 0x0805, and
// 110.00 gives 1000, or 0x1000. The key goes at 1000 ms and "set" is spoken at 2000 ms. Both tune
// requests are cleared even when the frequency is out of range and nothing is sent.
TEST_P(NavTune, SendsTheFrequencyAsBcdAndSaysSet) {
  const TuneCase& c = GetParam();
  (c.second ? crew.navTwoFrequency : crew.navOneFrequency) = c.mhz;
  (c.second ? crew.navTwoTuneRequest : crew.navOneTuneRequest) = 1;
  runCycle();
  if (c.value < 0) {
    EXPECT_TRUE(keys().empty());
    EXPECT_TRUE(cues().empty());
  } else {
    EXPECT_EQ(keys(), (std::vector<std::string>{std::to_string(c.event) + " " + std::to_string(c.value)}));
    EXPECT_EQ(timeOf("key " + keys()[0]), 1000u);
    EXPECT_EQ(timeOf("cue _set"), 2000u);
  }
  EXPECT_EQ(crew.navOneTuneRequest, 0);
  EXPECT_EQ(crew.navTwoTuneRequest, 0);
}

INSTANTIATE_TEST_SUITE_P(Flows, NavTune,
                         ::testing::Values(TuneCase{false, 110.00f, 65708, 0x1000},
                                           TuneCase{false, 108.05f, 65708, 0x0805},
                                           TuneCase{true, 117.95f, 65709, 0x1795},
                                           TuneCase{true, 108.00f, 65709, 0x0800},
                                           // Outside what the radio takes: nothing sent.
                                           TuneCase{false, 99.5f, 0, -1}, TuneCase{true, 205.0f, 0, -1}));

TEST_F(CabinFlows, DoorClosingWithTheExitClosedAnnouncesThreeSecondsAfterTheLastRequest) {
  startCockpit();
  crew.exitOpen = 0;
  crew.atThreeMinutes = 1;
  runCycle();
  // With the exit already closed, no exit key is sent. The five door and visibility requests go
  // first, and the announcement plays at 8000 ms on the PA stream at 225 degrees.
  EXPECT_TRUE(keys().empty());
  EXPECT_EQ(requests(), (std::vector<std::string>{"CargoPodDoor_0", "CargoMainDoor_0", "ConesVis_0",
                                                  "CargoVis_0", "StanchionVis_0"}));
  ASSERT_EQ(cueCalls.size(), 1u);
  EXPECT_EQ(cueCalls[0].name, "_door_close1");
  EXPECT_EQ(cueCalls[0].t, 8000u);
  EXPECT_EQ(cueCalls[0].stream, crew.paStream);
  EXPECT_EQ(cueCalls[0].angle, 225.0);
  EXPECT_EQ(cueCalls[0].how, 'p');
  EXPECT_EQ(crew.atThreeMinutes, 0);
}

TEST_F(CabinFlows, DoorClosingClosesAnOpenExit) {
  crew.exitOpen = 100;
  crew.atThreeMinutes = 1;
  runCycle();
  // An open exit (100) is closed with one key, and exitOpen returns to 0.
  EXPECT_EQ(keys(), (std::vector<std::string>{"66389 0"}));
  EXPECT_EQ(crew.exitOpen, 0);
}

TEST_F(CabinFlows, CabinCallWaitsUntilAirborne) {
  crew.onGround = 1;
  crew.cabinCallRequest = 1;
  runCycle();
  EXPECT_TRUE(cues().empty());
  // On the ground the call is not answered, and the request stays pending until the aircraft is
  // airborne.
  EXPECT_EQ(crew.cabinCallRequest, 1);

  crew.onGround = 0;
  crew.drinksRequest = 3;
  crew.foodRequest = 3;
  plat::startThread([this] {
    plat::sleepMs(4000);
    // A thread samples the busy flag 4000 ms into the call to show that it is set while the call
    // runs.
    record("busy " + std::to_string(crew.cabinCallBusy));
  });
  runCycle();
  EXPECT_EQ(cues(), (std::vector<std::string>{"_yes"}));
  EXPECT_TRUE(has("busy 1"));
  EXPECT_EQ(plat::nowMs(), 9000u);
  EXPECT_EQ(crew.cabinCallRequest, 0);
  EXPECT_EQ(crew.cabinCallBusy, 0);
  // The call ends at 9000 ms. It opens the cabin order and clears the drinks and food requests,
  // which stood at 3.
  EXPECT_EQ(crew.cabinOrderOpen, 1);
  EXPECT_EQ(crew.drinksRequest, 0);
  EXPECT_EQ(crew.foodRequest, 0);
}

TEST_F(CabinFlows, DrinksThenFoodTenSecondsApart) {
  crew.drinksRequest = 1;
  crew.foodRequest = 1;
  runCycle();
  ASSERT_EQ(cueCalls.size(), 4u);
  std::vector<std::string> names;
  for (const CueCall& c : cueCalls) {
    names.push_back(c.name);
    EXPECT_EQ(c.stream, crew.cabinStream);
    EXPECT_EQ(c.angle, 315.0);
    EXPECT_EQ(c.how, 'q');
  }
  EXPECT_EQ(names, (std::vector<std::string>{"_door_open", "_here_drinks", "_door_open", "_here_food"}));
  // Drinks and food are each announced after a door-open cue, at 10000 and 20000 ms, and each
  // request moves from 1 to 2.
  EXPECT_EQ(cueCalls[1].t, 10000u);
  EXPECT_EQ(cueCalls[3].t, 20000u);
  EXPECT_EQ(crew.drinksRequest, 2);
  EXPECT_EQ(crew.foodRequest, 2);
}

}  // namespace
}  // namespace flowtest
