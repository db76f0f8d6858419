// Captains other than our own synthesiser, for the wider recognition benchmark: voices of three
// speech synthesisers (espeak-ng in-process, flite and festival as programs), at several speaking
// rates, and the cockpit around them: room reverberation (sox), engine drone, wind gusts and cabin
// chatter at a chosen signal-to-noise ratio, with quiet of varying length before and after.
// Clean clips are cached on disk (synthesising with festival takes a good part of a second).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tvx::bench {

enum class Engine { Espeak, Flite, Festival };

struct Captain {
  const char* label;
  Engine engine;
  const char* voice;  // espeak-ng voice (with variant), flite voice, or festival voice function
  double stretch;     // speaking time, 1 = the voice's own rate (espeak-ng: 165 words a minute)
  bool heldOut;       // never looked at while tuning
};

// Tuning voices first, then the held-out ones.
inline const Captain kCaptains[] = {
    {"espeak-us-female", Engine::Espeak, "en-us+f3", 1.0, false},
    {"espeak-scottish", Engine::Espeak, "en-gb-scotland+m2", 0.9, false},
    {"espeak-caribbean", Engine::Espeak, "en-029", 1.15, false},
    {"festival-us-male-kal", Engine::Festival, "voice_kal_diphone", 1.0, false},
    {"flite-us-male-rms-slow", Engine::Flite, "rms", 1.25, false},
    {"flite-us-female-slt", Engine::Flite, "slt", 1.0, true},
    {"flite-scottish-awb-fast", Engine::Flite, "awb", 0.85, true},
    {"festival-us-female-hts", Engine::Festival, "voice_cmu_us_slt_arctic_hts", 1.1, true},
    {"festival-us-male-ked-fast", Engine::Festival, "voice_ked_diphone", 0.9, true},
    {"espeak-rp-female-fast", Engine::Espeak, "en-gb-x-rp+f4", 0.85, true},
};

enum class Noise { Drone, Wind, Chatter };
inline const char* noiseName(Noise n) {
  return n == Noise::Drone ? "drone" : n == Noise::Wind ? "wind" : "chatter";
}

// 16 kHz mono speech of the captain saying the text, no quiet added; empty with *error when the
// synthesiser is missing or fails.
std::vector<int16_t> speak(const Captain& captain, const std::string& text, std::string* error);

// The speech resampled (sox `speed`) to play `factor` times as fast: pitch, spectral envelope and rate
// move together, as with a shorter (factor > 1) or longer vocal tract; a new speaker for training.
// Empty with *error when sox fails.
std::vector<int16_t> speedPerturbed(const std::vector<int16_t>& speech, double factor, std::string* error);

struct Cockpit {
  Noise noise = Noise::Drone;
  double snrDb = 20;
  bool reverb = false;
  int leadingQuietMs = 300, trailingQuietMs = 300;
};

// The clean speech as heard in the cockpit. Deterministic for one seed.
std::vector<int16_t> inCockpit(const std::vector<int16_t>& speech, const Cockpit& cockpit, uint32_t seed,
                               std::string* error);

}  // namespace tvx::bench
