// The whole crew flies gate to gate: scenarios/gate-to-gate.flight flown by tarvex-sim with both
// modules, the audio engine and the voice bank, in virtual time, twice. The milestones must come in
// their order: every phase of the flight, every checklist completed, both engines started and stopped,
// the standard calls, the debrief, the crew reset and the second leg's start; the two runs must give
// the same timeline byte for byte.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/read_file.h"
#include "tools/flight-report/flight_summary.h"
#include "tools/flight-report/timeline_reader.h"

// Under ThreadSanitizer the flight is flown once (about 35 s of CPU there, against some 5 s here).
#if defined(__SANITIZE_THREAD__)
#define G2G_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define G2G_UNDER_TSAN 1
#endif
#endif

using tvx::test::readFile;

namespace {

using namespace tvx::report;

struct FlightRun {
  int exitCode = -1;
  std::string jsonl;
  std::string output;  // what tarvex-sim printed (errors)
  std::vector<Event> events;
  Flight flight;
};

// One flight in a fresh application-data folder and a windows folder of its own (no other simulator
// running beside it sees its windows), the tracker switched off, the simulator's folder being the
// build folder (where the voice bank is).
FlightRun fly(const std::string& bin, const std::string& tag, const std::string& scenario = G2G_SCENARIO) {
  FlightRun r;
  std::string dir =
      (std::filesystem::temp_directory_path() / ("tvx-g2g-" + tag + "-" + std::to_string(getpid()))).string();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::string cmd = "cd '" + bin + "/..' && TVX_APPDATA='" + dir + "/appdata' TVX_WINDOWS_DIR='" + dir +
                    "/windows' TVX_TRACKER_HOST= '" + bin + "/tarvex-sim' run '" + scenario +
                    "' --quiet --timeline '" + dir + "/timeline.jsonl' > '" + dir + "/output.txt' 2>&1";
  int status = std::system(cmd.c_str());
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.jsonl = readFile(dir + "/timeline.jsonl");
  r.output = readFile(dir + "/output.txt");
  std::istringstream in(r.jsonl);
  std::string error;
  if (readTimeline(in, &r.events, &error))
    r.flight = summarise(r.events);
  else
    r.output += "\ntimeline: " + error;
  std::filesystem::remove_all(dir);
  return r;
}

class GateToGate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* bin = std::getenv("TVX_TEST_BIN");
    if (!bin) {
      skipReason = "TVX_TEST_BIN not set (run through ctest)";
      return;
    }
    first = new FlightRun(fly(bin, "a"));
#ifndef G2G_UNDER_TSAN
    second = new FlightRun(fly(bin, "b"));
#endif
  }
  static void TearDownTestSuite() {
    delete first;
    delete second;
    first = second = nullptr;
  }
  void SetUp() override {
    if (!skipReason.empty()) GTEST_SKIP() << skipReason;
    ASSERT_EQ(first->exitCode, 0) << first->output;
    ASSERT_FALSE(first->events.empty()) << first->output;
  }

  static const Flight& flight() { return first->flight; }
  static const std::vector<Event>& events() { return first->events; }
  // Time of the first event of `kind` at or after `from` whose field `key` holds `value`; -1 if none.
  static double when(const std::string& kind, const std::string& key, const std::string& value,
                     double from = 0) {
    for (const Event& e : events())
      if (e.t >= from && e.kind == kind && e.text(key) == value) return e.t;
    return -1;
  }
  static double cue(const std::string& literal, double from = 0) {
    for (const Cue& c : flight().cues)
      if (c.t >= from && c.literal == literal) return c.t;
    return -1;
  }
  static double phase(const std::string& name, double from = 0) { return when("phase", "phase", name, from); }

  static FlightRun* first;
  static FlightRun* second;
  static std::string skipReason;
};

FlightRun* GateToGate::first = nullptr;
FlightRun* GateToGate::second = nullptr;
std::string GateToGate::skipReason;

TEST_F(GateToGate, FliesToTheEndAndTheSameFlightGivesTheSameTimeline) {
  EXPECT_EQ(first->events.back().kind, "sim");
  EXPECT_EQ(first->events.back().text("state"), "end");
  EXPECT_GT(flight().samples.size(), 5000u);
  // Under ThreadSanitizer one flight takes about a minute: it is flown once there (the races are
  // what that build looks for); the plain and AddressSanitizer builds fly it twice.
  if (!second) GTEST_SKIP() << "flown once under ThreadSanitizer: the timelines are compared elsewhere";
  EXPECT_EQ(second->exitCode, 0) << second->output;
  EXPECT_TRUE(first->jsonl == second->jsonl) << "the two runs' timelines differ";
}

TEST_F(GateToGate, EveryPhaseIsReachedInTheOrderOfTheFlight) {
  // The first time each phase is entered, in flight order; TURN comes again with the crew reset.
  const char* order[] = {"BEFORE START", "ENGINE START",  "AFTER START",  "TAXI",          "DEPARTURE",
                         "TAKEOFF ROLL", "INITIAL CLIMB", "CLEAN UP",     "AFTER TAKEOFF", "DESCENT/APP",
                         "LANDING",      "FINAL",         "GO AROUND/MAP"};
  double last = 0;
  for (const char* name : order) {
    double t = phase(name);
    ASSERT_GE(t, last) << name << " not reached after the phase before it";
    last = t;
  }
  // The second approach, then the landing and the way back to the gate.
  double again = phase("LANDING", phase("GO AROUND/MAP"));
  double rollOut = phase("ROLL OUT"), afterLanding = phase("AFTER LANDING"), shutdown = phase("SHUTDOWN");
  double reset = phase("TURN", shutdown);
  EXPECT_GT(again, 0);
  EXPECT_GT(phase("FINAL", again), again);
  EXPECT_GT(rollOut, phase("FINAL", again));
  EXPECT_GT(afterLanding, rollOut);
  EXPECT_GT(shutdown, afterLanding);
  EXPECT_GT(reset, shutdown);
  std::set<int> seen;
  for (const PhaseSpan& p : flight().phases) seen.insert(p.value);
  EXPECT_EQ(seen.size(), 17u) << "every one of the 17 phases";
}

TEST_F(GateToGate, EveryChecklistIsCompletedInOrder) {
  const std::vector<std::string> expected = {
      "Turn check",
      "Before start check",
      "After start check",
      "Taxi check",
      "Departure check",
      "After takeoff check",
      "Descent and approach check",
      "Landing check",
      "Go-around and missed approach check",
      "Landing check",
      "After landing check",
      "Shutdown check",
      "Turn check",  // the second leg
  };
  EXPECT_EQ(flight().checklistsCompleted, expected);
  // The first officer's own completion calls.
  double t = 0;
  for (const char* c :
       {"_set,_turn_check_complete", "_before_start_check_complete", "_ice_protection_tested,_see_the_script",
        "_complete,_flight_attendant_advised,_taxi_check_complete", "_after_takeoff_check_complete",
        "_complete,_descent_approach_check_complete", "_go_around_missed_approach_check_complete",
        "_after_landing_check_complete", "_shutdown_check_complete,_debrief_items"}) {
    double at = cue(c, t);
    ASSERT_GE(at, t) << c;
    t = at;
  }
}

TEST_F(GateToGate, BothEnginesStartAtTheGateAndStopAfterTheLanding) {
  std::vector<std::string> engines;
  std::vector<double> times;
  double liftOff = -1, touchdown = -1;
  for (const Milestone& m : flight().milestones) {
    if (m.kind == "engine") {
      engines.push_back(m.what);
      times.push_back(m.t);
    }
    if (m.what == "Lift-off") liftOff = m.t;
    if (m.what == "Touchdown") touchdown = m.t;
  }
  const std::vector<std::string> expected = {"Engine 2 running", "Engine 1 running", "Engine 1 stopped",
                                             "Engine 2 stopped"};
  EXPECT_EQ(engines, expected);
  EXPECT_EQ(flight().takeoffs, 1);
  EXPECT_EQ(flight().landings, 1);
  ASSERT_EQ(times.size(), 4u);
  EXPECT_LT(times[1], liftOff);
  EXPECT_GT(times[2], touchdown);
  EXPECT_GT(times[2], phase("SHUTDOWN"));
  EXPECT_GT(cue("_engine_stable", cue("_starting_right")), 0);
  EXPECT_GT(cue("_engine_stable", cue("_starting_left")), 0);
}

TEST_F(GateToGate, TheFirstOfficerMakesTheCallsOfTheFlight) {
  // In flight order: takeoff, climb, the numeric read-backs, descent, both approaches, roll-out.
  double t = 0;
  for (const char* c : {"_start_locks_removed",
                        "_seventy_knots",
                        "_v_one_rotate",
                        "_positive_rate",
                        "_climbing_through_ten_thousand",
                        "_transition_altitude,_altimeters_2992",
                        "_1000_to_go",
                        "_transition_level,_altimeters",
                        "_descending_through_ten_thousand",
                        "_localiser_alive",
                        "_glideslope_alive",
                        "_1000",
                        "_200",
                        "_100",
                        "_minimums",
                        "_missed_approach",
                        "_localiser_alive",
                        "_1000",
                        "_lights",
                        "_minimums",
                        "_plus_5",
                        "_plus_0",
                        "_seventy_knots"}) {
    double at = cue(c, t);
    ASSERT_GE(at, t) << c << " after " << t;
    t = at;
  }
  // Numbers read back word by word ("heading two three zero set"), a frequency set, the course.
  EXPECT_GT(when("text", "text", "First Officer: heading two three zero set"), 0);
  EXPECT_GT(when("text", "text", "First Officer: flight level two two zero set"), 0);
  EXPECT_GT(when("text", "text", "First Officer: speed one seven zero set"), 0);
  EXPECT_GT(when("text", "text", "First Officer: course zero four four set"), 0);
  EXPECT_GT(when("text", "text", "First Officer: vertical speed down one thousand five hundred set"), 0);
  EXPECT_GT(when("text", "text", "First Officer: flight level two two zero checked"), 0);
  EXPECT_GT(when("flow", "flow", "nav one frequency set"), 0);
  EXPECT_GT(when("flow", "flow", "missed approach altitude"), 0);
}

TEST_F(GateToGate, TheCabinRunsTheTurnaroundAndTheService) {
  double t = 0;
  for (const char* c : {"_cold_and_dark,_see_the_script",
                        "_captain,_i_am_heading_out_to_do_the_walk_around_now",
                        "_boarding",
                        "_boarding1",
                        "_my_cockpit_prep_is_complete",
                        "_ramp",
                        "_ramp1",
                        "_cabin_ready_pushback",
                        "_door_close1",
                        "_cabin_ready_pushback1",
                        "_safety_demo",
                        "_ped_ok",
                        "_seatbelt_off",
                        "_yes",
                        "_here_drinks",
                        "_leave",
                        "_here_food",
                        "_seatbelt_on",
                        "_descent",
                        "_arrival",
                        "_taxigate"}) {
    double at = cue(c, t);
    ASSERT_GE(at, t) << c << " after " << t;
    t = at;
  }
}

TEST_F(GateToGate, TheDebriefTheCrewResetAndTheSecondLeg) {
  double complete = cue("_shutdown_check_complete,_debrief_items");
  double debrief = cue("_okay,_for_the_debrief,_my_concerns_were_", complete);
  double reset = phase("TURN", phase("SHUTDOWN"));
  ASSERT_GT(complete, 0);
  ASSERT_GE(debrief, complete);
  // The one item of this flight: the fast taxi in, warned of at the time.
  double warned = cue("_captain,_check_the_taxi_speed");
  EXPECT_GT(warned, phase("SHUTDOWN"));
  EXPECT_GE(cue("_the_taxi_speed_got_up_there_a_bit", debrief), debrief);
  EXPECT_GE(cue("_and_that_is_it", debrief), debrief);
  EXPECT_GT(reset, debrief);
  EXPECT_EQ(when("flow", "event", "end", reset - 0.001), reset) << "the shutdown flow ends with the reset";
  // The second leg: the turnaround briefing, the short cockpit preparation, the turn check without
  // the preflight brief item.
  double secondLeg = cue("_second_leg_see_script", reset);
  EXPECT_GT(secondLeg, reset);
  double prep = cue("_my_cockpit_prep_is_complete", secondLeg);
  EXPECT_GT(prep, secondLeg);
  double start = when("flow", "flow", "cockpit preparation", secondLeg);
  EXPECT_NEAR(prep, start, 0.01) << "no tests on a turnaround: reported at once";
  double turn = cue("_external_check", prep);
  EXPECT_GT(turn, prep);
  EXPECT_LT(cue("_preflight_brief", reset), 0);
  EXPECT_GT(phase("BEFORE START", turn), turn);
}

TEST_F(GateToGate, TheCaptainIsHeardEveryTimeAndNothingIsMissing) {
  size_t said = 0;
  for (const Event& e : events()) {
    said += e.kind == "say";
    EXPECT_NE(e.kind, "not-heard") << e.text("phrase") << ": " << e.text("why");
    EXPECT_NE(e.kind, "cue-missing") << e.text("cue");
    EXPECT_NE(e.kind, "calc-error") << e.text("text");
    EXPECT_NE(e.kind, "calc-unknown") << e.text("var");
    EXPECT_NE(e.kind, "scenario-error");
    EXPECT_FALSE(e.kind == "click" && e.has("ignored")) << e.text("gauge") << ": " << e.text("ignored");
  }
  EXPECT_GT(said, 100u);
  EXPECT_EQ(flight().phrases.size(), said);
}

// The answers of the checklists (their items' own answers and the generic ones), as the captain says
// them: each must come after the challenge it answers. Where a checklist's call starts a flow, the
// flow speaks the first challenge at its end; an answer said while that flow still runs has no
// challenge yet (and the crew takes it early, the challenge coming after the answer). Flows that
// were running before the call (the approach set-up under the descent check) do not count.
bool isChecklistAnswer(const std::string& phrase) {
  // clang-format off
  static const char* const kWords[] = {
      "complete", "not complete", "next", "checked", "not checked", "set", "not set", "on", "off", "stowed",
      "not stowed", "closed", "open", "lights", "armed", "not armed", "tested arm", "tested off", "free",
      "not free", "cleared for takeoff", "hold short", "position and hold", "normal off", "continuous off",
      "continuous on", "removed", "not removed", "nine set and indicating", "understood unmuted",
      "understood and unmuted", "test", "tested", "not tested", "not available"};
  // clang-format on
  for (const char* w : kWords)
    if (phrase == w) return true;
  for (const char* family : {"green and ", "torque ", "pounds ", "kilograms "})
    if (phrase.rfind(family, 0) == 0) return true;
  return false;
}

// Every shipped scenario flies, and none answers a challenge before the crew has made it.
TEST(ShippedScenarios, EveryAnswerComesAfterItsChallenge) {
  const char* bin = std::getenv("TVX_TEST_BIN");
  if (!bin) GTEST_SKIP() << "TVX_TEST_BIN not set (run through ctest)";
  const std::filesystem::path folder = std::filesystem::path(G2G_SCENARIO).parent_path();
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".flight") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 10u);
  for (const auto& file : files) {
    FlightRun run = fly(bin, "each", file.string());
    ASSERT_EQ(run.exitCode, 0) << file << "\n" << run.output;
    std::map<std::string, double> flows;  // running, by name, with their start
    double lastCall = 0;                  // the newest checklist call
    for (const Event& e : run.events) {
      const std::string& phrase = e.text("phrase");
      if (e.kind == "say" && (phrase.ends_with(" check") || phrase.ends_with(" check please")))
        lastCall = e.t;
      if (e.kind == "flow") {
        if (e.text("event") == "start")
          flows[e.text("flow")] = e.t;
        else
          flows.erase(e.text("flow"));
      }
      if (e.kind != "say" || !isChecklistAnswer(phrase)) continue;
      for (const auto& [flow, start] : flows)
        if (start >= lastCall)
          ADD_FAILURE() << file.filename().string() << ": \"" << phrase << "\" at " << clockText(e.t)
                        << " answers before the " << flow << " (started " << clockText(start)
                        << ") has ended with its challenge";
    }
  }
}

}  // namespace
