// The gauge host: module entries and gauge services in order, import tables, panel windows and their
// surfaces, mouse clicks, key handlers, on-screen text, the IPC module and the user hooks.
#include <cstdlib>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "host/simulator.h"
#include "tests/host/test_module.h"
#include "tvx/system.h"

using namespace tvx::host;
using tvx::hosttest::TestModuleLog;
namespace sdk = tvx::sdk;
namespace plat = tvx::plat;

namespace {

// Each test builds a fresh Simulator and attaches the shared test module under the name "test", so
// the module's log and imports belong to the current test.
class GaugeHostTest : public ::testing::Test {
 protected:
  // The log is overwritten with a default TestModuleLog before attaching, so calls() and the
  // counters see only what this test causes.
  void SetUp() override {
    module = tvx::hosttest::testModule();
    *module.log = TestModuleLog{};
    sim.attachModule(module.imports, module.linkage, "test");
  }
  // Copies the first count entries of the log, in the order the module recorded them.
  std::vector<std::string> calls() const {
    return std::vector<std::string>(module.log->entries, module.log->entries + module.log->count);
  }
  Simulator sim;
  tvx::hosttest::TestModule module;
};

// The expected order is module init (-1), then service 4 for each gauge at start, then 6 and 10
// for each gauge per frame, and 15 for each gauge before module end (-2). That gives 1 + 2 + 2×4 +
// 2 + 1 = 14 entries.
TEST_F(GaugeHostTest, ServicesRunInTableOrder) {
  sim.start();
  // The module's import table must point at the very service tables the simulator hands out, not
  // at copies.
  EXPECT_EQ(module.imports->sim, sim.importTable().sim);
  EXPECT_EQ(module.imports->simConnect, sim.importTable().simConnect);
  EXPECT_EQ(module.imports->ipc, sim.importTable().ipc);
  sim.runFrames(2);
  sim.shutdown();
  std::vector<std::string> expected = {
      "module:-1",
      "Test_Main:4",
      "Tarvex_PanelSwitcher:4",  // start
      "Test_Main:6",
      "Tarvex_PanelSwitcher:6",
      "Test_Main:10",
      "Tarvex_PanelSwitcher:10",  // frame 1
      "Test_Main:6",
      "Tarvex_PanelSwitcher:6",
      "Test_Main:10",
      "Tarvex_PanelSwitcher:10",  // frame 2
      "Test_Main:15",
      "Tarvex_PanelSwitcher:15",
      "module:-2",  // end
  };
  EXPECT_EQ(calls(), expected);
  EXPECT_EQ(sim.frameCount(), 2u);
  // The clock moves only by kFrameMs per run frame, so start and shutdown add no time.
  EXPECT_EQ(tvx::plat::nowMs(), 2 * kFrameMs);
}

// A value set by name before a frame is already visible to the module during that frame, even
// without start().
TEST_F(GaugeHostTest, FramesSeeTheAircraft) {
  sim.set("altitude_ft", 2500.0);
  sim.runFrames(1);
  EXPECT_EQ(module.log->lastAltitude, 2500.0);
}

// Key events change visibility at once, before any frame runs. A popup gets a surface only in
// frames where its window is visible.
TEST_F(GaugeHostTest, WindowsOpenAndCloseByKeyEventAndLendSurfaces) {
  sim.runFrames(1);
  EXPECT_NE(module.log->lastSurface, nullptr);  // the main panel is always shown
  EXPECT_EQ(module.log->lastSurface->width, 8);
  EXPECT_EQ(module.log->lastSurface->stride, 32);
  EXPECT_EQ(module.log->popupSurface, nullptr);  // window 1002 is closed
  EXPECT_EQ(sim.importTable().sim->is_panel_window_visible_ident(1002), 0);
  sim.key(kOpenWindowEvent, 1002);
  EXPECT_EQ(sim.importTable().sim->is_panel_window_visible_ident(1002), 1);
  sim.runFrames(1);
  ASSERT_NE(module.log->popupSurface, nullptr);
  EXPECT_EQ(module.log->popupSurface->height, 8);
  sim.key(kCloseWindowEvent, 1002);
  sim.key(kCloseWindowEvent, 1002);  // already closed: no second window event
  sim.runFrames(1);
  EXPECT_EQ(module.log->popupSurface, nullptr);
  auto windows = sim.timeline().events("window");
  // The second close of an already closed window leaves no event, so only one open and one close
  // are recorded.
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].field("state"), "open");
  EXPECT_EQ(windows[1].field("state"), "closed");
}

// click() returns an empty string when the click is delivered, and otherwise the reason it was
// ignored. Area 0's middle is 20,10. clickAt 45,5 lands in an area starting at x=40 that takes
// wheel-up but not left, because the handler sees x=5.
TEST_F(GaugeHostTest, ClicksReachTheHandlerOnlyWhenTheAreaTakesThem) {
  sim.start();
  EXPECT_EQ(sim.click("Test_Main", 0, MouseButton::Right), "");
  EXPECT_EQ(module.log->clicks, 1);
  EXPECT_EQ(module.log->lastClickFlags, sdk::kMouseRightSingle);
  EXPECT_EQ(module.log->lastClickX, 20);  // the area's middle
  EXPECT_EQ(module.log->lastClickY, 10);
  EXPECT_NE(sim.click("Test_Main", 0, MouseButton::Middle), "");
  EXPECT_NE(sim.click("Test_Main", 2), "");
  EXPECT_NE(sim.click("No_Such_Gauge", 0), "");
  EXPECT_EQ(module.log->clicks, 1);
  EXPECT_EQ(sim.clickAt("Test_Main", 45, 5, MouseButton::WheelUp), "");
  EXPECT_EQ(module.log->clicks, 2);
  EXPECT_EQ(module.log->lastClickX, 5);  // relative to the area
  EXPECT_NE(sim.clickAt("Test_Main", 45, 5, MouseButton::Left), "");
  auto clicks = sim.timeline().events("click");
  // The six clicks are right (delivered), middle, area 2, unknown gauge, wheel-up (delivered,
  // index 4) and left at 45,5.
  ASSERT_EQ(clicks.size(), 6u);  // every click, with why it was ignored
  EXPECT_FALSE(clicks[0].has("ignored"));
  EXPECT_EQ(clicks[1].field("ignored"), "the area takes no middle click");
  EXPECT_EQ(clicks[2].field("ignored"), "Test_Main has no mouse area 2");
  EXPECT_FALSE(clicks[4].has("ignored"));
  // The held left button's repeat reaches areas that take it, as the left button does.
  EXPECT_EQ(sim.click("Test_Main", 0, MouseButton::LeftRepeat), "");
  EXPECT_EQ(module.log->lastClickFlags, sdk::kMouseLeftRepeat);
  EXPECT_NE(sim.clickAt("Test_Main", 45, 5, MouseButton::LeftRepeat), "");
}

// Each row is checked both ways: name to button, button to name, and button to flag.
TEST(MouseButtons, EachHasAFlagAndAName) {
  const struct {
    MouseButton button;
    const char* name;
    uint32_t flag;
  } rows[] = {{MouseButton::Left, "left", sdk::kMouseLeftSingle},
              {MouseButton::Right, "right", sdk::kMouseRightSingle},
              {MouseButton::Middle, "middle", sdk::kMouseMiddleSingle},
              {MouseButton::WheelUp, "wheelup", sdk::kMouseWheelUp},
              {MouseButton::WheelDown, "wheeldown", sdk::kMouseWheelDown},
              {MouseButton::LeftRelease, "leftrelease", sdk::kMouseLeftRelease},
              {MouseButton::LeftRepeat, "repeat", sdk::kMouseLeftRepeat}};
  for (const auto& r : rows) {
    // Starting from Middle means a parse that leaves the value untouched fails on every row except
    // Middle's.
    MouseButton parsed = MouseButton::Middle;
    EXPECT_TRUE(parseMouseButton(r.name, &parsed)) << r.name;
    EXPECT_EQ(parsed, r.button) << r.name;
    EXPECT_STREQ(mouseButtonName(r.button), r.name);
    EXPECT_EQ(mouseFlag(r.button), r.flag) << r.name;
  }
  MouseButton b;
  // Parsing ignores case, and an unknown name returns false.
  EXPECT_TRUE(parseMouseButton("REPEAT", &b));
  EXPECT_FALSE(parseMouseButton("thumb", &b));
}

// Key handlers registered by the module hear every key event once start() has run.
TEST_F(GaugeHostTest, KeyHandlersHearEveryEventAndMayAnswer) {
  sim.start();
  sim.key(66846, 0);
  EXPECT_EQ(module.log->keysHeard, 1);
  EXPECT_EQ(module.log->lastKey, 66846u);
  // The handler answers the toggle request by opening window 2777: nested, on the simulator thread.
  sim.key(66588, 0);
  EXPECT_EQ(sim.isPanelWindowVisible(2777), 1);
  // Three events were heard: 66846, the toggle, and the open-window event the handler sent while
  // still handling the toggle.
  EXPECT_EQ(module.log->keysHeard, 3);
  EXPECT_FALSE(sim.registerKeyHandler(nullptr, nullptr));
  sim.shutdown();
  // The module's registration is removed at shutdown, so the later key reaches nobody and
  // keysHeard stays at 3.
  EXPECT_EQ(sim.keyHandlerCount(), 0u);  // the module unregistered at shutdown
  sim.key(66846, 0);
  EXPECT_EQ(module.log->keysHeard, 3);
}

// Setting sayText makes the module show one text during the next frame, recorded with its duration
// in seconds.
TEST_F(GaugeHostTest, OnScreenTextAndSimConnectAvailability) {
  sim.start();
  module.log->sayText = 1;
  sim.runFrames(1);
  auto texts = sim.timeline().events("text");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].field("text"), "Tarvex test -> TEXT");
  EXPECT_EQ(texts[0].field("seconds"), "2");
  // A handle that is not ours is refused.
  int other = 0;
  EXPECT_EQ(sim.importTable().simConnect->text(&other, 0x103, 1.0f, 1, 4, "abc"), sdk::kEFail);
  sim.set("simconnect_available", 0.0);
  sdk::SimConnectHandle h = &other;
  // When SimConnect is marked unavailable, open fails and clears the caller's handle to null.
  EXPECT_EQ(sim.importTable().simConnect->open(&h, "x", nullptr, 0, nullptr, 0), sdk::kEFail);
  EXPECT_EQ(h, nullptr);
}

// Reads are only queued. Their destinations keep their old values until process() copies each
// named value into them, sized by the length given.
TEST_F(GaugeHostTest, IpcReadsAreQueuedAndDoneByProcess) {
  const sdk::IpcFunctions* ipc = sim.importTable().ipc;
  uint32_t result = 0;
  uint8_t b = 7;
  uint16_t base = 7, cover = 7;
  // Reading before open() fails.
  EXPECT_FALSE(ipc->read(0x04CB, 1, &b, &result));  // not open
  ASSERT_TRUE(ipc->open(0, &result));
  sim.set("ipc_04cb", 3.0);
  sim.set("cloud_base_m", 900.0);
  sim.set("cloud_cover", 50000.0);
  ASSERT_TRUE(ipc->read(0x04CB, 1, &b, &result));
  ASSERT_TRUE(ipc->read(0x0EA4, 2, &base, &result));
  ASSERT_TRUE(ipc->read(0x0EA6, 2, &cover, &result));
  EXPECT_EQ(base, 7);  // nothing happens before process
  ASSERT_TRUE(ipc->process(&result));
  EXPECT_EQ(b, 3);
  EXPECT_EQ(base, 900);
  EXPECT_EQ(cover, 50000);
  ipc->close();
  // After close() the queue cannot be processed.
  EXPECT_FALSE(ipc->process(&result));
  sim.set("ipc_available", 0.0);
  EXPECT_FALSE(ipc->open(0, &result));
  // With IPC marked unavailable, open fails and leaves a nonzero code in result.
  EXPECT_NE(result, 0u);
}

// Each user hook answers as a user would and leaves a timeline event. The message box answers OK.
TEST_F(GaugeHostTest, UserHooksAnswerAndRecord) {
  sim.start();
  EXPECT_EQ(plat::messageBox("Tarvex", "Invalid XGS Path."), plat::kIdOk);
  auto boxes = sim.timeline().events("message-box");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].field("text"), "Invalid XGS Path.");
  EXPECT_EQ(plat::getKeyState(plat::kVkControl) & 0x8000, 0);
  sim.set("control_key", "on");
  // The high bit of the Control key state follows the "control_key" value.
  EXPECT_NE(plat::getKeyState(plat::kVkControl) & 0x8000, 0);
  // In each pair the second field marks a release. The whole batch is recorded as one event, with
  // + for press and - for release.
  plat::sendInput({{plat::kVkControl, false}, {'M', false}, {'M', true}, {plat::kVkControl, true}});
  auto inputs = sim.timeline().events("input");
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].field("keys"), "+CTRL +M -M -CTRL");
  const plat::LoadedModule* window = plat::getModuleHandle("window.dll");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(plat::moduleExportsOrdinal(window, 24));
}

// With simGeneration 9, the window library does not export ordinal 24. It does export "Linkage",
// which holds a non-null pointer at byte offset 200.
TEST(GaugeHostFs9, WindowLibraryOfTheOlderSimulator) {
  SimOptions o;
  o.simGeneration = 9;
  Simulator sim(o);
  sim.start();
  const plat::LoadedModule* window = plat::getModuleHandle("WINDOW.DLL");
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(plat::moduleExportsOrdinal(window, 24));
  void* linkage = plat::moduleExport(window, "Linkage");
  ASSERT_NE(linkage, nullptr);
  EXPECT_NE(*reinterpret_cast<void* const*>(static_cast<char*>(linkage) + 200), nullptr);
}

// A missing file fails with a message. The loaded copy keeps its own log, separate from the
// linked-in test module's.
TEST(GaugeHostLoad, LoadsAModuleFromItsFile) {
  Simulator sim;
  std::string error;
  EXPECT_FALSE(sim.loadModule("/nonexistent/libNothing.so", &error));
  EXPECT_NE(error, "");
  ASSERT_TRUE(sim.loadModule(TEST_MODULE_PATH, &error)) << error;
  ASSERT_EQ(sim.gauges().gauges().size(), 2u);
  sim.runFrames(3);
  void* handle = dlopen(TEST_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  auto logFn = reinterpret_cast<TestModuleLog* (*)()>(dlsym(handle, "testModuleLog"));
  ASSERT_NE(logFn, nullptr);
  TestModuleLog* log = logFn();
  EXPECT_NE(log, tvx::hosttest::testModule().log);  // the loaded copy, not ours
  EXPECT_EQ(std::string(log->entries[0]), "module:-1");
  // The count is module init, plus start for its two gauges, plus three frames of two services for
  // each of two gauges: 1 + 2 + 3×4.
  EXPECT_EQ(log->count, 1 + 2 + 3 * 4);
  // RTLD_NOLOAD only finds the copy already loaded, so this dlclose drops just that reference. The
  // simulator's own load keeps the log readable after shutdown.
  dlclose(handle);  // our NOLOAD reference only
  sim.shutdown();
  EXPECT_EQ(std::string(log->entries[log->count - 1]), "module:-2");
}

}  // namespace
