// Scenario files: what parses, the errors that name file, line and problem, a flown scenario, and
// the same scenario giving the same timeline twice.
#include "host/scenario.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "host/simulator.h"
#include "tests/host/test_module.h"
#include "tvx/clock.h"
#include "tvx/copydata.h"

using namespace tvx::host;

namespace {

// Clock times are [H:]MM:SS with up to three decimals of seconds. Durations are number-and-unit
// pieces, or a clock time.
TEST(ScenarioTimes, ClockTimesAndDurations) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t ms;
  };
  // "12:30" is 12 × 60000 + 30 × 1000 = 750000 ms, and "01:02:03" is 3600000 + 120000 + 3000 =
  // 3723000 ms. The first field may pass 59 ("90:00"), the others may not ("00:60", "1:60:00"). A
  // point needs one to three digits after it.
  const Case clock[] = {{"00:05", true, 5000},   {"12:30", true, 750000},   {"01:02:03", true, 3723000},
                        {"00:01.5", true, 1500}, {"00:01.250", true, 1250}, {"90:00", true, 5400000},
                        {"5", false, 0},         {"00:60", false, 0},       {"1:60:00", false, 0},
                        {"00:05.", false, 0},    {"00:05.1234", false, 0},  {"a:b", false, 0},
                        {"-1:00", false, 0},     {"00:00:00:00", false, 0}, {"00:", false, 0}};
  for (const Case& c : clock) {
    uint64_t ms = 0;
    EXPECT_EQ(parseClockTime(c.text, &ms), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(ms, c.ms) << c.text;
    }
  }
  // "1m30s" adds its pieces, 60000 + 30000 = 90000 ms. A bare number without a unit ("40") is
  // refused, but "01:00" passes as a clock time.
  const Case duration[] = {{"40s", true, 40000},  {"1.5s", true, 1500},   {"500ms", true, 500},
                           {"2m", true, 120000},  {"1m30s", true, 90000}, {"01:00", true, 60000},
                           {"1h", true, 3600000}, {"40", false, 0},       {"s", false, 0},
                           {"4x", false, 0},      {"1..5s", false, 0},    {"", false, 0}};
  for (const Case& c : duration) {
    uint64_t ms = 0;
    EXPECT_EQ(parseDuration(c.text, &ms), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(ms, c.ms) << c.text;
    }
  }
}

TEST(ScenarioParse, LinesInTimeOrderWithTheirTimes) {
  const char* text =
      "# a short flight\n"
      "at 00:10 say \"before start check\"   # the captain\n"
      "at 00:02\n"
      "set altitude_ft 1500\n"
      "ramp A:PLANE ALTITUDE 3000 over 1m\n"
      "key 66587 -16384\n"
      "at 00:03 click Tarvex_Icon 0 right\n"
      "click Tarvex_MainPanel @571,20\n"
      "snapshot after start\n"
      "set arr_apt \"EGLL\"\n"
      "end at 00:30\n";
  Scenario s;
  std::vector<std::string> errors;
  ASSERT_TRUE(parseScenario(text, "f.flight", &s, &errors)) << (errors.empty() ? "" : errors[0]);
  // Eleven text lines give eight scenario lines: the comment, the bare "at 00:02" and the "end"
  // make none.
  ASSERT_EQ(s.lines.size(), 8u);
  EXPECT_EQ(s.endMs, 30000u);
  EXPECT_EQ(s.lines[0].kind, ScenarioLine::Set);
  EXPECT_EQ(s.lines[0].atMs, 2000u);
  EXPECT_EQ(s.lines[1].kind, ScenarioLine::Ramp);
  EXPECT_EQ(s.lines[1].name, "A:PLANE ALTITUDE");
  EXPECT_EQ(s.lines[1].durationMs, 60000u);
  // A negative key value is kept as its 32-bit unsigned pattern.
  EXPECT_EQ(s.lines[2].eventValue, static_cast<uint32_t>(-16384));
  EXPECT_EQ(s.lines[3].button, MouseButton::Right);
  EXPECT_EQ(s.lines[4].kind, ScenarioLine::ClickAt);
  EXPECT_EQ(s.lines[4].x, 571);
  EXPECT_EQ(s.lines[5].text, "after start");
  EXPECT_EQ(s.lines[6].value, "EGLL");
  EXPECT_EQ(s.lines[7].kind, ScenarioLine::Say);
  EXPECT_EQ(s.lines[7].text, "before start check");
  EXPECT_EQ(s.lines[7].line, 2);
}

TEST(ScenarioParse, WithoutAnEndItRunsAMinutePastTheLastLine) {
  Scenario s;
  std::vector<std::string> errors;
  ASSERT_TRUE(parseScenario("at 01:00 key 65752 0\n", "f", &s, &errors));
  // The last line runs at 60000 ms, and one more minute gives an end of 120000 ms.
  EXPECT_EQ(s.endMs, 120000u);
}

TEST(ScenarioParse, ErrorsNameFileLineAndProblem) {
  struct Case {
    std::string text;
    const char* error;  // expected start of the first error
  };
  const Case cases[] = {
      {"at 5 set altitude_ft 1\n", "f.flight:1: '5' is not a time"},
      {"\n\nset alt 1\n", "f.flight:3: unknown name 'alt'"},
      {"set altitude_ft high\n", "f.flight:1: 'high' is not a number (for altitude_ft)"},
      {"set on_ground maybe\n", "f.flight:1: 'maybe' is not 0/1"},
      {"set altitude_ft\n", "f.flight:1: write 'set NAME VALUE'"},
      {"ramp ias_kt 120 in 40s\n", "f.flight:1: write 'ramp NAME VALUE over DURATION'"},
      {"ramp ias_kt 120 over forty\n", "f.flight:1: 'forty' is not a duration"},
      {"ramp on_ground 1 over 4s\n", "f.flight:1: on_ground cannot be ramped"},
      {"ramp arr_apt 1 over 4s\n", "f.flight:1: arr_apt cannot be ramped"},
      {"key 66587\n", "f.flight:1: write 'key EVENT VALUE'"},
      {"key flaps 0\n", "f.flight:1: 'flaps' is not a key event number"},
      {"key 1 99999999999\n", "f.flight:1: '99999999999' is not a 32-bit key event value"},
      {"click Tarvex_Icon\n", "f.flight:1: write 'click GAUGE AREA [button]'"},
      {"click Tarvex_Icon one\n", "f.flight:1: 'one' is not a mouse area number"},
      {"click Tarvex_Icon 0 thumb\n", "f.flight:1: 'thumb' is not a button"},
      {"click Tarvex_Icon @5\n", "f.flight:1: '@5' is not a position"},
      {"say\n", "f.flight:1: write 'say \"phrase\"'"},
      {"say \"unclosed\n", "f.flight:1: no closing '\"'"},
      {"fly away\n", "f.flight:1: unknown command 'fly'"},
      {"end 10:00\n", "f.flight:1: write 'end at TIME'"},
      {"end at 00:10\nend at 00:20\n", "f.flight:2: a second 'end at'"},
      {"end at 00:10\nat 00:20 key 1 1\n", "f.flight:2: runs at 00:20, not before the end at 00:10"},
      {"set A:NO SUCH VAR 1\n", "f.flight:1: the aircraft has no variable A:NO SUCH VAR"},
      {"set A:PLANE ALTITUDE,kg 1\n", "f.flight:1: unit 'kg' does not fit A:PLANE ALTITUDE"},
      {"set A:PLANE ALTITUDE,furlongs 1\n", "f.flight:1: unknown unit 'furlongs'"},
      {"set arr_apt \"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\"\n",
       "f.flight:1: arr_apt takes a text of 1 to 31"},
      {"set local_time 25:00\n", "f.flight:1: '25:00' is not a time"},
      {"wait window\n", "f.flight:1: write 'wait window TITLE [up to DURATION]'"},
      {"wait Pelmora\n", "f.flight:1: write 'wait window TITLE [up to DURATION]'"},
      {"wait window Pelmora for 5s\n", "f.flight:1: write 'wait window TITLE [up to DURATION]'"},
      {"wait window Pelmora up to 11m\n", "f.flight:1: '11m' is not a duration of at most 10m"},
      {"wait window \"\"\n", "f.flight:1: '' is not a window title"},
      // Numbers out of range are the line's problem, never an exception.
      {"ramp ias_kt 120 over 1" + std::string(308, '0') + "s\n", "f.flight:1: '1000"},
      {"ramp ias_kt 120 over 0." + std::string(400, '0') + "1s\n", "f.flight:1: '0.000"},
      {"ramp ias_kt 1e999 over 4s\n", "f.flight:1: '1e999' is not a number"},
      {"ramp ias_kt 1e-999 over 4s\n", "f.flight:1: '1e-999' is not a number"},
      {"set altitude_ft 1e300\n", "f.flight:1: '1e300' is not a number"},
      {"set altitude_ft 0x1ffffffffffffffffffff\n", "f.flight:1: '0x1ffffffffffffffffffff' is not a number"},
      {"set local_time 99999999999:00\n", "f.flight:1: '99999999999:00' is not a time"},
      {"set local_time 1:2:3:4\n", "f.flight:1: '1:2:3:4' is not a time"},
      {"at 999999:59:59.999 key 1 1\nat 9999999:00:00 key 1 1\n",
       "f.flight:2: '9999999:00:00' is not a time"},
      {"click Tarvex_Icon 99999999999999999999\n", "f.flight:1: '99999999999999999999' is not a mouse area"},
  };
  // Only the first error is checked, and only as a prefix of the message.
  for (const Case& c : cases) {
    Scenario s;
    std::vector<std::string> errors;
    EXPECT_FALSE(parseScenario(c.text, "f.flight", &s, &errors)) << c.text;
    ASSERT_FALSE(errors.empty()) << c.text;
    EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << "got: " << errors[0];
  }
}

TEST(ScenarioParse, EveryBadLineIsReported) {
  Scenario s;
  std::vector<std::string> errors;
  EXPECT_FALSE(parseScenario("set a 1\nset b 2\nkey 1 1\nset c 3\n", "f", &s, &errors));
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[2].rfind("f:4:", 0), 0u);
}

// What cannot be flown says why: the system's reason, a folder, a device that never ends.
TEST(ScenarioParse, AFileThatCannotBeFlownSaysWhy) {
  // mkdtemp fills in the X's and creates the folder, which serves as the "is a folder" case.
  char tmpl[] = "/tmp/tvx-scenario-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {"/nonexistent/x.flight", "/nonexistent/x.flight: cannot be read (No such file or directory)"},
      {dir, dir + ": is a folder, not a scenario file"},
      {"/dev/zero", "/dev/zero: is not a file"},
  };
  for (const auto& c : cases) {
    Scenario s;
    std::vector<std::string> errors;
    // Each path gives exactly one error, written as the path followed by the reason.
    EXPECT_FALSE(loadScenario(c.path, &s, &errors)) << c.path;
    ASSERT_EQ(errors.size(), 1u) << c.path;
    EXPECT_EQ(errors[0], c.error);
  }
  rmdir(tmpl);
}

TEST(ScenarioBind, GaugesAndAreasMustExist) {
  Simulator sim;
  auto m = tvx::hosttest::testModule();
  *m.log = {};
  sim.attachModule(m.imports, m.linkage, "test");
  Scenario s;
  std::vector<std::string> errors;
  // Parsing does not know the module's gauges. Gauge names and area numbers are checked only by
  // bindScenario.
  ASSERT_TRUE(parseScenario("click Test_Main 1\nclick Test_Main 5\nclick Nope 0\n", "f", &s, &errors));
  EXPECT_FALSE(bindScenario(s, sim, &errors));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "f:2: Test_Main has 2 mouse areas; there is no area 5");
  EXPECT_EQ(errors[1].rfind("f:3: no gauge named Nope (gauges: Test_Main, Tarvex_PanelSwitcher)", 0), 0u);
}

TEST(ScenarioRun, LinesActAtTheirTimes) {
  Simulator sim;
  Scenario s;
  std::vector<std::string> errors;
  ASSERT_TRUE(
      parseScenario("at 00:01 set altitude_ft 1000\n"
                    "at 00:02 ramp altitude_ft 2000 over 10s\n"
                    "at 00:07 say \"gear down\"\n"
                    "at 00:08 key 66080 0\n"
                    "end at 00:20\n",
                    "f", &s, &errors));
  std::vector<std::string> heard;
  // The hook records each spoken phrase with the simulated clock's milliseconds at the moment it
  // is heard.
  sim.setSayHook(
      [&](const std::string& p) { heard.push_back(p + "@" + std::to_string(tvx::plat::nowMs())); });
  EXPECT_EQ(runScenario(s, sim), RunResult::Finished);
  // The run stops at the first frame at or after the end time, so the clock lies within one frame
  // past 20000 ms.
  EXPECT_GE(tvx::plat::nowMs(), 20000u);
  EXPECT_LT(tvx::plat::nowMs(), 20000u + kFrameMs);
  // The ramp starts at 2 s and lasts 10 s, so by 12 s it has reached 2000 and it holds there until
  // the end.
  EXPECT_EQ(sim.get("altitude_ft"), 2000);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], "gear down@7040");  // the first frame at or after 7 s
  auto sets = sim.timeline().events("set");
  ASSERT_EQ(sets.size(), 1u);
  // The "set" timed at 1000 ms takes effect at the first frame at or after it, which is 1045 ms.
  EXPECT_EQ(sets[0].ms, 1045u);
}

TEST(ScenarioRun, ValuesSetAtZeroAreThereWhenTheModulesLoad) {
  Simulator sim;
  auto m = tvx::hosttest::testModule();
  *m.log = {};
  sim.attachModule(m.imports, m.linkage, "test");
  Scenario s;
  std::vector<std::string> errors;
  ASSERT_TRUE(
      parseScenario("at 00:00 key 65752 0\n"
                    "set simconnect_available off\n"
                    "set altitude_ft 1234\n"
                    "end at 00:01\n",
                    "f", &s, &errors));
  runScenario(s, sim);
  auto events = sim.timeline().events();
  std::vector<std::string> kinds;
  for (const auto& e : events)
    if (e.kind == "set" || e.kind == "simconnect" || e.kind == "key") kinds.push_back(e.kind);
  // The sets first, then the module's SimConnect open (refused), then the key at the first frame.
  EXPECT_EQ(kinds, (std::vector<std::string>{"set", "set", "simconnect", "key"}));
  // "set simconnect_available off" makes the module's open fail.
  EXPECT_EQ(sim.timeline().events("simconnect")[0].field("state"), "failed");
}

TEST(ScenarioParse, WaitForAWindow) {
  Scenario s;
  std::vector<std::string> errors;
  ASSERT_TRUE(
      parseScenario("at 00:01 wait window \"PelmoraWND$\" up to 2s\nwait window Pelmora\n", "f", &s, &errors))
      << (errors.empty() ? "" : errors[0]);
  ASSERT_EQ(s.lines.size(), 2u);
  EXPECT_EQ(s.lines[0].kind, ScenarioLine::WaitWindow);
  EXPECT_EQ(s.lines[0].text, "PelmoraWND$");
  EXPECT_EQ(s.lines[0].durationMs, 2000u);
  // A wait without "up to" gets kDefaultWindowWaitMs, and a quoted title keeps the characters
  // inside the quotes.
  EXPECT_EQ(s.lines[1].durationMs, kDefaultWindowWaitMs);
}

// The wait is on the wall clock: the simulated clock stands still meanwhile.
TEST(ScenarioRun, WaitForAWindowHoldsTheSimulatedClock) {
  char tmpl[] = "/tmp/tvx-host-windows-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  // The window registry reads this variable, so "There" exists only in this test's own folder.
  setenv("TVX_WINDOWS_DIR", tmpl, 1);
  {
    std::string error;
    // The window stays open until the end of the inner block, while the run looks for it.
    auto there = tvx::plat::CopyDataWindow::create("There", nullptr, &error);
    ASSERT_TRUE(there) << error;
    Simulator sim;
    Scenario s;
    std::vector<std::string> errors;
    ASSERT_TRUE(
        parseScenario("at 00:01 wait window Missing up to 20ms\n"
                      "wait window There\n"
                      "end at 00:02\n",
                      "f", &s, &errors));
    EXPECT_EQ(runScenario(s, sim), RunResult::Finished);
    auto waits = sim.timeline().events("wait");
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_EQ(waits[0].field("window"), "Missing");
    // "Missing" is not found within its 20 ms, so the run records found=0 and carries on.
    EXPECT_EQ(waits[0].field("found"), "0");
    EXPECT_EQ(waits[1].field("found"), "1");
    // Both waits carry the same simulated time, 1045 ms, because the simulated clock stands still
    // while a wait lasts.
    EXPECT_EQ(waits[0].ms, 1045u);
    EXPECT_EQ(waits[1].ms, 1045u);
  }
  unsetenv("TVX_WINDOWS_DIR");
  std::system(("rm -rf '" + std::string(tmpl) + "'").c_str());
}

TEST(ScenarioRun, AStopRequestEndsTheRunAtTheNextFrame) {
  Simulator sim;
  Scenario s;
  std::vector<std::string> errors;
  ASSERT_TRUE(parseScenario("at 00:02 snapshot\nat 00:03 key 65752 0\nend at 00:10\n", "f", &s, &errors));
  // The snapshot at 2 s asks for a stop, so the key line at 3 s never runs.
  sim.setSnapshotHook([](Simulator& self, const std::string&) { self.requestStop(); });
  EXPECT_EQ(runScenario(s, sim), RunResult::Interrupted);
  EXPECT_EQ(sim.timeline().count("interrupted"), 1u);
  EXPECT_EQ(sim.timeline().count("key"), 0u);
  // The clock stays just past 2 s, far from the 10 s end.
  EXPECT_LT(tvx::plat::nowMs(), 2100u);
}

TEST(ScenarioRun, FrameLimitStopsTheRun) {
  Simulator sim;
  Scenario s;
  std::vector<std::string> errors;
  ASSERT_TRUE(parseScenario("end at 10:00\n", "f", &s, &errors));
  // The third argument caps the frames: a run that lasts 10 minutes stops after exactly 100
  // frames.
  EXPECT_EQ(runScenario(s, sim, 100), RunResult::FrameLimit);
  EXPECT_EQ(sim.frameCount(), 100u);
  EXPECT_EQ(sim.timeline().count("frame-limit"), 1u);
}

// One run of a scenario with the test module and its worker; the JSON Lines it wrote.
std::string flyOnce() {
  Simulator sim;
  auto m = tvx::hosttest::testModule();
  *m.log = {};
  // startWorker makes the module start its worker thread, so the worker's output goes into the
  // timeline too.
  m.log->startWorker = 1;
  sim.attachModule(m.imports, m.linkage, "test");
  Scenario s;
  std::vector<std::string> errors;
  EXPECT_TRUE(
      parseScenario("at 00:00.5 key 66389 0\n"
                    "at 00:01 ramp altitude_ft 500 over 2s\n"
                    "at 00:01.2 click Test_Main 0\n"
                    "at 00:02 key 65599 0\n"
                    "at 00:02 set ias_kt 110\n"
                    "end at 00:12\n",
                    "f", &s, &errors));
  sim.start();
  runScenario(s, sim);
  sim.shutdown();
  std::string out;
  // Each event becomes one JSON Line, and the whole text is compared byte for byte.
  for (const TimelineEvent& e : sim.timeline().events()) out += Timeline::jsonLine(e) + "\n";
  return out;
}

// Numbers on the timeline: six decimals at most, trailing zeros and point dropped, no negative zero.
TEST(TimelineNumbers, SixDecimalsWithoutTrailingZeros) {
  // Values are rounded to six decimals, then trailing zeros and the point are dropped. 2.0000005
  // becomes 2.000001, -0.0000001 rounds to zero and is written "0", not "-0". Infinity becomes
  // JSON null.
  const std::pair<double, const char*> cases[] = {{0.0, "0"},
                                                  {-0.0, "0"},
                                                  {-0.0000001, "0"},
                                                  {1.5, "1.5"},
                                                  {-71.0187, "-71.0187"},
                                                  {42.3633, "42.3633"},
                                                  {0.1 + 0.2, "0.3"},
                                                  {2.0000005, "2.000001"},
                                                  {1e20, "100000000000000000000"},
                                                  {-1e-6, "-0.000001"},
                                                  {1.0 / 0.0, "null"}};
  for (const auto& [value, written] : cases) EXPECT_EQ(tlNumber("v", value).value, written) << value;
}

TEST(ScenarioRun, SameScenarioSameTimelineByteForByte) {
  std::string first = flyOnce();
  // The two runs share no state except the module's log, which flyOnce clears first.
  std::string second = flyOnce();
  EXPECT_EQ(first, second);
  // The worker's queued key events and trace events are part of it.
  EXPECT_NE(first.find("\"kind\":\"worker\""), std::string::npos);
  // The worker's events would show timing differences, if any, between the two runs.
  EXPECT_NE(first.find("\"queued\":\"yes\""), std::string::npos);
  EXPECT_NE(first.find("\"what\":\"flaps\""), std::string::npos);
}

}  // namespace
