/*
 * Makes the benchmark's spoken clips. speak synthesises a captain's text with espeak-ng in-process
 * or with flite or festival run as programs, and keeps each clean clip in a cache folder;
 * speedPerturbed and reverberate pass a clip through sox by way of WAV files; inCockpit pads a
 * clean clip with quiet, optionally reverberates it, and mixes in drone, wind or chatter at the
 * cockpit's signal-to-noise ratio. The chatter loop is built once per process and also cached on
 * disk.
 */
#include "bench/speech/captains.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>

#include <unistd.h>

#include "bench/speech/bench_phrases.h"
#include "speech/synth.h"

namespace tvx::bench {
namespace {

namespace fs = std::filesystem;
using speech::kSampleRate;

// The environment variable wins when set and not empty; the folder is created on each call, so
// callers can write into it at once.
fs::path cacheDir() {
  const char* dir = std::getenv("TVX_SPEECH_BENCH_CACHE");
  fs::path p = dir && *dir ? fs::path(dir) : fs::temp_directory_path() / "tvx-speech-bench-cache";
  fs::create_directories(p);
  return p;
}

// The process id keeps concurrent processes apart; within one process a name is the same file on
// every call, removed again by its user.
fs::path scratch(const std::string& name) {
  return fs::temp_directory_path() / ("tvx-bench-" + std::to_string(getpid()) + "-" + name);
}

// Runs a program whose arguments are file names and fixed words only (the text goes through a file).
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The text goes through a file, never the command line; stretch is written with two decimals, so
// 1.25 becomes "1.25".
std::vector<int16_t> speakWithProgram(const Captain& c, const std::string& text, std::string* error) {
  fs::path textFile = scratch("text.txt"), wav = scratch("speech.wav");
  std::ofstream(textFile) << text << "\n";
  char stretch[32];
  std::snprintf(stretch, sizeof stretch, "%.2f", c.stretch);
  std::string command = c.engine == Engine::Flite
                            ? "flite -voice " + std::string(c.voice) + " --setf duration_stretch=" + stretch +
                                  " -f " + textFile.string() + " -o " + wav.string()
                            : "text2wave -eval '(" + std::string(c.voice) +
                                  ")' -eval \"(Parameter.set 'Duration_Stretch " + stretch + ")\" -o " +
                                  wav.string() + " " + textFile.string();
  std::vector<int16_t> out;
  // Any error from readWav is replaced by one naming the captain and the whole command.
  if (!run(command) || !speech::readWav(wav.string(), out, error)) {
    if (error) *error = std::string(c.label) + ": the synthesiser failed (" + command + ")";
    out.clear();
  }
  fs::remove(textFile);
  fs::remove(wav);
  return out;
}

// Wind on the windshield: low rumble whose strength comes in gusts of a second or two.
std::vector<double> wind(size_t n, std::mt19937& rng) {
  std::normal_distribution<double> white(0.0, 1.0);
  std::vector<double> out(n);
  double low = 0, lower = 0, gust = 0, gustTarget = 1;
  for (size_t i = 0; i < n; ++i) {
    // A new gust target is drawn each quarter second (4000 samples at 16 kHz); gust then moves
    // 0.0002 of the way toward it per sample, so each change spreads over thousands of samples.
    if (i % (kSampleRate / 4) == 0) gustTarget = 0.3 + std::fabs(white(rng));
    gust += (gustTarget - gust) * 0.0002;
    // Two chained one-pole low-pass filters: low smooths white noise and lower smooths low again.
    low += (white(rng) - low) * 0.08;  // about 200 Hz
    lower += (low - lower) * 0.3;
    out[i] = gust * (lower + 0.15 * white(rng));
  }
  return out;
}

// Cabin chatter: several people talking at once behind the cockpit door, muffled. Kept in the cache
// like the clean clips: espeak-ng's clips differ a little with what it said before in the process,
// so a loop spoken anew each run would change every chatter clip from run to run.
const std::vector<double>& chatterLoop() {
  static std::once_flag once;
  static std::vector<double> loop;
  std::call_once(once, [] {
    const size_t samples = static_cast<size_t>(kSampleRate) * 20;
    const fs::path cached = cacheDir() / "chatter-loop-v1.f64";
    loop.assign(samples, 0.0);
    // Only a read of the full 20 s of doubles counts; a short file is discarded and the loop is
    // built anew.
    if (std::ifstream in{cached, std::ios::binary}) {
      in.read(reinterpret_cast<char*>(loop.data()), static_cast<std::streamsize>(samples * sizeof(double)));
      if (in.gcount() == static_cast<std::streamsize>(samples * sizeof(double))) return;
      loop.assign(samples, 0.0);
    }
    const char* voices[] = {"en-us+f2", "en-gb+m4", "en-us+m1", "en-gb-x-rp+f1", "en-029+m5"};
    size_t sentence = 0;
    bool whole = true;  // every voice spoke (else the loop is used, not kept)
    for (int v = 0; v < 5; ++v) {
      // Each voice starts 3000 samples later than the one before, and sentences are separated by
      // 2000 samples; a sentence running past the end wraps to the start.
      size_t at = static_cast<size_t>(v) * 3000;
      while (at < loop.size()) {
        std::string error;
        std::vector<int16_t> s = speech::synthesize(kOutOfGrammar[sentence++ % std::size(kOutOfGrammar)],
                                                    speech::SynthVoice{voices[v], 170, 50, 50}, &error);
        if (s.empty()) {
          whole = false;
          break;
        }
        for (size_t i = 0; i < s.size(); ++i) loop[(at + i) % loop.size()] += s[i];
        at += s.size() + 2000;
      }
    }
    double smooth = 0;  // muffled: the door takes the highs away
    // One-pole low-pass applied in place: each sample moves 0.35 of the way from the previous
    // output toward the input.
    for (double& x : loop) x = smooth += (x - smooth) * 0.35;
    // A loop missing a voice is still returned for this process but never written to the cache.
    if (!whole) return;
    // Written aside and renamed, so that a run stopped halfway leaves no short loop behind.
    const fs::path part = cached.string() + ".part";
    std::ofstream out{part, std::ios::binary};
    out.write(reinterpret_cast<const char*>(loop.data()), static_cast<std::streamsize>(samples * sizeof(double)));
    out.close();
    std::error_code ec;
    // The rename happens only when every write succeeded; a rename error is ignored and leaves the
    // loop uncached.
    if (out) fs::rename(part, cached, ec);
  });
  return loop;
}

std::vector<int16_t> reverberate(const std::vector<int16_t>& in, std::string* error) {
  fs::path dry = scratch("dry.wav"), wet = scratch("wet.wav");
  std::vector<int16_t> out;
  // A small, hard-walled flight deck: short decay, early reflections 5 ms in. -R: the same dither
  // every run, so that two runs of one build hear the same clips.
  if (!speech::writeWav(dry.string(), in, error) ||
      !run("sox -R " + dry.string() + " " + wet.string() + " reverb 35 40 20 100 5") ||
      !speech::readWav(wet.string(), out, error)) {
    // A message already set by writeWav or readWav is kept.
    if (error && error->empty()) *error = "sox could not add reverberation";
    out.clear();
  }
  fs::remove(dry);
  fs::remove(wet);
  return out;
}

}  // namespace

std::vector<int16_t> speedPerturbed(const std::vector<int16_t>& in, double factor, std::string* error) {
  fs::path original = scratch("original.wav"), moved = scratch("perturbed.wav");
  char speed[32];
  // Four decimals, so a factor of 0.9 is passed to sox as "0.9000".
  std::snprintf(speed, sizeof speed, "%.4f", factor);
  std::vector<int16_t> out;
  if (!speech::writeWav(original.string(), in, error) ||
      !run("sox " + original.string() + " " + moved.string() + " speed " + speed) ||
      !speech::readWav(moved.string(), out, error)) {
    if (error && error->empty()) *error = std::string("sox could not change the speed by ") + speed;
    out.clear();
  }
  fs::remove(original);
  fs::remove(moved);
  return out;
}

std::vector<int16_t> speak(const Captain& captain, const std::string& text, std::string* error) {
  char key[64];
  // The name joins the label and 16 hex digits of a hash of voice, stretch and text, so a change
  // to any of them finds a different file.
  std::snprintf(key, sizeof key, "%s-%016zx.wav", captain.label,
                std::hash<std::string>{}(std::string(captain.voice) + "|" + std::to_string(captain.stretch) +
                                         "|" + text));
  fs::path cached = cacheDir() / key;
  std::vector<int16_t> out;
  // An empty cached clip counts as a miss and is synthesised again.
  if (fs::exists(cached) && speech::readWav(cached.string(), out, nullptr) && !out.empty()) return out;
  if (captain.engine == Engine::Espeak) {
    // The rate is divided by stretch: stretch 1.25 gives 165 / 1.25 = 132 words a minute.
    out = speech::synthesize(text, {captain.voice, static_cast<int>(165 / captain.stretch), 50, 50}, error);
  } else {
    out = speakWithProgram(captain, text, error);
  }
  // Only non-empty clips are cached; a failed cache write is ignored.
  if (!out.empty()) speech::writeWav(cached.string(), out, nullptr);
  return out;
}

std::vector<int16_t> inCockpit(const std::vector<int16_t>& clean, const Cockpit& cockpit, uint32_t seed,
                               std::string* error) {
  std::vector<int16_t> speech = clean;
  if (cockpit.reverb) {
    speech = reverberate(clean, error);
    // A failed reverberation fails the whole clip.
    if (speech.empty()) return {};
  }
  // Quiet is counted in samples: 300 ms at 16 kHz is 4800 zeros before and after.
  std::vector<int16_t> clip(static_cast<size_t>(kSampleRate) * cockpit.leadingQuietMs / 1000, 0);
  clip.insert(clip.end(), speech.begin(), speech.end());
  clip.resize(clip.size() + static_cast<size_t>(kSampleRate) * cockpit.trailingQuietMs / 1000, 0);
  if (cockpit.noise == Noise::Drone) {
    // Drone takes its level from snrDb and seed alone; rng is never made.
    speech::addNoiseFloor(clip, cockpit.snrDb, seed, 0);
    return clip;
  }
  std::mt19937 rng(seed);
  std::vector<double> noise;
  if (cockpit.noise == Noise::Wind) {
    noise = wind(clip.size(), rng);
  } else {
    const std::vector<double>& loop = chatterLoop();
    // The seed picks where in the loop the chatter starts, so one seed always hears the same
    // stretch.
    size_t offset = rng() % loop.size();
    for (size_t i = 0; i < clip.size(); ++i) noise.push_back(loop[(offset + i) % loop.size()]);
  }
  double noisePower = 0;
  for (double n : noise) noisePower += n * n;
  noisePower /= std::max<size_t>(noise.size(), 1);
  // Noise is scaled so speech power over scaled noise power equals 10^(snrDb/10): at 20 dB the
  // added noise has a hundredth of the speech's power. Speech power is measured on the speech
  // alone, not the padding; the 1e-12 floor avoids dividing by zero for silent noise.
  double gain = std::sqrt(speech::speechPower(speech) / std::pow(10.0, cockpit.snrDb / 10.0) /
                          std::max(noisePower, 1e-12));
  for (size_t i = 0; i < clip.size(); ++i)
    clip[i] = static_cast<int16_t>(std::clamp(clip[i] + gain * noise[i], -32768.0, 32767.0));
  return clip;
}

}  // namespace tvx::bench
