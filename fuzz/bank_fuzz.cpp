// The audio engine's bank files: global settings (text), wave bank and sound bank (binary).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "banks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  tvx::audio::GlobalSettings settings;
  tvx::audio::parseGlobalSettings(std::string_view(reinterpret_cast<const char*>(data), size), settings,
                                  error);
  tvx::audio::WaveBank waves;
  tvx::audio::parseWaveBank(data, size, waves, error);
  tvx::audio::SoundBank sounds;
  tvx::audio::parseSoundBank(data, size, sounds, error);
  return 0;
}
