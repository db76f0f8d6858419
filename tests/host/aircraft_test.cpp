// The simulated J41's answers to key events and control codes, on the virtual clock.
#include <string>

#include <gtest/gtest.h>

#include "host/simulator.h"
#include "tvx/clock.h"

using namespace tvx::host;

namespace {

// Fixture that gives each test its own Simulator, started in SetUp before the test body runs, with
// helpers to send control codes and to read local variables.
class J41 : public ::testing::Test {
 protected:
  void SetUp() override { sim.start(); }
  // Sends a control code as the value of the kControlEvent key event; the knob, wheel and mode
  // tests all drive the aircraft this way.
  void control(uint32_t code) { sim.key(kControlEvent, code); }
  // Adds the "L:" prefix to a bare name, so L("IASBug") reads "L:IASBug".
  double L(const char* name) { return sim.vars().read(std::string("L:") + name); }
  Simulator sim;
};

// One row of the knob table: the local variable, the value written before the event, the control
// code sent, and the value expected after it.
struct KnobCase {
  const char* var;
  double start;
  uint32_t code;
  double expected;
};

TEST_F(J41, KnobsMoveOneDetentPerEvent) {
  // Each knob has rows for both directions and for its ends. The IAS bug holds at 40 going down
  // and at 300 going up. Heading and course wrap between 360 and 1 both ways. The altitude
  // selector steps by 100 and holds at 0 and 50000.
  const KnobCase cases[] = {
      {"IASBug", 120, 26801, 119},     {"IASBug", 120, 26802, 121},  {"IASBug", 40, 26801, 40},
      {"IASBug", 300, 26802, 300},     {"HDGBug", 360, 26902, 1},    {"HDGBug", 1, 26901, 360},
      {"HDGBug", 180, 26901, 179},     {"LeftCRS", 350, 26702, 351}, {"LeftCRS", 1, 26701, 360},
      {"RightCRS", 360, 39602, 1},     {"RightCRS", 10, 39601, 9},   {"AltSelAlt", 5000, 3921, 5100},
      {"AltSelAlt", 5000, 3920, 4900}, {"AltSelAlt", 0, 3920, 0},    {"AltSelAlt", 50000, 3921, 50000},
  };
  for (const KnobCase& c : cases) {
    // Every row writes its own start value, so no row depends on the result of the row before it.
    sim.vars().write(std::string("L:") + c.var, c.start);
    control(c.code);
    // The streamed text names the variable, start value and code, so a failing row can be told
    // apart from the others.
    EXPECT_EQ(L(c.var), c.expected) << c.var << " from " << c.start << " code " << c.code;
  }
}

TEST_F(J41, VsIasWheelStepsByTheEngagedMode) {
  // Vertical speed is zeroed first because engaging VS mode copies the current value into the
  // target, which is checked as 0.
  sim.set("vertical_speed_fpm", 0.0);
  control(283);  // VS mode
  EXPECT_EQ(L("CoamingAPVS"), 1);
  EXPECT_EQ(L("VSIASTarget"), 0);
  // Two steps from 0 reach 200, so each step in VS mode is 100; code 1501 then steps down by the
  // same amount.
  control(1500);
  control(1500);
  EXPECT_EQ(L("VSIASTarget"), 200);
  control(1501);
  EXPECT_EQ(L("VSIASTarget"), 100);
  // Engaging IAS mode copies this airspeed into the target, which is 160 below; after that one
  // wheel step moves it by only 1.
  sim.set("ias_kt", 160.0);
  control(284);  // IAS mode takes over the vertical channel and the wheel
  EXPECT_EQ(L("CoamingAPIAS"), 1);
  EXPECT_EQ(L("CoamingAPVS"), 0);
  EXPECT_EQ(L("VSIASTarget"), 160);
  control(1501);
  EXPECT_EQ(L("VSIASTarget"), 159);
}

TEST_F(J41, ModeButtonsLightTheirAnnunciators) {
  control(277);  // HDG
  EXPECT_EQ(L("CoamingAPHDG"), 1);
  EXPECT_EQ(sim.get("ap_heading_lock"), 1);
  control(278);  // NAV replaces HDG
  EXPECT_EQ(L("CoamingAPNAV"), 1);
  EXPECT_EQ(L("CoamingAPHDG"), 0);
  // ALT SEL lights beside the lateral mode instead of replacing it, unlike NAV, which turned HDG
  // off.
  control(282);  // ALT SEL arms beside the lateral mode
  EXPECT_EQ(L("CoamingAPALTSEL"), 1);
  EXPECT_EQ(L("CoamingAPNAV"), 1);
  control(2850);  // standby: all off
  EXPECT_EQ(L("CoamingAPNAV"), 0);
  EXPECT_EQ(L("CoamingAPALTSEL"), 0);
}

// Flaps move over time: 3 s after the event they are between 4 and 8 degrees, and by 9 s they have
// stopped at 15.
TEST_F(J41, FlapsTravelOverTime) {
  sim.key(65599, 0);  // flaps 15
  sim.runSeconds(3);
  double midway = sim.get("flaps_deg");
  EXPECT_GT(midway, 4.0);
  EXPECT_LT(midway, 8.0);
  sim.runSeconds(6);
  EXPECT_EQ(sim.get("flaps_deg"), 15);
  EXPECT_DOUBLE_EQ(sim.get("flaps_pos"), 9830.4);
  sim.key(65595, 0);  // flaps up
  sim.runSeconds(8);
  EXPECT_EQ(sim.get("flaps_deg"), 0);
  // The "aircraft" timeline records a "moving" event and then a "stopped" event with the position
  // reached, for each movement.
  auto moves = sim.timeline().events("aircraft");
  // The extension and the retraction give at least two events each; only the first pair is
  // checked.
  ASSERT_GE(moves.size(), 4u);
  EXPECT_EQ(moves[0].field("what"), "flaps");
  EXPECT_EQ(moves[0].field("state"), "moving");
  EXPECT_EQ(moves[1].field("state"), "stopped");
  EXPECT_EQ(moves[1].field("at"), "15");
}

TEST_F(J41, GearMovesOnlyWhenAirborneForUp) {
  // The gear starts at 1 (down). Ten seconds show that the refusal on the ground is not just a
  // slow start.
  sim.key(66079, 0);  // gear up on the ground: refused
  sim.runSeconds(10);
  EXPECT_EQ(sim.get("gear"), 1);
  sim.set("on_ground", 0.0);
  sim.key(66079, 0);
  sim.runSeconds(3);
  // Three seconds into the retraction the gear is between the two ends; it reaches 0 within 8 s.
  EXPECT_GT(sim.get("gear"), 0.0);
  EXPECT_LT(sim.get("gear"), 1.0);
  sim.runSeconds(5);
  EXPECT_EQ(sim.get("gear"), 0);
  sim.key(66080, 0);
  sim.runSeconds(8);
  EXPECT_EQ(sim.get("gear"), 1);
}

TEST_F(J41, AScenarioSetStopsAMovement) {
  sim.key(65601, 0);  // flaps 25
  sim.runSeconds(2);
  // Setting flaps_deg partway through the travel to 25 ends the movement, so the value 9 still
  // holds 15 s later.
  sim.set("flaps_deg", 9.0);
  sim.runSeconds(15);
  EXPECT_EQ(sim.get("flaps_deg"), 9);
}

TEST_F(J41, TogglesOfBrakeExitAndLights) {
  // The parking brake starts set. One event releases it at once, with no time run.
  EXPECT_EQ(sim.get("parking_brake"), 1);
  sim.key(65752, 0);
  EXPECT_EQ(sim.get("parking_brake"), 0);
  // The same event toggles the exit: it opens to 100 over a few seconds, and a second press closes
  // it back to 0.
  sim.key(66389, 0);  // the main exit opens over a few seconds
  sim.runSeconds(1);
  EXPECT_GT(sim.get("exit_open"), 0);
  EXPECT_LT(sim.get("exit_open"), 100);
  sim.runSeconds(4);
  EXPECT_EQ(sim.get("exit_open"), 100);
  sim.key(66389, 0);
  sim.runSeconds(5);
  EXPECT_EQ(sim.get("exit_open"), 0);
  const std::pair<uint32_t, const char*> lights[] = {
      {66239, "beacon"}, {66240, "taxi_light"}, {65751, "landing_lights"}, {66377, "strobes"}};
  // Each light event toggles its variable at once: the first press gives 1 and the second gives 0,
  // with no time run in between.
  for (const auto& [event, name] : lights) {
    sim.key(event, 0);
    EXPECT_EQ(sim.get(name), 1) << name;
    sim.key(event, 0);
    EXPECT_EQ(sim.get(name), 0) << name;
  }
}

TEST_F(J41, EngineSpoolsUpAndTheStarterCutsOut) {
  // The executor's start row writes the start switch; the engine does the rest.
  sim.calc().execute("1 (>L:LeftStart,bool)", nullptr, nullptr, nullptr);
  // After 10 s N1 is between 20 and 30, while LeftStart is still 1.
  sim.runSeconds(10);
  double n1 = sim.get("eng1_n1");
  EXPECT_GT(n1, 20);
  EXPECT_LT(n1, 30);
  EXPECT_EQ(L("LeftStart"), 1);
  // 27 s in total is past the starter cut-out but before N1 settles at 70, which it reaches by 32
  // s. Engine 2 stays at 0.
  sim.runSeconds(17);  // 60 percent at about 25.7 s: the starter drops out
  EXPECT_EQ(L("LeftStart"), 0);
  EXPECT_LT(sim.get("eng1_n1"), 70);
  sim.runSeconds(5);
  EXPECT_EQ(sim.get("eng1_n1"), 70);
  EXPECT_EQ(sim.get("eng2_n1"), 0);
  // The stop toggle's control code runs it down.
  control(15);
  sim.runSeconds(21);
  EXPECT_EQ(sim.get("eng1_n1"), 0);
  // Only engine 1's timeline events are collected, and their states must come in exactly this
  // order.
  std::vector<std::string> states;
  for (const auto& e : sim.timeline().events("aircraft"))
    if (e.field("what") == "engine 1") states.push_back(e.field("state"));
  EXPECT_EQ(states,
            (std::vector<std::string>{"starting", "starter cut out", "running", "stopping", "stopped"}));
}

TEST_F(J41, RadiosAndLevers) {
  // Frequencies are set from BCD values: 0x1000 gives 110.00 MHz and 0x0805 gives 108.05. The
  // value 0x0A05 has a digit that is not decimal, so nav2 keeps its earlier frequency.
  sim.key(65708, 0x1000);
  EXPECT_NEAR(sim.get("nav1_mhz"), 110.00, 1e-9);
  sim.key(65709, 0x0805);
  EXPECT_NEAR(sim.get("nav2_mhz"), 108.05, 1e-9);
  sim.key(65709, 0x0A05);  // not BCD: ignored
  EXPECT_NEAR(sim.get("nav2_mhz"), 108.05, 1e-9);
  sim.key(65716, 10);
  EXPECT_EQ(sim.vars().read("A:NAV OBS:1"), 10);
  // One event puts the left condition lever at 100 and another puts the right one at 99. The event
  // with -16384 moves only the left lever, to 0.
  sim.key(65768, 0);
  EXPECT_EQ(L("LeftConditionLeverPos"), 100);
  sim.key(65771, 0);
  EXPECT_EQ(L("RightConditionLeverPos"), 99);
  sim.key(65820, static_cast<uint32_t>(-16384));
  EXPECT_EQ(L("LeftConditionLeverPos"), 0);
  EXPECT_EQ(L("RightConditionLeverPos"), 99);
}

TEST_F(J41, KeyEventsFromAWorkerActAtTheNextFrame) {
  tvx::plat::Event sent;
  double bugAfterSend = -1;
  sim.vars().write("L:IASBug", 100);
  // The worker triggers the key through the import table 30 ms in. Reading the bug right after the
  // trigger still gives 100, because the event is queued and acted on at the next frame.
  tvx::plat::startThread([&] {
    tvx::plat::sleepMs(30);
    sim.importTable().sim->trigger_key_event(kControlEvent, 26802);
    bugAfterSend = sim.vars().read("L:IASBug");
    sent.set();
  });
  // Running 0.2 s covers the worker's sleep, the trigger and the frame that applies it.
  sim.runSeconds(0.2);
  ASSERT_TRUE(sent.isSet());
  EXPECT_EQ(bugAfterSend, 100);  // queued, not yet acted on
  EXPECT_EQ(sim.vars().read("L:IASBug"), 101);
  auto keys = sim.timeline().events("key");
  ASSERT_EQ(keys.size(), 1u);
  // The key event is stamped at 30 ms, which is the worker's sleep, so that sleep counts on the
  // same clock the simulator runs on.
  EXPECT_EQ(keys[0].ms, 30u);
  EXPECT_EQ(keys[0].field("queued"), "yes");
  EXPECT_EQ(keys[0].field("control"), "IAS bug up");
}

}  // namespace
