// Synthetic captains: phrases spoken by espeak-ng, brought to the recogniser's 16 kHz mono, with a
// cockpit-like noise floor. Used by the espeak voice mode, the end-to-end test and the benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tvx::speech {

constexpr int kSampleRate = 16000;

struct SynthVoice {
  std::string name = "en-us";  // espeak-ng voice, optionally with a variant ("en-us+f3")
  int rateWpm = 165;
  int pitch = 50;  // 0..100
  int range = 50;  // 0..100
};

// Speaks the text; empty with *error set when espeak-ng cannot (voice missing, no data).
// Serialised internally: espeak-ng is not re-entrant.
std::vector<int16_t> synthesize(const std::string& text, const SynthVoice& voice, std::string* error);

// The speech's level: mean power of the 20 ms frames within 30 dB of the loudest (1e6 when silent).
double speechPower(const std::vector<int16_t>& samples);

// Pads the clip with paddingMs of quiet on both sides and adds cockpit-like noise (pink noise with a
// low engine drone) at snrDb below the speech's level. Deterministic for one seed.
void addNoiseFloor(std::vector<int16_t>& samples, double snrDb, uint32_t seed, int paddingMs = 300);

// 16-bit PCM WAV files (mono or stereo, any rate: converted to 16 kHz mono on reading).
bool readWav(const std::string& path, std::vector<int16_t>& samples, std::string* error);
bool writeWav(const std::string& path, const std::vector<int16_t>& samples, std::string* error);

// Converts a mono clip between sample rates (windowed sinc).
std::vector<int16_t> resample(const std::vector<int16_t>& in, int fromRate, int toRate);

}  // namespace tvx::speech
