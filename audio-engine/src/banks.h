// The engine's three bank files: global settings (text), wave bank (PCM), sound bank (cue -> wave).
// Shared by the engine (reading, validating) and the voice bank builder (writing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tvx::audio {

// ---- global settings ("J41.xgs"): "key = value" lines, '#' or ';' comments, [sections] ignored ----
struct GlobalSettings {
  std::string output = "auto";  // auto | device | wave | null | render
  std::string waveFile;         // wave and render outputs write here (relative to the current folder)
  std::string device;           // preferred output device name for device 0 (empty: the system's default)
  std::string devices;          // null output: device names offered, separated by ';'
  bool playLog = true;          // cue events on the timeline
  uint32_t renderRate = 44100;  // offline render sample rate
};
constexpr std::string_view kSettingsFormat = "tvx-audio-settings 1";
bool parseGlobalSettings(std::string_view text, GlobalSettings& out, std::string& error);
std::string formatGlobalSettings(const GlobalSettings& settings);
bool validOutputMode(std::string_view mode);

// ---- wave bank ("Wave Bank.xwb"): 16-bit mono PCM waves ----
struct WaveBank {
  struct Wave {
    uint32_t firstFrame = 0;
    uint32_t frameCount = 0;
  };
  uint32_t sampleRate = 22050;
  std::vector<Wave> waves;
  std::vector<int16_t> frames;  // a bank being built, or one copied from an image
  // A bank read from a mapped file leaves its samples there: only the pages of waves played are ever
  // read into memory. `mapping` keeps the file mapped while the bank lives.
  std::shared_ptr<const void> mapping;
  const int16_t* mappedFrames = nullptr;
  const int16_t* samples() const { return mappedFrames ? mappedFrames : frames.data(); }
  uint32_t lengthMs(uint32_t wave) const;
};
constexpr char kWaveBankMagic[8] = {'T', 'V', 'X', 'W', 'A', 'V', 'E', '1'};

// A bank file's bytes: a mapped file (owner keeps it mapped and its descriptor open) or a caller's
// image (no owner, no descriptor).
struct BankImage {
  const uint8_t* data = nullptr;
  size_t size = 0;
  std::shared_ptr<const void> owner;
  int fd = -1;  // the mapped file, while owner lives
};
// Maps the file read-only; false with errnoOut when it cannot be opened or mapped.
bool mapWholeFile(const std::string& path, BankImage& out, int& errnoOut);

// A mapped image's bank points into the mapping; an image without an owner is copied.
bool parseWaveBank(const BankImage& image, WaveBank& out, std::string& error);
bool parseWaveBank(const uint8_t* data, size_t size, WaveBank& out, std::string& error);
std::vector<uint8_t> writeWaveBank(const WaveBank& bank);

// Writes a wave bank one wave at a time, without holding the waves: their samples go to a scratch
// file beside the bank as they come, and finish() writes the bank (header, table, samples) and
// replaces any bank of that name at once. A writer dropped before finish() leaves no files.
class WaveBankWriter {
 public:
  WaveBankWriter(std::string path, uint32_t sampleRate);
  ~WaveBankWriter();
  WaveBankWriter(const WaveBankWriter&) = delete;
  WaveBankWriter& operator=(const WaveBankWriter&) = delete;
  bool ok() const { return ok_; }  // false once a write failed (the scratch file cannot be written)
  uint32_t add(const int16_t* samples, size_t count);  // the wave's index
  uint32_t waveCount() const { return uint32_t(waves_.size()); }
  uint64_t frameCount() const { return frames_; }
  uint64_t bytesWritten() const;  // the finished bank's size
  bool finish();

 private:
  std::string path_, scratchPath_;
  uint32_t sampleRate_;
  std::FILE* scratch_ = nullptr;
  std::vector<WaveBank::Wave> waves_;
  uint64_t frames_ = 0;
  bool ok_ = true;
};

// ---- sound bank ("Sound Bank.xsb"): cue names to wave indices ----
struct SoundBank {
  struct Cue {
    std::string name;
    uint32_t wave = 0;
    float volume = 1.0f;  // the cue's own gain on top of the caller's volume
  };
  uint32_t waveCount = 0;  // the wave bank it was built for
  std::vector<Cue> cues;
};
constexpr char kSoundBankMagic[8] = {'T', 'V', 'X', 'S', 'O', 'U', 'N', 'D'};
constexpr size_t kMaxCueName = 259;
bool parseSoundBank(const uint8_t* data, size_t size, SoundBank& out, std::string& error);
std::vector<uint8_t> writeSoundBank(const SoundBank& bank);

uint32_t crc32(const uint8_t* data, size_t size);
// Cue names are matched without regard to case.
std::string foldCueName(std::string_view name);

bool readWholeFile(const std::string& path, std::vector<uint8_t>& out, int& errnoOut);
bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& data);

// 16-bit PCM WAV files (the renderer's output; the tests read them back).
struct WavInfo {
  uint32_t sampleRate = 0;
  uint16_t channels = 0;
  std::vector<int16_t> samples;  // interleaved
};
bool readWav(const std::string& path, WavInfo& out, std::string& error);

}  // namespace tvx::audio
