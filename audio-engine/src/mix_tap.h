// The mix as a listener in the cockpit hears it, handed out as it plays: every sounding segment of the
// engine's history, with its stream's volume and its position (an equal-power pan by its direction),
// mixed into 16-bit stereo at the tap's rate. For a listener elsewhere (the live web page).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "engine.h"

namespace tvx::audio {

class MixTap {
 public:
  using Sink = void (*)(const int16_t* stereo, uint32_t frames, void* user);

  // Starts the tap thread; `lock` guards `engine`. A running tap is replaced.
  void start(Engine& engine, std::mutex& lock, uint32_t rate, Sink sink, void* user);
  void stop();
  ~MixTap() { stop(); }

  // Mixes the segments into [fromMs, fromMs + frames/rate) (stereo frames, added to `out`).
  static void mix(const std::vector<Segment>& segments, uint64_t fromMs, uint32_t rate,
                  std::vector<float>& out);

 private:
  void run(Engine* engine, std::mutex* lock, uint32_t rate, Sink sink, void* user);
  std::thread thread_;
  std::atomic<bool> quit_{false};
};

}  // namespace tvx::audio
