// Speech end to end: phrases spoken by espeak-ng over a cockpit noise floor, decoded by PocketSphinx
// with the command grammar, exactly; speech that is no command raises nothing; a recording is cut
// into its utterances; and the whole road from a scenario's spoken line to the crew.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "crew/core/crew_state.h"
#include "crew/resources/command_grammar.h"
#include "crew/speech/recognition_events.h"
#include "crew/speech/recognizer.h"
#include "speech/adaptation.h"
#include "speech/audio_input.h"
#include "speech/sphinx_decoder.h"
#include "speech/synth.h"
#include "speech/voice.h"
#include "speech/voice_learning.h"
#include "tests/support/fake_sim.h"
#include "tvx/clock.h"

// PocketSphinx 5prealpha leaks a list cell now and then (building a grammar search, iterating the
// path's segments): 16 bytes each, not ours to mend. Matched by the allocating library, as the fast
// unwinder does not see further through it.
extern "C" const char* __lsan_default_suppressions() { return "leak:glist_add_ptr\nleak:libsphinxbase.so\n"; }

namespace plat = tvx::plat;
namespace speech = tvx::speech;
using namespace tvx::crew;

namespace {

bool haveModel() {
  return access((speech::PhraseDecoder::defaultModelDir() + "/en-us/mdef").c_str(), R_OK) == 0;
}

// The phrase in one of espeak-ng's voices over the noise floor.
std::vector<int16_t> spokenBy(const speech::SynthVoice& voice, const std::string& phrase, uint32_t seed,
                              double snrDb) {
  std::string error;
  std::vector<int16_t> clip = speech::synthesize(phrase, voice, &error);
  EXPECT_FALSE(clip.empty()) << error;
  speech::addNoiseFloor(clip, snrDb, seed);
  return clip;
}

std::vector<int16_t> spoken(const std::string& phrase, uint32_t seed, double snrDb = 30) {
  return spokenBy(speech::SynthVoice{}, phrase, seed, snrDb);
}

class Decode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!haveModel()) return;
    decoder = new speech::PhraseDecoder;
    std::string error;
    if (!decoder->open(commandGrammar(), speech::kAllRules, speech::DecoderConfig{}, &error)) {
      ADD_FAILURE() << error;
      delete decoder;
      decoder = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete decoder;
    decoder = nullptr;
  }
  void SetUp() override {
    if (!decoder) GTEST_SKIP() << "no PocketSphinx en-us model";
  }
  static speech::PhraseDecoder* decoder;
};
speech::PhraseDecoder* Decode::decoder = nullptr;

TEST_F(Decode, SpokenCommandsAreHeardExactly) {
  const char* phrases[] = {"before start check", "set propeller deice to short cycle",
                           "heading two seven zero", "down for runway three four left",
                           "one one seven point nine five on nav two"};
  uint32_t seed = 1;
  for (const char* p : phrases) {
    speech::DecodeResult r = decoder->decode(spoken(p, seed++));
    EXPECT_TRUE(r.heard) << p;
    EXPECT_EQ(r.text, p);
  }
}

// Numbers as captains say them on the radio ("niner", "tree", "fife", "tousand") are the digits they
// stand for, in a US and a British voice.
TEST_F(Decode, RadioReadingsOfNumbersAreHeardAsTheirDigits) {
  struct Case {
    const char* said;
    const char* heard;
  };
  const Case cases[] = {
      {"heading two niner zero", "heading two nine zero"},
      {"flight level one tree zero", "flight level one three zero"},
      {"speed one fife zero", "speed one five zero"},
      {"altitude four tousand", "altitude four thousand"},
  };
  const speech::SynthVoice voices[] = {{"en-us", 165, 50, 50}, {"en-gb", 165, 50, 50}};
  uint32_t seed = 21;
  for (const speech::SynthVoice& voice : voices)
    for (const Case& c : cases) {
      speech::DecodeResult r = decoder->decode(spokenBy(voice, c.said, seed++, 30));
      EXPECT_TRUE(r.heard && r.text == c.heard) << voice.name << ": \"" << c.said << "\" -> " << r.text;
    }
}

TEST_F(Decode, SpeechThatIsNoCommandRaisesNothing) {
  const char* sentences[] = {"ladies and gentlemen welcome aboard",
                             "contact departure on one two four decimal five", "what time is it",
                             "the coffee here is terrible"};
  uint32_t seed = 11;
  for (const char* s : sentences) {
    speech::DecodeResult r = decoder->decode(spoken(s, seed++));
    EXPECT_FALSE(r.heard) << s << " -> " << r.text;
    // Turned away as speech that is no command, or no path through the search at all (the cockpit
    // model ends one of these without any): never a command.
    EXPECT_TRUE(r.rejected || r.text.empty()) << s << " -> \"" << r.text << "\"";
  }
  std::vector<int16_t> quiet;
  speech::addNoiseFloor(quiet, 30, 3, 500);
  speech::DecodeResult noise = decoder->decode(quiet);
  EXPECT_FALSE(noise.heard) << noise.text << ", words " << noise.wordsAboveFloorDb << " dB above the floor";
}

// Quiet before the speech (push-to-talk pressed early, a WAV, a synthesiser slow to start) or a long
// pause between a command's parts must not shift where the decoder thinks the words lie: a command
// whose words were taken for silence would be turned away.
TEST_F(Decode, QuietBeforeAndWithinACommandIsNoReasonToTurnItAway) {
  struct Case {
    const char* first;
    const char* rest;  // said after pauseMs, when not null
    int leadingMs, pauseMs;
  };
  const Case cases[] = {
      {"gear down please", nullptr, 0, 0},      {"flaps fifteen please", nullptr, 250, 0},
      {"before start check", nullptr, 500, 0},  {"seatbelts off", nullptr, 750, 0},
      {"flaps up please", nullptr, 1000, 0},    {"heading", "two seven zero", 100, 900},
      {"bug speed", "one two five", 600, 1200},
  };
  uint32_t seed = 31;
  for (const Case& c : cases) {
    std::string error, said = c.first;
    std::vector<int16_t> clip(static_cast<size_t>(speech::kSampleRate) * c.leadingMs / 1000, 0);
    std::vector<int16_t> first = speech::synthesize(c.first, speech::SynthVoice{}, &error);
    clip.insert(clip.end(), first.begin(), first.end());
    if (c.rest) {
      said += std::string(" ") + c.rest;
      clip.resize(clip.size() + static_cast<size_t>(speech::kSampleRate) * c.pauseMs / 1000, 0);
      std::vector<int16_t> rest = speech::synthesize(c.rest, speech::SynthVoice{}, &error);
      clip.insert(clip.end(), rest.begin(), rest.end());
    }
    speech::addNoiseFloor(clip, 25, seed++, 100);
    speech::DecodeResult r = decoder->decode(clip);
    EXPECT_TRUE(r.heard) << said << " after " << c.leadingMs << " ms: " << r.text << ", loud silence "
                         << r.loudSilenceFrames;
    EXPECT_EQ(r.text, said) << c.leadingMs << " ms";
  }
}

// A near miss off the grammar must not fire the command of opposite meaning, and commands that have
// near misses of their own must still be heard.
TEST_F(Decode, NearMissNeverFiresTheCommandOfOppositeMeaning) {
  struct Case {
    const char* said;
    std::vector<std::string> opposites;
  };
  const Case cases[] = {
      {"taxi check", {"gear down please"}},
      {"taxi light on", {"taxi light off"}},
      {"flaps down please", {"flaps up please"}},
      {"flaps ten please", {"flaps nine please"}},
      {"autopilot of", {"autopilot on"}},
      {"gear up", {"gear down"}},
      // Two words from the command (the slip and a mishearing together).
      {"stop left engine", {"start left engine", "start right engine"}},
      {"stop right engine", {"start left engine", "start right engine"}},
      // A "please" the command has not.
      {"flight director of please", {"flight director on"}},
  };
  const speech::SynthVoice voices[] = {
      {"en-us", 165, 50, 50}, {"en-gb", 165, 50, 50}, {"en-us+f3", 150, 60, 50}};
  uint32_t seed = 41;
  for (const speech::SynthVoice& voice : voices)
    for (const Case& c : cases) {
      speech::DecodeResult r = decoder->decode(spokenBy(voice, c.said, seed++, 20));
      for (const std::string& opposite : c.opposites)
        EXPECT_FALSE(r.heard && r.text == opposite)
            << voice.name << ": \"" << c.said << "\" fired \"" << r.text << "\", margin " << r.nearMissMargin
            << " over \"" << r.closestNearMiss << "\"";
    }
}

// A flap setting said wrong ("flaps five": the aeroplane has none) must not set another one, and the
// settings said are still heard over the bar that guards them against each other.
TEST_F(Decode, FlapSettingSaidWrongSetsNoOther) {
  struct Case {
    speech::SynthVoice voice;
    const char* said;
    double snrDb;
    uint32_t seed;
  };
  // clang-format off
  const Case cases[] = {
      {{"en-029",         140, 50, 50}, "flaps five", 20, 919},
      {{"en-029",         140, 50, 50}, "flaps five", 10, 936},
      {{"en-029",         140, 50, 50}, "flaps nine", 20, 919},
      {{"en-gb-scotland", 165, 50, 50}, "flaps nine", 20, 914},
      {{"en-gb",          165, 50, 50}, "flaps up",   20, 909},
  };
  // clang-format on
  for (const Case& c : cases) {
    speech::PhraseDecoder fresh;
    std::string error;
    ASSERT_TRUE(fresh.open(commandGrammar(), speech::kAllRules, speech::DecoderConfig{}, &error)) << error;
    speech::DecodeResult r = fresh.decode(spokenBy(c.voice, c.said, c.seed, c.snrDb));
    std::string where = c.voice.name + " at " + std::to_string(int(c.snrDb)) + " dB: \"" + c.said +
                        "\" -> \"" + r.text + "\", margin " + std::to_string(r.nearMissMargin);
    if (std::string(c.said) == "flaps five")
      EXPECT_FALSE(r.heard) << where;
    else
      EXPECT_TRUE(r.heard && r.text == c.said) << where;
  }
}

TEST_F(Decode, CommandsWithNearMissesAreStillHeard) {
  const char* phrases[] = {"gear down please", "flaps up please", "taxi light off", "start left engine",
                           "autopilot on", "seatbelts off", "flaps nine please", "tested off",
                           "one one zero point two zero on nav one", "one five", "altitude two five",
                           "start right engine",
                           // long, the near misses' word short and last
                           "engine and elevator anti ice off", "set propeller deice to off"};
  uint32_t seed = 61;
  for (const char* p : phrases) {
    speech::DecodeResult r = decoder->decode(spoken(p, seed++, 20));
    EXPECT_TRUE(r.heard && r.text == p) << p << " -> " << r.text << ", margin " << r.nearMissMargin;
  }
}

// "Off" said must never fire the command's "on": the "f" is the faintest sound of the pair, and under
// noise what is left of "off" (its vowel, noise after it) fitted "on" better for espeak-ng's US
// female voice, by far more than the plain bar of opposites. On the path every captain's sound takes
// (conditioned, cut, decoded). In a plain voice the "on" commands, and "on" inside a phrase, are
// still heard.
TEST_F(Decode, OffSaidNeverFiresTheCommandsOn) {
  const char* commands[] = {"seatbelts", "autopilot", "flight director", "engine and elevator anti ice"};
  struct Case {
    speech::SynthVoice voice;
    double snrDb;
    bool onHeard;  // its "on" commands are heard exactly
  };
  const Case cases[] = {
      {{"en-us+f3", 165, 60, 50}, 20, false},
      {{"en-us+f3", 150, 60, 50}, 20, false},
      {{"en-us", 165, 50, 50}, 20, true},
      {{"en-us", 165, 50, 50}, 15, true},
  };
  // A decoder of its own: what it heard before shifts its noise estimate, and the margins with it.
  speech::PhraseDecoder fresh;
  std::string error;
  ASSERT_TRUE(fresh.open(commandGrammar(), speech::kAllRules, speech::DecoderConfig{}, &error)) << error;
  uint32_t seed = 301;
  for (const Case& k : cases)
    for (const char* c : commands) {
      const std::string off = std::string(c) + " off", on = std::string(c) + " on";
      std::string where = k.voice.name + " at " + std::to_string(k.voice.rateWpm) + " words a minute, " +
                          std::to_string(int(k.snrDb)) + " dB: \"";
      speech::DecodeResult r = speech::decodeClip(fresh, spokenBy(k.voice, off, seed++, k.snrDb));
      EXPECT_FALSE(r.heard && r.text == on)
          << where << off << "\" fired \"" << on << "\", margin " << r.nearMissMargin;
      if (!k.onHeard) continue;
      r = speech::decodeClip(fresh, spokenBy(k.voice, on, seed++, k.snrDb));
      EXPECT_TRUE(r.heard && r.text == on)
          << where << on << "\" -> \"" << r.text << "\", margin " << r.nearMissMargin;
    }
  speech::DecodeResult r = speech::decodeClip(
      fresh, spokenBy(speech::SynthVoice{}, "parking brake on shut down check", seed++, 20));
  EXPECT_TRUE(r.heard && r.text == "parking brake on shut down check")
      << r.text << ", margin " << r.nearMissMargin;
}

// A number whose last word is far softer than the words before it ends on the room's echo of them
// (reverberation read as one more digit): turned away. The echo is stood in for by a word as faint
// (16 dB under the rest: fainter still, the search no longer takes it for a word). A last digit said
// somewhat softer is heard.
TEST_F(Decode, NumberEndingOnTheEchoOfItsWordsIsTurnedAway) {
  struct Case {
    const char* said;
    const char* last;
    double lastUnderDb;  // the last word this much softer than the rest
    bool heard;          // heard exactly, else nothing fires
  };
  const Case cases[] = {
      {"heading one eight", "zero", 6, true},
      {"heading one eight", "zero", 10, true},
      {"altitude one thousand", "two", 16, false},
      {"bug set vertical speed up two five hundred", "two", 16, false},
  };
  // A decoder of its own: what it heard before shifts its noise estimate.
  speech::PhraseDecoder fresh;
  std::string error;
  ASSERT_TRUE(fresh.open(commandGrammar(), speech::kAllRules, speech::DecoderConfig{}, &error)) << error;
  uint32_t seed = 401;
  for (const Case& c : cases) {
    std::vector<int16_t> clip = speech::synthesize(c.said, speech::SynthVoice{}, &error);
    std::vector<int16_t> last = speech::synthesize(c.last, speech::SynthVoice{}, &error);
    ASSERT_FALSE(clip.empty() || last.empty()) << error;
    for (int16_t& v : last) v = static_cast<int16_t>(v * std::pow(10.0, -c.lastUnderDb / 20));
    clip.insert(clip.end(), last.begin(), last.end());
    speech::addNoiseFloor(clip, 20, seed++);
    speech::DecodeResult r = fresh.decode(clip);
    std::string said = std::string(c.said) + " " + c.last;
    if (c.heard)
      EXPECT_TRUE(r.heard && r.text == said) << said << " -> " << r.text << ": " << r.rejectedBecause;
    else
      EXPECT_FALSE(r.heard) << said << " " << c.lastUnderDb << " dB under -> " << r.text;
  }
}

// Speech heard as a short number is acted on only when the number's own words fit it about as well
// as ordinary words do: a number heard with a digit too many is turned away, right short numbers are
// still heard.
TEST_F(Decode, ShortNumberThatOrdinaryWordsFitBetterIsTurnedAway) {
  struct Case {
    speech::SynthVoice voice;
    const char* said;
    double snrDb;
    uint32_t seed;
    bool heardExactly;  // else it may be missed, but nothing else fires
  };
  // clang-format off
  const Case cases[] = {
      {{"en-029",         140, 50, 50}, "one five",              10, 286, false},   // as "one five two"
      {{"en-us",          165, 50, 50}, "one five",              20, 115, true},
      {{"en-gb",          165, 50, 50}, "altitude one thousand", 20, 136, true},
      {{"en-us+f3",       150, 60, 50}, "one one",               20, 156, true},
      {{"en-gb-scotland", 165, 50, 50}, "one one",               10, 270, true},
  };
  // clang-format on
  // A decoder of its own: what it heard before shifts its noise estimate, and the margins with it.
  speech::PhraseDecoder fresh;
  std::string error;
  ASSERT_TRUE(fresh.open(commandGrammar(), speech::kAllRules, speech::DecoderConfig{}, &error)) << error;
  for (const Case& c : cases) {
    std::vector<int16_t> clip = speech::synthesize(c.said, c.voice, &error);
    speech::addNoiseFloor(clip, c.snrDb, c.seed);
    speech::DecodeResult r = fresh.decode(clip);
    std::string where = c.voice.name + " at " + std::to_string(int(c.snrDb)) + " dB: \"" + c.said +
                        "\" -> \"" + r.text + "\", margin " + std::to_string(r.nearMissMargin);
    if (c.heardExactly)
      EXPECT_TRUE(r.heard && r.text == c.said) << where;
    else
      EXPECT_FALSE(r.heard && r.text != c.said) << where;
  }
}

// Sound between a command's words that is not the captain's (a gust of wind, chatter from the cabin)
// lies well under his voice, however far above the quiet it stands: the command is heard. Speech off
// the grammar around a command is as loud as the command's words: turned away.
TEST_F(Decode, BurstsBetweenACommandsWordsAreNoReasonToTurnItAway) {
  enum class Burst { None, Wind, Chatter };
  struct Case {
    const char* first;
    const char* rest;
    Burst burst;  // in the pause between them
    bool heard;   // else nothing may fire
  };
  const Case cases[] = {
      {"heading", "two seven zero", Burst::Wind, true},
      {"bug speed", "one two five", Burst::Chatter, true},
      {"flaps fifteen", "please", Burst::Wind, true},
      {"set ignition to", "continuous", Burst::Chatter, true},
      {"we should put the", "gear down please", Burst::None, false},
      {"gear down please", "once we are past the marker", Burst::None, false},
      {"i think the", "autopilot on", Burst::None, false},
  };
  constexpr size_t kPause = speech::kSampleRate * 7 / 10, kBurst = speech::kSampleRate * 4 / 10;
  std::mt19937 rng(5);
  std::normal_distribution<double> white(0.0, 1.0);
  std::string error;
  std::vector<int16_t> chatter = speech::synthesize("the coffee in the galley is cold again",
                                                    speech::SynthVoice{"en-gb+m4", 170, 50, 50}, &error);
  ASSERT_GT(chatter.size(), 2 * kBurst) << error;
  uint32_t seed = 81;
  for (const Case& c : cases) {
    std::vector<int16_t> first = speech::synthesize(c.first, speech::SynthVoice{}, &error);
    std::vector<int16_t> rest = speech::synthesize(c.rest, speech::SynthVoice{}, &error);
    ASSERT_FALSE(first.empty() || rest.empty()) << error;
    std::vector<double> burst(kBurst);
    double smooth = 0;
    for (size_t i = 0; i < kBurst; ++i) {
      double x = c.burst == Burst::Wind ? white(rng) : chatter[chatter.size() / 3 + i];
      smooth += (x - smooth) * (c.burst == Burst::Wind ? 0.08 : 0.35);  // low rumble; muffled by the door
      burst[i] = smooth * std::sin(M_PI * static_cast<double>(i) / kBurst);
    }
    double burstPower = 0;
    for (double b : burst) burstPower += b * b / kBurst;
    // 16 dB under the voice: far above the 25 dB noise floor
    double gain = c.burst == Burst::None ? 0 : std::sqrt(speech::speechPower(first) / 40 / burstPower);
    std::vector<int16_t> clip = first;
    clip.resize(clip.size() + kPause, 0);
    for (size_t i = 0; i < kBurst; ++i)
      clip[first.size() + (kPause - kBurst) / 2 + i] = static_cast<int16_t>(gain * burst[i]);
    clip.insert(clip.end(), rest.begin(), rest.end());
    speech::addNoiseFloor(clip, 25, seed++, 100);
    speech::DecodeResult r = decoder->decode(clip);
    std::string said = std::string(c.first) + " " + c.rest;
    if (c.heard)
      EXPECT_TRUE(r.heard && r.text == said) << said << " -> " << r.text << ": " << r.rejectedBecause
                                             << ", loud silence " << r.loudSilenceFrames;
    else
      EXPECT_FALSE(r.heard) << said << " fired " << r.text << ", loud silence " << r.loudSilenceFrames;
  }
}

TEST_F(Decode, RecordingIsCutIntoItsUtterances) {
  std::vector<int16_t> recording = spoken("gear down", 21);
  std::vector<int16_t> second = spoken("flaps fifteen please", 22);
  recording.insert(recording.end(), second.begin(), second.end());
  std::string path = std::filesystem::temp_directory_path() / "tvx-decode-test.wav";
  std::string error;
  ASSERT_TRUE(speech::writeWav(path, recording, &error)) << error;
  std::vector<int16_t> back;
  ASSERT_TRUE(speech::readWav(path, back, &error)) << error;
  std::filesystem::remove(path);
  EXPECT_EQ(back, recording);

  speech::UtteranceCutter cutter;
  std::vector<std::vector<int16_t>> utterances;
  for (size_t i = 0; i < back.size(); i += 1000)
    cutter.feed(back.data() + i, std::min<size_t>(1000, back.size() - i), utterances);
  cutter.finish(utterances);
  ASSERT_EQ(utterances.size(), 2u);
  EXPECT_EQ(decoder->decode(utterances[0]).text, "gear down");
  EXPECT_EQ(decoder->decode(utterances[1]).text, "flaps fifteen please");
}

// The conditioner's high-pass filter: a propeller's drone and wind rumble are taken well down, the
// voice's band is left as it is (noise suppression and gain off, to see the filter alone).
TEST(Conditioner, HighPassTakesTheRumbleAwayAndKeepsTheVoiceBand) {
  struct Case {
    double hz;
    double lowestGainDb, highestGainDb;
  };
  const Case cases[] = {{50, -90, -40},   {100, -90, -20},   {200, -4, -2},
                        {500, -0.5, 0.3}, {1000, -0.3, 0.3}, {4000, -0.3, 0.3}};
  for (const Case& c : cases) {
    speech::ConditionerConfig config;
    config.noiseSuppression = config.gainControl = config.voiceDetection = false;
    speech::VoiceConditioner conditioner(config);
    std::vector<int16_t> tone(speech::kSampleRate);
    for (size_t i = 0; i < tone.size(); ++i)
      tone[i] = static_cast<int16_t>(
          10000 * std::sin(2 * M_PI * c.hz * static_cast<double>(i) / speech::kSampleRate));
    std::vector<int16_t> out = tone;
    conditioner.processClip(out);
    // Compared after the filter has settled (the second half).
    std::vector<int16_t> inTail(tone.begin() + tone.size() / 2, tone.end()),
        outTail(out.begin() + out.size() / 2, out.end());
    double gainDb = 10 * std::log10((speech::speechPower(outTail) + 1e-9) / speech::speechPower(inTail));
    EXPECT_GE(gainDb, c.lowestGainDb) << c.hz << " Hz";
    EXPECT_LE(gainDb, c.highestGainDb) << c.hz << " Hz";
  }
}

// Either suppressor (Speex's, the crew's, and WebRTC's, kept for comparison) widens the gap between a
// voice and the cockpit's noise around it, and the gain lifts a quiet headset without clipping a loud
// one.
TEST(Conditioner, NoiseIsLoweredAndTheVoiceBroughtToItsLevel) {
  using Suppressor = speech::ConditionerConfig::Suppressor;
  struct Case {
    Suppressor suppressor;
    double voiceScale;  // of the synthesised voice, before the noise
  };
  const Case cases[] = {
      {Suppressor::WebRtc, 1}, {Suppressor::WebRtc, 0.03}, {Suppressor::Speex, 1}, {Suppressor::Speex, 0.03}};
  const std::vector<int16_t> voice =
      speech::synthesize("set heading two seven zero", speech::SynthVoice{}, nullptr);
  ASSERT_FALSE(voice.empty());
  const size_t padding = speech::kSampleRate * 800 / 1000;
  auto levelsDb = [&](const std::vector<int16_t>& clip) {
    std::vector<int16_t> noise(clip.begin() + padding / 4, clip.begin() + padding),
        speech(clip.begin() + padding, clip.end() - padding);
    double speechDb = 10 * std::log10(speech::speechPower(speech) + 1e-9);
    return std::pair{speechDb, speechDb - 10 * std::log10(speech::speechPower(noise) + 1e-9)};
  };
  for (const Case& c : cases) {
    std::vector<int16_t> clip = voice;
    for (int16_t& s : clip) s = static_cast<int16_t>(s * c.voiceScale);
    speech::addNoiseFloor(clip, 10, 3, 800);
    auto [inDb, inGapDb] = levelsDb(clip);
    speech::ConditionerConfig config;
    config.suppressor = c.suppressor;
    speech::VoiceConditioner(config).processClip(clip);
    auto [outDb, outGapDb] = levelsDb(clip);
    std::string name = std::string(c.suppressor == Suppressor::WebRtc ? "webrtc" : "speex") + ", voice x" +
                       std::to_string(c.voiceScale);
    EXPECT_GE(outGapDb - inGapDb, 12) << name;  // the noise between words is taken well down
    EXPECT_GE(outDb - inDb, c.voiceScale < 1 ? 6 : -10) << name;
    EXPECT_LE(outDb, 85) << name;  // about -5 dBFS: no clipping
  }
}

// Speech well above the cockpit's noise, or only 10 dB above it, opens one utterance that holds all
// of it, through the conditioning every path has.
TEST_F(Decode, CutterOpensOneUtteranceForSpeechDownToTenDecibelsOverTheNoise) {
  struct Case {
    const char* phrase;
    double snrDb;
  };
  const Case cases[] = {{"gear down", 30}, {"gear down", 10}, {"flaps fifteen please", 10}, {"check", 10}};
  for (const Case& c : cases) {
    std::vector<int16_t> clean = speech::synthesize(c.phrase, speech::SynthVoice{}, nullptr);
    std::vector<int16_t> clip = clean;
    speech::addNoiseFloor(clip, c.snrDb, 5, 800);
    speech::VoiceConditioner conditioner;
    speech::UtteranceCutter cutter({}, &conditioner);
    std::vector<std::vector<int16_t>> utterances;
    for (size_t i = 0; i < clip.size(); i += 320)
      cutter.feed(clip.data() + i, std::min<size_t>(320, clip.size() - i), utterances);
    cutter.finish(utterances);
    ASSERT_EQ(utterances.size(), 1u) << c.phrase << " at " << c.snrDb << " dB";
    EXPECT_GE(utterances[0].size(), clean.size() * 9 / 10) << c.phrase << " at " << c.snrDb << " dB";
  }
}

// The voice in a small hard-walled room: its echo (noise decaying by 60 dB over rt60Ms) as strong as
// the direct sound.
std::vector<int16_t> inRoom(const std::vector<int16_t>& dry, int rt60Ms, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> white(0, 1);
  size_t echoSamples = static_cast<size_t>(speech::kSampleRate) * rt60Ms / 1000;
  std::vector<double> response(echoSamples);
  double echoEnergy = 0;
  for (size_t i = 0; i < echoSamples; ++i) {
    response[i] = white(rng) * std::pow(10.0, -3.0 * static_cast<double>(i) / echoSamples);
    echoEnergy += response[i] * response[i];
  }
  response[0] = std::sqrt(echoEnergy);
  std::vector<double> wet(dry.size() + echoSamples, 0);
  for (size_t i = 0; i < dry.size(); ++i)
    for (size_t j = 0; dry[i] && j < echoSamples; ++j) wet[i + j] += dry[i] * response[j];
  double peak = 1;
  for (double w : wet) peak = std::max(peak, std::fabs(w));
  std::vector<int16_t> out(wet.size());
  for (size_t i = 0; i < wet.size(); ++i) out[i] = static_cast<int16_t>(wet[i] / peak * 20000);
  return out;
}

// A reverberant phrase after some quiet, from a fresh conditioner (as a clip's span is found): while
// the conditioner is still learning the noise, the cutter's floor is learned high, and the gain
// control then lowers the voice; the utterance must still hold the phrase to its last sound, or the
// decoder hears a phrase without its end ("seatbelts off" as "seatbelts on") or nothing at all.
TEST(Cutter, ReverberantPhraseAfterQuietIsHeldToItsEnd) {
  struct Case {
    const char* voice;
    const char* phrase;
  };
  const Case cases[] = {{"en-us+f3", "set ignition to continuous"},
                        {"en-us", "flaps fifteen please"},
                        {"en-us+f3", "gear down please"},
                        {"en-gb", "flaps fifteen please"}};
  constexpr int kLeadingMs = 700;
  uint32_t seed = 7;
  for (const Case& c : cases) {
    std::vector<int16_t> dry =
        speech::synthesize(c.phrase, speech::SynthVoice{c.voice, 165, 50, 50}, nullptr);
    size_t drySpeech = dry.size();
    while (drySpeech > 0 && std::abs(dry[drySpeech - 1]) < 300) --drySpeech;
    std::vector<int16_t> wet = inRoom(dry, 400, seed);
    std::vector<int16_t> clip(static_cast<size_t>(speech::kSampleRate) * (kLeadingMs - 300) / 1000, 0);
    clip.insert(clip.end(), wet.begin(), wet.end());
    speech::addNoiseFloor(clip, 20, seed++);  // 300 ms either side
    speech::VoiceConditioner conditioner;
    speech::CutterConfig config;
    config.conditionedOutput = false;
    speech::UtteranceCutter cutter(config, &conditioner);
    std::vector<std::vector<int16_t>> utterances;
    std::vector<speech::UtteranceSpan> spans;
    cutter.feed(clip.data(), clip.size(), utterances, &spans);
    cutter.finish(utterances, &spans);
    EXPECT_EQ(spans.size(), 1u) << c.voice << ": " << c.phrase;
    if (spans.empty()) continue;
    size_t speechEnd = static_cast<size_t>(speech::kSampleRate) * kLeadingMs / 1000 + drySpeech;
    size_t spanEnd = spans.back().begin + utterances.back().size();
    EXPECT_GE(spanEnd, speechEnd) << c.voice << ": " << c.phrase << " cut "
                                  << (static_cast<double>(speechEnd) - spanEnd) / 16 << " ms early";
  }
}

// A command in a quiet room, as a microphone gives it when the command's clip replaces the room's
// hiss (a clip pushed into a virtual microphone): the clip's silent end, then the hiss again for
// seconds. Only the command opens an utterance: the hiss coming back after the silence is the room.
TEST(Cutter, CommandThenTheRoomsHissOpensOneUtterance) {
  struct Case {
    int hissRms;     // the room's hiss (40: a virtual microphone's, about -58 dBFS)
    int silenceLsb;  // the clip's silent end: digital silence (0), or its last bit toggling (1)
  };
  const Case cases[] = {{40, 1}, {40, 0}, {150, 1}};
  std::vector<int16_t> command = speech::synthesize("before start check", speech::SynthVoice{}, nullptr);
  ASSERT_FALSE(command.empty());
  while (!command.empty() && std::abs(command.back()) < 8) command.pop_back();
  const size_t hissBefore = speech::kSampleRate * 2, silence = speech::kSampleRate * 3 / 10,
               hissAfter = speech::kSampleRate * 5;
  for (const Case& c : cases) {
    std::mt19937 rng(11);
    std::normal_distribution<double> hiss(0, c.hissRms);
    std::uniform_int_distribution<int> lastBit(-c.silenceLsb, c.silenceLsb);
    std::vector<int16_t> stream;
    for (size_t i = 0; i < hissBefore; ++i) stream.push_back(static_cast<int16_t>(std::lround(hiss(rng))));
    stream.insert(stream.end(), command.begin(), command.end());
    for (size_t i = 0; i < silence; ++i) stream.push_back(static_cast<int16_t>(lastBit(rng)));
    for (size_t i = 0; i < hissAfter; ++i) stream.push_back(static_cast<int16_t>(std::lround(hiss(rng))));
    speech::VoiceConditioner conditioner;
    speech::CutterConfig config;
    config.endQuietMs = 250;  // the live path's
    config.conditionedOutput = false;
    speech::UtteranceCutter cutter(config, &conditioner);
    std::vector<std::vector<int16_t>> utterances;
    std::vector<speech::UtteranceSpan> spans;
    for (size_t i = 0; i < stream.size(); i += 320)
      cutter.feed(stream.data() + i, std::min<size_t>(320, stream.size() - i), utterances, &spans);
    cutter.finish(utterances, &spans);
    std::string name = "hiss " + std::to_string(c.hissRms) + ", silence +-" + std::to_string(c.silenceLsb);
    ASSERT_FALSE(spans.empty()) << name;
    for (const speech::UtteranceSpan& s : spans)
      EXPECT_LE(s.begin, hissBefore + command.size()) << name << ": opened at " << s.begin / 16000.0 << " s";
    EXPECT_EQ(spans.size(), 1u) << name;
  }
}

// A whole clip and the same clip streamed through the cutter are heard alike: the cutter only finds
// the span, and the span is conditioned and decoded as the whole clip is. The utterance under way,
// once its tail has passed (when the live path decodes it early), is the one the cutter completes.
TEST_F(Decode, StreamedUtteranceIsDecodedAsTheWholeClip) {
  struct Case {
    const char* phrase;
    int leadingMs;
    double snrDb;
  };
  const Case cases[] = {{"gear down please", 0, 20},
                        {"flaps fifteen please", 800, 20},
                        {"bug heading two seven zero", 300, 10}};
  uint32_t seed = 41;
  for (const Case& c : cases) {
    std::vector<int16_t> clip(static_cast<size_t>(speech::kSampleRate) * c.leadingMs / 1000, 0);
    std::vector<int16_t> speech = speech::synthesize(c.phrase, speech::SynthVoice{}, nullptr);
    clip.insert(clip.end(), speech.begin(), speech.end());
    speech::addNoiseFloor(clip, c.snrDb, seed++, 500);
    speech::VoiceConditioner conditioner;
    speech::CutterConfig config;
    config.conditionedOutput = false;
    speech::UtteranceCutter cutter(config, &conditioner);
    std::vector<std::vector<int16_t>> utterances;
    std::vector<int16_t> early;
    for (size_t i = 0; i < clip.size(); i += 160) {
      cutter.feed(clip.data() + i, std::min<size_t>(160, clip.size() - i), utterances);
      if (cutter.inSpeech() && cutter.quietFrames() * 10 == config.tailMs) early = cutter.current();
    }
    cutter.finish(utterances);
    ASSERT_EQ(utterances.size(), 1u) << c.phrase;
    EXPECT_EQ(early, utterances[0]) << c.phrase;
    speech::DecodeResult whole = speech::decodeClip(*decoder, clip),
                         streamed = speech::decodeSpan(*decoder, utterances[0]);
    EXPECT_EQ(streamed.heard, whole.heard) << c.phrase;
    EXPECT_EQ(streamed.text, whole.text) << c.phrase;
    EXPECT_TRUE(whole.heard) << c.phrase << ": " << whole.text;
  }
}

// An enrolled captain's voice learner starts from his profile: the profile's model is written to a
// private temporary folder ($TMPDIR), which hears as the profile applied to the model does (its
// warp and moved means included); the estimate is made on it, and the folder goes with the learner.
TEST_F(Decode, AnEnrolledCaptainsLearnerStartsFromHisProfile) {
  namespace fs = std::filesystem;
  const char* const phrases[] = {
      "gear down please", "flaps fifteen please",       "before start check", "taxi light off",
      "autopilot on",     "bug heading two seven zero", "flight director on", "after start check",
      "taxi check",       "set ignition to continuous"};
  struct Scratch {  // the temporary folders in one of the test's own
    fs::path dir = fs::temp_directory_path() / ("tvx-enrolled-learning-" + std::to_string(getpid()));
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string oldTmpdir = tmpdir ? tmpdir : "";
    ~Scratch() {
      if (oldTmpdir.empty())
        unsetenv("TMPDIR");
      else
        setenv("TMPDIR", oldTmpdir.c_str(), 1);
      fs::remove_all(dir);
    }
  } scratch;
  fs::create_directories(scratch.dir);
  setenv("TMPDIR", scratch.dir.c_str(), 1);
  auto profileModels = [&] {
    int n = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(scratch.dir))
      n += e.path().filename().string().rfind("tvx-profile-model-", 0) == 0;
    return n;
  };

  // The captain's profile (transform, moved means and a warp) from his readings of the phrases.
  std::vector<speech::ReadPhrase> readings;
  for (size_t i = 0; i < std::size(phrases); ++i)
    readings.push_back(
        {phrases[i], speech::speechSpanOfClip(spoken(phrases[i], 200 + static_cast<uint32_t>(i)))});
  speech::AdaptationSteps steps;
  steps.warpFactors = {1.1};
  std::string text, error;
  speech::VoiceProfile profile;
  ASSERT_TRUE(speech::estimateVoiceProfile(readings, "", &text, &error, steps)) << error;
  ASSERT_TRUE(speech::parseVoiceProfile(text, "", profile, &error)) << error;
  ASSERT_EQ(profile.warpFactor, 1.1);
  ASSERT_FALSE(profile.means.empty());

  {
    speech::ProfileOptions options;
    ASSERT_TRUE(options.use(profile, &error)) << error;
    speech::ProfileModel model;
    ASSERT_TRUE(model.write(profile, &error)) << error;
    EXPECT_EQ(profileModels(), 1);
    speech::DecoderConfig applied, written;
    applied.searchArgs = options.searchArgs();
    written.modelDir = model.dir();
    speech::PhraseDecoder byOptions, byFolder;
    ASSERT_TRUE(byOptions.open(commandGrammar(), speech::kAllRules, applied, &error)) << error;
    ASSERT_TRUE(byFolder.open(commandGrammar(), speech::kAllRules, written, &error)) << error;
    for (const char* phrase : {"flaps up please", "bug heading two seven zero"}) {
      std::vector<int16_t> clip = spoken(phrase, 300, 15);
      speech::DecodeResult a = speech::decodeClip(byOptions, clip), b = speech::decodeClip(byFolder, clip);
      EXPECT_EQ(a.text, b.text) << phrase;
      EXPECT_EQ(a.nearMissMargin, b.nearMissMargin) << phrase;
      EXPECT_EQ(a.wordsAboveFloorDb, b.wordsAboveFloorDb) << phrase;
    }
  }
  EXPECT_EQ(profileModels(), 0);

  // The crew heard the commands (other takes of them); the learner adapts on the profile's model.
  std::promise<std::unique_ptr<speech::PhraseDecoder>> adopted;
  std::future<std::unique_ptr<speech::PhraseDecoder>> adaptedDecoder = adopted.get_future();
  size_t adaptedOn = 0;
  std::vector<speech::ReadPhrase> heard;
  {
    speech::VoiceLearner learner(
        commandGrammar(), {}, 10,
        [&](std::unique_ptr<speech::PhraseDecoder> decoder, size_t commands) {
          if (adaptedOn) return;
          adaptedOn = commands;
          adopted.set_value(std::move(decoder));
        },
        profile);
    for (const char* phrase : phrases) {
      heard.push_back(
          {phrase, speech::speechSpanOfClip(spoken(phrase, 60 + static_cast<uint32_t>(heard.size())))});
      learner.heard(phrase, heard.back().samples);
    }
    ASSERT_EQ(adaptedDecoder.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(profileModels(), 1);
  }
  EXPECT_EQ(profileModels(), 0) << "the profile's model goes with the learner";
  EXPECT_EQ(adaptedOn, 10u);
  std::unique_ptr<speech::PhraseDecoder> adapted = adaptedDecoder.get();
  ASSERT_TRUE(adapted);
  // It is the profile's model with the transform estimated on it (the estimate is deterministic).
  speech::ProfileModel model;
  ASSERT_TRUE(model.write(profile, &error)) << error;
  speech::DecoderConfig onProfile;
  onProfile.modelDir = model.dir();
  std::unique_ptr<speech::PhraseDecoder> expected =
      speech::decoderAdaptedTo(heard, commandGrammar(), onProfile, &error);
  ASSERT_TRUE(expected) << error;
  std::vector<int16_t> clip = spoken("flaps up please", 301, 15);
  speech::DecodeResult r = speech::decodeClip(*adapted, clip), e = speech::decodeClip(*expected, clip);
  EXPECT_TRUE(r.heard && r.text == "flaps up please") << r.text;
  // Each decoder is warmed up on its own synthesis of a word, and espeak-ng's clip of it differs a
  // little from call to call (by a sample in length): two decoders opened alike then differ by a score
  // unit or two (a few per second here, out of thousands). The same estimate without the profile lies
  // about 180 away, and 1.2 dB.
  EXPECT_NEAR(r.nearMissMargin, e.nearMissMargin, 0.005 * std::abs(e.nearMissMargin));
  EXPECT_NEAR(r.wordsAboveFloorDb, e.wordsAboveFloorDb, 0.1);
}

std::vector<std::string> heard;
void record(const char* phrase) { heard.push_back(phrase); }
constexpr PhraseConsumer kRecorder[] = {record};

// The crew's recogniser started in a voice mode, its phrases recorded in `heard`.
class CrewHears : public Decode {
 protected:
  void start(speech::VoiceMode mode) {
    plat::setTimeMode(plat::TimeMode::Virtual);
    resetCrewState();
    sim.install();
    setenv("TVX_APPDATA", "/nonexistent-tvx-appdata", 1);
    speech::setVoiceMode(mode);
    setPhraseConsumers(kRecorder);
    heard.clear();
  }
  void TearDown() override {
    stopRecognizer();
    plat::sleepMs(2000);
    setPhraseConsumers({});
    speech::resetVoiceSettings();
  }
  // The listener decodes on its own thread, in real time: wait for it, within a bound.
  void waitForPhrases(size_t count, int boundSeconds = 20) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(boundSeconds);
    while (heard.size() < count && std::chrono::steady_clock::now() < deadline) {
      plat::dispatchWindowMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Pushed at the pace of a microphone, 20 ms packets.
  static void pushPaced(const std::vector<int16_t>& clip) {
    for (size_t i = 0; i < clip.size(); i += 320) {
      EXPECT_GT(speech::streamPush(clip.data() + i, std::min<size_t>(320, clip.size() - i)), 0u);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  tvx::test::FakeSim sim;
};

TEST_F(CrewHears, ScenarioLineSpokenAndHeardByTheCrew) {
  start(speech::VoiceMode::Espeak);
  speech::setSynthSnrDb(30);
  ASSERT_GE(startRecognizer(), 0);
  EXPECT_NE(currentRecognizerName().find("PocketSphinx"), std::string::npos);
  speech::SayResult r = speech::say("Flaps Fifteen");
  EXPECT_TRUE(r.heard) << r.error;
  plat::dispatchWindowMessages();
  EXPECT_EQ(heard, std::vector<std::string>{"flaps fifteen"});
}

// Audio pushed from outside the process is conditioned, cut and decoded like a microphone's; the
// stream takes one talker at a time and nothing while no recogniser listens to it.
TEST_F(CrewHears, PushedTalkReachesTheCrewLikeAMicrophone) {
  start(speech::VoiceMode::Stream);
  std::vector<int16_t> clip = spoken("before start check", 31);
  EXPECT_FALSE(speech::streamTalkBegin()) << "nobody listens yet";

  ASSERT_GE(startRecognizer(), 0);
  ASSERT_TRUE(speech::streamListening());
  EXPECT_EQ(speech::streamPush(clip.data(), clip.size()), 0u) << "outside a talk";
  ASSERT_TRUE(speech::streamTalkBegin());
  EXPECT_FALSE(speech::streamTalkBegin()) << "a second talker";
  for (size_t i = 0; i < clip.size(); i += 320)  // 20 ms packets, as a page sends them
    EXPECT_GT(speech::streamPush(clip.data() + i, std::min<size_t>(320, clip.size() - i)), 0u);
  speech::streamTalkEnd();
  waitForPhrases(1);
  EXPECT_EQ(heard, std::vector<std::string>{"before start check"});

  stopRecognizer();
  EXPECT_FALSE(speech::streamListening());
  EXPECT_FALSE(speech::streamTalkBegin());
}

// With push-to-talk, speech while the key is up is not heard; letting the key go ends the utterance
// at once, without waiting for a pause.
TEST_F(CrewHears, PushToTalkHearsOnlyWhileTheKeyIsHeld) {
  start(speech::VoiceMode::Stream);
  speech::setPushToTalk(true);
  ASSERT_GE(startRecognizer(), 0);
  ASSERT_TRUE(speech::streamTalkBegin());  // hands-free: the key decides
  pushPaced(spoken("gear up", 41));
  speech::pushToTalk(true);
  std::string error;
  std::vector<int16_t> held = speech::synthesize("flaps fifteen please", speech::SynthVoice{}, &error);
  speech::addNoiseFloor(held, 30, 42, 200);
  held.resize(held.size() - speech::kSampleRate / 5);  // the key goes up as the speech ends
  pushPaced(held);
  speech::pushToTalk(false);
  pushPaced(std::vector<int16_t>(speech::kSampleRate / 2, 0));
  waitForPhrases(1);
  EXPECT_EQ(heard, std::vector<std::string>{"flaps fifteen please"});
  speech::streamTalkEnd();
}

// A command that no longer command begins with is heard as soon as it is decoded, before the quiet
// that ends an utterance has passed, and only once.
TEST_F(CrewHears, CompleteCommandIsHeardWithoutWaitingForTheUtterancesEnd) {
  start(speech::VoiceMode::Stream);
  ASSERT_GE(startRecognizer(), 0);
  std::string error;
  std::vector<int16_t> clip = speech::synthesize("gear down please", speech::SynthVoice{}, &error);
  ASSERT_FALSE(clip.empty()) << error;
  while (!clip.empty() && std::abs(clip.back()) < 300) clip.pop_back();  // the synthesiser's own quiet
  speech::addNoiseFloor(clip, 30, 43, 180);  // after the speech: less quiet than ends an utterance
  ASSERT_TRUE(speech::streamTalkBegin());
  pushPaced(clip);
  waitForPhrases(1);
  EXPECT_EQ(heard, std::vector<std::string>{"gear down please"});
  pushPaced(std::vector<int16_t>(speech::kSampleRate / 2, 0));  // the quiet goes on and ends the talk
  speech::streamTalkEnd();
  waitForPhrases(2, 3);
  EXPECT_EQ(heard, std::vector<std::string>{"gear down please"}) << "heard once";
}

// Without a voice profile the crew adapts its model to the commands it heard from the captain, on
// its own thread, and goes on hearing with the adapted model; the estimate is given up when the
// recogniser stops under it.
TEST_F(CrewHears, TheCrewGetsUsedToTheCaptainsVoice) {
  const char* const phrases[] = {
      "gear down please", "flaps fifteen please",       "before start check", "taxi light off",
      "autopilot on",     "bug heading two seven zero", "flight director on", "after start check",
      "taxi check",       "set ignition to continuous", "flaps up please"};
  auto talk = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      std::vector<int16_t> clip = spoken(phrases[i], 60 + static_cast<uint32_t>(i));
      EXPECT_EQ(speech::streamPush(clip.data(), clip.size()), clip.size());
      waitForPhrases(i + 1);  // the stream takes 10 s ahead of the listener
    }
  };
  start(speech::VoiceMode::Stream);
  speech::setVoiceLearning(10);
  ASSERT_GE(startRecognizer(), 0);
  ASSERT_TRUE(speech::streamTalkBegin());
  talk(0, 10);
  EXPECT_EQ(speech::voiceLearnedCommands(), 0u);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (speech::voiceLearnedCommands() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(speech::voiceLearnedCommands(), 10u);
  talk(10, 11);
  EXPECT_EQ(heard, std::vector<std::string>(std::begin(phrases), std::end(phrases)));
  speech::streamTalkEnd();
  stopRecognizer();

  // An estimate under way when the recogniser stops.
  ASSERT_GE(startRecognizer(), 0);
  EXPECT_EQ(speech::voiceLearnedCommands(), 0u) << "a new recogniser starts from the model";
  heard.clear();
  ASSERT_TRUE(speech::streamTalkBegin());
  talk(0, 10);
  speech::streamTalkEnd();
  stopRecognizer();
  EXPECT_EQ(heard.size(), 10u);
}

}  // namespace


