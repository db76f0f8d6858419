// How well the crew hears captains it was not built around: the voices of bench/speech/captains.h
// (tuning voices, and held-out voices never looked at while tuning), in a cockpit with drone, wind or
// chatter (a third of the phrases each), every other clip reverberant, 0 to 1 s of quiet
// before the speech and 0.1 to 0.8 s after, at 20 and 10 dB signal-to-noise.
// Two paths: the whole clip decoded at once (a WAV, a synthesised line) and the clip streamed through
// the utterance cutter as from the microphone. Per captain: exact commands, wrong commands fired,
// commands lost to the rejection; off-grammar sentences and near misses that fire a command (near
// misses: also how often the command of opposite meaning fired). A summary pools the tuning and the
// held-out voices at the end.
//
// TVX_SPEECH_BENCH_STEP=N takes every Nth grammar phrase (default 3); --benchmark_filter picks
// captains (e.g. 'heldout'). Needs flite, festival (with its voices) and sox; clean clips are cached
// in $TVX_SPEECH_BENCH_CACHE (default a folder in /tmp). TVX_SPEECH_BENCH_DUMP=1 prints every clip;
// TVX_SPEECH_BENCH_ARGS passes PocketSphinx options, as for speech_bench. Both paths condition the
// sound as the crew does; TVX_SPEECH_BENCH_CONDITIONER="hp ns agc" picks which stages are on (an
// empty value: none), for comparing them; "webrtc" there suppresses and lifts with WebRTC's audio
// processing instead of Speex's, "ns=-15" sets the suppression's depth in dB and "hp=400" the
// high-pass filter's corner in Hz.
// TVX_SPEECH_BENCH_MATCH=REGEX keeps only the grammar phrases it finds a match in (before the step; e.g. the
// numbers), and TVX_SPEECH_BENCH_SNR="20" runs only the listed signal-to-noise ratios; off-grammar sentences
// and near misses are all said either way. TVX_SPEECH_BENCH_SELF_ADAPT=N measures each captain with
// the model adapted to the first N commands heard from him earlier in the flight, as the crew's voice
// learner does (0: all of them; a command counts as lost when the model without it and without the
// rejection hears it right); TVX_SPEECH_BENCH_SELF_STEPS compares other steps.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/speech/bench_phrases.h"
#include "bench/speech/captains.h"
#include "bench/speech/self_adapt.h"
#include "crew/resources/command_grammar.h"
#include "speech/sphinx_decoder.h"

namespace speech = tvx::speech;
using namespace tvx::bench;

namespace {

// Sentences that are not commands, none of them in bench_phrases.h: the held-out captains say these.
const char* const kOutOfGrammarHeldOut[] = {
    "the runway lights look dim tonight",
    "did you bring the sandwiches",
    "we should be on the ground by nine",
    "i forgot my sunglasses at the hotel",
    "ask the tower about the wind",
    "the left seat is a bit stiff",
    "what is the frequency for ground",
    "my daughter starts school next week",
    "there is a lot of traffic today",
    "can you see the field yet",
    "the captain will be with you shortly",
    "request higher in ten miles",
    "this coffee is cold",
    "we have a few bumps ahead",
    "how many passengers do we have",
    "that cloud looks interesting",
    "keep an eye on the temperature",
    "descend via the arrival",
};

int step() {
  const char* v = std::getenv("TVX_SPEECH_BENCH_STEP");
  int n = v ? std::atoi(v) : 3;
  return n > 0 ? n : 3;
}

std::vector<double> snrs() {
  const char* v = std::getenv("TVX_SPEECH_BENCH_SNR");
  std::vector<double> out;
  std::istringstream words(v ? v : "20 10");
  for (double snr; words >> snr;) out.push_back(snr);
  return out.empty() ? std::vector<double>{20, 10} : out;
}

speech::PhraseDecoder* openDecoder(bool rejection) {
  auto* p = new speech::PhraseDecoder;
  speech::DecoderConfig config;
  config.rejection = rejection;
  // TVX_SPEECH_BENCH_ARGS: more PocketSphinx options for the search, blank-separated.
  if (const char* a = std::getenv("TVX_SPEECH_BENCH_ARGS")) {
    std::istringstream words(a);
    for (std::string w; words >> w;) config.searchArgs.push_back(w);
  }
  std::string error;
  if (!p->open(tvx::crew::commandGrammar(), speech::kAllRules, config, &error)) {
    std::fprintf(stderr, "captains_bench: %s\n", error.c_str());
    delete p;
    return nullptr;
  }
  return p;
}
speech::PhraseDecoder* g_adapted = nullptr;  // the captain's own, while one is measured with it
speech::PhraseDecoder* decoder() {
  static speech::PhraseDecoder* d = openDecoder(true);
  return g_adapted ? g_adapted : d;
}
speech::PhraseDecoder* decoderWithoutRejection() {
  static speech::PhraseDecoder* d = openDecoder(false);
  return d;
}

speech::ConditionerConfig conditionerConfig() {
  speech::ConditionerConfig config;
  if (const char* stages = std::getenv("TVX_SPEECH_BENCH_CONDITIONER")) {
    std::string s = std::string(" ") + stages + " ";
    if (s.find(" hp ") == std::string::npos) config.highPassHz = 0;
    config.noiseSuppression = s.find(" ns ") != std::string::npos;
    config.gainControl = s.find(" agc ") != std::string::npos;
    if (s.find(" webrtc ") != std::string::npos)
      config.suppressor = speech::ConditionerConfig::Suppressor::WebRtc;
    if (size_t at = s.find(" hp="); at != std::string::npos)
      config.highPassHz = std::atoi(s.c_str() + at + 4);
    // "ns=-25": the noise suppression's depth in dB.
    if (size_t at = s.find(" ns="); at != std::string::npos)
      config.noiseSuppression = true, config.noiseSuppressionDb = std::atoi(s.c_str() + at + 4);
  }
  return config;
}

struct Tally {
  int commands = 0, exact = 0, wrong = 0, lost = 0;
  int streamExact = 0, streamWrong = 0;
  int offGrammar = 0, offGrammarFired = 0;
  int nearMisses = 0, nearMissFired = 0, oppositeFired = 0;
  double audioSeconds = 0, cpuSeconds = 0;
  void add(const Tally& t) {
    commands += t.commands, exact += t.exact, wrong += t.wrong, lost += t.lost;
    streamExact += t.streamExact, streamWrong += t.streamWrong;
    offGrammar += t.offGrammar, offGrammarFired += t.offGrammarFired;
    nearMisses += t.nearMisses, nearMissFired += t.nearMissFired, oppositeFired += t.oppositeFired;
    audioSeconds += t.audioSeconds, cpuSeconds += t.cpuSeconds;
  }
};
// Pooled by "tuning|heldout / snr" and by noise kind.
std::map<std::string, Tally> g_pooled;

struct Heard {
  std::vector<std::string> whole, stream;  // commands fired on each path
  speech::DecodeResult best;               // the whole clip's
};

Heard hear(const std::vector<int16_t>& clip, Tally& t) {
  Heard h;
  speech::DecodeResult& r = h.best;
  r = speech::decodeClip(*decoder(), clip, conditionerConfig());
  t.audioSeconds += static_cast<double>(clip.size()) / speech::kSampleRate;
  t.cpuSeconds += r.cpuSeconds;
  if (r.heard) h.whole.push_back(r.text);
  speech::VoiceConditioner conditioner(conditionerConfig());
  speech::CutterConfig cut;
  cut.conditionedOutput = false;
  speech::UtteranceCutter cutter(cut, &conditioner);
  std::vector<std::vector<int16_t>> utterances;
  for (size_t i = 0; i < clip.size(); i += 320)
    cutter.feed(clip.data() + i, std::min<size_t>(320, clip.size() - i), utterances);
  cutter.finish(utterances);
  for (const auto& u : utterances) {
    speech::DecodeResult s = speech::decodeSpan(*decoder(), u, conditionerConfig());
    if (s.heard) h.stream.push_back(s.text);
  }
  return h;
}

void dump(const Captain& c, const Cockpit& k, const std::string& said, const Heard& h) {
  if (!std::getenv("TVX_SPEECH_BENCH_DUMP")) return;
  std::fprintf(stderr, "clip\t%s\t%s\t%.0f\t%d\t%d\t%s\t%s\t%s\t%s\t%.0f\t%.1f\t%s\t%s\n", c.label,
               noiseName(k.noise), k.snrDb, k.reverb, k.leadingQuietMs, said.c_str(),
               h.whole.empty() ? "-" : h.whole[0].c_str(), h.stream.empty() ? "-" : h.stream[0].c_str(),
               h.best.text.c_str(), h.best.nearMissMargin, h.best.wordsAboveFloorDb,
               h.best.closestNearMiss.c_str(), h.best.rejectedBecause);
}

void BM_Captain(benchmark::State& state, const Captain& c) {
  if (!decoder() || !decoderWithoutRejection()) {
    state.SkipWithError("no PocketSphinx model");
    return;
  }
  std::vector<std::string> all = grammarPhrases(), phrases;
  if (const char* m = std::getenv("TVX_SPEECH_BENCH_MATCH")) {
    std::regex wanted;
    try {
      wanted.assign(m);
    } catch (const std::regex_error&) {
      state.SkipWithError("TVX_SPEECH_BENCH_MATCH is no regular expression");
      return;
    }
    std::erase_if(all, [&](const std::string& p) { return !std::regex_search(p, wanted); });
  }
  for (size_t i = 0; i < all.size(); i += step()) phrases.push_back(all[i]);
  std::vector<std::string> offGrammar;
  if (c.heldOut)
    offGrammar.assign(std::begin(kOutOfGrammarHeldOut), std::end(kOutOfGrammarHeldOut));
  else
    offGrammar.assign(std::begin(kOutOfGrammar), std::end(kOutOfGrammar));
  Tally total;
  for (auto _ : state) {
    for (double snr : snrs()) {
      Tally t;
      std::map<Noise, Tally> byNoise;
      uint32_t seed = 1;
      // The noise changes in blocks (a third of each list), as it does over a flight, not with every
      // phrase: PocketSphinx carries its noise estimate from one utterance to the next.
      auto cockpit = [&](uint32_t n, size_t index, size_t count) {
        Cockpit k;
        k.noise = static_cast<Noise>(index * 3 / count);
        k.snrDb = snr;
        k.reverb = n % 2 == 1;
        k.leadingQuietMs = static_cast<int>((n * 397) % 1001);
        k.trailingQuietMs = 100 + static_cast<int>((n * 211) % 701);
        return k;
      };
      auto clipOf = [&](const std::string& text, const Cockpit& k, std::vector<int16_t>& clip) {
        std::string error;
        std::vector<int16_t> clean = speak(c, text, &error);
        clip = clean.empty() ? clean : inCockpit(clean, k, seed, &error);
        if (clip.empty()) state.SkipWithError(error.c_str());
        return !clip.empty();
      };
      std::unique_ptr<speech::PhraseDecoder> adapted;
      g_adapted = nullptr;
      if (selfAdapting()) {
        // The grammar phrases halfway between the measured ones, said earlier in the same cockpit.
        std::vector<std::string> earlier;
        for (size_t i = static_cast<size_t>(step() / 2); i < all.size(); i += step())
          earlier.push_back(all[i]);
        EarlierCommands heard;
        seed = 100000;
        auto earlierClip = [&](size_t i) {
          std::vector<int16_t> clip;
          clipOf(earlier[i], cockpit(seed, i, earlier.size()), clip);
          ++seed;
          return clip;
        };
        if (!hearEarlier(earlier, *decoder(), earlierClip, heard, conditionerConfig())) return;
        std::string error;
        char who[96];
        std::snprintf(who, sizeof who, "%s %.0f dB", c.label, snr);
        if (!selfAdapted(heard, {}, who, adapted, nullptr, &error)) {
          state.SkipWithError(("no adapted model: " + error).c_str());
          return;
        }
        g_adapted = adapted.get();
        seed = 1;
      }
      for (const std::string& p : phrases) {
        Cockpit k = cockpit(seed, &p - phrases.data(), phrases.size());
        std::vector<int16_t> clip;
        if (!clipOf(p, k, clip)) return;
        Tally one;
        Heard h = hear(clip, one);
        ++one.commands;
        if (h.whole.size() == 1 && h.whole[0] == p)
          ++one.exact;
        else if (!h.whole.empty())
          ++one.wrong;
        else if (speech::decodeClip(*decoderWithoutRejection(), clip, conditionerConfig()).text == p)
          ++one.lost;
        if (h.stream.size() == 1 && h.stream[0] == p) ++one.streamExact;
        for (const std::string& s : h.stream) one.streamWrong += s != p;
        dump(c, k, p, h);
        t.add(one);
        byNoise[k.noise].add(one);
        ++seed;
      }
      for (const std::string& s : offGrammar) {
        Cockpit k = cockpit(seed++, &s - offGrammar.data(), offGrammar.size());
        std::vector<int16_t> clip;
        if (!clipOf(s, k, clip)) return;
        Heard h = hear(clip, t);
        ++t.offGrammar;
        t.offGrammarFired += !h.whole.empty();
        dump(c, k, s, h);
      }
      for (const NearMiss& m : kNearMisses) {
        Cockpit k = cockpit(seed++, &m - kNearMisses, std::size(kNearMisses));
        std::vector<int16_t> clip;
        if (!clipOf(m.said, k, clip)) return;
        Heard h = hear(clip, t);
        ++t.nearMisses;
        t.nearMissFired += !h.whole.empty();
        bool opposite = false;
        for (const auto* path : {&h.whole, &h.stream})
          for (const std::string& fired : *path)
            for (const char* o : m.opposite) opposite = opposite || fired == o;
        t.oppositeFired += opposite;
        dump(c, k, m.said, h);
      }
      std::string tag = std::to_string(static_cast<int>(snr));
      state.counters["exact_pct_" + tag] = 100.0 * t.exact / t.commands;
      state.counters["stream_pct_" + tag] = 100.0 * t.streamExact / t.commands;
      state.counters["wrong_" + tag] = t.wrong;
      state.counters["lost_" + tag] = t.lost;
      state.counters["offgrammar_fired_pct_" + tag] = 100.0 * t.offGrammarFired / t.offGrammar;
      state.counters["opposite_" + tag] = t.oppositeFired;
      g_pooled[std::string(c.heldOut ? "heldout" : "tuning") + " " + tag + " dB"].add(t);
      for (auto& [noise, n] : byNoise)
        g_pooled[std::string(c.heldOut ? "heldout" : "tuning") + " " + tag + " dB " + noiseName(noise)].add(
            n);
      total.add(t);
      g_adapted = nullptr;
    }
  }
  state.counters["xRT_cpu"] = total.cpuSeconds / total.audioSeconds;
}

const bool kRegistered = [] {
  for (const Captain& c : kCaptains)
    benchmark::RegisterBenchmark(
        (std::string("BM_Captain/") + (c.heldOut ? "heldout/" : "tuning/") + c.label).c_str(), BM_Captain, c)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
  return true;
}();

void printSummary() {
  if (g_pooled.empty()) return;
  std::printf("\n%-28s %8s %8s %6s %6s %8s %10s %9s %8s\n", "pooled", "commands", "exact%", "stream%",
              "wrong", "lost%", "offgram%", "nearfired", "opposite");
  for (auto& [name, t] : g_pooled) {
    if (t.commands == 0) continue;
    std::printf("%-28s %8d %8.1f %6.1f %6d %8.2f", name.c_str(), t.commands, 100.0 * t.exact / t.commands,
                100.0 * t.streamExact / t.commands, t.wrong, 100.0 * t.lost / t.commands);
    if (t.offGrammar)
      std::printf(" %10.1f %5d/%-3d %8d", 100.0 * t.offGrammarFired / t.offGrammar, t.nearMissFired,
                  t.nearMisses, t.oppositeFired);
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printSummary();
  return 0;
}
