// The crew module's frame: region, settings, sampler, executor, key events, window keeper, module
// start and stop, the update cycle and the workers, against a small recording simulator.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "crew/core/action_executor.h"
#include "crew/core/crew_state.h"
#include "crew/core/key_events.h"
#include "crew/core/module.h"
#include "crew/core/region.h"
#include "crew/core/sampler.h"
#include "crew/core/settings.h"
#include "crew/core/tokens.h"
#include "crew/core/workers.h"
#include "tests/support/fake_sim.h"
#include "tvx/clock.h"
#include "tvx/system.h"

namespace plat = tvx::plat;
namespace sdk = tvx::sdk;
namespace test = tvx::test;
using namespace tvx::crew;

namespace {

class CrewFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    // The virtual clock is set before anything else, so the sleeps made later in a test, and the
    // exact times the tests compare, follow the virtual clock.
    plat::setTimeMode(plat::TimeMode::Virtual);
    resetCrewState();
    // mkdtemp rewrites the XXXXXX in place, so the template has to be a writable char array and
    // not a string literal.
    char tmpl[] = "/tmp/tvx-appdata-XXXXXX";
    appData = mkdtemp(tmpl);
    // settingsPath() resolves under this folder, which starts empty, so every test starts without
    // a settings file.
    setenv("TVX_APPDATA", appData.c_str(), 1);
    setenv("TVX_TRACKER_HOST", "", 1);  // no position reports from these tests
    // Assigning a fresh simulator drops the tokens, reads, open windows and log left by an earlier
    // test before it is installed.
    sim = test::FakeSim{};
    sim.install();
  }
  std::string appData;
  test::FakeSim sim;
};

// Boxes are tested in order and a later match overrides an earlier one; a position in no box
// returns the previous region. For example, 40.5,0 matches box 4 and then box 5, so 1 wins, and
// latitude exactly 15 falls in neither box 1 nor box 2, so the previous 7 comes back.
TEST(Region, BoxesInOrderLaterMatchWins) {
  struct Case {
    double lat, lon;
    int32_t previous, expected;
  } cases[] = {
      {40.5, 0, 9, 1},   // box 4 then box 5
      {38, 2, 9, 1},     // box 5 only
      {15, -100, 7, 7},  // exactly 15: neither box 1 nor box 2
      {51, -1, 9, 2},    // UK
      {45, -100, 9, 0},  // North America
      {-10, -60, 9, 1},  // South America
      {50, 10, 9, 4},    // Europe east of 5
      {-33, 151, 9, 2},  // Australia
      {0, 0, 3, 3},      // no box: unchanged
  };
  for (const Case& c : cases)
    EXPECT_EQ(regionFromPosition(c.lat, c.lon, c.previous), c.expected) << c.lat << "," << c.lon;
}

TEST(DecisionHeight, StepsUpAndDown) {
  int32_t h = 0;
  std::vector<int32_t> up;
  // The walk stops once a step returns the value it was given, which happens at the top of the
  // ladder. The cap of 200 ends the loop if no such value is reached.
  for (int i = 0; i < 200 && (up.empty() || up.back() != h); ++i) {
    up.push_back(h);
    h = decisionHeightUp(h);
  }
  EXPECT_EQ(up[1], 10);
  EXPECT_EQ(up[2], 15);
  // Below 200 the ladder climbs in steps of 5, and from 200 up to the top of 990 it climbs in
  // steps of 10. The top maps to itself.
  EXPECT_EQ(decisionHeightUp(195), 200);
  EXPECT_EQ(decisionHeightUp(200), 210);
  EXPECT_EQ(decisionHeightUp(980), 990);
  EXPECT_EQ(decisionHeightUp(990), 990);
  EXPECT_EQ(decisionHeightDown(210), 200);
  EXPECT_EQ(decisionHeightDown(200), 195);
  EXPECT_EQ(decisionHeightDown(15), 10);
  // The first step is 10 feet, so stepping down from 10 lands on 0.
  EXPECT_EQ(decisionHeightDown(10), 0);
  // Here 5 is not on the ladder, so it is returned unchanged in both directions.
  EXPECT_EQ(decisionHeightUp(5), 5);
  EXPECT_EQ(decisionHeightDown(5), 5);
}

TEST_F(CrewFrame, SettingsDefaultThenRoundTrip) {
  std::string folder = appData + "/Tarvex2010/Versions/Zorazivod/SavedData";
  // With no settings folder, loading gives the first-start values, which are 100 for accent,
  // volume and USB device.
  loadSettings();
  EXPECT_EQ(crew.accent, 100);
  EXPECT_EQ(crew.volume, 100.0f);
  EXPECT_EQ(crew.usbDevice, 100);
  saveSettings();  // no folder: nothing written, nothing breaks
  EXPECT_FALSE(std::ifstream(settingsPath()).good());

  ASSERT_TRUE(plat::createFolders(folder));
  // The file holds only AES in the TarvexData section, so every other key loads its default.
  std::ofstream(settingsPath()) << "[TarvexData]\nAES=3\n";
  loadSettings();
  crew.volume = 7.5f;
  crew.accent = 1;
  saveSettings();
  // Resetting between the save and the load means the checked values can only come from the file.
  resetCrewState();
  loadSettings();
  // Volume is saved as a whole number, so 7.5 comes back as 7.
  EXPECT_EQ(crew.volume, 7.0f);
  EXPECT_EQ(crew.accent, 1);
  EXPECT_EQ(crew.savedAes, 3);
  // GateArr was never in the file, so it keeps the default of 100 through both the save and the
  // reload.
  EXPECT_EQ(crew.savedGateArr, 100);
}

// A hand-edited Volume beyond what the crew saves (read as unsigned, a negative one is huge) is read as
// the first start's 100 and saved back as a plain number; what the crew saved reads back unchanged.
TEST_F(CrewFrame, SettingsVolumeBeyondWhatTheCrewSaves) {
  ASSERT_TRUE(plat::createFolders(appData + "/Tarvex2010/Versions/Zorazivod/SavedData"));
  const struct {
    const char* written;
    float volume;
  } cases[] = {{"-3", 100.0f},  // read as unsigned: huge
               {"-2147483648", 100.0f},
               {"4294967295", 100.0f},
               {"99999999999", 100.0f},
               {"101", 100.0f},
               {"100", 100.0f},
               {"11", 11.0f},
               {"7", 7.0f},
               {"0", 0.0f}};
  for (const auto& c : cases) {
    // The file is rewritten on each pass, so the previous case's save does not carry over.
    std::ofstream(settingsPath()) << "[TarvexData]\nVolume=" << c.written << "\n";
    loadSettings();
    EXPECT_EQ(crew.volume, c.volume) << c.written;
    saveSettings();
    // The saved text must be the whole-number form of what was loaded. For example, "-3" loads as
    // 100 and is saved back as "100", and "7" is saved as "7".
    EXPECT_EQ(plat::getProfileString("TarvexData", "Volume", "", settingsPath()),
              std::to_string(static_cast<int>(c.volume)))
        << c.written;
  }
}

// Settings that cannot be saved are told once, with what and where; without the folder (a first start
// outside an installation) nothing is said.
TEST_F(CrewFrame, SettingsNotSavedAreToldOnce) {
  std::vector<std::string> told;
  // The hook records the text and answers OK, so no dialog is shown.
  plat::setMessageBoxHook([&](const std::string&, const std::string& text, uint32_t) {
    told.push_back(text);
    return plat::kIdOk;
  });
  saveSettings();
  EXPECT_TRUE(told.empty());
  // A folder now sits at the settings file's own path, so the write fails with EISDIR.
  ASSERT_TRUE(plat::createFolders(settingsPath()));  // the file is a folder
  saveSettings();
  // The hook is removed before the assertions, so an assertion that returns early does not leave
  // it installed for later tests.
  plat::setMessageBoxHook(nullptr);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("Accent, Volume, USBDevice, AES, Doors, GateDep, GateArr"), std::string::npos)
      << told[0];
  EXPECT_NE(told[0].find(settingsPath() + ": " + std::strerror(EISDIR)), std::string::npos) << told[0];
}

// Region 0 reads the inches token (29.92 gives 2992.5) and region 2 reads the millibar token (1013
// gives 1013.5). Heading 359.6 rounds to 360. The weight of 10886 kg, about 23999 lb, gives 239
// hundreds. Temperature is kept in tens, truncated toward zero, so -15 gives -1 and -5 gives 0. A
// pressure altitude of 12345 ft gives 12 thousands.
TEST_F(CrewFrame, SamplerConversions) {
  sim.tokens[token::kAltimeterInches] = 29.92;
  sim.tokens[token::kAltimeterMillibars] = 1013;
  sim.tokens[token::kHeading] = 359.6;
  sim.tokens[token::kGroundSpeed] = 10;
  sim.reads["(A:TOTAL WEIGHT,kg)"] = 10886;
  sim.reads["(A:AMBIENT TEMPERATURE,celsius)"] = -15;
  sim.reads["(A:PRESSURE ALTITUDE,feet)"] = 12345;
  sim.reads["(E:TIME OF DAY,Enum)"] = 2;
  sim.reads["(L:IASBug, number)"] = 107;
  crew.region = 0;
  sampleSimulator();
  EXPECT_FLOAT_EQ(crew.altimeterSetting, 2992.5f);
  EXPECT_EQ(crew.headingDeg, 360.0f);
  EXPECT_EQ(crew.headingInt, 360);
  EXPECT_EQ(crew.groundSpeedKnots, 19);
  EXPECT_EQ(crew.weightHundredsLb, 239);
  EXPECT_EQ(crew.temperatureTens, -1);
  EXPECT_EQ(crew.pressureAltThousands, 12);
  EXPECT_EQ(crew.timeOfDay, 2);
  EXPECT_EQ(crew.iasBug, 107.0);
  crew.region = 2;
  sim.reads["(A:AMBIENT TEMPERATURE,celsius)"] = -5;
  sampleSimulator();
  EXPECT_FLOAT_EQ(crew.altimeterSetting, 1013.5f);
  EXPECT_EQ(crew.temperatureTens, 0);
}

TEST_F(CrewFrame, SamplerKeepsMomentaryMuteWhileControlHeld) {
  bool held = true;
  plat::setKeyStateHook(
      [&](int vk) -> int16_t { return held && vk == plat::kVkControl ? int16_t(0x8000) : 0; });
  sim.tokens[token::kTick18] = 40;
  sampleSimulator();
  EXPECT_EQ(crew.momentaryMute, 1);
  EXPECT_EQ(crew.muteStartTick, 40);
  sim.tokens[token::kTick18] = 45;
  sampleSimulator();
  // Each sample taken while Control is held restarts the mute from the current tick.
  EXPECT_EQ(crew.muteStartTick, 45);
  held = false;
  // The hook is cleared so that later tests see no keys held.
  plat::setKeyStateHook(nullptr);
}

// The requests are set out of table order, but they run in table order: WsWiperSwitch_0, then _1,
// then LeftGenSwitch_1. Each row writes its L: variable and then sends its key codes.
TEST_F(CrewFrame, ExecutorRunsRequestsInTableOrderOnce) {
  crew.WsWiperSwitch_1 = 1;
  crew.WsWiperSwitch_0 = 1;
  crew.LeftGenSwitch_1 = 1;
  runActionExecutor();
  EXPECT_EQ(sim.log, (std::vector<std::string>{
                         "calc 0 (>L:LeftWsWiperSwitch,enum)", "calc 0 (>L:RightWsWiperSwitch,enum)",
                         "key 66587 271", "key 66587 8041", "calc 1 (>L:LeftWsWiperSwitch,enum)",
                         "calc 1 (>L:RightWsWiperSwitch,enum)", "key 66587 271", "key 66587 8041",
                         "calc 1 (>L:LeftGenSwitch,bool)", "key 66587 49", "key 66587 8028"}));
  EXPECT_EQ(crew.WsWiperSwitch_0 + crew.WsWiperSwitch_1 + crew.LeftGenSwitch_1, 0);
  // Every flag that ran was cleared, so a second pass has nothing to do and logs nothing.
  sim.clearLog();
  runActionExecutor();
  EXPECT_TRUE(sim.log.empty());
}

TEST_F(CrewFrame, ExecutorSpecialRows) {
  crew.Control72IfToken369 = 1;
  // This row waits while token369 is 0 and stays pending.
  runActionExecutor();
  EXPECT_TRUE(sim.log.empty());
  EXPECT_EQ(crew.Control72IfToken369, 1);
  crew.token369 = 1;
  runActionExecutor();
  EXPECT_EQ(sim.log, (std::vector<std::string>{"key 66240 0", "key 66587 72", "key 66587 8027"}));
  EXPECT_EQ(crew.Control72IfToken369, 0);

  // StartMasterKnob is handled by its value: 1 writes 0, 2 writes 2, and any other value such as 7
  // writes nothing. The flag is cleared in every case.
  for (int32_t value : {2, 1, 7}) {
    sim.clearLog();
    crew.StartMasterKnob = value;
    runActionExecutor();
    std::vector<std::string> expected;
    if (value == 1) expected = {"calc 0 (>L:StartMasterKnob,enum)"};
    if (value == 2) expected = {"calc 2 (>L:StartMasterKnob,enum)"};
    EXPECT_EQ(sim.log, expected) << value;
    EXPECT_EQ(crew.StartMasterKnob, 0);
  }
}

TEST(ExecutorTable, NamesUniqueAndEveryRowActs) {
  size_t count = 0;
  const ExecutorRow* rows = executorTable(&count);
  // The table has 149 rows. StartMasterKnob is the only row allowed an empty action list, because
  // its value decides what is written.
  EXPECT_EQ(count, 149u);
  std::set<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    EXPECT_TRUE(names.insert(rows[i].name).second) << rows[i].name;
    if (std::string(rows[i].name) != "StartMasterKnob") {
      EXPECT_GT(rows[i].actionCount, 0u) << rows[i].name;
    }
  }
  // The first and last names pin the table order, which the executor follows when it runs
  // requests.
  EXPECT_STREQ(rows[0].name, "WsWiperSwitch_0");
  EXPECT_STREQ(rows[count - 1].name, "StanchionVis_0");
}

TEST_F(CrewFrame, KeyEvents) {
  // Event 66317 toggles the latched mute, and event 66588 toggles window 2777.
  onKeyEvent(66317, 0, nullptr);
  EXPECT_EQ(crew.latchedMute, 1);
  onKeyEvent(66317, 0, nullptr);
  EXPECT_EQ(crew.latchedMute, 0);

  onKeyEvent(66588, 0, nullptr);
  EXPECT_TRUE(sim.openWindows.count(2777));
  onKeyEvent(66588, 0, nullptr);
  EXPECT_FALSE(sim.openWindows.count(2777));

  // Decision-height codes on event 66587 move minimumsHeight along the same ladder, here 0 to 10
  // and back.
  onKeyEvent(66587, kDecisionHeightUpCode, nullptr);
  EXPECT_EQ(crew.minimumsHeight, 10);
  onKeyEvent(66587, kDecisionHeightDownCode, nullptr);
  EXPECT_EQ(crew.minimumsHeight, 0);

  // Transition requests only in the air above phase 6.
  crew.flightPhase = 6;
  crew.onGround = 0;
  onKeyEvent(66846, 0, nullptr);
  EXPECT_EQ(crew.climbTransitionRequest, 0);
  crew.flightPhase = 7;
  crew.onGround = 1;
  onKeyEvent(65584, 0, nullptr);
  EXPECT_EQ(crew.descentTransitionRequest, 0);
  crew.onGround = 0;
  onKeyEvent(66846, 0, nullptr);
  onKeyEvent(65584, 0, nullptr);
  EXPECT_EQ(crew.climbTransitionRequest, 1);
  EXPECT_EQ(crew.descentTransitionRequest, 1);
}

TEST_F(CrewFrame, IconGaugeWindsTheBugDownAndKeepsWindows) {
  // A hundred updates send only 81 bug-down presses, after which windDownDone stops any further
  // winding.
  for (int i = 0; i < 100; ++i) iconGaugeCallback(nullptr, sdk::kPreUpdate, 0);
  EXPECT_EQ(sim.entries("key 66587 26801").size(), 81u);
  EXPECT_EQ(crew.windDownDone, 1);

  // Right click before window 1000 was ever open only closes 1001.
  iconMouse(0, 0, sdk::kMouseRightSingle);
  EXPECT_EQ(crew.keepWindow1001, 0);
  EXPECT_FALSE(sim.openWindows.count(1001));
  iconMouse(0, 0, sdk::kMouseLeftSingle);
  EXPECT_TRUE(sim.openWindows.count(1000));
  iconGaugeCallback(nullptr, sdk::kPreUpdate, 0);
  // The update after window 1000 opens records mainPanelOpened. A right click needs this before it
  // will keep window 1001.
  EXPECT_EQ(crew.mainPanelOpened, 1);
  iconMouse(0, 0, sdk::kMouseRightSingle);
  EXPECT_EQ(crew.keepWindow1001, 1);
  EXPECT_TRUE(sim.openWindows.count(1001));

  // Kept windows reopen on the next update.
  crew.keepCrewWindowsOpen = 1;
  sim.openWindows.clear();
  iconGaugeCallback(nullptr, sdk::kPreUpdate, 0);
  EXPECT_TRUE(sim.openWindows.count(1000));
  EXPECT_TRUE(sim.openWindows.count(1001));
  // A middle click keeps window 1002 in the same way that a right click keeps 1001.
  iconMouse(0, 0, sdk::kMouseMiddleSingle);
  EXPECT_EQ(crew.keepWindow1002, 1);
  sim.openWindows.erase(1002);
  iconGaugeCallback(nullptr, sdk::kPreUpdate, 0);
  EXPECT_TRUE(sim.openWindows.count(1002));
}

TEST_F(CrewFrame, ModuleStartAndStopInOrder) {
  // The latitude token uses units in which 40007000 spans 360 degrees. Latitude 40.5 therefore
  // gives region 1, as in the region cases.
  sim.tokens[token::kLatitude] = 40.5 / 360.0 * 40007000.0;
  sim.tokens[token::kLongitude] = 0.0;
  moduleInit();
  // The SimConnect request is opened first and IPC second, and the settings are read last, so
  // their defaults are what remain after start.
  EXPECT_EQ(sim.log.front(), "simconnect-open Request Data");
  EXPECT_EQ(sim.log[1], "ipc-open");
  EXPECT_EQ(crew.ipcOpened, 1);
  EXPECT_EQ(crew.moduleInitCount, 1);
  EXPECT_EQ(crew.gdiplusStarted, 1);
  EXPECT_EQ(crew.region, 1);
  EXPECT_EQ(crew.accent, 100);  // settings read last

  // With two instances started, the first stop closes SimConnect but keeps the drawing layer. Only
  // the last stop shuts it down, closes the windows in the listed order, and closes IPC at the
  // very end.
  moduleInit();  // a second instance keeps the drawing layer
  sim.clearLog();
  moduleDeinit();
  EXPECT_EQ(sim.log.front(), "simconnect-close");
  EXPECT_EQ(crew.gdiplusStarted, 1);
  sim.clearLog();
  moduleDeinit();
  EXPECT_EQ(crew.gdiplusStarted, 0);
  std::vector<std::string> closes = sim.entries("key 66508");
  EXPECT_EQ(closes, (std::vector<std::string>{"key 66508 1000", "key 66508 1001", "key 66508 2777",
                                              "key 66508 1003", "key 66508 1004", "key 66508 1005",
                                              "key 66508 2777", "key 66508 2777"}));
  EXPECT_EQ(sim.log.back(), "ipc-close");
}

TEST_F(CrewFrame, SimVersionFromTheWindowLibrary) {
  plat::clearLoadedModules();
  voiceMainCallback(nullptr, sdk::kPreInitialize, 0);
  EXPECT_EQ(crew.simVersion, 0);
  // With WINDOW.DLL loaded at this version, simVersion becomes 2; without it, simVersion stays 0.
  // The module list is cleared afterwards so that later tests are not affected.
  plat::registerLoadedModule({"WINDOW.DLL", {24}, {}});
  voiceMainCallback(nullptr, sdk::kPreInitialize, 0);
  EXPECT_EQ(crew.simVersion, 2);
  plat::clearLoadedModules();
}

TEST_F(CrewFrame, OnScreenTextShownOnceAndKeptWhileSwitchedOff) {
  moduleInit();
  crew.voiceRecognitionEnabled = 0;  // keep the recogniser out of this test
  crew.simTextLine.set("Captain: turn check");
  runUpdateCycle();
  EXPECT_EQ(sim.texts, (std::vector<std::string>{"Captain: turn check"}));
  // The text line is emptied once shown, so the same line is not shown again.
  EXPECT_TRUE(crew.simTextLine.empty());
  crew.showSimText = 0;
  crew.simTextLine.set("kept");
  runUpdateCycle();
  // While shown text is switched off, the line is kept and not shown. It appears once the switch
  // is back on.
  EXPECT_EQ(sim.texts.size(), 1u);
  crew.showSimText = 1;
  runUpdateCycle();
  EXPECT_EQ(sim.texts.back(), "kept");
  moduleDeinit();
}

TEST_F(CrewFrame, UpdateCycleFollowsTheMinimumsAndEndsTheMomentaryMute) {
  crew.voiceRecognitionEnabled = 0;  // keep the recogniser out of this test
  sim.reads["(L:PressLandingElev, number)"] = 35.6;
  crew.approachType = APPROACH_PRECISION;
  crew.minimumsHeight = 200;
  crew.momentaryMute = 1;
  crew.momentaryMuteRunning = 1;
  crew.muteStartTick = 100;
  sim.tokens[token::kTick18] = 108;
  runUpdateCycle();
  // A precision approach sets the minimums from this cycle's landing elevation plus the height:
  // 35.6 + 200 gives 235.
  EXPECT_EQ(crew.minimumsAltitude, 235);  // from this cycle's sample
  // The mute began at tick 100. It still holds at tick 108 and ends at tick 109, when both flags
  // are cleared.
  EXPECT_EQ(crew.momentaryMute, 1);
  sim.tokens[token::kTick18] = 109;
  runUpdateCycle();
  EXPECT_EQ(crew.momentaryMute, 0);
  EXPECT_EQ(crew.momentaryMuteRunning, 0);
  // A non-precision approach keeps the minimums the captain set.
  crew.approachType = APPROACH_NON_PRECISION;
  crew.minimumsAltitude = 700;
  runUpdateCycle();
  EXPECT_EQ(crew.minimumsAltitude, 700);
}

TEST_F(CrewFrame, WorkersStopWithinOnePassAndASleep) {
  createWorkerLock();
  startWorkers();
  EXPECT_EQ(crew.voiceRecognitionActive, 1);
  EXPECT_EQ(workers.numericRunning + workers.flowsRunning + workers.trackerRunning, 3);
  EXPECT_EQ(workers.count, 3);
  // After 4000 ms each worker has completed at least one pass, so the stop is measured against a
  // running loop.
  plat::sleepMs(4000);
  uint64_t stopAt = plat::nowMs();
  stopWorkers();
  // Each worker is expected to notice the stop within one sleep of kWorkerSleepMs.
  EXPECT_LE(plat::nowMs() - stopAt, kWorkerSleepMs);
  EXPECT_EQ(workers.count, 0);
  plat::sleepMs(10);
  EXPECT_EQ(workers.numericRunning + workers.flowsRunning + workers.trackerRunning, 0);
  destroyWorkerLock();
  // After the lock is destroyed, the managed thread count is back to 1.
  EXPECT_EQ(plat::managedThreadCount(), 1);
}

}  // namespace
