// What enrolment gains: each captain of bench/speech/captains.h reads the enrolment phrases
// (host/enrol.h) in a cockpit at 20 dB, his voice profile is estimated from them, and the grammar
// phrases (every Nth) are decoded with the general model and with his profile, at 20 and 10 dB
// (drone, wind or chatter, every other clip reverberant); a grammar phrase the captain read at
// enrolment is replaced by the next one he did not. Also how many sentences that are no
// command fire one, before and after (an adaptation must not make the crew hear commands in chatter).
//
// Counters per captain: exact20/exact10 (general model) and adapted20/adapted10 (share of commands
// heard exactly), exactOff/adaptedOff (off-grammar sentences that fired a command, both SNRs),
// adaptedKb (the profile's size). TVX_ENROL_VARIANTS=mllr,mllr2,map,mllrmap,mllr2map compares ways of
// adapting on the same clips (counters named after them) instead of the enrolment's own.
// TVX_SPEECH_BENCH_STEP=N takes every Nth grammar phrase and every (N/4)th off-grammar sentence
// (default 8: 43 and 18, all eight captains in about ten minutes on a busy two-core machine);
// --benchmark_filter picks captains. TVX_SPEECH_BENCH_DUMP=1 lists every command not heard exactly on
// stderr: captain, SNR, way of adapting, cockpit, phrase, what was heard, why it was turned away
// (empty when the words themselves were wrong), the closest near miss and the margin over it; and
// every off-grammar sentence that fired a command or was turned away as one. Needs flite, festival
// (with its voices), sox and sphinxtrain.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/speech/bench_phrases.h"
#include "bench/speech/captains.h"
#include "crew/resources/command_grammar.h"
#include "host/enrol.h"
#include "speech/adaptation.h"
#include "speech/sphinx_decoder.h"

namespace speech = tvx::speech;
using namespace tvx::bench;

namespace {

int step() {
  const char* v = std::getenv("TVX_SPEECH_BENCH_STEP");
  int n = v ? std::atoi(v) : 8;
  return n > 0 ? n : 8;
}

// Ways of adapting to compare (TVX_ENROL_VARIANTS=mllr,map,...; default: what enrolment does). Each
// chooses the captain's frequency warp first, but "nowarp".
struct Variant {
  std::string name;
  speech::AdaptationSteps steps;
};

std::vector<Variant> variants() {
  // clang-format off
  const Variant known[] = {
      {"adapted",   {}},
      {"nowarp",    {.warpFactors = {}}},
      {"mllr",      {1, false}},
      {"mllr2",     {2, false}},
      {"map",       {0, true}},
      {"mllrmap",   {1, true}},
      {"mllr2map",  {2, true}},
      {"tauTen",    {1, true, 0.05, 10}},
      {"tauTwo",    {1, true, 0.05, 2}},
  };
  // clang-format on
  const char* v = std::getenv("TVX_ENROL_VARIANTS");
  std::vector<Variant> chosen;
  std::istringstream list(v && *v ? v : "adapted");
  for (std::string name; std::getline(list, name, ',');)
    for (const Variant& k : known)
      if (k.name == name) chosen.push_back(k);
  return chosen;
}

// Every Nth grammar phrase, or when the captain read it at enrolment the next one he did not: what
// enrolment gains is measured on phrases the estimate never saw.
std::vector<std::string> phrasesNotRead() {
  const std::span<const char* const> read = tvx::host::enrolmentPhrases();
  const std::vector<std::string> all = grammarPhrases();
  std::vector<std::string> out;
  for (size_t next = 0, i = 0; next < all.size(); next += static_cast<size_t>(step())) {
    i = std::max(i, next);
    while (i < all.size() && std::find(read.begin(), read.end(), all[i]) != read.end()) ++i;
    if (i < all.size()) out.push_back(all[i++]);
  }
  return out;
}

Cockpit cockpitFor(uint32_t n, double snrDb) {
  Cockpit k;
  k.noise = static_cast<Noise>(n % 3);
  k.snrDb = snrDb;
  k.reverb = n % 2 == 1;
  k.leadingQuietMs = static_cast<int>((n * 397) % 1001);
  k.trailingQuietMs = 100 + static_cast<int>((n * 211) % 701);
  return k;
}

void BM_Enrolment(benchmark::State& state, const Captain& c) {
  std::string error;
  auto clipOf = [&](const std::string& text, const Cockpit& k, uint32_t seed) {
    std::vector<int16_t> clean = speak(c, text, &error);
    return clean.empty() ? clean : inCockpit(clean, k, seed, &error);
  };
  const std::vector<std::string> phrases = phrasesNotRead();
  const size_t offGrammarStep = std::max(1, step() / 4);

  for (auto _ : state) {
    // The captain reads the enrolment phrases in a cockpit at 20 dB, a seed apart from the test clips.
    std::vector<speech::ReadPhrase> readings;
    uint32_t seed = 5000;
    for (const char* p : tvx::host::enrolmentPhrases()) {
      Cockpit k = cockpitFor(seed, 20);
      k.leadingQuietMs = k.trailingQuietMs = 400;
      std::vector<int16_t> clip = clipOf(p, k, seed++);
      if (clip.empty()) return state.SkipWithError(error.c_str());
      readings.push_back({p, speech::speechSpanOfClip(clip)});
    }
    // The general model first, then one decoder for each way of adapting.
    std::vector<std::unique_ptr<speech::PhraseDecoder>> decoders;
    std::vector<std::unique_ptr<speech::ProfileOptions>> options;
    std::vector<std::string> names = {"exact"};
    decoders.push_back(std::make_unique<speech::PhraseDecoder>());
    if (!decoders[0]->open(tvx::crew::commandGrammar(), speech::kAllRules, {}, &error))
      return state.SkipWithError(error.c_str());
    for (const Variant& v : variants()) {
      std::string profileText;
      speech::VoiceProfile profile;
      options.push_back(std::make_unique<speech::ProfileOptions>());
      const auto estimating = std::chrono::steady_clock::now();
      const bool estimated = speech::estimateVoiceProfile(readings, "", &profileText, &error, v.steps);
      state.counters[v.name + "EstimateS"] =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - estimating).count();
      if (!estimated || !speech::parseVoiceProfile(profileText, "", profile, &error) ||
          !options.back()->use(profile, &error))
        return state.SkipWithError(error.c_str());
      speech::DecoderConfig config;
      config.searchArgs = options.back()->searchArgs();
      decoders.push_back(std::make_unique<speech::PhraseDecoder>());
      if (!decoders.back()->open(tvx::crew::commandGrammar(), speech::kAllRules, config, &error))
        return state.SkipWithError(error.c_str());
      names.push_back(v.name);
      state.counters[v.name + "Kb"] = static_cast<double>(profileText.size()) / 1024;
      state.counters[v.name + "Warp"] = profile.warpFactor;
    }

    for (double snr : {20.0, 10.0}) {
      std::vector<int> exact(decoders.size()), offFired(decoders.size());
      uint32_t n = 1;
      for (const std::string& p : phrases) {
        const Cockpit cockpit = cockpitFor(n, snr);
        std::vector<int16_t> clip = clipOf(p, cockpit, n);
        ++n;
        if (clip.empty()) return state.SkipWithError(error.c_str());
        for (size_t a = 0; a < decoders.size(); ++a) {
          speech::DecodeResult r = speech::decodeClip(*decoders[a], clip);
          exact[a] += r.heard && r.text == p;
          if (std::getenv("TVX_SPEECH_BENCH_DUMP") && !(r.heard && r.text == p))
            std::fprintf(stderr, "miss\t%s\t%.0f\t%s\t%s%s\t%s\t%s\t%s\t%s\t%.0f\n", c.label, snr,
                         names[a].c_str(), noiseName(cockpit.noise), cockpit.reverb ? "+reverb" : "",
                         p.c_str(), r.text.c_str(), r.rejectedBecause, r.closestNearMiss.c_str(),
                         std::isfinite(r.nearMissMargin) ? r.nearMissMargin : 0.0);
        }
      }
      for (size_t i = 0; i < std::size(kOutOfGrammar); i += offGrammarStep) {
        const Cockpit cockpit = cockpitFor(n, snr);
        std::vector<int16_t> clip = clipOf(kOutOfGrammar[i], cockpit, n);
        ++n;
        if (clip.empty()) return state.SkipWithError(error.c_str());
        for (size_t a = 0; a < decoders.size(); ++a) {
          speech::DecodeResult r = speech::decodeClip(*decoders[a], clip);
          offFired[a] += r.heard;
          if (std::getenv("TVX_SPEECH_BENCH_DUMP") && (r.heard || r.rejected))
            std::fprintf(stderr, "off\t%s\t%.0f\t%s\t%s%s\t%s\t%s\t%s\n", c.label, snr, names[a].c_str(),
                         noiseName(cockpit.noise), cockpit.reverb ? "+reverb" : "", kOutOfGrammar[i],
                         r.text.c_str(), r.heard ? "fired" : r.rejectedBecause);
        }
      }
      std::string dB = std::to_string(static_cast<int>(snr));
      double count = static_cast<double>(phrases.size());
      for (size_t a = 0; a < decoders.size(); ++a) {
        state.counters[names[a] + dB] = exact[a] / count;
        state.counters[names[a] + "Off"] += offFired[a];
      }
    }
  }
  state.counters["phrases"] = static_cast<double>(phrases.size());
  state.counters["offPhrases"] =
      static_cast<double>((std::size(kOutOfGrammar) + offGrammarStep - 1) / offGrammarStep);
}

// The voices the general model hears worst, and one it hears well.
const char* const kEnrolled[] = {"espeak-caribbean",        "espeak-us-female",    "espeak-scottish",
                                 "espeak-rp-female-fast",   "flite-us-female-slt", "festival-us-female-hts",
                                 "flite-scottish-awb-fast", "festival-us-male-kal"};

int registerAll() {
  for (const char* label : kEnrolled)
    for (const Captain& c : kCaptains)
      if (std::string(c.label) == label)
        benchmark::RegisterBenchmark(("enrol/" + std::string(label)).c_str(), BM_Enrolment, c)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
  return 0;
}
const int registered = registerAll();

}  // namespace
