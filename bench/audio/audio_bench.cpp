// Audio engine costs: queueing a cue (call to return), mixing per second of audio in the offline
// render, and loading the crew's voice bank. The bank's build time and size are printed by
// tvx-voicebank itself when the build makes the bank.
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "audio_test_support.h"
#include "banks.h"
#include "tvx/clock.h"
#include "tvxaudio/tvxaudio.h"

namespace {

int32_t ignoreError(int32_t, int32_t) { return 0; }

std::string setUpBank(const std::string& tag) {
  tvx::plat::setTimeMode(tvx::plat::TimeMode::Virtual);
  std::string dir = tvx::audiotest::freshFolder(tag);
  tvx::audiotest::writeTestBanks(dir,
                                 {{"us_standby", 600, 440}, {"us_course", 300, 550}, {"us_set", 250, 660}});
  std::wstring a = std::wstring(dir.begin(), dir.end());
  TVX_AUDIO_INITIALIZE_AUDIO_ENGINE((a + L"/J41.xgs").c_str(), (a + L"/Wave Bank.xwb").c_str(),
                                    (a + L"/Sound Bank.xsb").c_str(), &ignoreError);
  return dir;
}

void BM_QueueCue(benchmark::State& state) {
  std::string dir = setUpBank("bench-queue");
  int32_t stream = TVX_AUDIO_CREATE_STREAM(0);
  int n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(TVX_AUDIO_ADD_TO_QUE(stream, "us_standby", 6.0f, 0.0f, 0.0f, 3.0f));
    if (++n == 20) {  // keep the queue at a crew-like depth
      state.PauseTiming();
      TVX_AUDIO_EMPTY_QUE();
      TVX_AUDIO_STOP_SOUND(0, 1);
      n = 0;
      state.ResumeTiming();
    }
  }
  TVX_AUDIO_SHUTDOWN();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_QueueCue);

void BM_QueueSentenceList(benchmark::State& state) {
  std::string dir = setUpBank("bench-list");
  int32_t stream = TVX_AUDIO_CREATE_STREAM(0);
  int n = 0;
  for (auto _ : state) {
    int32_t list = TVX_AUDIO_CREATE_LIST();
    for (const char* c : {"us_course", "us_standby", "us_set"})
      TVX_AUDIO_APPEND_LIST(list, stream, c, 6, 0, 0, 3);
    TVX_AUDIO_ADD_LIST_TO_QUE(list);
    TVX_AUDIO_CLEAR_LIST(list);
    TVX_AUDIO_DESTROY_LIST(list);
    if (++n == 10) {
      state.PauseTiming();
      TVX_AUDIO_EMPTY_QUE();
      TVX_AUDIO_STOP_SOUND(0, 1);
      n = 0;
      state.ResumeTiming();
    }
  }
  TVX_AUDIO_SHUTDOWN();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_QueueSentenceList);

// Offline mixing: a minute of queued speech with overlapping sounds, rendered to WAV.
void BM_RenderPerSecondOfAudio(benchmark::State& state) {
  std::string dir = setUpBank("bench-render");
  int32_t s = TVX_AUDIO_CREATE_STREAM(0);
  for (int i = 0; i < 60; ++i) {
    TVX_AUDIO_ADD_TO_QUE(s, "us_standby", 6, 0, 0, 3);
    TVX_AUDIO_ADD_TO_QUE(s, "us_course", 4.2f, 0, 4.2f, 3);
    if (i % 3 == 0) TVX_AUDIO_PLAY_SOUND(s, "us_set", -4.2f, 0, -4.2f, 3);
    tvx::plat::sleepMs(1000);
  }
  std::string wav = dir + "/bench.wav";
  int64_t frames = 0;
  for (auto _ : state) frames = TVX_AUDIO_RENDER_WAV(wav.c_str());
  double seconds = double(frames) / 44100.0;
  state.SetItemsProcessed(int64_t(state.iterations() * seconds));  // items = seconds of audio
  state.counters["audio_s"] = seconds;
  TVX_AUDIO_SHUTDOWN();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RenderPerSecondOfAudio)->Unit(benchmark::kMillisecond);

// Loading the crew's own voice bank (built into the build folder by the voicebank target).
void BM_LoadVoiceBank(benchmark::State& state) {
  std::string bank = std::string(TVX_BUILD_DIR) + "/Tarvex2010/Versions/Zorazivod/AudioXACT";
  if (!std::filesystem::exists(bank + "/Wave Bank.xwb")) {
    state.SkipWithError("voice bank not built (ninja voicebank)");
    return;
  }
  std::wstring w(bank.begin(), bank.end());
  for (auto _ : state) {
    TVX_AUDIO_INITIALIZE_AUDIO_ENGINE((w + L"/J41.xgs").c_str(), (w + L"/Wave Bank.xwb").c_str(),
                                      (w + L"/Sound Bank.xsb").c_str(), &ignoreError);
  }
  state.counters["bank_MB"] = double(std::filesystem::file_size(bank + "/Wave Bank.xwb")) / 1e6;
  TVX_AUDIO_SHUTDOWN();
}
BENCHMARK(BM_LoadVoiceBank)->Unit(benchmark::kMillisecond);

}  // namespace
