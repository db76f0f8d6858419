// tvx-voicebank: builds the crew's sound banks from the catalogue. Speech comes from espeak-ng (one
// voice per accent prefix, one for the flight attendant, one for the announcements); the door, click
// and oxygen sounds are synthesised here. Writes J41.xgs, "Wave Bank.xwb" and "Sound Bank.xsb".
//
//   tvx-voicebank --out DIR [--accents us,uk,... | all] [--limit N] [--list]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <espeak-ng/speak_lib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "banks.h"
#include "catalogue.h"

using namespace tvx::voicebank;
using tvx::audio::GlobalSettings;
using tvx::audio::SoundBank;

namespace {

constexpr uint32_t kRate = 22050;  // espeak-ng's own rate
constexpr double kPeak = 0.35;     // waves peak at about -9 dBFS, leaving the engine room to amplify

std::vector<int16_t> gSynth;
int synthCallback(short* wav, int n, espeak_EVENT*) {
  if (wav && n > 0) gSynth.insert(gSynth.end(), wav, wav + n);
  return 0;
}

void normalise(std::vector<int16_t>& w) {
  int peak = 1;
  for (int16_t s : w) peak = std::max(peak, std::abs(int(s)));
  double k = kPeak * 32767.0 / peak;
  for (auto& s : w) s = int16_t(std::lround(std::clamp(s * k, -32767.0, 32767.0)));
}

// Trims espeak's leading and trailing silence, keeping 30 ms either side.
void trim(std::vector<int16_t>& w) {
  const int threshold = 300;
  size_t a = 0, b = w.size();
  while (a < b && std::abs(int(w[a])) < threshold) ++a;
  while (b > a && std::abs(int(w[b - 1])) < threshold) --b;
  size_t pad = kRate * 30 / 1000;
  a = a > pad ? a - pad : 0;
  b = std::min(w.size(), b + pad);
  w = std::vector<int16_t>(w.begin() + long(a), w.begin() + long(b));
}

bool speakText(const AccentVoice& v, const std::string& text, std::vector<int16_t>& out) {
  if (espeak_SetVoiceByName(v.voice) != EE_OK) {
    std::fprintf(stderr, "tvx-voicebank: espeak-ng has no voice '%s'\n", v.voice);
    return false;
  }
  espeak_SetParameter(espeakRATE, v.wordsPerMinute, 0);
  espeak_SetParameter(espeakPITCH, v.pitch, 0);
  gSynth.clear();
  if (espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr) !=
      EE_OK) {
    std::fprintf(stderr, "tvx-voicebank: espeak-ng failed on '%s'\n", text.c_str());
    return false;
  }
  espeak_Synchronize();
  out = gSynth;
  trim(out);
  if (out.empty()) out.assign(kRate / 10, 0);
  normalise(out);
  return true;
}

// ---- synthesised sounds ----
struct Noise {
  uint32_t state = 12345;
  double next() {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) / double(1 << 24) * 2.0 - 1.0;
  }
};

std::vector<int16_t> makeSound(Sound kind) {
  std::vector<double> w;
  Noise noise;
  auto len = [&](double s) { w.assign(size_t(s * kRate), 0.0); };
  const double tau = 2 * 3.14159265358979323846;
  switch (kind) {
    case Sound::None:
    case Sound::Silence: len(0.4); break;
    case Sound::Click:  // the autopilot's mode click: a short bright tick
      len(0.03);
      for (size_t i = 0; i < w.size(); ++i) {
        double t = double(i) / kRate;
        w[i] = std::exp(-t * 400) * (std::sin(tau * 2500 * t) + 0.5 * noise.next());
      }
      break;
    case Sound::OxygenHiss: {  // the oxygen mask test: three breaths of filtered hiss
      len(3.0);
      double lp = 0;
      for (size_t i = 0; i < w.size(); ++i) {
        double t = double(i) / kRate;
        lp += 0.35 * (noise.next() - lp);
        double breath = std::pow(std::max(0.0, std::sin(tau * t / 1.0)), 2);
        w[i] = lp * (0.15 + breath);
      }
      break;
    }
    case Sound::DoorOpen:  // latch click, then a creak
      len(0.7);
      for (size_t i = 0; i < w.size(); ++i) {
        double t = double(i) / kRate;
        double latch = std::exp(-t * 120) * noise.next();
        double creak =
            t > 0.1 ? 0.4 * std::sin(tau * (180 + 60 * std::sin(tau * 7 * t)) * t) * std::exp(-(t - 0.1) * 4)
                    : 0.0;
        w[i] = latch + creak;
      }
      break;
    case Sound::DoorClose:   // a thud and the latch
    case Sound::DoorSlam: {  // the main door: a heavier, longer thud
      bool slam = kind == Sound::DoorSlam;
      len(slam ? 0.9 : 0.5);
      double lp = 0;
      for (size_t i = 0; i < w.size(); ++i) {
        double t = double(i) / kRate;
        lp += 0.08 * (noise.next() - lp);
        double thud = std::sin(tau * (slam ? 55 : 85) * t) * std::exp(-t * (slam ? 7 : 12));
        double latch = t > 0.05 ? 0.5 * std::exp(-(t - 0.05) * 150) * noise.next() : 0.0;
        w[i] = thud + 3 * lp * std::exp(-t * 10) + latch;
      }
      break;
    }
  }
  std::vector<int16_t> out(w.size());
  for (size_t i = 0; i < w.size(); ++i) out[i] = int16_t(std::lround(std::clamp(w[i], -1.0, 1.0) * 32767));
  if (kind != Sound::Silence && kind != Sound::None) normalise(out);
  return out;
}

// What a wave is made from: its recipe. Two waves with the same recipe are the same samples, so a
// rebuild takes a wave whose recipe the last build had from that build's bank instead of making it.
// The version counts changes to how waves are made (trim, peak): bumping it remakes every wave.
constexpr const char* kRecipeVersion = "1";
std::string speechRecipe(const AccentVoice& v, const std::string& text) {
  return std::string("speech ") + kRecipeVersion + " " + v.voice + " " + std::to_string(v.wordsPerMinute) +
         " " + std::to_string(v.pitch) + " " + text;
}
std::string soundRecipe(Sound kind) {
  return std::string("sound ") + kRecipeVersion + " " + std::to_string(int(kind));
}

// One recipe a line, in wave order ("Wave Bank.keys" beside the bank); line breaks escaped.
std::string escapeLine(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : std::string(1, c);
  return out;
}

// The last build's bank and the recipe of each of its waves, when both are there and agree.
struct LastBuild {
  tvx::audio::WaveBank bank;
  std::unordered_map<std::string, uint32_t> waveOf;

  void load(const std::string& wavesPath, const std::string& keysPath) {
    tvx::audio::BankImage image;
    std::string error;
    int err = 0;
    std::ifstream keys(keysPath);
    if (!keys || !tvx::audio::mapWholeFile(wavesPath, image, err) ||
        !tvx::audio::parseWaveBank(image, bank, error))
      return;
    std::vector<std::string> lines;
    for (std::string line; std::getline(keys, line);) lines.push_back(line);
    if (lines.size() != bank.waves.size()) return;  // not the keys of this bank: make everything
    for (uint32_t i = 0; i < lines.size(); ++i) waveOf.emplace(lines[i], i);
  }
};

// Waves go to the bank file as they are made (streamed): the builder never holds the bank.
struct Builder {
  explicit Builder(const std::string& wavesPath) : waves(wavesPath, kRate) {}
  tvx::audio::WaveBankWriter waves;
  SoundBank sounds;
  std::map<std::string, uint32_t> names;  // duplicates are a catalogue fault
  LastBuild last;
  std::vector<std::string> recipes;
  size_t made = 0, kept = 0;
  bool ok = true;

  // The wave of this recipe: the last build's, or made now by `make`. UINT32_MAX when making failed.
  template <class Make>
  uint32_t addWave(const std::string& recipe, Make make) {
    recipes.push_back(escapeLine(recipe));
    if (auto it = last.waveOf.find(recipes.back()); it != last.waveOf.end()) {
      const auto& w = last.bank.waves[it->second];
      const int16_t* samples = last.bank.samples() + w.firstFrame;
      ++kept;
      uint32_t index = waves.add(samples, w.frameCount);
      // Copied: its pages of the last bank go back to the page cache, so a rebuild never holds that bank.
      const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
      const uintptr_t from = uintptr_t(samples) / page * page,
                      to = uintptr_t(samples + w.frameCount) / page * page;
      if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
      return index;
    }
    std::vector<int16_t> pcm;
    if (!make(pcm)) return UINT32_MAX;
    ++made;
    return waves.add(pcm.data(), pcm.size());
  }
  void name(const std::string& cue, uint32_t wave) {
    if (!names.emplace(cue, wave).second) {
      std::fprintf(stderr, "tvx-voicebank: cue '%s' appears twice in the catalogue\n", cue.c_str());
      ok = false;
      return;
    }
    sounds.cues.push_back({cue, wave, 1.0f});
  }
};

bool makeFolders(const std::string& dir) {
  std::string path;
  for (size_t i = 0; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') {
      if (!path.empty()) mkdir(path.c_str(), 0755);
    }
    if (i < dir.size()) path += dir[i];
  }
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int usage() {
  std::fprintf(stderr, "usage: tvx-voicebank --out DIR [--accents us,uk,...|all] [--limit N] [--list]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string outDir, accentList = "us";
  size_t limit = SIZE_MAX;
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--out" && i + 1 < argc)
      outDir = argv[++i];
    else if (a == "--accents" && i + 1 < argc)
      accentList = argv[++i];
    else if (a == "--limit" && i + 1 < argc)
      limit = std::strtoul(argv[++i], nullptr, 10);
    else if (a == "--list")
      list = true;
    else
      return usage();
  }
  if (list) {
    for (const auto& r : catalogue()) std::printf("%s\n", r.literal);
    for (const auto& [n, w] : runwayReadbacks()) std::printf("%s\n", n.c_str());
    return 0;
  }
  if (outDir.empty()) return usage();
  std::vector<const AccentVoice*> accents;
  for (size_t i = 0; i < kAccentVoiceCount; ++i) {
    const AccentVoice& v = kAccentVoices[i];
    bool wanted = accentList == "all" ||
                  ("," + accentList + ",").find(std::string(",") + v.prefix + ",") != std::string::npos;
    if (wanted) accents.push_back(&v);
  }
  if (accents.empty()) {
    std::fprintf(stderr, "tvx-voicebank: no known accent in '%s' (us uk eu de ir au es fr nl, or all)\n",
                 accentList.c_str());
    return 2;
  }
  auto t0 = std::chrono::steady_clock::now();
  if (espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0) != int(kRate)) {
    std::fprintf(stderr, "tvx-voicebank: espeak-ng did not start at %u Hz\n", kRate);
    return 1;
  }
  espeak_SetSynthCallback(synthCallback);
  if (!makeFolders(outDir)) {
    std::fprintf(stderr, "tvx-voicebank: cannot create %s\n", outDir.c_str());
    return 1;
  }

  const std::string wavesPath = outDir + "/Wave Bank.xwb", keysPath = outDir + "/Wave Bank.keys";
  Builder b(wavesPath);
  b.last.load(wavesPath, keysPath);
  auto speech = [&](const AccentVoice& v, const std::string& text) {
    return b.addWave(speechRecipe(v, text),
                     [&](std::vector<int16_t>& pcm) { return speakText(v, text, pcm); });
  };
  auto sound = [&](Sound kind) {
    return b.addWave(soundRecipe(kind), [&](std::vector<int16_t>& pcm) {
      pcm = makeSound(kind);
      return true;
    });
  };
  auto everyName = [&](const std::string& literal, uint32_t wave) {
    b.name(literal, wave);
    for (auto* a : accents) b.name(a->prefix + literal, wave);
  };
  auto firstOfficer = [&](const std::string& literal, const std::string& text) {
    // Each accent its own voice; the bare literal (no Accent setting yet) speaks with the first.
    for (size_t i = 0; i < accents.size(); ++i) {
      uint32_t w = speech(*accents[i], text);
      if (w == UINT32_MAX) return false;
      if (i == 0) b.name(literal, w);
      b.name(accents[i]->prefix + literal, w);
    }
    return true;
  };
  size_t rows = 0;
  for (const auto& r : catalogue()) {
    if (rows++ >= limit) break;
    std::string text = *r.text ? r.text : spokenWords(r.literal);
    switch (r.speaker) {
      case Speaker::FirstOfficer:
        if (!firstOfficer(r.literal, text)) return 1;
        break;
      case Speaker::Cabin:
      case Speaker::Announcer: {
        uint32_t w = speech(r.speaker == Speaker::Cabin ? kCabinVoice : kAnnouncerVoice, text);
        if (w == UINT32_MAX) return 1;
        everyName(r.literal, w);
        break;
      }
      case Speaker::Sound: everyName(r.literal, sound(r.sound)); break;
      case Speaker::BareSound: b.name(r.literal, sound(r.sound)); break;
    }
  }
  if (limit == SIZE_MAX)
    for (const auto& [name, words] : runwayReadbacks())
      if (!firstOfficer(name, words)) return 1;
  // The cue named by the prefix alone (the fuel read-back opens with it): a short breath of silence.
  uint32_t pauseWave =
      b.addWave(std::string("pause ") + kRecipeVersion + " 150", [](std::vector<int16_t>& pcm) {
        pcm.assign(kRate * 15 / 100, 0);
        return true;
      });
  for (auto* a : accents) b.name(a->prefix, pauseWave);
  espeak_Terminate();
  if (!b.ok) return 1;

  b.sounds.waveCount = b.waves.waveCount();
  GlobalSettings settings;
  settings.waveFile = "TarvexCockpit.wav";
  std::string text = tvx::audio::formatGlobalSettings(settings);
  auto xsb = tvx::audio::writeSoundBank(b.sounds);
  std::string keys;
  for (const std::string& r : b.recipes) keys += r + "\n";
  // The keys go first and come back last: keys that do not describe the bank on disk are never left.
  std::remove(keysPath.c_str());
  if (!tvx::audio::writeWholeFile(outDir + "/J41.xgs", std::vector<uint8_t>(text.begin(), text.end())) ||
      !b.waves.finish() || !tvx::audio::writeWholeFile(outDir + "/Sound Bank.xsb", xsb) ||
      !tvx::audio::writeWholeFile(keysPath, std::vector<uint8_t>(keys.begin(), keys.end()))) {
    std::fprintf(stderr, "tvx-voicebank: cannot write the banks into %s\n", outDir.c_str());
    return 1;
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double audio = double(b.waves.frameCount()) / kRate;
  std::printf(
      "tvx-voicebank: %zu cues, %zu waves, %.0f s of audio, %zu accent(s); wave bank %.1f MB, "
      "sound bank %.1f KB; %zu waves made, %zu kept from the last build; built in %.1f s\n",
      b.sounds.cues.size(), size_t(b.waves.waveCount()), audio, accents.size(), b.waves.bytesWritten() / 1e6,
      xsb.size() / 1e3, b.made, b.kept, secs);
  return 0;
}
