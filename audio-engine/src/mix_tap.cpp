/*
 * Streams the running mix to a sink while it plays. A thread wakes every 40 ms and takes the
 * stretch of clock time since the last mixed point. Under the caller's lock it copies the history
 * segments that overlap that stretch, along with the engine's volume (zero while paused). It mixes
 * them with the static mix into float stereo, scales and clamps the result to 16-bit, and hands it
 * to the sink. start stops any running thread first; stop and the destructor join it.
 */
#include "mix_tap.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "tvx/clock.h"

namespace tvx::audio {
namespace {

constexpr uint32_t kTickMs = 40;
// After a stall (or a jump of the virtual clock) only the latest second is mixed: late sound is no use.
constexpr uint64_t kMaxBehindMs = 1000;

}  // namespace

void MixTap::mix(const std::vector<Segment>& segments, uint64_t fromMs, uint32_t rate,
                 std::vector<float>& out) {
  const size_t frames = out.size() / 2;
  // End of the window in milliseconds, e.g. 1920 frames at 48000 Hz after fromMs 1000 gives 1040.
  const double toMs = double(fromMs) + double(frames) * 1000.0 / rate;
  for (const Segment& s : segments) {
    // Segments with no banks, or that lie wholly outside [fromMs, toMs), add nothing.
    if (!s.banks || double(s.startMs) >= toMs || s.endMs <= fromMs) continue;
    const WaveBank& bank = s.banks->waves;
    if (s.wave >= bank.waves.size()) continue;
    const WaveBank::Wave& w = bank.waves[s.wave];
    // Our positions are x right, z front: the pan follows the direction the voice comes from.
    const double pan = (s.x == 0 && s.z == 0) ? 0.0 : std::sin(std::atan2(double(s.x), double(s.z)));
    // Equal-power gains: pan 0 gives each side gain·0.707, and a voice straight to the right (x>0,
    // z=0, pan 1) gives left 0 and right gain.
    const double left = s.gain * std::sqrt((1.0 - pan) / 2.0), right = s.gain * std::sqrt((1.0 + pan) / 2.0);
    for (size_t f = 0; f < frames; ++f) {
      const double tMs = double(fromMs) + double(f) * 1000.0 / rate;
      if (tMs < double(s.startMs) || tMs >= double(s.endMs)) continue;
      // Position in the bank's own frames: the segment's offset plus the time since it started,
      // e.g. offset 0 and 500 ms in at 22050 Hz gives frame 11025.
      const double at = (double(s.offsetMs) + tMs - double(s.startMs)) * bank.sampleRate / 1000.0;
      const auto i = static_cast<uint64_t>(at);
      if (i >= w.frameCount) continue;
      const float v = bank.samples()[w.firstFrame + i] / 32768.0f;
      out[2 * f] += float(v * left);
      out[2 * f + 1] += float(v * right);
    }
  }
}

void MixTap::start(Engine& engine, std::mutex& lock, uint32_t rate, Sink sink, void* user) {
  stop();
  if (!sink || rate == 0) return;
  quit_ = false;
  thread_ = std::thread(&MixTap::run, this, &engine, &lock, rate, sink, user);
}

void MixTap::stop() {
  quit_ = true;
  if (thread_.joinable()) thread_.join();
}

void MixTap::run(Engine* engine, std::mutex* lock, uint32_t rate, Sink sink, void* user) {
  uint64_t doneMs = plat::nowMs();
  std::vector<Segment> sounding;
  std::vector<float> mixed;
  std::vector<int16_t> pcm;
  while (!quit_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
    const uint64_t now = plat::nowMs();
    if (now <= doneMs) continue;
    // Keeps a stall from producing more than kMaxBehindMs of audio in one tick.
    if (now - doneMs > kMaxBehindMs) doneMs = now - kMaxBehindMs;
    sounding.clear();
    float volume = 1.0f;
    {
      std::lock_guard<std::mutex> g(*lock);
      for (const Segment& s : engine->history)
        if (s.endMs > doneMs && s.startMs < now) sounding.push_back(s);
      volume = engine->enginePaused ? 0.0f : engine->engineVolume;
    }
    // Whole frames only, e.g. 41 ms at 44100 Hz gives 1808.
    const auto frames = static_cast<size_t>((now - doneMs) * rate / 1000);
    if (frames == 0) continue;
    mixed.assign(frames * 2, 0.0f);
    mix(sounding, doneMs, rate, mixed);
    pcm.resize(mixed.size());
    for (size_t i = 0; i < mixed.size(); ++i)
      pcm[i] = static_cast<int16_t>(std::clamp(mixed[i] * volume * 32767.0f, -32768.0f, 32767.0f));
    sink(pcm.data(), static_cast<uint32_t>(frames), user);
    // Integer division carries the remainder into the next tick: 1808 frames at 44100 Hz advance
    // doneMs by 40 ms, not 41, so that time is mixed again later rather than skipped.
    doneMs += frames * 1000 / rate;
  }
}

}  // namespace tvx::audio
