// How well the crew hears: espeak-ng captains (US, British and a varied US voice) over a cockpit noise
// floor at 40, 20 and 10 dB SNR, decoded by PocketSphinx with the command grammar and the rejection.
// Per condition: exact-match accuracy, wrong commands fired, grammar phrases lost to the rejection
// (turned away, where the same recogniser without the rejection hears them exactly), and decode time as a
// fraction of real time (xRT wall clock; xRT_cpu the decoder's own processor time, what it takes on a free
// core); out-of-grammar sentences: how many fire a command. Also the speed of the grammar path check.
//
// Subset for a quick run: TVX_SPEECH_BENCH_STEP=N takes every Nth grammar phrase (default 1: all 219
// fixed phrases and 120 number phrases); --benchmark_filter picks conditions (e.g. 'en-us/20').
// The conditions run in order on one recogniser, which carries its noise estimate from clip to clip
// as on a live microphone: a condition run alone may come out a phrase or two apart.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "bench/speech/bench_phrases.h"
#include "crew/resources/command_grammar.h"
#include "speech/grammar.h"
#include "speech/sphinx_decoder.h"
#include "speech/synth.h"

namespace speech = tvx::speech;

namespace {

std::unique_ptr<speech::PhraseDecoder> openDecoder(bool rejection) {
  auto p = std::make_unique<speech::PhraseDecoder>();
  std::string error;
  speech::DecoderConfig config;
  config.rejection = rejection;
  // TVX_SPEECH_BENCH_ARGS: more PocketSphinx options for the search, blank-separated.
  if (const char* a = std::getenv("TVX_SPEECH_BENCH_ARGS")) {
    std::istringstream words(a);
    for (std::string w; words >> w;) config.searchArgs.push_back(w);
  }
  if (!p->open(tvx::crew::commandGrammar(), speech::kAllRules, config, &error)) {
    std::fprintf(stderr, "speech_bench: %s\n", error.c_str());
    p.reset();
  }
  return p;
}

// The crew's recogniser, and the same without the rejection: what the rejection costs is the
// commands the second hears exactly and the first turns away.
speech::PhraseDecoder* decoder() {
  static std::unique_ptr<speech::PhraseDecoder> d = openDecoder(true);
  return d.get();
}
speech::PhraseDecoder* decoderWithoutRejection() {
  static std::unique_ptr<speech::PhraseDecoder> d = openDecoder(false);
  return d.get();
}

int step() {
  const char* v = std::getenv("TVX_SPEECH_BENCH_STEP");
  int n = v ? std::atoi(v) : 1;
  return n > 0 ? n : 1;
}

struct Voice {
  const char* label;
  speech::SynthVoice voice;
};

const Voice kVoices[] = {
    {"en-us", {"en-us", 165, 50, 50}},
    {"en-gb", {"en-gb", 165, 50, 50}},
    {"en-us-varied", {"en-us+m3", 190, 35, 70}},
};
const int kSnrs[] = {40, 20, 10};

struct Tally {
  int phrases = 0, exact = 0, wrong = 0, lost = 0, silent = 0;
  double audioSeconds = 0, decodeSeconds = 0, decodeCpuSeconds = 0;
};

// Hears every phrase; for commands (`commands`) also how many the rejection lost.
Tally hearAll(const std::vector<std::string>& phrases, const speech::SynthVoice& voice, int snr,
              bool commands, benchmark::State& state) {
  Tally t;
  uint32_t seed = 1;
  for (const std::string& p : phrases) {
    std::string error;
    std::vector<int16_t> clip = speech::synthesize(p, voice, &error);
    if (clip.empty()) {
      state.SkipWithError(error.c_str());
      return t;
    }
    speech::addNoiseFloor(clip, snr, seed++);
    speech::DecodeResult r = decoder()->decode(clip);
    ++t.phrases;
    t.audioSeconds += static_cast<double>(clip.size()) / speech::kSampleRate;
    t.decodeSeconds += r.seconds;
    t.decodeCpuSeconds += r.cpuSeconds;
    if (r.heard && r.text == p)
      ++t.exact;
    else if (r.heard)
      ++t.wrong;
    else
      ++t.silent;
    bool lost = commands && r.rejected && decoderWithoutRejection()->decode(clip).text == p;
    t.lost += lost;
    // TVX_SPEECH_BENCH_DUMP=1: one line per clip on standard error, to look into what went wrong.
    if (std::getenv("TVX_SPEECH_BENCH_DUMP"))
      std::fprintf(stderr, "clip\t%s\t%d\t%s\t%s\t%d\t%d\t%d\t%d\t%.1f\t%.0f\n", voice.name.c_str(), snr,
                   p.c_str(), r.text.c_str(), r.heard, r.rejected, lost, r.loudSilenceFrames,
                   r.wordsAboveFloorDb, r.nearMissMargin);
  }
  return t;
}

void BM_Hear(benchmark::State& state, const Voice& v, int snr) {
  if (!decoder()) {
    state.SkipWithError("no PocketSphinx model");
    return;
  }
  std::vector<std::string> all = tvx::bench::grammarPhrases(), phrases;
  for (size_t i = 0; i < all.size(); i += step()) phrases.push_back(all[i]);
  Tally t;
  for (auto _ : state) t = hearAll(phrases, v.voice, snr, true, state);
  if (t.phrases == 0) return;
  state.counters["phrases"] = t.phrases;
  state.counters["exact_pct"] = 100.0 * t.exact / t.phrases;
  state.counters["wrong"] = t.wrong;
  state.counters["lost_to_rejection"] = t.lost;
  state.counters["not_heard"] = t.silent;  // the lost ones among them
  state.counters["xRT"] = t.decodeSeconds / t.audioSeconds;
  state.counters["xRT_cpu"] = t.decodeCpuSeconds / t.audioSeconds;
}

void BM_OutOfGrammar(benchmark::State& state, const Voice& v, int snr) {
  if (!decoder()) {
    state.SkipWithError("no PocketSphinx model");
    return;
  }
  std::vector<std::string> sentences(std::begin(tvx::bench::kOutOfGrammar),
                                     std::end(tvx::bench::kOutOfGrammar));
  Tally t;
  for (auto _ : state) t = hearAll(sentences, v.voice, snr, false, state);
  if (t.phrases == 0) return;
  state.counters["sentences"] = t.phrases;
  state.counters["fired_pct"] = 100.0 * (t.exact + t.wrong) / t.phrases;
  state.counters["xRT"] = t.decodeSeconds / t.audioSeconds;
  state.counters["xRT_cpu"] = t.decodeCpuSeconds / t.audioSeconds;
}

void BM_GrammarPathCheck(benchmark::State& state) {
  std::vector<std::string> phrases = tvx::bench::grammarPhrases();
  for (const char* s : tvx::bench::kOutOfGrammar) phrases.push_back(s);
  const speech::Grammar& g = tvx::crew::commandGrammar();
  size_t accepted = 0;
  for (auto _ : state)
    for (const std::string& p : phrases) accepted += speech::isGrammarPath(g, p);
  benchmark::DoNotOptimize(accepted);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * phrases.size()));
}
BENCHMARK(BM_GrammarPathCheck);

long residentKiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// What opening the crew's recogniser costs: its time, and the memory it keeps while open.
void BM_Open(benchmark::State& state) {
  long grownKiB = 0;
  for (auto _ : state) {
    long before = residentKiB();
    std::unique_ptr<speech::PhraseDecoder> d = openDecoder(state.range(0) != 0);
    grownKiB = std::max(grownKiB, residentKiB() - before);
  }
  state.counters["resident_MiB"] = static_cast<double>(grownKiB) / 1024;
}
BENCHMARK(BM_Open)->ArgName("rejection")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

const bool kRegistered = [] {
  for (const Voice& v : kVoices)
    for (int snr : kSnrs)
      benchmark::RegisterBenchmark((std::string("BM_Hear/") + v.label + "/" + std::to_string(snr)).c_str(),
                                   BM_Hear, v, snr)
          ->Iterations(1)
          ->Unit(benchmark::kSecond);
  for (const Voice& v : kVoices)
    benchmark::RegisterBenchmark((std::string("BM_OutOfGrammar/") + v.label + "/20").c_str(), BM_OutOfGrammar,
                                 v, 20)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
  return true;
}();

}  // namespace
