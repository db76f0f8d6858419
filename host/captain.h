// The captain's lines spoken by a person ("--captain me"): each `say` line of the scenario becomes a
// prompt (on the terminal and on the simulator's screen) and the scenario waits, up to a limit, for
// the crew to hear something. What it heard is scored against the line: "exact", "other" (another
// command) or "missed" (nothing before the limit). The aircraft's motion stays scripted; the
// scenario's later lines keep their spacing after the wait. At the end, a short score.
//
// Timeline: "prompt" (phrase, limit_s), "prompt-result" (expected, heard, verdict, reaction_ms: from
// the prompt to the crew hearing it), "captain-score" (right, wrong, missed, median_reaction_ms).
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace tvx::host {

class Simulator;
struct TimelineEvent;

constexpr uint64_t kDefaultPromptLimitMs = 20000;

class CaptainLines {
 public:
  // Prompts go to `terminal` (null: none) as well as the simulator's screen.
  CaptainLines(Simulator& sim, uint64_t limitMs, std::FILE* terminal);
  // The say hook: shows the line and holds the scenario.
  void prompt(const std::string& phrase);
  // Every timeline event: the crew's "heard" settles the prompt.
  void observe(const TimelineEvent& e);
  // Every frame: the limit.
  void frame(uint64_t nowMs);
  // The score (timeline and terminal); once, at the end of the run.
  void finish();

  struct Score {
    int right = 0, wrong = 0, missed = 0;
    long long medianReactionMs = -1;  // -1: nothing heard
  };
  Score score() const;

 private:
  void settle(const std::string& heard, const char* verdict, uint64_t nowMs);
  Simulator& sim_;
  uint64_t limitMs_;
  std::FILE* terminal_;
  mutable std::mutex lock_;
  bool pending_ = false;
  std::string expected_;
  uint64_t promptMs_ = 0;
  int right_ = 0, wrong_ = 0, missed_ = 0;
  std::vector<uint64_t> reactionsMs_;
};

}  // namespace tvx::host
