// The engine's model: streams, sounds, the one global queue and the played history, all on the
// platform clock. Pure bookkeeping under one lock; sound output (live or rendered) reads the history.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "banks.h"
#include "tvxaudio/tvxaudio.h"

namespace tvx::audio {

constexpr float kUnityVolume = 3.0f;  // the crew's default Volume plays a cue at the bank's own level
constexpr float kMaxGain = 4.0f;
constexpr size_t kMaxQueued = 4096;
constexpr uint64_t kNever = ~uint64_t(0);

struct Banks {
  WaveBank waves;
  SoundBank sounds;
  std::unordered_map<std::string, uint32_t> cueIndex;  // folded name -> index into sounds.cues
  std::string source;  // sizes and headers (with their checksums) of the two files loaded; "" if none
};

// One stretch of one sound on the clock: what the live output plays and the renderer mixes.
struct Segment {
  int32_t sound = 0;
  int32_t stream = 0;
  int32_t device = 0;
  std::shared_ptr<const Banks> banks;
  uint32_t wave = 0;
  uint64_t startMs = 0;
  uint32_t offsetMs = 0;  // into the wave
  uint64_t endMs = 0;
  float x = 0, y = 0, z = 0;
  float gain = 1.0f;
};

struct Stream {
  int32_t id = 0;
  int32_t device = 0;
  float volume = kUnityVolume;
  bool paused = false;
  float x = 0, y = 0, z = 0;  // origin added to the stream's sound positions
  std::thread::id creator;
};

struct Sound {
  int32_t id = 0;
  int32_t stream = 0;
  std::string cue;
  uint32_t wave = 0;
  uint32_t lengthMs = 0;
  float cueGain = 1.0f;
  float x = 0, y = 0, z = 0;
  float volume = kUnityVolume;
  bool queued = false;
  uint64_t enqueueMs = 0;
  // Schedule: the sound plays from startMs for the rest of its wave (lengthMs - playedMs).
  bool scheduled = false;
  uint64_t startMs = 0;
  uint32_t playedMs = 0;  // already played before startMs (pauses split a sound into segments)
  bool paused = false;
  size_t segment = SIZE_MAX;  // index into history of the current stretch
  std::vector<std::pair<std::string, float>> variables;
  uint64_t endMs() const { return scheduled ? startMs + (lengthMs - playedMs) : kNever; }
};

struct CueTrace {
  int32_t stream;
  std::string cue;
  float x, z, volume;
  bool queued;
  uint64_t startMs, endMs;
  bool missing;  // the bank lacks the cue (reported once per name)
};

struct PendingError {
  int32_t kind, code;
};

class Engine {
 public:
  // ---- set-up ----
  // Loads banks and settings; errors are collected for the callback. Returns 1 when the banks are in.
  int32_t initialize(const std::vector<uint8_t>* settings, const std::string& settingsName,
                     const BankImage* waves, const std::string& wavesName, const std::vector<uint8_t>* sounds,
                     const std::string& soundsName, std::vector<PendingError>& errors);
  void noteError(std::vector<PendingError>& errors, int32_t kind, int32_t code, const std::string& what);

  // ---- devices and streams ----
  int32_t deviceCount();
  const char* deviceName(int32_t device);
  int32_t createStream(int32_t device);
  void destroyStream(int32_t stream);
  Stream* stream(int32_t id);

  // ---- sounds ----
  int32_t play(int32_t stream, const char* cue, float x, float y, float z, float volume,
               std::vector<CueTrace>& traces);
  int32_t enqueue(int32_t stream, const char* cue, float x, float y, float z, float volume, bool front,
                  std::vector<CueTrace>& traces, std::vector<PendingError>& errors);
  void emptyQueue();
  bool queuePlaying();
  bool soundPlaying(int32_t sound);
  void stopSound(int32_t sound);
  void pauseSound(Sound& s, bool pause);
  void pauseStream(int32_t stream, bool pause);
  void pauseAll(bool pause);
  Sound* sound(int32_t id);
  void setStreamVolume(int32_t stream, float volume);

  // ---- lists ----
  struct ListEntry {
    int32_t stream;
    std::string cue;
    float x, y, z, volume;
  };
  int32_t createList();
  std::vector<ListEntry>* list(int32_t id);
  void destroyList(int32_t id);

  // Retires sounds that have ended by now.
  void advance(uint64_t now);
  uint64_t now() const;

  // The played history from index `from` on (live output and renderer).
  std::vector<Segment> history;

  GlobalSettings settings;
  std::string outputMode = "null";  // resolved: device | wave | null | render
  float engineVolume = 1.0f;
  bool enginePaused = false;
  std::thread::id ownerThread;
  bool initialized = false;
  bool queueErrorReported = false;
  std::vector<std::string> devices{"Default output"};
  std::shared_ptr<const Banks> banks;
  std::unordered_set<std::string> reportedMissing;

 private:
  int32_t nextId(int32_t& counter);
  float gainOf(const Sound& s) const;
  bool lookupCue(const char* cue, uint32_t& index, std::vector<CueTrace>* traces);
  int32_t newSound(int32_t stream, const char* cue, float x, float y, float z, float volume);
  void startSegment(Sound& s, uint64_t at);
  void endSegment(Sound& s, uint64_t at);
  void reschedule(uint64_t now);
  void retire(int32_t id);

  std::unordered_map<int32_t, Stream> streams_;
  std::vector<int32_t> streamOrder_;
  std::unordered_map<int32_t, Sound> sounds_;
  std::vector<int32_t> queue_;  // queued sounds not yet ended, in play order
  std::unordered_map<int32_t, std::vector<ListEntry>> lists_;
  int32_t streamCounter_ = 0, soundCounter_ = 0, listCounter_ = 0;
};

}  // namespace tvx::audio
