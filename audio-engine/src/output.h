// Sound output over OpenAL Soft: live playback of the engine's history on real devices (or OpenAL
// Soft's wave-file writer), and the offline renderer that mixes a whole history into a WAV file.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine.h"

namespace tvx::audio {

// Output devices OpenAL offers, the default first. Empty when OpenAL finds none.
std::vector<std::string> enumerateOutputDevices(const std::string& preferred);

// Points OpenAL Soft at its wave-file writer before it first starts (once per process).
void selectWaveBackend(const std::string& wavPath);

// Live output: a thread that starts and stops OpenAL sources as the engine's history says.
class LiveOutput {
 public:
  // `lock` guards `engine`; `onError` is called (outside the lock) once per failing device.
  bool start(Engine& engine, std::mutex& lock, TvxAudioErrorCallback onError, std::string& error);
  void stop();
  bool running() const { return running_; }
  ~LiveOutput() { stop(); }

 private:
  void pump();
  struct Impl;
  Impl* impl_ = nullptr;
  bool running_ = false;
};

// The sound file format (libsndfile's) a recording at `path` is written in, by its name's ending:
// .wav WAV, .ogg/.oga Ogg Vorbis, anything else FLAC; 16-bit where it applies.
int recordingFormat(const std::string& path);

// Renders the segments offline into a stereo sound file at `rate` (format by recordingFormat);
// returns frames written or -1. Time 0 of the file is the earliest segment's start.
int64_t renderSegments(std::vector<Segment> segments, uint32_t rate, const std::string& path,
                       std::string& error);

}  // namespace tvx::audio
