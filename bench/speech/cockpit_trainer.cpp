// Adapts the general acoustic model to the cockpit, for every captain rather than one: many
// synthesised voices (none of the recognition benchmark's held-out captains) say command phrases in
// the cockpit (drone, wind or cabin chatter at 10 to 30 dB, some reverberant, quiet of varying length
// around the speech), and the adaptation is estimated the way enrolment estimates a captain's
// (sphinxtrain's bw, mllr_solve, map_adapt), on the audio as the decoder hears it: the span of speech
// a whole clip has, conditioned and trimmed as every acoustic path does.
//
// The phrases are the grammar's, drawn apart from the benchmarks': none of the fixed phrases the
// recognition and enrolment benchmarks decode (every 3rd and every 8th of their list: their default
// steps 3 and 8, and 6, 12, 16, 24, 48 pick only from those), and numbers drawn with a seed of
// their own.
//
//   speech_cockpit_trainer --out FILE [--model DIR] [--form mllr|mllrmap|map] [--tau FRAMES]
//                          [--per-voice N] [--perturb F,F...] [--seed N]
//
// --out: the adaptation, a voice profile of the general model (speech/adaptation.h): what the build
// turns into the crew's cockpit model (speech/cockpit.profile). --model: also the adapted model
// folder, for TVX_SPHINX_MODEL (the benchmarks measure a candidate so). --form: a global transform
// alone (mllr), the transform then the codebook means (mllrmap, the default), or the means alone;
// --tau: the prior's weight for the means in frames (default 200; 0: map_adapt's own per density).
// --per-voice: phrases each voice says (default 150). --perturb: more speakers made from the voices
// we have: a copy of every voice for each speed factor (0.8 to 1.25), its clean speech resampled by
// sox so that pitch, spectral envelope and rate move together (above 1 a shorter vocal tract, below a
// longer one), each copy saying --per-voice phrases of its own draw. The committed adaptation is
// made with the defaults: speech_cockpit_trainer --out speech/cockpit.profile (about ten minutes).
// Needs flite, festival (with its voices), sox and sphinxtrain; clean clips are cached as the
// benchmarks cache them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/speech/bench_phrases.h"
#include "bench/speech/captains.h"
#include "crew/resources/command_grammar.h"
#include "speech/adaptation.h"
#include "speech/sphinx_decoder.h"

namespace speech = tvx::speech;
using namespace tvx::bench;

namespace {

// The voices the cockpit model learns from: the benchmark's tuning voices, then more of each
// synthesiser, female and male, several accents and rates. None is a held-out captain's voice (nor
// its speaker: flite's slt and awb, festival's slt HTS and ked, espeak-ng's RP stay out).
// clang-format off
const Captain kTrainingVoices[] = {
    {"espeak-us-female",          Engine::Espeak,   "en-us+f3",            1.0,  false},
    {"espeak-scottish",           Engine::Espeak,   "en-gb-scotland+m2",   0.9,  false},
    {"espeak-caribbean",          Engine::Espeak,   "en-029",              1.15, false},
    {"festival-us-male-kal",      Engine::Festival, "voice_kal_diphone",   1.0,  false},
    {"flite-us-male-rms-slow",    Engine::Flite,    "rms",                 1.25, false},
    {"espeak-us-male-m3",         Engine::Espeak,   "en-us+m3",            1.0,  false},
    {"espeak-us-female-f2-fast",  Engine::Espeak,   "en-us+f2",            0.85, false},
    {"espeak-us-female-f5-slow",  Engine::Espeak,   "en-us+f5",            1.2,  false},
    {"espeak-nyc-male-m1",        Engine::Espeak,   "en-us-nyc+m1",        1.0,  false},
    {"espeak-gb-male-m4",         Engine::Espeak,   "en-gb+m4",            0.95, false},
    {"espeak-gb-female-f1",       Engine::Espeak,   "en-gb+f1",            1.05, false},
    {"espeak-lancaster-female",   Engine::Espeak,   "en-gb-x-gbclan+f4",   1.1,  false},
    {"espeak-midlands-male-fast", Engine::Espeak,   "en-gb-x-gbcwmd+m6",   0.85, false},
    {"espeak-scottish-female",    Engine::Espeak,   "en-gb-scotland+f2",   1.0,  false},
    {"espeak-caribbean-female",   Engine::Espeak,   "en-029+f1",           0.95, false},
    {"flite-us-male-kal",         Engine::Flite,    "kal",                 1.0,  false},
    {"flite-us-male-kal16-fast",  Engine::Flite,    "kal16",               0.85, false},
    {"flite-us-male-rms",         Engine::Flite,    "rms",                 1.0,  false},
    {"festival-us-male-kal-slow", Engine::Festival, "voice_kal_diphone",   1.2,  false},
};
// clang-format on

// Grammar phrases no benchmark decodes: the fixed phrases off their strides, and numbers of our own
// draw (any that happen to equal a benchmark number left out).
std::vector<std::string> trainingPhrases() {
  std::set<std::string> benchNumbers;
  for (std::string& p : patternPhrases()) benchNumbers.insert(std::move(p));
  std::vector<std::string> out;
  const auto fixed = tvx::crew::miscPhrases();  // the head of the benchmarks' list
  for (size_t i = 0; i < fixed.size(); ++i)
    if (i % 3 != 0 && i % 8 != 0) out.push_back(fixed[i]);
  for (std::string& p : patternPhrases(240, 20261216))
    if (!benchNumbers.count(p)) out.push_back(std::move(p));
  return out;
}

// Speed factors a voice may be perturbed by: about the spread of adult vocal tract lengths (a woman's
// formants lie some 15-20 % above a man's); further out the voices stop sounding human.
constexpr double kLowestSpeedFactor = 0.8, kHighestSpeedFactor = 1.25;

struct Options {
  std::string out, model, form = "mllrmap";
  double tau = 200;
  int perVoice = 150;
  uint32_t seed = 1;
  std::vector<double> speedFactors;  // a perturbed copy of every voice for each
};

// "0.9,1.15" -> {0.9, 1.15}; false (with the reason) for anything else.
bool parseSpeedFactors(const std::string& text, std::vector<double>& factors, std::string* error) {
  size_t at = 0;
  while (at <= text.size()) {
    size_t comma = std::min(text.find(',', at), text.size());
    std::string item = text.substr(at, comma - at);
    char* end = nullptr;
    double f = std::strtod(item.c_str(), &end);
    if (item.empty() || *end != '\0') {
      *error = "--perturb: \"" + item + "\" is not a number";
      return false;
    }
    if (!(f >= kLowestSpeedFactor && f <= kHighestSpeedFactor) || f == 1.0) {
      *error = "--perturb: " + item + " is outside 0.8 to 1.25 or is 1 (the voice itself)";
      return false;
    }
    factors.push_back(f);
    at = comma + 1;
  }
  return true;
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!v) return false;
    if (a == "--out")
      o.out = v;
    else if (a == "--model")
      o.model = v;
    else if (a == "--form")
      o.form = v;
    else if (a == "--tau")
      o.tau = std::atof(v);
    else if (a == "--per-voice")
      o.perVoice = std::atoi(v);
    else if (a == "--perturb") {
      std::string error;
      if (!parseSpeedFactors(v, o.speedFactors, &error)) {
        std::fprintf(stderr, "speech_cockpit_trainer: %s\n", error.c_str());
        return false;
      }
    } else if (a == "--seed")
      o.seed = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
    else
      return false;
    ++i;
  }
  return !o.out.empty() && o.perVoice > 0 && o.tau >= 0 &&
         (o.form == "mllr" || o.form == "mllrmap" || o.form == "map");
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: speech_cockpit_trainer --out FILE [--model DIR] [--form mllr|mllrmap|map] "
                 "[--tau FRAMES] [--per-voice N] [--perturb F,F...] [--seed N]\n");
    return 2;
  }
  const std::vector<std::string> pool = trainingPhrases();
  std::vector<speech::ReadPhrase> readings;
  std::mt19937 rng(o.seed);
  uint32_t clipSeed = 1000000 + o.seed * 100000;
  double seconds = 0;
  // The voices as they are, then (after them, so that a run without copies draws as before) a copy of
  // each at every speed factor, saying phrases of its own draw.
  std::vector<std::pair<const Captain*, double>> speakers;
  for (const Captain& voice : kTrainingVoices) speakers.push_back({&voice, 1.0});
  for (double factor : o.speedFactors)
    for (const Captain& voice : kTrainingVoices) speakers.push_back({&voice, factor});
  for (const auto& [voicePtr, speedFactor] : speakers) {
    const Captain& voice = *voicePtr;
    std::string label = voice.label;
    if (speedFactor != 1.0) {
      char factor[32];
      std::snprintf(factor, sizeof factor, " x%.2f", speedFactor);
      label += factor;
    }
    std::vector<std::string> phrases = pool;
    std::shuffle(phrases.begin(), phrases.end(), rng);
    phrases.resize(std::min<size_t>(phrases.size(), static_cast<size_t>(o.perVoice)));
    int said = 0;
    for (const std::string& text : phrases) {
      Cockpit k;
      k.noise = static_cast<Noise>(rng() % 3);
      k.snrDb = std::uniform_real_distribution<double>(10, 30)(rng);
      k.reverb = rng() % 3 == 0;
      k.leadingQuietMs = static_cast<int>(rng() % 1001);
      k.trailingQuietMs = 100 + static_cast<int>(rng() % 701);
      std::string error;
      std::vector<int16_t> clean = speak(voice, text, &error);
      if (!clean.empty() && speedFactor != 1.0) clean = speedPerturbed(clean, speedFactor, &error);
      std::vector<int16_t> clip = clean.empty() ? clean : inCockpit(clean, k, clipSeed++, &error);
      if (clip.empty()) {
        std::fprintf(stderr, "%s: \"%s\" left out: %s\n", label.c_str(), text.c_str(), error.c_str());
        continue;
      }
      std::vector<int16_t> span = speech::speechSpanOfClip(clip);
      seconds += static_cast<double>(span.size()) / speech::kSampleRate;
      readings.push_back({text, std::move(span)});
      ++said;
    }
    std::fprintf(stderr, "%-34s %d phrases\n", label.c_str(), said);
  }
  std::fprintf(stderr, "%zu readings, %.0f s of speech; estimating (%s%s)...\n", readings.size(), seconds,
               o.form.c_str(), o.tau > 0 ? (", tau " + std::to_string(o.tau)).c_str() : "");

  speech::AdaptationSteps steps;
  steps.mllrPasses = o.form == "map" ? 0 : 1;
  steps.mapMeans = o.form != "mllr";
  steps.mapTau = o.tau;
  steps.warpFactors.clear();     // a model for every voice, not one vocal tract
  steps.toolSeconds = 4 * 3600;  // bw over a few thousand readings takes minutes
  std::string text, error;
  const std::string general = speech::kGeneralModelDir;
  if (!speech::estimateVoiceProfile(readings, general, &text, &error, steps)) {
    std::fprintf(stderr, "speech_cockpit_trainer: %s\n", error.c_str());
    return 1;
  }
  std::ofstream file(o.out, std::ios::binary);
  file << text;
  file.close();
  if (!file) {
    std::fprintf(stderr, "speech_cockpit_trainer: cannot write %s\n", o.out.c_str());
    return 1;
  }
  std::fprintf(stderr, "wrote %s (%zu bytes)\n", o.out.c_str(), text.size());
  if (!o.model.empty()) {
    speech::VoiceProfile profile;
    if (!speech::parseVoiceProfile(text, general, profile, &error) ||
        !speech::writeAdaptedModel(profile, o.model, &error)) {
      std::fprintf(stderr, "speech_cockpit_trainer: %s\n", error.c_str());
      return 1;
    }
    std::fprintf(stderr, "wrote the adapted model in %s\n", o.model.c_str());
  }
  return 0;
}
