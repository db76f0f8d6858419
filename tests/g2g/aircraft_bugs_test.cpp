// The simulated J41's airspeed indicator holds four bugs: a push of the bug knob selects the next,
// L:IASBug shows the selected one and the knob turns it. (The taxi flow sets V1, VR, V2 and the fourth
// bug this way, and the crew reads V1 back from the first bug.) The host's once-a-second samples.
#include <string>

#include <gtest/gtest.h>

#include "host/simulator.h"

using namespace tvx::host;

namespace {

class IasBugs : public ::testing::Test {
 protected:
  void SetUp() override { sim.start(); }
  void push() { sim.key(kControlEvent, 2681); }
  void turn(int knots) {
    for (int i = 0; i < (knots < 0 ? -knots : knots); ++i) sim.key(kControlEvent, knots < 0 ? 26801 : 26802);
  }
  double bug() { return sim.vars().read("L:IASBug"); }
  Simulator sim;
};

TEST_F(IasBugs, EachPushShowsTheNextBugWhichKeepsItsSpeed) {
  sim.vars().write("L:IASBug", 100);
  turn(13);  // the first bug: 113
  push();    // the second, never selected: starts where the first stands
  EXPECT_EQ(bug(), 113);
  turn(4);  // 117
  push();
  EXPECT_EQ(bug(), 113);
  turn(7);  // the third: 120
  push();
  turn(35);  // the fourth: 148
  push();    // back to the first
  EXPECT_EQ(bug(), 113);
  push();
  EXPECT_EQ(bug(), 117);
  push();
  EXPECT_EQ(bug(), 120);
  push();
  EXPECT_EQ(bug(), 148);
  auto events = sim.timeline().events("aircraft");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().field("what"), "IAS bug");
  EXPECT_EQ(events.back().field("mode"), "3");
  EXPECT_EQ(events.back().field("speed"), "148");
}

TEST_F(IasBugs, ASpeedSetFromOutsideIsTheSelectedBugs) {
  sim.vars().write("L:IASBug", 100);
  push();
  sim.set("ias_bug", 125.0);  // a scenario (or the aircraft's own panel) sets the shown bug
  push();
  push();
  push();
  EXPECT_EQ(bug(), 100);
  push();
  EXPECT_EQ(bug(), 125);
}

TEST(Samples, OneASimulatedSecondWhenAskedFor) {
  {
    Simulator quiet;  // off by default (one simulator at a time)
    quiet.runSeconds(2);
    EXPECT_EQ(quiet.timeline().count("sample"), 0u);
  }
  SimOptions options;
  options.samples = true;
  Simulator sim(options);
  sim.set("altitude_ft", 1500.0);
  sim.set("ias_kt", 160.0);
  sim.set("on_ground", 0.0);
  sim.runSeconds(3.5);
  auto samples = sim.timeline().events("sample");
  ASSERT_EQ(samples.size(), 4u);  // 0, 1, 2 and 3 s
  EXPECT_EQ(samples[0].ms, 0u);
  EXPECT_GE(samples[1].ms, 1000u);
  EXPECT_LT(samples[1].ms, 1055u);
  EXPECT_EQ(samples[2].field("altitude_ft"), "1500");
  EXPECT_EQ(samples[2].field("ias_kt"), "160");
  EXPECT_EQ(samples[2].field("on_ground"), "0");
  EXPECT_TRUE(samples[2].has("lat"));
}

}  // namespace
