// The reaction time a person gets when talking to the crew. Commands spoken by espeak-ng (two
// voices, cockpit noise at 30 dB) are pushed into the speech engine in real time, 20 ms at a time, as
// a microphone delivers them; the listener conditions, cuts and decodes them and the crew, flying in
// real time, hears them. Latency: from the end of the speech (known exactly here, from what was
// pushed) to the crew's "heard" event. Reported: median and 95th percentile, the engine's own
// latency_ms estimate for comparison, how many were heard exactly and how many at once (a complete
// command, not waiting out the utterance's quiet), and the median of each step of the path: the
// cutter's wait before the decode, conditioning, the command search, the check, the decode done
// waiting for the utterance to end ("ready"), and the hand-over to the crew. Each phrase's steps are
// listed on standard error.
//
// One run takes about 4 s per phrase; TVX_LIVE_BENCH_PHRASES=N takes the first N (default 16).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/live_bench.h"
#include "crew/resources/command_grammar.h"
#include "host/simulator.h"
#include "speech/audio_input.h"
#include "speech/grammar.h"
#include "speech/synth.h"
#include "speech/voice.h"
#include "tvx/clock.h"
#include "tvx/gauges.h"

extern "C" tvx::sdk::Linkage Linkage;  // the crew module, linked in
extern "C" tvx::sdk::ImportTable ImportTable;

namespace speech = tvx::speech;
using tvx::host::SimOptions;
using tvx::host::Simulator;

namespace {

const char* const kPhrases[] = {
    "before start check",
    "bug heading two seven zero",
    "flaps fifteen please",
    "flaps nine please",
    "after start check",
    "course on my side one four zero",
    "taxi check",
    "bug speed one two zero",
    "flaps up",
    "departure check",
    "altitude five thousand",
    "after takeoff check",
    "set heading zero four five",
    "descent approach check",
    "gear down",
    "landing check",
    "bug altitude one two thousand",
    "after landing check",
};
const speech::SynthVoice kVoices[] = {{"en-us", 165, 50, 50}, {"en-gb", 175, 40, 50}};

struct Spoken {
  std::string phrase;
  uint64_t speechEndMs = 0;  // when the last sample of the speech was pushed
};

void BM_LiveReaction(benchmark::State& state) {
  const int count =
      tvx::bench::phraseCount("TVX_LIVE_BENCH_PHRASES", 16, static_cast<int>(std::size(kPhrases)));
  tvx::bench::useOwnAppData("tvx-live-bench");

  // The clips first: synthesis is not part of the path.
  std::vector<std::vector<int16_t>> clips;
  std::vector<size_t> speechSamples;
  for (int i = 0; i < count; ++i) {
    if (!speech::isGrammarPath(tvx::crew::commandGrammar(), kPhrases[i])) {  // else it is rightly not heard
      state.SkipWithError((std::string("not a command of the crew: ") + kPhrases[i]).c_str());
      return;
    }
    std::string error;
    std::vector<int16_t> clip = speech::synthesize(kPhrases[i], kVoices[i % 2], &error);
    if (clip.empty()) {
      state.SkipWithError(("espeak-ng: " + error).c_str());
      return;
    }
    speechSamples.push_back(clip.size());
    speech::addNoiseFloor(clip, 30, 100 + i, 1000);
    clips.push_back(std::move(clip));
  }

  for (auto _ : state) {
    speech::setVoiceMode(speech::VoiceMode::Stream);
    SimOptions options;
    options.timeMode = tvx::plat::TimeMode::Real;
    Simulator sim(options);
    sim.attachModule(&ImportTable, &Linkage, "TarvexJ41");
    sim.start();

    std::vector<Spoken> spoken;
    std::atomic<bool> done{false};
    std::thread mouth([&] {
      using namespace std::chrono;
      auto deadline = steady_clock::now() + seconds(20);
      while (!speech::streamListening() && steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(20));
      std::this_thread::sleep_for(milliseconds(500));
      if (!speech::streamTalkBegin()) {
        done = true;
        return;
      }
      for (size_t i = 0; i < clips.size(); ++i) {
        const std::vector<int16_t>& clip = clips[i];
        size_t speechEnd = speech::kSampleRate + speechSamples[i];  // after the 1 s of padding
        auto next = steady_clock::now();
        for (size_t at = 0; at < clip.size(); at += 320) {
          size_t n = std::min<size_t>(320, clip.size() - at);
          speech::streamPush(clip.data() + at, n);
          if (at < speechEnd && at + n >= speechEnd) spoken.push_back({kPhrases[i], tvx::plat::nowMs()});
          next += milliseconds(20);
          std::this_thread::sleep_until(next);
        }
        std::this_thread::sleep_for(milliseconds(1500));  // the crew answers; the captain waits
      }
      speech::streamTalkEnd();
      std::this_thread::sleep_for(milliseconds(2000));
      done = true;
    });
    while (!done) sim.frame();
    mouth.join();
    std::vector<tvx::host::TimelineEvent> heard = sim.timeline().events("heard");
    std::vector<tvx::host::TimelineEvent> notHeard = sim.timeline().events("not-heard");
    std::vector<speech::ReactionSteps> steps = speech::takeReactionSteps();
    sim.shutdown();
    speech::resetVoiceSettings();

    // Each phrase's steps: the utterance the listener finished within the answer's window.
    std::vector<double> latencies, estimates;
    std::map<std::string, std::vector<double>> stepMs;
    int exact = 0, atOnce = 0;
    std::fprintf(stderr, "%-32s %6s %6s %6s %6s %6s %6s %6s  %s\n", "phrase", "total", "wait", "cond",
                 "search", "check", "ready", "crew", "heard");
    for (const Spoken& s : spoken) {
      auto inWindow = [&](uint64_t ms) { return ms >= s.speechEndMs && ms <= s.speechEndMs + 3000; };
      const tvx::host::TimelineEvent* event = nullptr;
      for (const auto& e : heard)
        if (!event && inWindow(e.ms)) event = &e;
      const speech::ReactionSteps* step = nullptr;
      for (const speech::ReactionSteps& r : steps)
        if (!step && inWindow(r.raisedMs)) step = &r;
      std::string why;
      for (const auto& e : notHeard)
        if (why.empty() && inWindow(e.ms)) why = "not heard: \"" + e.field("phrase") + "\" " + e.field("why");
      double total = event ? static_cast<double>(event->ms - s.speechEndMs) : -1;
      double decodeMs = 0, wait = -1, ready = -1, crew = -1;
      if (step) {
        decodeMs = step->conditioningMs + step->searchMs + step->checkMs;
        wait = static_cast<double>(step->decodeStartMs) - static_cast<double>(s.speechEndMs);
        ready =
            static_cast<double>(step->raisedMs - step->decodeStartMs) - decodeMs;  // the decode done early
        atOnce += step->atOnce;
      }
      if (event && step) crew = static_cast<double>(event->ms) - static_cast<double>(step->raisedMs);
      std::fprintf(stderr, "%-32s %6.0f %6.0f %6.0f %6.0f %6.0f %6.0f %6.0f  %s\n", s.phrase.c_str(), total,
                   wait, step ? step->conditioningMs : -1, step ? step->searchMs : -1,
                   step ? step->checkMs : -1, ready, crew,
                   event ? event->field("phrase").c_str() : why.c_str());
      if (!event) continue;
      latencies.push_back(total);
      if (event->has("latency_ms")) estimates.push_back(std::atof(event->field("latency_ms").c_str()));
      exact += event->field("phrase") == s.phrase;
      if (step) {
        stepMs["wait"].push_back(wait);
        stepMs["cond"].push_back(step->conditioningMs);
        stepMs["search"].push_back(step->searchMs);
        stepMs["check"].push_back(step->checkMs);
        stepMs["ready"].push_back(ready);
        stepMs["crew"].push_back(crew);
      }
    }
    state.counters["phrases"] = static_cast<double>(spoken.size());
    state.counters["heard"] = static_cast<double>(latencies.size());
    state.counters["exact"] = exact;
    state.counters["at_once"] = atOnce;
    state.counters["median_ms"] = tvx::bench::percentile(latencies, 0.5);
    state.counters["p95_ms"] = tvx::bench::percentile(latencies, 0.95);
    state.counters["engine_median_ms"] = tvx::bench::percentile(estimates, 0.5);
    for (auto& [name, values] : stepMs)
      state.counters[name + "_median_ms"] = tvx::bench::percentile(values, 0.5);
  }
}
BENCHMARK(BM_LiveReaction)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
