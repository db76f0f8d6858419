// Flying as captain (--captain me) in virtual time, with the crew attached and typed answers from a
// stand-in person: each `say` line becomes a prompt, the scenario waits for the answer (its later
// lines keep their spacing), and the answer is scored: the line itself, another command, or nothing
// before the limit (then the flight goes on). The score at the end.
#include "host/captain.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/scenario.h"
#include "host/simulator.h"
#include "host/voice.h"
#include "speech/voice.h"
#include "tvx/clock.h"
#include "tvx/gauges.h"

extern "C" tvx::sdk::Linkage Linkage;  // the crew module, linked in
extern "C" tvx::sdk::ImportTable ImportTable;

namespace host = tvx::host;
namespace plat = tvx::plat;
namespace speech = tvx::speech;

namespace {

struct Answer {
  uint64_t atMs;       // virtual time the person speaks
  const char* phrase;  // typed, as the terminal would give it
};

TEST(CaptainLines, PromptsWaitForThePersonAndAreScored) {
  setenv("TVX_APPDATA", "/nonexistent-tvx-appdata", 1);
  setenv("TVX_TRACKER_HOST", "", 1);
  host::Scenario scenario;
  std::vector<std::string> errors;
  ASSERT_TRUE(
      host::parseScenario("at 00:00 set on_ground 1\n"
                          "at 00:05 say \"before start check\"\n"
                          "at 00:05 set ias_kt 10\n"  // waits with the prompt
                          "at 00:30 say \"flaps up\"\n"
                          "at 00:50 say \"gear up\"\n"
                          "end at 01:30\n",
                          "captain.flight", &scenario, &errors));
  host::Simulator sim;
  sim.attachModule(&ImportTable, &Linkage, "TarvexJ41");
  host::VoiceInput voice;
  host::VoiceOptions options;
  options.mode = "text";
  options.captainMe = true;
  options.promptLimitMs = 10000;
  options.terminal = nullptr;
  std::string error;
  ASSERT_TRUE(voice.install(sim, options, &error)) << error;

  // Prompt 1 at 5 s, answered at 8 s; prompt 2 at 33 s, answered with the wrong line at 35 s (and
  // a phrase off the grammar before it, which is not an answer); prompt 3 at 55 s, never answered.
  static const Answer kAnswers[] = {
      {8000, "before start check"}, {34000, "hello there"}, {35000, "before start check"}};
  plat::startThread([] {
    for (const Answer& a : kAnswers) {
      plat::sleepMs(static_cast<uint32_t>(a.atMs - plat::nowMs()));
      speech::sayText(a.phrase);
    }
  });
  host::runScenario(scenario, sim);
  voice.finish();
  sim.shutdown();

  struct Expected {
    const char* expected;
    const char* verdict;
    double reactionMs;  // -1: none
    double atMs;
  };
  // Lines run on the frame after their time: a frame (55 ms) either way.
  constexpr double kFrameMs = 55;
  const Expected kResults[] = {{"before start check", "exact", 3000, 8000},
                               {"flaps up", "other", 2000, 35000},
                               {"gear up", "missed", -1, 65000}};
  // The lines are prompts, not lines said: the person says them.
  EXPECT_EQ(sim.timeline().events("prompt").size(), std::size(kResults));
  EXPECT_TRUE(sim.timeline().events("say").empty());
  std::vector<host::TimelineEvent> results = sim.timeline().events("prompt-result");
  ASSERT_EQ(results.size(), std::size(kResults));
  for (size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(kResults[i].expected);
    EXPECT_EQ(results[i].field("expected"), kResults[i].expected);
    EXPECT_EQ(results[i].field("verdict"), kResults[i].verdict);
    if (kResults[i].reactionMs < 0)
      EXPECT_FALSE(results[i].has("reaction_ms"));
    else
      EXPECT_NEAR(std::atof(results[i].field("reaction_ms").c_str()), kResults[i].reactionMs, kFrameMs);
    EXPECT_NEAR(static_cast<double>(results[i].ms), kResults[i].atMs, 2 * kFrameMs);
  }
  // The line at the prompt's time waited for the answer; the end moved by every wait.
  bool speedSet = false;
  for (const host::TimelineEvent& e : sim.timeline().events("set"))
    if (e.field("name") == "ias_kt") {
      speedSet = true;
      EXPECT_GE(e.ms, 8000u);
    }
  EXPECT_TRUE(speedSet);
  std::vector<host::TimelineEvent> score = sim.timeline().events("captain-score");
  ASSERT_EQ(score.size(), 1u);
  EXPECT_EQ(score[0].field("right"), "1");
  EXPECT_EQ(score[0].field("wrong"), "1");
  EXPECT_EQ(score[0].field("missed"), "1");
  EXPECT_NEAR(std::atof(score[0].field("median_reaction_ms").c_str()), 2500, kFrameMs);
  EXPECT_NEAR(static_cast<double>(score[0].ms), 90000.0 + 3000 + 2000 + 10000, 3 * kFrameMs);
  speech::resetVoiceSettings();
}

}  // namespace
