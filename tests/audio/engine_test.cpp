// The audio engine library on its own: queue timing on the virtual clock, lists, streams, errors,
// bank validation, concurrency and the offline render.
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "audio_test_support.h"
#include "banks.h"
#include "tvx/clock.h"
#include "tvxaudio/tvxaudio.h"

using namespace tvx;
using namespace tvx::audiotest;

namespace {

// Collects each (kind, code) pair the engine reports through the callback passed to init, under a
// lock.
std::vector<std::pair<int32_t, int32_t>> gErrors;
std::mutex gErrorsLock;
int32_t recordError(int32_t kind, int32_t code) {
  std::lock_guard<std::mutex> g(gErrorsLock);
  gErrors.push_back({kind, code});
  return 0;
}

// Widens byte by byte, which holds only for ASCII paths such as these temporary folders.
std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Lengths of 1000, 500, 250 and 300 ms; the timing tests add these up.
const std::vector<TestCue> kCues = {
    {"us_a", 1000, 440},
    {"us_b", 500, 660},
    {"us_c", 250, 880},
    {"oxygen_test", 300, 220},
};

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::setTimeMode(plat::TimeMode::Virtual);
    gErrors.clear();
    dir = freshFolder("engine");
    // settings() is virtual, so the subclasses below can declare devices or a recording output
    // before the banks are written.
    writeTestBanks(dir, kCues, settings());
  }
  void TearDown() override {
    // Each test ends with the engine shut down, so the next init starts from nothing.
    TVX_AUDIO_SHUTDOWN();
    std::filesystem::remove_all(dir);
  }
  virtual std::string settings() { return "format = tvx-audio-settings 1\noutput = null\n"; }
  int32_t init(std::string xgs = "J41.xgs", std::string xwb = "Wave Bank.xwb",
               std::string xsb = "Sound Bank.xsb") {
    auto a = wide(dir + "/" + xgs), b = wide(dir + "/" + xwb), c = wide(dir + "/" + xsb);
    return TVX_AUDIO_INITIALIZE_AUDIO_ENGINE(a.c_str(), b.c_str(), c.c_str(), &recordError);
  }
  std::string dir;
  TraceRecorder trace;
};

// (cue, start, end) of the queued events, in the order they were queued.
struct Timed {
  std::string cue;
  double start, end;
  // Exact comparison works because the virtual clock yields whole milliseconds.
  bool operator==(const Timed& o) const { return cue == o.cue && start == o.start && end == o.end; }
};
std::vector<Timed> queued(const TraceRecorder& t) {
  std::vector<Timed> out;
  for (const auto& e : t.events("cue"))
    if (e.fields.at("mode") == "queued")
      out.push_back({e.fields.at("cue"), e.number("start_ms"), e.number("end_ms")});
  return out;
}

TEST_F(Engine, QueuePlaysOneAfterAnotherAcrossStreamsOnTheVirtualClock) {
  ASSERT_EQ(init(), 1);
  int32_t s1 = TVX_AUDIO_CREATE_STREAM(0), s2 = TVX_AUDIO_CREATE_STREAM(0);
  ASSERT_NE(s1, s2);
  // The clock stands at 100 ms, so the first cue starts there.
  plat::sleepMs(100);
  EXPECT_NE(TVX_AUDIO_ADD_TO_QUE(s1, "us_a", 6, 0, 0, 3), 0);
  EXPECT_NE(TVX_AUDIO_ADD_TO_QUE(s2, "us_b", 6, 0, 0, 3), 0);
  EXPECT_NE(TVX_AUDIO_ADD_TO_QUE(s1, "US_C", 6, 0, 0, 3), 0);  // names match without regard to case
  // One queue serves all streams: a cue on s2 waits for s1's cue, and s1's next waits for it.
  EXPECT_EQ(queued(trace),
            (std::vector<Timed>{{"us_a", 100, 1100}, {"us_b", 1100, 1600}, {"US_C", 1600, 1850}}));
  // At 1849 ms US_C (1600–1850) is still playing; one millisecond later the queue is idle.
  plat::sleepMs(1749);
  EXPECT_EQ(TVX_AUDIO_IS_QUE_PLAYING(), 1);
  plat::sleepMs(1);
  EXPECT_EQ(TVX_AUDIO_IS_QUE_PLAYING(), 0);
  // An idle queue starts the next cue at once.
  TVX_AUDIO_ADD_TO_QUE(s2, "us_c", 0, 0, 6, 3);
  EXPECT_EQ(queued(trace).back(), (Timed{"us_c", 1850, 2100}));
}

TEST_F(Engine, ListsAreCopiedIntoTheQueueAndNamesIntoTheLibrary) {
  ASSERT_EQ(init(), 1);
  int32_t s = TVX_AUDIO_CREATE_STREAM(0);
  TVX_AUDIO_ADD_TO_QUE(s, "us_c", 6, 0, 0, 3);
  int32_t list = TVX_AUDIO_CREATE_LIST();
  char buffer[260];
  for (const char* name : {"us_b", "us_a", "us_b"}) {
    std::snprintf(buffer, sizeof buffer, "%s", name);
    EXPECT_EQ(TVX_AUDIO_APPEND_LIST(list, s, buffer, 6, 0, 0, 3), 1);
    // Overwriting the caller's buffer after each append shows the name was copied.
    std::memset(buffer, 'x', 10);  // callers reuse their buffers at once
  }
  EXPECT_EQ(TVX_AUDIO_ADD_LIST_TO_QUE(list), 3);
  TVX_AUDIO_CLEAR_LIST(list);
  // After a clear the list is empty, so adding it queues nothing.
  EXPECT_EQ(TVX_AUDIO_ADD_LIST_TO_QUE(list), 0);  // cleared: nothing more
  EXPECT_EQ(
      queued(trace),
      (std::vector<Timed>{{"us_c", 0, 250}, {"us_b", 250, 750}, {"us_a", 750, 1750}, {"us_b", 1750, 2250}}));
  TVX_AUDIO_DESTROY_LIST(list);
  // A destroyed list rejects appends.
  EXPECT_EQ(TVX_AUDIO_APPEND_LIST(list, s, "us_a", 0, 0, 0, 1), 0);
}

TEST_F(Engine, PlaySoundStartsAtOnceBesideTheQueue) {
  ASSERT_EQ(init(), 1);
  int32_t s = TVX_AUDIO_CREATE_STREAM(0);
  TVX_AUDIO_ADD_TO_QUE(s, "us_a", 6, 0, 0, 3);
  plat::sleepMs(200);
  int32_t sound = TVX_AUDIO_PLAY_SOUND(s, "us_b", 0, 0, 6, 1);
  auto played = trace.events("cue").back();
  EXPECT_EQ(played.fields.at("mode"), "played");
  // A played sound starts at the moment it is called (200 ms) instead of after us_a, which holds
  // the queue until 1000.
  EXPECT_EQ(played.number("start_ms"), 200);
  EXPECT_EQ(played.number("angle"), 90);
  EXPECT_EQ(TVX_AUDIO_IS_SOUND_PLAYING(sound), 1);
  // us_b is 500 ms long, so it has ended by 700 ms, while the queued us_a still plays until 1000.
  plat::sleepMs(500);
  EXPECT_EQ(TVX_AUDIO_IS_SOUND_PLAYING(sound), 0);
  EXPECT_EQ(TVX_AUDIO_IS_QUE_PLAYING(), 1);
}

TEST_F(Engine, EmptyingTheQueueLetsTheCurrentCueFinish) {
  ASSERT_EQ(init(), 1);
  int32_t s = TVX_AUDIO_CREATE_STREAM(0);
  for (const char* c : {"us_a", "us_b", "us_c"}) TVX_AUDIO_ADD_TO_QUE(s, c, 6, 0, 0, 3);
  plat::sleepMs(200);
  // Emptied at 200 ms, the queue drops us_b and us_c, but us_a runs on to 1000: still playing at
  // 999, idle at 1000.
  TVX_AUDIO_EMPTY_QUE();
  plat::sleepMs(799);
  EXPECT_EQ(TVX_AUDIO_IS_QUE_PLAYING(), 1);
  plat::sleepMs(1);
  EXPECT_EQ(TVX_AUDIO_IS_QUE_PLAYING(), 0);
}

TEST_F(Engine, StoppingAllSoundsCutsTheCurrentCueAndTheQueueMovesOn) {
  ASSERT_EQ(init(), 1);
  int32_t s = TVX_AUDIO_CREATE_STREAM(0);
  int32_t a = TVX_AUDIO_ADD_TO_QUE(s, "us_a", 6, 0, 0, 3);
  int32_t b = TVX_AUDIO_ADD_TO_QUE(s, "us_b", 6, 0, 0, 3);
  int32_t p = TVX_AUDIO_PLAY_SOUND(s, "us_a", 6, 0, 0, 3);
  plat::sleepMs(300);
  // At 300 ms both us_a copies are cut. us_b then starts and runs 300–800, which is checked at 799
  // and 800.
  TVX_AUDIO_STOP_SOUND(0, 1);
  EXPECT_EQ(TVX_AUDIO_IS_SOUND_PLAYING(a), 0);
  EXPECT_EQ(TVX_AUDIO_IS_SOUND_PLAYING(p), 0);
  EXPECT_EQ(TVX_AUDIO_IS_SOUND_PLAYING(b), 1);
  plat::sleepMs(499);
  EXPECT_EQ(TVX_AUDIO_IS_QUE_PLAYING(), 1);
  plat::sleepMs(1);
  EXPECT_EQ(TVX_AUDIO_IS_QUE_PLAYING(), 0);
}

TEST_F(Engine, PriorityEntriesPlayRightAfterTheCurrentCue) {
  ASSERT_EQ(init(), 1);
  int32_t s = TVX_AUDIO_CREATE_STREAM(0);
  TVX_AUDIO_ADD_TO_QUE(s, "us_a", 6, 0, 0, 3);
  TVX_AUDIO_ADD_TO_QUE(s, "us_b", 6, 0, 0, 3);
  // The priority cue goes in after us_a, the current cue, and ahead of us_b: it plays 1000–1250,
  // and us_b follows.
  int32_t c = TVX_AUDIO_PRIORITY_ADD_TO_QUE(s, "us_c", 6, 0, 0, 3);
  plat::sleepMs(1000);
  EXPECT_EQ(TVX_AUDIO_IS_SOUND_PLAYING(c), 1);
  plat::sleepMs(250);
  EXPECT_EQ(TVX_AUDIO_IS_SOUND_PLAYING(c), 0);
  EXPECT_EQ(TVX_AUDIO_IS_QUE_PLAYING(), 1);  // us_b follows
}

TEST_F(Engine, PausingHoldsTheQueue) {
  ASSERT_EQ(init(), 1);
  int32_t s = TVX_AUDIO_CREATE_STREAM(0);
  int32_t a = TVX_AUDIO_ADD_TO_QUE(s, "us_a", 6, 0, 0, 3);
  int32_t b = TVX_AUDIO_ADD_TO_QUE(s, "us_b", 6, 0, 0, 3);
  plat::sleepMs(400);
  // Paused at 400 ms, us_a holds the whole queue. After five seconds us_b has still not played.
  TVX_AUDIO_PAUSE_SOUND(a, 1);
  plat::sleepMs(5000);
  EXPECT_EQ(TVX_AUDIO_IS_SOUND_PLAYING(b), 1);  // still waiting
  TVX_AUDIO_PAUSE_SOUND(a, 0);
  // Resumed with 600 ms left, us_a ends, and us_b then takes its 500 ms.
  plat::sleepMs(600);  // us_a has 600 ms left
  EXPECT_EQ(TVX_AUDIO_IS_SOUND_PLAYING(a), 0);
  plat::sleepMs(499);
  EXPECT_EQ(TVX_AUDIO_IS_SOUND_PLAYING(b), 1);
  plat::sleepMs(1);
  EXPECT_EQ(TVX_AUDIO_IS_SOUND_PLAYING(b), 0);
}

TEST_F(Engine, AMissingCueIsReportedOnceAndSkipped) {
  ASSERT_EQ(init(), 1);
  int32_t s = TVX_AUDIO_CREATE_STREAM(0);
  // A cue missing from the bank returns 0 whether queued or played. It is traced once under
  // "cue-missing", not sent to the error callback, and takes no queue time.
  EXPECT_EQ(TVX_AUDIO_ADD_TO_QUE(s, "us_not_in_bank", 6, 0, 0, 3), 0);
  EXPECT_EQ(TVX_AUDIO_PLAY_SOUND(s, "us_not_in_bank", 6, 0, 0, 3), 0);
  EXPECT_EQ(TVX_AUDIO_ADD_TO_QUE(s, "us_a", 6, 0, 0, 3) != 0, true);
  ASSERT_EQ(trace.events("cue-missing").size(), 1u);
  EXPECT_EQ(trace.events("cue-missing")[0].fields.at("cue"), "us_not_in_bank");
  EXPECT_EQ(queued(trace).front().start, 0);  // the missing cue took no time
  EXPECT_TRUE(gErrors.empty());
  // Calls on no stream or a nameless cue do nothing.
  EXPECT_EQ(TVX_AUDIO_ADD_TO_QUE(0, "us_a", 6, 0, 0, 3), 0);
  EXPECT_EQ(TVX_AUDIO_PLAY_SOUND(s, nullptr, 6, 0, 0, 3), 0);
}

TEST_F(Engine, SecondInitialisationIsAcceptedAndStreamsBelongToDevices) {
  ASSERT_EQ(init(), 1);
  int32_t cabin = TVX_AUDIO_CREATE_STREAM(0), pa = TVX_AUDIO_CREATE_STREAM(0),
          fo = TVX_AUDIO_CREATE_STREAM(0);
  // A second init succeeds and keeps the streams already made.
  EXPECT_EQ(init(), 1);
  EXPECT_NE(cabin, pa);
  EXPECT_NE(pa, fo);
  // Another thread (the flows worker renewing the voice stream) gets the device's newest stream back.
  std::vector<int32_t> renewed;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) renewed.push_back(TVX_AUDIO_CREATE_STREAM(0));
    // Only one device exists here, so device 1 falls back to device 0 and yields the same newest
    // stream.
    renewed.push_back(TVX_AUDIO_CREATE_STREAM(1));
    renewed.push_back(TVX_AUDIO_CREATE_STREAM(1));
  });
  worker.join();
  EXPECT_EQ(renewed[0], fo);
  EXPECT_EQ(renewed[1], fo);
  EXPECT_EQ(renewed[2], fo);
  EXPECT_EQ(renewed[3], fo);  // one device only here: others fall back to device 0
  EXPECT_EQ(TVX_AUDIO_GET_STREAM_VOLUME(pa), 3.0f);
  // Setting a volume returns the previous value, 3.0, and leaves other streams alone.
  EXPECT_EQ(TVX_AUDIO_SET_STREAM_VOLUME(fo, 7.5f), 3.0f);
  EXPECT_EQ(TVX_AUDIO_GET_STREAM_VOLUME(fo), 7.5f);
  EXPECT_EQ(TVX_AUDIO_GET_STREAM_VOLUME(pa), 3.0f);
  TVX_AUDIO_DESTROY_STREAM(fo);
  // A destroyed stream id rejects cues.
  EXPECT_EQ(TVX_AUDIO_ADD_TO_QUE(fo, "us_a", 6, 0, 0, 3), 0);
  TVX_AUDIO_DESTROY_STREAM(fo);  // twice is harmless
}

class EngineWithDevices : public Engine {
  std::string settings() override {
    return "format = tvx-audio-settings 1\noutput = null\ndevices = Cockpit speakers;USB headset\n";
  }
};

TEST_F(EngineWithDevices, OutputDevicesAreCountedAndNamed) {
  ASSERT_EQ(init(), 1);
  EXPECT_EQ(TVX_AUDIO_GET_DEVICE_COUNT(), 2);
  EXPECT_STREQ(TVX_AUDIO_GET_DEVICE_NAME_A(0), "Cockpit speakers");
  EXPECT_STREQ(TVX_AUDIO_GET_DEVICE_NAME_A(1), "USB headset");
  // A device index out of range gives an empty name.
  EXPECT_STREQ(TVX_AUDIO_GET_DEVICE_NAME_A(2), "");
  int32_t speakers = TVX_AUDIO_CREATE_STREAM(0);
  int32_t headset = 0, again = 0;
  // On another thread, device 1's first call makes a stream of its own, and a repeat returns that
  // same stream.
  std::thread worker([&] {
    headset = TVX_AUDIO_CREATE_STREAM(1);
    again = TVX_AUDIO_CREATE_STREAM(1);
  });
  worker.join();
  EXPECT_NE(headset, speakers);
  EXPECT_EQ(again, headset);
}

// ---- errors: which kind each broken bank file gives ----
struct BankFault {
  const char* name;
  // Either damages files in dir or changes the file names passed to init.
  std::function<void(const std::string& dir, std::string& xgs, std::string& xwb, std::string& xsb)> apply;
  int32_t kind;
  int32_t code;
};
// A case prints as its name in test lists (gtest would dump its bytes).
void PrintTo(const BankFault& c, std::ostream* os) { *os << c.name; }

class EngineErrors : public Engine, public ::testing::WithParamInterface<BankFault> {};

TEST_P(EngineErrors, ABrokenBankFileGivesItsErrorKind) {
  std::string xgs = "J41.xgs", xwb = "Wave Bank.xwb", xsb = "Sound Bank.xsb";
  GetParam().apply(dir, xgs, xwb, xsb);
  EXPECT_EQ(init(xgs, xwb, xsb), 0);
  ASSERT_FALSE(gErrors.empty());
  EXPECT_EQ(gErrors[0].first, GetParam().kind);
  // Compared as unsigned, so codes with the top bit set match however the constants are signed.
  EXPECT_EQ(uint32_t(gErrors[0].second), uint32_t(GetParam().code));
  // The engine still answers: streams work, cues it lacks are skipped.
  int32_t s = TVX_AUDIO_CREATE_STREAM(0);
  EXPECT_NE(s, 0);
  TVX_AUDIO_ADD_TO_QUE(s, "us_a", 6, 0, 0, 3);
}

void overwrite(const std::string& path, const std::string& bytes) {
  // Binary mode keeps bytes exactly as given.
  std::ofstream(path, std::ios::binary) << bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EngineErrors,
    ::testing::Values(
        BankFault{"MissingWaveBank",
                  [](auto& d, auto&, auto&, auto&) { std::filesystem::remove(d + "/Wave Bank.xwb"); },
                  audio::kErrorWaveBank, audio::kCodeFileNotFound},
        BankFault{"MissingSoundBank",
                  [](auto& d, auto&, auto&, auto&) { std::filesystem::remove(d + "/Sound Bank.xsb"); },
                  audio::kErrorSoundBank, audio::kCodeFileNotFound},
        BankFault{"CorruptWaveBank",
                  [](auto& d, auto&, auto&, auto&) { overwrite(d + "/Wave Bank.xwb", "RIFF junk"); },
                  audio::kErrorWaveBank, audio::kCodeInvalidData},
        // The wave bank file is mapped and checked as it stands on disk: a flipped byte deep in the
        // samples, and an empty file.
        BankFault{"FlippedSampleInWaveBankFile",
                  [](auto& d, auto&, auto&, auto&) {
                    std::vector<uint8_t> bytes;
                    int e;
                    ASSERT_TRUE(audio::readWholeFile(d + "/Wave Bank.xwb", bytes, e));
                    // Flips the low bit of a byte three quarters of the way in.
                    bytes[bytes.size() * 3 / 4] ^= 0x01;
                    overwrite(d + "/Wave Bank.xwb", std::string(bytes.begin(), bytes.end()));
                  },
                  audio::kErrorWaveBank, audio::kCodeInvalidData},
        BankFault{"EmptyWaveBankFile",
                  [](auto& d, auto&, auto&, auto&) { overwrite(d + "/Wave Bank.xwb", ""); },
                  audio::kErrorWaveBank, audio::kCodeInvalidData},
        BankFault{
            "CorruptSoundBank",
            [](auto& d, auto&, auto&, auto&) { overwrite(d + "/Sound Bank.xsb", std::string(100, '\0')); },
            audio::kErrorSoundBank, audio::kCodeInvalidData},
        BankFault{"SettingsWithUnknownKey",
                  [](auto& d, auto&, auto&, auto&) {
                    // "volume" is not a settings key the engine accepts, so init fails with
                    // kErrorInit.
                    overwrite(d + "/J41.xgs", "format = tvx-audio-settings 1\nvolume = 11\n");
                  },
                  audio::kErrorInit, audio::kCodeInvalidData},
        BankFault{"MissingSettings",
                  [](auto& d, auto&, auto&, auto&) { std::filesystem::remove(d + "/J41.xgs"); },
                  audio::kErrorInit, audio::kCodeFileNotFound},
        BankFault{"SettingsInMissingFolder", [](auto&, auto& xgs, auto&, auto&) { xgs = "nowhere/J41.xgs"; },
                  audio::kErrorXgsPath, audio::kCodePathNotFound},
        BankFault{"WaveBankPathTooLong", [](auto&, auto&, auto& xwb, auto&) { xwb = std::string(300, 'w'); },
                  audio::kErrorXwbPath, audio::kCodeInvalidParameter},
        BankFault{"SoundBankInMissingFolder",
                  [](auto&, auto&, auto&, auto& xsb) { xsb = "gone/Sound Bank.xsb"; }, audio::kErrorXsbPath,
                  audio::kCodePathNotFound}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Engine, DamagedBanksNeverCrashTheEngine) {
  std::vector<uint8_t> xwb, xsb, xgs;
  int e;
  ASSERT_TRUE(audio::readWholeFile(dir + "/Wave Bank.xwb", xwb, e));
  ASSERT_TRUE(audio::readWholeFile(dir + "/Sound Bank.xsb", xsb, e));
  ASSERT_TRUE(audio::readWholeFile(dir + "/J41.xgs", xgs, e));
  // Truncations and flipped bytes at a spread of places, in both banks.
  for (int which = 0; which < 2; ++which) {
    const std::vector<uint8_t>& good = which ? xsb : xwb;
    // About 40 cut points per bank, spaced size/40 apart (at least 1). At each point the bank is
    // either truncated there or has that byte flipped. Every variant must fail init with the
    // damaged bank's error kind.
    for (size_t cut = 0; cut < good.size(); cut += std::max<size_t>(1, good.size() / 40)) {
      for (int flip = 0; flip < 2; ++flip) {
        std::vector<uint8_t> bad = good;
        if (flip)
          bad[cut] ^= 0x5A;
        else
          bad.resize(cut);
        gErrors.clear();
        // Uses the in-memory entry point, so no files are rewritten for each variant.
        int32_t r = TVX_AUDIO_INITIALIZE_ENGINE_W_IMAGES(
            xgs.data(), uint32_t(xgs.size()), which ? xwb.data() : bad.data(),
            uint32_t(which ? xwb.size() : bad.size()), which ? bad.data() : xsb.data(),
            uint32_t(which ? bad.size() : xsb.size()), &recordError);
        EXPECT_EQ(r, 0) << "which " << which << " cut " << cut << " flip " << flip;
        ASSERT_FALSE(gErrors.empty());
        EXPECT_EQ(gErrors[0].first, which ? audio::kErrorSoundBank : audio::kErrorWaveBank);
        // Shuts down before the next variant, so each attempt starts a fresh engine.
        TVX_AUDIO_SHUTDOWN();
      }
    }
  }
}

TEST_F(Engine, CallersOnThreeThreadsAtOnce) {
  ASSERT_EQ(init(), 1);
  int32_t s = TVX_AUDIO_CREATE_STREAM(0);
  std::atomic<int> queuedCount{0};
  auto caller = [&](int seed) {
    char name[260];
    for (int i = 0; i < 300; ++i) {
      // The name cycles through us_a, us_b and us_c, offset by seed so the three threads differ.
      std::snprintf(name, sizeof name, "us_%c", "abc"[(i + seed) % 3]);
      switch ((i + seed) % 5) {
        case 0: queuedCount += TVX_AUDIO_ADD_TO_QUE(s, name, 6, 0, 0, 3) != 0; break;
        case 1: TVX_AUDIO_PLAY_SOUND(s, name, 0, 0, 6, 3); break;
        case 2: {
          int32_t l = TVX_AUDIO_CREATE_LIST();
          TVX_AUDIO_APPEND_LIST(l, s, name, 6, 0, 0, 3);
          queuedCount += TVX_AUDIO_ADD_LIST_TO_QUE(l);
          TVX_AUDIO_CLEAR_LIST(l);
          break;
        }
        case 3:
          TVX_AUDIO_IS_QUE_PLAYING();
          TVX_AUDIO_CREATE_STREAM(0);
          break;
        case 4: TVX_AUDIO_SET_STREAM_VOLUME(s, float(i % 10)); break;
      }
    }
  };
  std::thread a(caller, 0), b(caller, 1), c(caller, 2);
  a.join(), b.join(), c.join();
  // Every queuing call that reported success appears as exactly one queued trace event, with none
  // lost or doubled across threads.
  EXPECT_EQ(size_t(queuedCount.load()), queued(trace).size());
}

TEST_F(Engine, RendersTheMixOfflineWithPanningByPosition) {
  ASSERT_EQ(init(), 1);
  int32_t s = TVX_AUDIO_CREATE_STREAM(0);
  // x = −6 and x = 6 place the two copies of us_b at the hard left and the hard right.
  TVX_AUDIO_ADD_TO_QUE(s, "us_b", -6, 0, 0, 3);  // hard left
  TVX_AUDIO_ADD_TO_QUE(s, "us_b", 6, 0, 0, 3);   // hard right
  std::string wav = dir + "/mix.wav";
  int64_t frames = TVX_AUDIO_RENDER_WAV(wav.c_str());
  EXPECT_EQ(frames, 44100);  // one second at the render rate
  audio::WavInfo info;
  std::string err;
  ASSERT_TRUE(audio::readWav(wav, info, err)) << err;
  ASSERT_EQ(info.channels, 2);
  ASSERT_EQ(info.samples.size(), size_t(frames) * 2);
  auto energy = [&](size_t from, size_t to, int ch) {
    double e = 0;
    for (size_t i = from; i < to; ++i) e += double(info.samples[i * 2 + ch]) * info.samples[i * 2 + ch];
    return e;
  };
  // In each half the channel facing the cue's side must carry more than ten times the other's
  // energy.
  EXPECT_GT(energy(0, 22050, 0), 10 * energy(0, 22050, 1));
  EXPECT_GT(energy(22050, 44100, 1), 10 * energy(22050, 44100, 0));
}

// The recording's format goes by its name: FLAC unless asked for WAV (or Ogg Vorbis), lossless, and
// much smaller across a pause; a place it cannot be written is an error, not a crash.
TEST_F(Engine, TheRecordingIsFlacUnlessNamedOtherwise) {
  ASSERT_EQ(init(), 1);
  int32_t s = TVX_AUDIO_CREATE_STREAM(0);
  TVX_AUDIO_ADD_TO_QUE(s, "us_b", -6, 0, 0, 3);
  TVX_AUDIO_ADD_TO_QUE(s, "us_b", 6, 0, 0, 3);
  // Reads through libsndfile and reports the container format. An unreadable file gives no
  // samples, which the size check then fails.
  auto read = [](const std::string& path, int* format) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<short> samples;
    if (!f) return samples;
    samples.resize(size_t(info.frames) * info.channels);
    samples.resize(size_t(sf_readf_short(f, samples.data(), info.frames)) * info.channels);
    sf_close(f);
    *format = info.format & SF_FORMAT_TYPEMASK;
    return samples;
  };
  const struct {
    const char* name;
    int format;
    bool lossless;
  } cases[] = {{"mix.wav", SF_FORMAT_WAV, true},
               {"mix.flac", SF_FORMAT_FLAC, true},
               {"mix.FLAC", SF_FORMAT_FLAC, true},
               {"mix.recording", SF_FORMAT_FLAC, true},
               {"mix.ogg", SF_FORMAT_OGG, false}};
  std::vector<short> reference;
  for (const auto& c : cases) {
    std::string path = dir + "/" + c.name;
    ASSERT_EQ(TVX_AUDIO_RENDER_WAV(path.c_str()), 44100) << c.name;
    int format = 0;
    std::vector<short> samples = read(path, &format);
    EXPECT_EQ(format, c.format) << c.name;
    ASSERT_EQ(samples.size(), size_t(44100) * 2) << c.name;
    // The first case, the WAV, becomes the reference, and each lossless format must match it
    // sample for sample. Ogg Vorbis is only checked for length.
    if (reference.empty()) reference = samples;
    if (c.lossless) {
      EXPECT_EQ(samples, reference) << c.name;
    }
  }
  EXPECT_LT(std::filesystem::file_size(dir + "/mix.flac"), std::filesystem::file_size(dir + "/mix.wav") / 2);
  // A folder that doesn't exist gives −1 instead of a file.
  EXPECT_EQ(TVX_AUDIO_RENDER_WAV((dir + "/no-such-folder/mix.flac").c_str()), -1);
}

// On the wall clock the crew's voices go through OpenAL Soft's own writer, which makes WAV: a FLAC
// recording is made from it when the output stops, and nothing else is left behind.
class EngineRecordingLive : public Engine {
  std::string settings() override {
    return "format = tvx-audio-settings 1\noutput = wave\nwave_file = " + dir + "/live.flac\n";
  }
};

TEST_F(EngineRecordingLive, TheWaveWritersRecordingBecomesFlac) {
  // The wave writer runs on the wall clock, so the virtual clock set in SetUp is replaced.
  plat::setTimeMode(plat::TimeMode::Real);
  ASSERT_EQ(init(), 1);
  int32_t s = TVX_AUDIO_CREATE_STREAM(0);
  TVX_AUDIO_ADD_TO_QUE(s, "us_b", 0, 0, 0, 3);
  // The device plays on the wall clock: wait (bounded) until its writer has put sound in the file.
  const std::string part = dir + "/live.flac.part.wav";
  auto written = [&] {
    std::error_code error;
    // With an error_code, file_size returns the largest uintmax_t for a file not yet there, which
    // exceeds 4096. The !error test rules that out, and more than 4096 bytes means sound has
    // followed the header.
    return std::filesystem::file_size(part, error) > 4096 && !error;
  };
  // Polls every 20 ms for at most 10 seconds.
  for (int waitedMs = 0; !written() && waitedMs < 10000; waitedMs += 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(written()) << "nothing written to " << part << " within 10 s";
  // Shutdown stops the output, turns the .part.wav file into live.flac and removes the part file,
  // which the checks below confirm.
  TVX_AUDIO_SHUTDOWN();
  SF_INFO info{};
  SNDFILE* f = sf_open((dir + "/live.flac").c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  sf_close(f);
  EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
  EXPECT_GT(info.frames, 0);
  EXPECT_FALSE(std::filesystem::exists(part));
}

}  // namespace
