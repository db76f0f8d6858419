/*
 * Scores spoken captain's lines. prompt opens one expected phrase and holds the scenario. The open
 * line is closed either by settle or by the next prompt, which counts it missed. settle is called
 * from observe when the crew reports a recognised phrase, or from frame once the time limit
 * passes. All state sits under one mutex, and settle rechecks pending_, so whichever of a heard
 * phrase and the limit arrives first decides the line. settle writes to the timeline and terminal
 * only after releasing the lock.
 */
#include "host/captain.h"

#include <algorithm>
#include <cctype>

#include "host/simulator.h"
#include "host/timeline.h"
#include "tvx/clock.h"

namespace tvx::host {
namespace {

// Lower case, single blanks: how the crew reports what it heard.
std::string folded(const std::string& text) {
  std::string out;
  bool blank = false;
  for (unsigned char c : text) {
    if (std::isspace(c)) {
      // A blank is noted only once text exists and is emitted only before the next character, so '
      // Heading  Two ' folds to 'heading two'.
      blank = !out.empty();
      continue;
    }
    if (blank) out.push_back(' ');
    blank = false;
    out.push_back(static_cast<char>(std::tolower(c)));
  }
  return out;
}

}  // namespace

CaptainLines::CaptainLines(Simulator& sim, uint64_t limitMs, std::FILE* terminal)
    : sim_(sim), limitMs_(limitMs), terminal_(terminal) {}

void CaptainLines::prompt(const std::string& phrase) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (pending_) {  // a line came while the last one was open (two lines at one time): it is missed
      ++missed_;
      sim_.timeline().add("prompt-result",
                          {tlText("expected", expected_), tlText("heard", ""), tlText("verdict", "missed")});
    }
    pending_ = true;
    expected_ = phrase;
    promptMs_ = plat::nowMs();
  }
  sim_.holdScenario(true);
  sim_.timeline().add("prompt", {tlText("phrase", phrase), tlNumber("limit_s", limitMs_ / 1000.0)});
  sim_.showText("Captain, say: " + phrase);
  if (terminal_) {
    std::fprintf(terminal_, ">>> Captain, say: \"%s\"\n", phrase.c_str());
    std::fflush(terminal_);
  }
}

void CaptainLines::observe(const TimelineEvent& e) {
  if (e.kind != "heard") return;
  const std::string& heard = e.field("phrase");
  if (heard.empty() || heard == "<unrecognized>") return;  // not understood: the person may try again
  std::string expected;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (!pending_) return;
    expected = expected_;
  }
  // Exact means equal after folding, so case and spacing never turn a line into 'other'.
  settle(heard, folded(heard) == folded(expected) ? "exact" : "other", e.ms);
}

void CaptainLines::frame(uint64_t nowMs) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Example: a prompt at 10000 ms with the 20000 ms default is missed from 30000 ms on.
    if (!pending_ || nowMs < promptMs_ + limitMs_) return;
  }
  settle("", "missed", nowMs);
}

void CaptainLines::settle(const std::string& heard, const char* verdict, uint64_t nowMs) {
  std::string expected;
  long long reactionMs = 0;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // observe and frame may both get here for one prompt; only the first settles it.
    if (!pending_) return;
    pending_ = false;
    expected = expected_;
    // min keeps the unsigned difference from wrapping when the event's time is earlier than the
    // prompt's; the reaction is then 0.
    reactionMs = static_cast<long long>(nowMs - std::min(nowMs, promptMs_));
    std::string v = verdict;
    if (v == "exact") ++right_;
    if (v == "other") ++wrong_;
    if (v == "missed") ++missed_;
    // Missed lines add no reaction time, so the median covers only lines that were heard.
    if (v != "missed") reactionsMs_.push_back(static_cast<uint64_t>(reactionMs));
  }
  std::vector<TimelineField> fields{tlText("expected", expected), tlText("heard", heard),
                                    tlText("verdict", verdict)};
  if (!heard.empty()) fields.push_back(tlInt("reaction_ms", reactionMs));
  sim_.timeline().add("prompt-result", std::move(fields));
  sim_.holdScenario(false);
  if (terminal_) {
    if (heard.empty())
      std::fprintf(terminal_, "<<< not heard in %.0f s; the flight goes on\n", limitMs_ / 1000.0);
    else
      std::fprintf(terminal_, "<<< heard \"%s\" (%s, %.1f s)\n", heard.c_str(), verdict, reactionMs / 1000.0);
    std::fflush(terminal_);
  }
}

CaptainLines::Score CaptainLines::score() const {
  std::lock_guard<std::mutex> lock(lock_);
  // A prompt still open when the score is taken counts as missed.
  Score s{right_, wrong_, missed_ + (pending_ ? 1 : 0), -1};
  if (!reactionsMs_.empty()) {
    std::vector<uint64_t> sorted = reactionsMs_;
    std::sort(sorted.begin(), sorted.end());
    size_t n = sorted.size();
    // Example: reactions of 1200, 1800, 2500 and 4000 ms give (1800 + 2500) / 2 = 2150; an odd
    // count takes the middle value.
    s.medianReactionMs =
        static_cast<long long>(n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2);
  }
  return s;
}

void CaptainLines::finish() {
  Score s = score();
  sim_.timeline().add("captain-score",
                      {tlInt("right", s.right), tlInt("wrong", s.wrong), tlInt("missed", s.missed),
                       tlInt("median_reaction_ms", s.medianReactionMs)});
  if (terminal_) {
    std::fprintf(terminal_, "Captain's lines: %d right, %d wrong, %d missed", s.right, s.wrong, s.missed);
    if (s.medianReactionMs >= 0)
      std::fprintf(terminal_, "; median reaction %.1f s", s.medianReactionMs / 1000.0);
    std::fprintf(terminal_, "\n");
    std::fflush(terminal_);
  }
}

}  // namespace tvx::host
