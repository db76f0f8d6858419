// What enrolment gains: each captain of bench/speech/captains.h reads the enrolment phrases
// (host/enrol.h) in a cockpit at 20 dB, his voice profile is estimated from them, and the grammar
// phrases (every Nth) are decoded with the general model and with his profile, at 20 and 10 dB
// (drone, wind or chatter, every other clip reverberant); a grammar phrase the captain read at
// enrolment is replaced by the next one he did not. Also how many sentences that are no
// command fire one, before and after (an adaptation must not make the crew hear commands in chatter),
// and how often a near miss fires the command of opposite meaning.
//
// Counters per captain: exact20/exact10 (general model) and adapted20/adapted10 (share of commands
// heard exactly), exactOff/adaptedOff (off-grammar sentences that fired a command, both SNRs),
// <way>Wrong20, <way>Lost20 (turned away, though the same model without the rejection heard it
// right) and <way>Opposite20 (and 10), adaptedKb (the profile's size); a table pooled over the
// tuning and the held-out captains at the end. TVX_ENROL_VARIANTS=mllr,mllr2,map,mllrmap,mllr2map
// compares ways of adapting on the same clips (counters named after them) instead of the
// enrolment's own. TVX_SPEECH_BENCH_SELF_ADAPT=N (bench/speech/self_adapt.h) also measures each
// profile with what the crew learned on it from the first N commands heard earlier in the flight
// (<way>Learned: adaptedLearned20, ...). TVX_SPEECH_BENCH_STEP=N takes every Nth grammar phrase and
// every (N/4)th off-grammar sentence (default 8: 43 and 18, all eight captains in about ten minutes
// on a busy two-core machine); --benchmark_filter picks captains ('tuning/'). TVX_SPEECH_BENCH_DUMP=1
// lists every command not heard exactly on stderr: captain, SNR, way of adapting, cockpit, phrase,
// what was heard, why it was turned away (empty when the words themselves were wrong), the closest
// near miss and the margin over it; every off-grammar sentence that fired a command or was turned
// away as one, and every near miss that fired one. Needs flite, festival (with its voices), sox and
// sphinxtrain.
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
#include "bench/speech/self_adapt.h"
#include "crew/resources/command_grammar.h"
#include "host/enrol.h"
#include "speech/adaptation.h"
#include "speech/sphinx_decoder.h"
#include "speech/voice_learning.h"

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

// What a way of hearing did over the clips at one SNR (pooled over the captains at the end).
struct Tally {
  int commands = 0, exact = 0, wrong = 0, lost = 0;
  int offGrammar = 0, offFired = 0, nearMisses = 0, nearFired = 0, opposite = 0;
  void add(const Tally& t) {
    commands += t.commands, exact += t.exact, wrong += t.wrong, lost += t.lost;
    offGrammar += t.offGrammar, offFired += t.offFired;
    nearMisses += t.nearMisses, nearFired += t.nearFired, opposite += t.opposite;
  }
};
// "tuning|heldout SNR way" -> the pooled tally, in the order first seen.
std::vector<std::pair<std::string, Tally>> g_pooled;
void pool(const std::string& key, const Tally& t) {
  for (auto& [k, pooled] : g_pooled)
    if (k == key) return pooled.add(t);
  g_pooled.emplace_back(key, t);
}

// A way of hearing the captain: the decoder, and the same without the rejection (a command it lost
// is one that one hears right).
struct Way {
  std::string name;
  std::unique_ptr<speech::PhraseDecoder> decoder, plain;
};

bool openWay(Way& way, speech::DecoderConfig config, std::string* error) {
  way.decoder = std::make_unique<speech::PhraseDecoder>();
  way.plain = std::make_unique<speech::PhraseDecoder>();
  if (!way.decoder->open(tvx::crew::commandGrammar(), speech::kAllRules, config, error)) return false;
  config.rejection = false;
  return way.plain->open(tvx::crew::commandGrammar(), speech::kAllRules, config, error);
}

void BM_Enrolment(benchmark::State& state, const Captain& c) {
  std::string error;
  auto clipOf = [&](const std::string& text, const Cockpit& k, uint32_t seed) {
    std::vector<int16_t> clean = speak(c, text, &error);
    return clean.empty() ? clean : inCockpit(clean, k, seed, &error);
  };
  const std::vector<std::string> phrases = phrasesNotRead();
  const size_t offGrammarStep = std::max(1, step() / 4);
  const bool dumping = std::getenv("TVX_SPEECH_BENCH_DUMP") != nullptr;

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
    // The general model first, then one way for each way of adapting.
    std::vector<Way> ways(1);
    std::vector<speech::VoiceProfile> profiles;
    std::vector<std::unique_ptr<speech::ProfileOptions>> options;
    ways[0].name = "exact";
    if (!openWay(ways[0], {}, &error)) return state.SkipWithError(error.c_str());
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
      ways.push_back({v.name, nullptr, nullptr});
      if (!openWay(ways.back(), config, &error)) return state.SkipWithError(error.c_str());
      state.counters[v.name + "Kb"] = static_cast<double>(profileText.size()) / 1024;
      state.counters[v.name + "Warp"] = profile.warpFactor;
      profiles.push_back(std::move(profile));
    }
    const size_t enrolledWays = ways.size();
    // The enrolled captain's profiles as model folders, for his crew to learn on.
    std::vector<std::unique_ptr<speech::ProfileModel>> profileModels;
    if (selfAdapting())
      for (const speech::VoiceProfile& profile : profiles) {
        profileModels.push_back(std::make_unique<speech::ProfileModel>());
        if (!profileModels.back()->write(profile, &error)) return state.SkipWithError(error.c_str());
      }

    for (double snr : {20.0, 10.0}) {
      std::string dB = std::to_string(static_cast<int>(snr));
      // With each profile, the crew learned from the first commands it heard earlier in the flight
      // (the grammar phrases halfway between the measured ones, none of them measured).
      ways.resize(enrolledWays);
      for (size_t v = 0; v < profileModels.size(); ++v) {
        std::vector<std::string> earlier;
        const std::vector<std::string> all = grammarPhrases();
        for (size_t i = static_cast<size_t>(step() / 2); i < all.size(); i += static_cast<size_t>(step()))
          if (std::find(phrases.begin(), phrases.end(), all[i]) == phrases.end()) earlier.push_back(all[i]);
        EarlierCommands heard;
        auto earlierClip = [&](size_t i) {
          const uint32_t n = 100000 + static_cast<uint32_t>(i);
          return clipOf(earlier[i], cockpitFor(n, snr), n);
        };
        if (!hearEarlier(earlier, *ways[v + 1].decoder, earlierClip, heard))
          return state.SkipWithError(error.c_str());
        Way learned{ways[v + 1].name + "Learned", nullptr, nullptr};
        speech::DecoderConfig base;
        base.modelDir = profileModels[v]->dir();
        if (!selfAdapted(heard, base, std::string(c.label) + " " + learned.name + " " + dB + " dB",
                         learned.decoder, &learned.plain, &error))
          return state.SkipWithError(("no adapted model: " + error).c_str());
        ways.push_back(std::move(learned));
      }

      std::vector<Tally> tallies(ways.size());
      uint32_t n = 1;
      for (const std::string& p : phrases) {
        const Cockpit cockpit = cockpitFor(n, snr);
        std::vector<int16_t> clip = clipOf(p, cockpit, n);
        ++n;
        if (clip.empty()) return state.SkipWithError(error.c_str());
        for (size_t a = 0; a < ways.size(); ++a) {
          speech::DecodeResult r = speech::decodeClip(*ways[a].decoder, clip);
          Tally& t = tallies[a];
          ++t.commands;
          if (r.heard && r.text == p)
            ++t.exact;
          else if (r.heard)
            ++t.wrong;
          else if (speech::decodeClip(*ways[a].plain, clip).text == p)
            ++t.lost;
          if (dumping && !(r.heard && r.text == p))
            std::fprintf(stderr, "miss\t%s\t%.0f\t%s\t%s%s\t%s\t%s\t%s\t%s\t%.0f\n", c.label, snr,
                         ways[a].name.c_str(), noiseName(cockpit.noise), cockpit.reverb ? "+reverb" : "",
                         p.c_str(), r.text.c_str(), r.rejectedBecause, r.closestNearMiss.c_str(),
                         std::isfinite(r.nearMissMargin) ? r.nearMissMargin : 0.0);
        }
      }
      for (size_t i = 0; i < std::size(kOutOfGrammar); i += offGrammarStep) {
        const Cockpit cockpit = cockpitFor(n, snr);
        std::vector<int16_t> clip = clipOf(kOutOfGrammar[i], cockpit, n);
        ++n;
        if (clip.empty()) return state.SkipWithError(error.c_str());
        for (size_t a = 0; a < ways.size(); ++a) {
          speech::DecodeResult r = speech::decodeClip(*ways[a].decoder, clip);
          ++tallies[a].offGrammar;
          tallies[a].offFired += r.heard;
          if (dumping && (r.heard || r.rejected))
            std::fprintf(stderr, "off\t%s\t%.0f\t%s\t%s%s\t%s\t%s\t%s\n", c.label, snr, ways[a].name.c_str(),
                         noiseName(cockpit.noise), cockpit.reverb ? "+reverb" : "", kOutOfGrammar[i],
                         r.text.c_str(), r.heard ? "fired" : r.rejectedBecause);
        }
      }
      for (const NearMiss& m : kNearMisses) {
        const Cockpit cockpit = cockpitFor(n, snr);
        std::vector<int16_t> clip = clipOf(m.said, cockpit, n);
        ++n;
        if (clip.empty()) return state.SkipWithError(error.c_str());
        for (size_t a = 0; a < ways.size(); ++a) {
          speech::DecodeResult r = speech::decodeClip(*ways[a].decoder, clip);
          const bool opposite = r.heard && std::any_of(m.opposite.begin(), m.opposite.end(),
                                                       [&](const char* o) { return r.text == o; });
          ++tallies[a].nearMisses;
          tallies[a].nearFired += r.heard;
          tallies[a].opposite += opposite;
          if (dumping && r.heard)
            std::fprintf(stderr, "near\t%s\t%.0f\t%s\t%s%s\t%s\t%s\t%s\n", c.label, snr, ways[a].name.c_str(),
                         noiseName(cockpit.noise), cockpit.reverb ? "+reverb" : "", m.said, r.text.c_str(),
                         opposite ? "opposite" : "fired");
        }
      }
      for (size_t a = 0; a < ways.size(); ++a) {
        const Tally& t = tallies[a];
        const std::string& name = ways[a].name;
        state.counters[name + dB] = static_cast<double>(t.exact) / t.commands;
        state.counters[name + "Off"] += t.offFired;
        state.counters[name + "Wrong" + dB] = t.wrong;
        state.counters[name + "Lost" + dB] = t.lost;
        state.counters[name + "Opposite" + dB] = t.opposite;
        pool(std::string(c.heldOut ? "heldout " : "tuning ") + dB + " dB " + name, t);
      }
    }
  }
  state.counters["phrases"] = static_cast<double>(phrases.size());
  state.counters["offPhrases"] =
      static_cast<double>((std::size(kOutOfGrammar) + offGrammarStep - 1) / offGrammarStep);
}

void printSummary() {
  if (g_pooled.empty()) return;
  std::printf("\n%-32s %8s %7s %6s %6s %9s %9s %9s\n", "pooled", "commands", "exact%", "wrong", "lost",
              "offfired", "nearfired", "opposite");
  for (const auto& [name, t] : g_pooled)
    std::printf("%-32s %8d %7.1f %6d %6d %5d/%-3d %5d/%-3d %9d\n", name.c_str(), t.commands,
                100.0 * t.exact / std::max(1, t.commands), t.wrong, t.lost, t.offFired, t.offGrammar,
                t.nearFired, t.nearMisses, t.opposite);
}

// The voices the general model hears worst, and one it hears well.
const char* const kEnrolled[] = {"espeak-caribbean",        "espeak-us-female",    "espeak-scottish",
                                 "espeak-rp-female-fast",   "flite-us-female-slt", "festival-us-female-hts",
                                 "flite-scottish-awb-fast", "festival-us-male-kal"};

int registerAll() {
  for (const char* label : kEnrolled)
    for (const Captain& c : kCaptains)
      if (std::string(c.label) == label)
        benchmark::RegisterBenchmark(
            ("enrol/" + std::string(c.heldOut ? "heldout/" : "tuning/") + label).c_str(), BM_Enrolment, c)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
  return 0;
}
const int registered = registerAll();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printSummary();
  return 0;
}
