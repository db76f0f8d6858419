/*
 * Builds the fixtures the audio tests share. writeTestBanks turns a list of named tone lengths
 * into a settings file, a wave bank and a sound bank, using the banks writers. freshFolder gives
 * each call its own empty temporary folder. TraceRecorder installs itself as the platform's trace
 * sink and keeps every event under a mutex. events, cues and clear read or empty that list from
 * the test's thread, and the destructor removes the sink so nothing calls into a destroyed
 * recorder.
 */
#include "audio_test_support.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "banks.h"
#include "tvx/trace.h"

namespace tvx::audiotest {

void writeTestBanks(const std::string& dir, const std::vector<TestCue>& cues, const std::string& settings) {
  std::filesystem::create_directories(dir);
  audio::WaveBank wb;
  wb.sampleRate = 22050;
  audio::SoundBank sb;
  for (const auto& c : cues) {
    // Widened to 64 bits before multiplying, because lengthMs × 22050 would overflow 32 bits past
    // about 194 seconds. For example, 400 ms gives 400 × 22050 / 1000 = 8820 frames.
    uint32_t frames = uint32_t(uint64_t(c.lengthMs) * wb.sampleRate / 1000);
    // Each wave records where its frames begin in the shared frame buffer and how many it has, so
    // tones sit end to end.
    wb.waves.push_back({uint32_t(wb.frames.size()), frames});
    for (uint32_t i = 0; i < frames; ++i)
      wb.frames.push_back(
          int16_t(8000 * std::sin(2 * 3.14159265358979323846 * c.frequencyHz * i / wb.sampleRate)));
    // The cue points at the wave just pushed, so cue i always plays wave i.
    sb.cues.push_back({c.name, uint32_t(wb.waves.size() - 1), 1.0f});
  }
  sb.waveCount = uint32_t(wb.waves.size());
  audio::writeWholeFile(dir + "/J41.xgs", std::vector<uint8_t>(settings.begin(), settings.end()));
  audio::writeWholeFile(dir + "/Wave Bank.xwb", audio::writeWaveBank(wb));
  audio::writeWholeFile(dir + "/Sound Bank.xsb", audio::writeSoundBank(sb));
}

std::string freshFolder(const std::string& tag) {
  // The counter keeps repeated tags within one process apart, and the process id keeps concurrent
  // test processes apart.
  static int n = 0;
  auto p = std::filesystem::temp_directory_path() /
           ("tvx-audio-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
  // Removed first, so a folder left behind by an earlier run with the same process id and counter
  // starts out empty.
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p.string();
}

double TraceEvent::number(const std::string& key) const {
  auto it = fields.find(key);
  // A missing key gives NaN, which no EXPECT_EQ against a number accepts. A value that is not
  // numeric reads as 0.
  return it == fields.end() ? NAN : std::atof(it->second.c_str());
}

TraceRecorder::TraceRecorder() {
  // The event is built outside the lock, so the mutex covers only the push.
  plat::setTraceSink([this](const char* kind, std::initializer_list<plat::TraceField> fields) {
    TraceEvent e;
    e.kind = kind;
    for (const auto& f : fields) e.fields[f.key] = f.value;
    std::lock_guard<std::mutex> g(m_);
    events_.push_back(std::move(e));
  });
}

TraceRecorder::~TraceRecorder() { plat::setTraceSink(nullptr); }

std::vector<TraceEvent> TraceRecorder::events(const std::string& kind) const {
  std::lock_guard<std::mutex> g(m_);
  std::vector<TraceEvent> out;
  // An empty kind matches every event.
  for (const auto& e : events_)
    if (kind.empty() || e.kind == kind) out.push_back(e);
  return out;
}

std::vector<std::string> TraceRecorder::cues(const std::string& mode) const {
  std::vector<std::string> out;
  // fields.at throws when a "cue" event lacks "cue", or lacks "mode" while a mode filter is given.
  for (const auto& e : events("cue"))
    if (mode.empty() || e.fields.at("mode") == mode) out.push_back(e.fields.at("cue"));
  return out;
}

void TraceRecorder::clear() {
  std::lock_guard<std::mutex> g(m_);
  events_.clear();
}

}  // namespace tvx::audiotest
