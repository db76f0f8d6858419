// The crew's audio over the real engine library, loaded by name at run time as the module does:
// start-up and errors, the cue player's delivery table, spoken numbers, volumes, the autopilot click,
// and a queued sentence rendered into a WAV file.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "audio_test_support.h"
#include "banks.h"
#include "crew/audio/audio.h"
#include "crew/audio/audio_library.h"
#include "crew/audio/cue_player.h"
#include "crew/audio/spoken_numbers.h"
#include "crew/core/crew_state.h"
#include "tests/support/fake_sim.h"
#include "tvx/clock.h"
#include "tvx/system.h"

namespace tvx::crew {
namespace {

using namespace tvx::audiotest;

// Caption and text of one message box caught by the hook in SetUp.
struct Box {
  std::string caption, text;
};

// Cue lengths and tones that the timing tests depend on: us_course 300 + us_set 200 + us_course
// 300 = 800 ms in the WAV test. The three standby variants let the accent test see which prefix
// was applied.
const std::vector<TestCue> kBank = {
    {"_standby", 400},     {"us_standby", 500},
    {"ir_standby", 600},   {"us_course", 300, 500},
    {"us_set", 200, 700},  {"us_0", 150},
    {"us_2", 150},         {"us_7", 150},
    {"us_boarding", 300},  {"us_leave", 300},
    {"us_boarding1", 300}, {"us_door_close1", 300},
    {"us_cruise", 300},    {"ap_bug_sound_temp", 30},
    {"oxygen_test", 300},
};

class CrewAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    // The virtual clock makes each cue's start_ms and end_ms exact, so the tests compare them with
    // equality.
    plat::setTimeMode(plat::TimeMode::Virtual);
    home = std::filesystem::current_path();
    dir = freshFolder("crew");
    setenv("TVX_APPDATA", (dir + "/appdata").c_str(), 1);
    // The banks go under a relative path beneath dir, and dir becomes the working folder two lines
    // down. The error test deletes files through that same relative path.
    writeTestBanks(dir + "/Tarvex2010/Versions/Zorazivod/AudioXACT", kBank);
    std::filesystem::current_path(dir);
    plat::clearLibrarySearchDirs();
    // Lets the engine library be found in the build's output folder when the test runner names it.
    if (const char* bin = std::getenv("TVX_TEST_BIN")) plat::addLibrarySearchDir(bin);
    // Crew and audio globals are reset so no stream, prefix or pending error carries over from an
    // earlier test.
    resetCrewState();
    resetAudioState();
    sim.install();
    boxes.clear();
    // Each box is recorded and answered with OK, so no dialog waits for a user.
    plat::setMessageBoxHook([this](const std::string& c, const std::string& t, uint32_t) {
      boxes.push_back({c, t});
      return plat::kIdOk;
    });
  }
  void TearDown() override {
    // Shuts the engine down through its exported entry, as the module would, so the next test
    // initialises a fresh one.
    if (auto lib = plat::loadLibrary("TVXAUDIO.dll"))
      reinterpret_cast<void (*)()>(plat::getProcAddress(lib, "TVX_AUDIO_SHUTDOWN"))();
    plat::setMessageBoxHook(nullptr);
    // The working folder is restored before dir is removed beneath it.
    std::filesystem::current_path(home);
    std::filesystem::remove_all(dir);
  }
  // Module initialisation's audio part: start-up twice, then the streams.
  void startAudio() {
    EXPECT_EQ(audioStartup(), 1);
    // A second start-up must still report success.
    EXPECT_EQ(audioStartup(), 1);
    createStreams();
  }
  // kPreUpdate is the service that does the gauge's work; the headset test shows kPreDraw is
  // ignored.
  void gaugeUpdate() { audioGaugeCallback(nullptr, sdk::kPreUpdate, 0); }
  TraceEvent lastCue() const { return trace.events("cue").back(); }

  test::FakeSim sim;
  std::filesystem::path home;
  std::string dir;
  std::vector<Box> boxes;
  TraceRecorder trace;
};

TEST_F(CrewAudio, StartUpMakesThreeStreamsWithTheVoiceVolume) {
  startAudio();
  EXPECT_TRUE(boxes.empty());
  EXPECT_NE(crew.cabinStream, 0);
  EXPECT_NE(crew.paStream, crew.cabinStream);
  EXPECT_NE(crew.foStream, crew.paStream);
  // The stream volume getter comes from the library's entry table, which was loaded at start-up.
  auto volumeOf = tvxAudio.GET_STREAM_VOLUME.load();
  EXPECT_EQ(volumeOf(crew.foStream), 3.0f);
  EXPECT_EQ(volumeOf(crew.cabinStream), 3.0f);
  // The flows worker's renewal gets the voice stream back rather than a new one.
  int32_t fo = crew.foStream;
  // Renewal is called from a thread other than the one that created the streams. The engine
  // returns that thread the device's newest stream, so crew.foStream stays the same.
  std::thread([] {
    renewVoiceStream();
    renewVoiceStream();
  }).join();
  EXPECT_EQ(crew.foStream, fo);
  shutdownAudio();
  // After shutdown, queuing on the old voice stream returns 0.
  EXPECT_EQ(tvxAudio.ADD_TO_QUE.load()(fo, "us_set", 6, 0, 0, 3), 0);  // destroyed
}

TEST_F(CrewAudio, OnlyTheFirstOfSeveralErrorsIsShownOnce) {
  // Two faults are planted; only the first error reported, the wave bank's, becomes a box, and
  // only once across repeated start-ups and updates.
  std::filesystem::remove("Tarvex2010/Versions/Zorazivod/AudioXACT/Wave Bank.xwb");
  std::ofstream("Tarvex2010/Versions/Zorazivod/AudioXACT/Sound Bank.xsb") << "broken";
  EXPECT_EQ(audioStartup(), 0);
  EXPECT_EQ(audioStartup(), 0);
  gaugeUpdate();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Audio Wavebank Failed.");
  EXPECT_EQ(boxes[0].text, "Please contact Tarvex.\n Error code 0x80070002");
  gaugeUpdate();
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(CrewAudio, AnUnlistedErrorKindClearsSilently) {
  EXPECT_EQ(audioErrorCallback(3, 0x1234), 0);
  // Only one error is held at a time: this second report is dropped while the first is pending.
  EXPECT_EQ(audioErrorCallback(16, 5), 0);  // lost: one is pending
  EXPECT_TRUE(audioErrorPending());
  // An error of an unlisted kind is cleared on the update without a box.
  gaugeUpdate();
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(audioErrorPending());
  // This kind is listed, so the next update shows its box with the code in hex.
  audioErrorCallback(0x80000, 0x2a);
  gaugeUpdate();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Audio Que Failure.");
  EXPECT_EQ(boxes[0].text, "Please contact Tarvex.\n Error code 0x2a");
}

TEST_F(CrewAudio, TheAccentPrefixNamesTheCues) {
  startAudio();
  // With no Accent setting for this value, the prefix is empty and cue names go out unchanged.
  crew.accent = 100;  // no Accent key
  refreshVoicePrefix();
  speak("_standby");
  EXPECT_EQ(lastCue().fields.at("cue"), "_standby");
  crew.accent = 4;
  refreshVoicePrefix();
  EXPECT_TRUE(crew.voiceSetPrefix.equals("ir"));
  EXPECT_STREQ(accentPanelText(4), "IE");
  speak("_standby");
  EXPECT_EQ(lastCue().fields.at("cue"), "ir_standby");
  // Refresh leaves a prefix alone when it differs from the computed one only in letter case.
  crew.voiceSetPrefix.set("IR");  // the same letters in another case are left alone
  refreshVoicePrefix();
  EXPECT_TRUE(crew.voiceSetPrefix.equals("IR"));
  // Accent 9 has no prefix, so refresh leaves the current one unchanged.
  crew.accent = 9;
  refreshVoicePrefix();
  EXPECT_TRUE(crew.voiceSetPrefix.equals("IR"));
  EXPECT_EQ(accentPrefix(9), nullptr);
}

// ---- the delivery table ----

TEST_F(CrewAudio, EachKindOfCueGoesOutOnItsStreamAngleAndVolume) {
  startAudio();
  crew.voiceSetPrefix.set("us");
  crew.volume = 3.0f;
  crew.paVolume = 2.5f;
  // Stream ids are read when each row is checked, not when the table is built.
  auto fo = [] { return int32_t(crew.foStream); };
  auto cabin = [] { return int32_t(crew.cabinStream); };
  auto pa = [] { return int32_t(crew.paStream); };
  struct Row {
    const char* name;
    std::function<void()> call;
    const char* cue;
    std::function<int32_t()> stream;
    double angle;
    const char* mode;
    double volume;
  } rows[] = {
      {"crew line", [] { speak("_standby"); }, "us_standby", fo, 0, "queued", 3},
      {"crew line, headset",
       [] {
         // Headset mode moves the crew line from 0 to 45 degrees. It is reset so later rows run
         // without it.
         crew.headsetMode = 1;
         speak("_standby");
         crew.headsetMode = 0;
       },
       "us_standby", fo, 45, "queued", 3},
      {"cockpit voice at 315", [] { speakCockpitVoice("_boarding"); }, "us_boarding", cabin, 315, "queued",
       3},
      {"cockpit voice at 0", [] { speakCockpitVoice("_leave"); }, "us_leave", cabin, 0, "queued", 3},
      {"unprefixed cockpit sound", [] { speakCockpitVoice("oxygen_test"); }, "oxygen_test", cabin, 0,
       "queued", 3},
      {"cockpit sound at once", [] { playCockpitSound("_boarding1"); }, "us_boarding1", cabin, 315, "played",
       3},
      {"announcement", [] { playAnnouncement("_cruise"); }, "us_cruise", pa, 45, "played", 2.5},
      {"door announcement", [] { playAnnouncement("_door_close1"); }, "us_door_close1", pa, 225, "played",
       2.5},
      {"autopilot click", [] { playAutopilotClick(); }, "ap_bug_sound_temp", fo, 45, "played", 1},
  };
  // Every row must emit exactly one cue event. Its stream, angle, mode and volume must match the
  // row, and its position must lie 6 units from the origin in the x–z plane.
  for (const auto& r : rows) {
    size_t before = trace.events("cue").size();
    r.call();
    ASSERT_EQ(trace.events("cue").size(), before + 1) << r.name;
    TraceEvent e = lastCue();
    EXPECT_EQ(e.fields.at("cue"), r.cue) << r.name;
    EXPECT_EQ(e.number("stream"), r.stream()) << r.name;
    EXPECT_NEAR(e.number("angle"), r.angle, 0.05) << r.name;
    EXPECT_EQ(e.fields.at("mode"), r.mode) << r.name;
    // The autopilot click goes out at volume 1 whatever crew.volume is, while announcements take
    // paVolume.
    EXPECT_EQ(e.number("volume"), r.volume) << r.name;
    EXPECT_NEAR(std::hypot(e.number("x"), e.number("z")), 6.0, 1e-4) << r.name;
  }
}

TEST_F(CrewAudio, ASentenceIsQueuedAsOneListInOrder) {
  startAudio();
  crew.voiceSetPrefix.set("us");
  speak("_standby");
  const char* parts[] = {"_course", "_2", "_set"};
  speakSentence(parts);
  auto events = trace.events("cue");
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(trace.cues(), (std::vector<std::string>{"us_standby", "us_course", "us_2", "us_set"}));
  // Each cue starts where the previous one ended, so the sentence follows the earlier line with no
  // gap: standby 0–500, course 500–800, and so on.
  for (size_t i = 1; i < events.size(); ++i)
    EXPECT_EQ(events[i].number("start_ms"), events[i - 1].number("end_ms"));
}

TEST_F(CrewAudio, TheWordToNumberReader) {
  struct Case {
    const char* words;
    int32_t value;
  } cases[] = {
      {"two seven zero", 270},
      {"one hundred five", 105},
      {"one hundred twenty", 120},
      {"one two thousand", 12000},
      {"two thousand five hundred", 2500},
      {"two thousand five", 25},
      {"hundred", 0},
      {"twelve", 12},
      {"one two", 12},
      {"heading two seven zero please", 270},
      {"", 0},
      {"TWO Seven zero", 270},
      {"one thousand five hundred", 1500},
      {"  two   five  ", 25},
      {"three six zero", 360},
  };
  // The table pins the reader's edge cases. Digit words join ("one two" is 12), while "two
  // thousand five" reads 25 and a lone "hundred" 0. Unknown words are skipped, letter case is
  // ignored, and extra spaces don't matter.
  for (const auto& c : cases) EXPECT_EQ(wordsToNumber(c.words), c.value) << c.words;
  EXPECT_EQ(wordsToNumber(nullptr), 0);
  std::string many;
  for (int i = 0; i < 40; ++i) many += "nine ";
  // Forty nines overflow 32 bits, so the result stops at INT32_MAX.
  EXPECT_EQ(wordsToNumber(many.c_str()), INT32_MAX);  // too long for 32 bits: held at the largest
}

TEST_F(CrewAudio, ReadBackSpeaksShowsAndLogsTheLine) {
  startAudio();
  crew.voiceSetPrefix.set("us");
  readBack("course two seven zero set");
  // The read-back splits "two seven zero" into one digit cue per word and puts the prefix on every
  // cue.
  EXPECT_EQ(trace.cues("queued"), (std::vector<std::string>{"us_course", "us_2", "us_7", "us_0", "us_set"}));
  EXPECT_TRUE(crew.simTextLine.equals("First Officer: course two seven zero set"));

  // No stream: the line is still shown, nothing is queued.
  trace.clear();
  // A zero stream id means there is no voice stream.
  crew.foStream = 0;
  readBack("heading one two zero set");
  EXPECT_TRUE(crew.simTextLine.equals("First Officer: heading one two zero set"));
  EXPECT_TRUE(trace.cues().empty());
}

TEST_F(CrewAudio, ReadBackWithoutAPrefixDoesNothing) {
  startAudio();
  crew.simTextLine.set("pending line");
  // Without a prefix, read-back leaves even the text line untouched, and a null line is accepted.
  readBack("course two seven zero set");
  readBack(nullptr);
  EXPECT_TRUE(crew.simTextLine.equals("pending line"));
  EXPECT_TRUE(trace.cues().empty());
}

TEST_F(CrewAudio, VolumeStepsStopAtTheirEnds) {
  startAudio();
  auto foVolume = [] { return tvxAudio.GET_STREAM_VOLUME.load()(crew.foStream); };
  // The crew volume moves in steps of 0.25 and is held within 0 to 10, and the new value reaches
  // the voice stream.
  crew.volume = 0.0f;
  volumeStepDown();
  EXPECT_EQ(crew.volume, 0.0f);
  volumeStepUp();
  EXPECT_EQ(crew.volume, 0.25f);
  EXPECT_EQ(foVolume(), 0.25f);
  crew.volume = 10.0f;
  volumeStepUp();
  EXPECT_EQ(crew.volume, 10.0f);
  volumeStepDown();
  EXPECT_EQ(crew.volume, 9.75f);
  EXPECT_EQ(crew.paVolume, 0.0f);
  paVolumeStepDown();
  EXPECT_EQ(crew.paVolume, 0.0f);
  // Forty steps up stop the PA volume at 9, its top end.
  for (int i = 0; i < 40; ++i) paVolumeStepUp();
  EXPECT_EQ(crew.paVolume, 9.0f);
  EXPECT_EQ(tvxAudio.GET_STREAM_VOLUME.load()(crew.paStream), 9.0f);
  EXPECT_EQ(foVolume(), 9.75f);  // the cabin volume has a stream of its own
}

TEST_F(CrewAudio, TheAutopilotClicksOnceForEachChange) {
  startAudio();
  auto& tokens = sim.tokens;
  // Starting readings for the simulator values the click check watches.
  for (int v : {45, 107, 109, 116, 120}) tokens[v] = 1.0;
  auto clicks = [&] {
    auto cues = trace.cues();
    return std::count(cues.begin(), cues.end(), "ap_bug_sound_temp");
  };
  // With the recogniser off, nothing is read, so the later first reading only sets the baseline.
  checkAutopilotClick();  // recogniser off: nothing read
  tokens[107] = 2.0;
  crew.voiceRecognitionActive = 1;
  checkAutopilotClick();  // first reading: stored, no click
  EXPECT_EQ(clicks(), 0);
  tokens[116] = 3.7;
  checkAutopilotClick();
  EXPECT_EQ(clicks(), 1);
  // 3.7 and 3.2 both truncate to 3, so this is no change.
  tokens[116] = 3.2;  // the same once truncated
  checkAutopilotClick();
  EXPECT_EQ(clicks(), 1);
  tokens[45] = 0.0;
  crew.foStream = 0;
  // The change is stored even with no stream, so restoring the stream doesn't click afterwards for
  // a change already seen.
  checkAutopilotClick();  // no voice stream: no click, but the reading is stored
  crew.foStream = 1;
  checkAutopilotClick();
  EXPECT_EQ(clicks(), 1);
}

// The minimums and the momentary mute are the update cycle's (CrewFrame.UpdateCycle...).
TEST_F(CrewAudio, TheAudioGaugeKeepsTheHeadsetDevice) {
  crew.usbDevice = 2;
  // Only the pre-update service copies usbDevice into headsetDeviceCopy.
  audioGaugeCallback(nullptr, sdk::kPreDraw, 0);  // other services are ignored
  EXPECT_EQ(crew.headsetDeviceCopy, 0);
  gaugeUpdate();
  EXPECT_EQ(crew.headsetDeviceCopy, 2);
}

TEST_F(CrewAudio, AQueuedSentenceRendersIntoAWavWithPanning) {
  startAudio();
  crew.voiceSetPrefix.set("us");
  const char* sentence[] = {"_course", "_set"};
  speakSentence(sentence);  // at 0 degrees
  crew.headsetMode = 1;
  speak("_course");  // at 45 degrees
  auto lib = plat::loadLibrary("TVXAUDIO.dll");
  auto render = reinterpret_cast<int64_t (*)(const char*)>(plat::getProcAddress(lib, "TVX_AUDIO_RENDER_WAV"));
  std::string wav = dir + "/sentence.wav";
  int64_t frames = render(wav.c_str());
  // 800 ms at the 44100 Hz render rate gives 35280 frames.
  EXPECT_EQ(frames, 44100 * 800 / 1000);  // 300 + 200 + 300 ms
  audio::WavInfo info;
  std::string err;
  ASSERT_TRUE(audio::readWav(wav, info, err)) << err;
  ASSERT_EQ(info.channels, 2);
  auto energy = [&](double fromMs, double toMs, int ch) {
    double e = 0;
    // 44.1 samples per millisecond. The windows 20–280 and 520–780 sit inside the first and the
    // last us_course, clear of their edges.
    for (size_t i = size_t(fromMs * 44.1); i < size_t(toMs * 44.1); ++i)
      e += double(info.samples[i * 2 + ch]) * info.samples[i * 2 + ch];
    return e;
  };
  // The same cue at 0 and at 45 degrees: at 45 the left channel carries clearly more.
  double left0 = energy(20, 280, 0), right0 = energy(20, 280, 1);
  double left45 = energy(520, 780, 0), right45 = energy(520, 780, 1);
  EXPECT_GT(right0, 0);
  // Compares channel balance rather than raw energy, so the test holds whatever the overall
  // loudness.
  EXPECT_GT(left45 / right45, 2 * left0 / right0);
  EXPECT_GT(left45, 2 * left0);
}

}  // namespace
}  // namespace tvx::crew
