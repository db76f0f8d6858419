// The marshaller panel: the sequences at their counts, clips by time of day, the buttons, the icons,
// the player's start and the sender rule, against a recording simulator in virtual time.
#include "groundcrew/ground_crew.h"

#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "tests/groundcrew/ground_sim.h"
#include "tvx/copydata.h"

using namespace tvx;
using namespace tvx::ground;

namespace {

using GroundCrew = test::GroundCrewTest;

class Sequences : public test::GroundCrewTest {
 protected:
  void SetUp() override {
    GroundCrewTest::SetUp();
    // Past the player's start and the window closing that follows it.
    updates(kLaunchCloseCount + 5);
    sim.log.clear();
    sim.update = 0;
  }
};

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Entries for one update: "u<n> <entry>".
std::vector<std::string> at(int update, std::initializer_list<std::string> entries) {
  std::vector<std::string> out;
  for (const std::string& e : entries) out.push_back("u" + std::to_string(update) + " " + e);
  return out;
}

std::string set(int value, const char* name, const char* unit = "bool") {
  return "calc " + std::to_string(value) + " (>L:" + name + ", " + unit + ")";
}

struct SequenceCase {
  SequenceId id;
  const char* button;
  int endUpdate;
  std::vector<std::string> expected;
};

TEST_F(Sequences, EachRunsItsActionsAtItsCountsThenEnds) {
  sim.timeOfDay = 1;
  sim.maxGrossWeight = 12590;
  sim.exitOpen = 100;
  const SequenceCase cases[] = {
      {ENG_2, "ENG 2", 31, at(31, {"player play:day_start_engine_two.wmv"})},
      {ENG_1, "ENG 1", 31, at(31, {"player play:day_start_engine_one.wmv"})},
      {WAVE_OFF, "WAVE OFF", 61,
       join(
           {at(41, {"player play:day_wave_off.wmv"}),
            at(61, {set(0, "CargoPodDoor"), set(0, "EmergExitDoor"), set(0, "CargoMainDoor"),
                    set(0, "ConesVis"), set(0, "WheelChocksVis"), set(0, "StanchionVis"), set(0, "CargoVis"),
                    set(0, "PowerCartVis"), set(0, "PitotcoverVis"), set(0, "EngIntCoversVis"), "key 66389 0",
                    set(0, "WHEELSCHOCKED"), set(0, "TieDowns", "number"), set(0, "SafetyCones", "number"),
                    set(0, "bKolodka"), set(0, "ExtPwrAvail"), set(0, "bGrdPowerBus")})})},
      {CHOCKS_IN, "CHOCKS IN", 211,
       join({at(41, {"player play:day_chocks_in.wmv"}),
             at(81, {set(1, "WheelChocksVis"), set(1, "WHEELSCHOCKED"), set(1, "TieDowns", "number"),
                     set(1, "SafetyCones", "number"), "key 66390 0", set(1, "bKolodka")}),
             at(101, {set(1, "CargoPodDoor")}), at(131, {set(1, "CargoMainDoor")}),
             at(151, {set(1, "ConesVis")}), at(171, {set(1, "WheelChocksVis")}),
             at(191, {set(1, "StanchionVis")}), at(211, {set(1, "CargoVis")})})},
      {CHOCKS_OUT, "CHOCKS OUT", 161,
       join({at(41, {"player play:day_chocks_out.wmv"}),
             at(81, {set(0, "WheelChocksVis"), set(0, "WHEELSCHOCKED"), set(0, "TieDowns", "number"),
                     set(0, "SafetyCones", "number"), "key 66390 0", set(0, "bKolodka")}),
             at(101, {set(0, "ConesVis")}), at(121, {set(0, "WheelChocksVis")}),
             at(141, {set(0, "StanchionVis")})})},
      {GPU_CON, "GPU CON", 181,
       join({at(41, {"player play:day_gpu_connect.wmv"}),
             at(141, {set(1, "PowerCartVis"), set(1, "ExtPwrAvail"), set(1, "bGrdPowerBus")})})},
      {GPU_DISC, "GPU DISC", 231,
       join({at(41, {"player play:day_gpu_disconnect.wmv"}),
             at(141, {set(0, "PowerCartVis"), set(0, "ExtPwrAvail"), set(0, "bGrdPowerBus")})})},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.button);
    sim.log.clear();
    sim.update = 0;
    click(c.button);
    EXPECT_EQ(groundState.sequences[c.id].request, 1);
    updates(c.endUpdate - 1);
    EXPECT_EQ(groundState.sequences[c.id].request, 1) << "ended early";
    updates(1);
    EXPECT_EQ(groundState.sequences[c.id].request, 0);
    EXPECT_EQ(groundState.sequences[c.id].count, 0);
    EXPECT_EQ(groundState.sequences[c.id].state, 0);
    updates(100);  // and nothing more happens
    EXPECT_EQ(sim.log, c.expected);
  }
}

TEST_F(Sequences, ConditionalKeyEventsFollowExitAndWeight) {
  struct Case {
    double exitOpen, weight;
    bool exitKey, weightKey;
  } cases[] = {
      {0, 12590, false, true}, {100, 12590.5, true, false}, {35, 16000, true, false}, {0, 0, false, false}};
  for (const Case& c : cases) {
    sim.exitOpen = c.exitOpen;
    sim.maxGrossWeight = c.weight;
    sim.log.clear();
    click("WAVE OFF");
    click("CHOCKS OUT");
    updates(170);
    EXPECT_EQ(sim.entries("key 66389").size(), c.exitKey ? 1u : 0u) << c.exitOpen;
    EXPECT_EQ(sim.entries("key 66390").size(), c.weightKey ? 1u : 0u) << c.weight;
  }
}

TEST_F(Sequences, ClipNamesFollowTheTimeOfDay) {
  struct Case {
    int32_t timeOfDay;
    const char* command;                       // null: nothing is sent
  } cases[] = {{0, "play:dusk_wave_off.wmv"},  // dawn plays the dusk clips
               {1, "play:day_wave_off.wmv"},
               {2, "play:dusk_wave_off.wmv"},
               {3, "play:night_wave_off.wmv"},
               {4, nullptr},
               {-1, nullptr}};
  for (const Case& c : cases) {
    sim.timeOfDay = c.timeOfDay;
    sim.log.clear();
    click("WAVE OFF");
    updates(70);
    std::vector<std::string> sent = sim.entries("player ");
    if (c.command) {
      ASSERT_EQ(sent.size(), 1u) << c.timeOfDay;
      EXPECT_EQ(sent[0], "u" + std::to_string(sim.update - 29) + " player " + c.command);
    } else {
      EXPECT_TRUE(sent.empty()) << c.timeOfDay;
      EXPECT_EQ(sim.entries("CargoPodDoor").size(), 1u) << "the variables are set all the same";
    }
  }
}

TEST_F(Sequences, ChocksInPressedTwiceRunsOnce) {
  click("CHOCKS IN");
  click("CHOCKS IN");
  updates(20);
  click("CHOCKS IN");  // while it runs
  updates(200);
  EXPECT_EQ(groundState.sequences[CHOCKS_IN].request, 0);
  EXPECT_EQ(sim.entries("player play:day_chocks_in.wmv").size(), 1u);
  EXPECT_EQ(sim.entries("(>L:CargoVis, bool)").size(), 1u);
  EXPECT_EQ(sim.entries("(>L:CargoVis, bool)")[0], "u211 calc 1 (>L:CargoVis, bool)");
}

TEST_F(Sequences, SequencesRunSideBySideInTheirFixedOrder) {
  click("GPU CON");
  updates(10);
  click("ENG 1");
  updates(40);
  // Both play in update 41; ENG 1 comes before GPU CON in every update.
  EXPECT_EQ(sim.entries("player "), (std::vector<std::string>{"u41 player play:day_start_engine_one.wmv",
                                                              "u41 player play:day_gpu_connect.wmv"}));
}

TEST_F(Sequences, IndicatorFramesAndTheLight) {
  const sdk::Gauge& g = marshallerGauge();
  auto visibleBitmaps = [&] {
    std::set<uint32_t> ids;
    for (int i = 0; i < g.elementCount; ++i)
      if (g.elements[i].visible) ids.insert(g.elements[i].bitmapId);
    return ids;
  };
  // Every icon shows its normal frame 0, no lit background.
  EXPECT_EQ(visibleBitmaps(), (std::set<uint32_t>{8192, 16384, 24576, 32768, 36960}));

  click("CHOCKS IN");
  struct Step {
    int update, frame;
  } steps[] = {{1, 1}, {3, 1}, {4, 2}, {7, 3}, {10, 4}, {40, 4}, {41, 0}, {100, 0}};
  int done = 0;
  for (const Step& s : steps) {
    updates(s.update - done);
    done = s.update;
    EXPECT_EQ(groundState.sequences[CHOCKS_IN].frame, s.frame) << "update " << s.update;
    EXPECT_TRUE(visibleBitmaps().count(8192 + s.frame)) << "update " << s.update;
  }
  updates(2);
  EXPECT_EQ(groundState.sequences[CHOCKS_OUT].frame, 0);

  click("LIGHT");
  EXPECT_EQ(groundState.panelLit, 1);
  EXPECT_EQ(visibleBitmaps(), (std::set<uint32_t>{4112, 12288, 20480, 28672, 36864, 36976}));
  click("LIGHT");
  EXPECT_EQ(visibleBitmaps(), (std::set<uint32_t>{8192, 16384, 24576, 32768, 36960}));
}

TEST_F(Sequences, LeftClickOnly) {
  click("CHOCKS IN", sdk::kMouseRightSingle);
  click("LIGHT", sdk::kMouseRightSingle);
  click("left screw", sdk::kMouseRightSingle);
  EXPECT_EQ(groundState.sequences[CHOCKS_IN].request, 0);
  EXPECT_EQ(groundState.panelLit, 0);
  EXPECT_TRUE(sim.log.empty());
}

TEST_F(Sequences, ScrewsOpenCloseAndPutTheWindowAway) {
  click("left screw");
  click("left screw");
  click("left screw");
  EXPECT_EQ(sim.log, (std::vector<std::string>{"u0 player open:", "u0 player close:", "u0 player open:"}));
  sim.log.clear();
  click("right screw");
  EXPECT_EQ(sim.log, (std::vector<std::string>{"u0 key 66508 2777"}));
}

TEST_F(GroundCrew, PlayerStartsOnceAndTheWindowClosesAfterFortyUpdates) {
  std::vector<std::string> launches;
  plat::setTraceSink([&](const char* kind, std::initializer_list<plat::TraceField> fields) {
    for (const plat::TraceField& f : fields)
      if (std::string(f.key) == "launch") launches.push_back(f.value);
  });
  updates(40);
  EXPECT_TRUE(sim.entries("key 66508").empty());
  updates(1);
  EXPECT_EQ(sim.entries("key 66508"), (std::vector<std::string>{"u41 key 66508 2777"}));
  updates(200);
  EXPECT_EQ(sim.entries("key 66508").size(), 1u);
  EXPECT_EQ(launches, (std::vector<std::string>{"Pelmora/pelmora"}));
  EXPECT_EQ(groundState.playerLaunched, 1);
  EXPECT_EQ(groundState.playerPid, 0) << "no player program in this simulator folder";
}

TEST_F(GroundCrew, IconDisconnectClosesTheWindowThenQuitsThePlayer) {
  iconCallback(&iconGauge(), sdk::kPreUpdate, 0);
  iconCallback(&iconGauge(), sdk::kPreDraw, 0);
  EXPECT_TRUE(sim.log.empty());
  iconCallback(&iconGauge(), sdk::kDisconnect, 0);
  EXPECT_EQ(sim.log, (std::vector<std::string>{"u0 key 66508 2777", "u0 player quit:"}));
}

TEST_F(GroundCrew, SimulatorGenerationFromTheFolder) {
  marshallerCallback(&marshallerGauge(), sdk::kPreInitialize, 0);
  EXPECT_EQ(groundState.simGeneration, -1);
  touch("FS9.EXE");
  marshallerCallback(&marshallerGauge(), sdk::kPreInitialize, 0);
  EXPECT_EQ(groundState.simGeneration, 9);
  touch("fsx.exe");
  marshallerCallback(&marshallerGauge(), sdk::kPreInitialize, 0);
  EXPECT_EQ(groundState.simGeneration, 10);
}

TEST_F(GroundCrew, LinkageAndGauges) {
  sdk::Linkage l = makeLinkage();
  EXPECT_EQ(l.moduleId, 0x13u);
  EXPECT_EQ(l.version, 0x900u);
  EXPECT_EQ(l.flags, 0u);
  ASSERT_NE(l.gauges[0], nullptr);
  ASSERT_NE(l.gauges[1], nullptr);
  EXPECT_EQ(l.gauges[2], nullptr);
  EXPECT_STREQ(l.gauges[0]->name, "Icon");
  EXPECT_EQ(l.gauges[0]->backgroundBitmap, 4113u);
  EXPECT_EQ(l.gauges[0]->mouseAreaCount, 0);
  const sdk::Gauge& m = *l.gauges[1];
  EXPECT_STREQ(m.name, "Marshaller");
  EXPECT_EQ(m.headerVersion, 800);
  EXPECT_EQ(m.widthMm, 100);
  EXPECT_EQ(m.backgroundBitmap, 4096u);
  EXPECT_EQ(m.width, 681);
  EXPECT_EQ(m.height, 110);
  ASSERT_EQ(m.mouseAreaCount, 10);
  const sdk::MouseArea& wave = m.mouseAreas[mouseAreaIndex("WAVE OFF")];
  EXPECT_EQ(wave.x, 494);
  EXPECT_EQ(wave.width, 60);
  const sdk::MouseArea& screw = m.mouseAreas[mouseAreaIndex("right screw")];
  EXPECT_EQ(screw.x, 640);
  EXPECT_EQ(screw.y, 40);
  EXPECT_EQ(screw.width, 30);
}

TEST(SequenceTable, StepsAscendAndEveryRunEnds) {
  const char* order[] = {"ENG 2", "ENG 1", "WAVE OFF", "CHOCKS IN", "CHOCKS OUT", "GPU CON", "GPU DISC"};
  for (int i = 0; i < kSequenceCount; ++i) {
    const Sequence& s = kSequences[i];
    SCOPED_TRACE(s.label);
    EXPECT_STREQ(s.label, order[i]);
    ASSERT_GT(s.stepCount, 0);
    EXPECT_EQ(s.steps[0].actions[0].op, Op::Play) << "every sequence starts with its clip";
    for (int k = 1; k < s.stepCount; ++k) EXPECT_GT(s.steps[k].count, s.steps[k - 1].count);
    int ends = 0;
    for (int k = 0; k < s.stepCount; ++k)
      for (int a = 0; a < s.steps[k].actionCount; ++a) {
        const Action& act = s.steps[k].actions[a];
        if (act.op == Op::End) {
          ++ends;
          EXPECT_EQ(k, s.stepCount - 1);
          EXPECT_EQ(a, s.steps[k].actionCount - 1);
        }
        if (act.op == Op::Set) {
          bool number = !std::strcmp(act.variable, "TieDowns") || !std::strcmp(act.variable, "SafetyCones");
          EXPECT_STREQ(act.unit, number ? "number" : "bool") << act.variable;
        }
      }
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(s.indicator, i >= WAVE_OFF);
  }
}

// ---- the sender rule, over the real window channel ----

class SenderRule : public test::GroundCrewTest {
 protected:
  std::unique_ptr<plat::CopyDataWindow> make(const std::string& title,
                                             const plat::CopyDataWindow* parent = nullptr) {
    std::string error;
    auto w = plat::CopyDataWindow::create(title, parent, &error);
    EXPECT_TRUE(w) << error;
    return w;
  }
  // The one message waiting at w, if any: "<sender>|<id>|<data>".
  static std::string take(plat::CopyDataWindow& w) {
    plat::CopyDataMessage m;
    std::string error;
    if (w.receive(m, &error) != plat::CopyDataWindow::Receive::Message) return "";
    return (m.senderTitle.empty() ? "none" : m.senderTitle) + "|" + std::to_string(m.id) + "|" + m.data;
  }
};

TEST_F(SenderRule, Fs2004SendsToThePlayersChildWindowWithNoSender) {
  auto frame = make("PelmoraWND$");
  auto child = make("Pelmora", frame.get());
  auto top = make("Pelmora");
  auto fs98 = make("FS98Main");
  groundState.simGeneration = 9;
  EXPECT_TRUE(sendPlayerCommand("open:"));
  EXPECT_EQ(take(*child), "none|1|open:");
  EXPECT_EQ(take(*top), "");
  EXPECT_EQ(take(*frame), "");
  // Without the frame window, the top-level player window takes it.
  child.reset();
  frame.reset();
  EXPECT_TRUE(sendPlayerCommand("close:"));
  EXPECT_EQ(take(*top), "none|1|close:");
}

TEST_F(SenderRule, FsxSendsToThePlayerWindowNamingTheSimulatorWindow) {
  auto frame = make("PelmoraWND$");
  auto child = make("Pelmora", frame.get());
  auto top = make("Pelmora");
  groundState.simGeneration = 10;
  groundState.timeOfDay = 3;
  playClip("chocks_in");
  EXPECT_EQ(take(*top), "none|1|play:night_chocks_in.wmv") << "no simulator window: no sender";
  auto fs98 = make("FS98Main");
  EXPECT_TRUE(sendPlayerCommand("open:"));
  EXPECT_EQ(take(*top), "FS98Main|1|open:");
  EXPECT_EQ(take(*child), "");
}

TEST_F(SenderRule, UnknownSimulatorOrNoPlayerLosesTheCommand) {
  auto top = make("Pelmora");
  groundState.simGeneration = -1;
  EXPECT_FALSE(sendPlayerCommand("open:"));
  EXPECT_EQ(take(*top), "");
  top.reset();
  for (int32_t generation : {9, 10}) {
    groundState.simGeneration = generation;
    EXPECT_FALSE(sendPlayerCommand("open:")) << generation;
  }
  EXPECT_EQ(sim.entries("player open:").size(), 3u) << "every command is on the timeline";
}

}  // namespace
