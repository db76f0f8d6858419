// Enrolment end to end: a synthesised captain the general model hears poorly reads the enrolment
// phrases into WAV files; the adaptation estimated from them hears his held-back phrases better, is
// saved as his profile and is what the crew's recogniser decodes with. Damaged and foreign profiles
// are refused and the crew hears without them; a failed enrolment leaves the saved profile as it was.
// The frequency warp chosen at enrolment follows the voice.
#include "host/enrol.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "crew/core/crew_state.h"
#include "crew/resources/command_grammar.h"
#include "crew/speech/recognizer.h"
#include "speech/adaptation.h"
#include "speech/audio_input.h"
#include "speech/sphinx_decoder.h"
#include "speech/synth.h"
#include "speech/voice.h"
#include "tests/support/fake_sim.h"
#include "tvx/clock.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:glist_add_ptr\nleak:libsphinxbase.so\n"; }

namespace fs = std::filesystem;
namespace plat = tvx::plat;
namespace speech = tvx::speech;
namespace host = tvx::host;

namespace {

bool haveTools() {
  return access((speech::PhraseDecoder::defaultModelDir() + "/en-us/mdef").c_str(), R_OK) == 0 &&
         access("/usr/lib/sphinxtrain/bw", X_OK) == 0;
}

// Of the espeak-ng voices measured on the enrolment and held-back phrases at 20 dB, the general model
// heard the Caribbean English voice worst (33 of 61 exactly; US female variants 42 to 50).
const speech::SynthVoice kWeakCaptain{"en-029", 165, 50, 50};

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The captain's readings as --from-wav takes them: WAV files and prompts.txt.
void recordReadings(const fs::path& dir, const speech::SynthVoice& voice) {
  fs::create_directories(dir);
  std::ofstream prompts(dir / "prompts.txt");
  uint32_t seed = 100;
  for (auto [set, phrases] :
       {std::pair{"enrol", host::enrolmentPhrases()}, {"check", host::heldBackPhrases()}}) {
    int n = 0;
    for (const char* phrase : phrases) {
      std::string error, name = std::string(set) + "-" + std::to_string(++n) + ".wav";
      std::vector<int16_t> clip = speech::synthesize(phrase, voice, &error);
      ASSERT_FALSE(clip.empty()) << error;
      speech::addNoiseFloor(clip, 20, seed++);
      ASSERT_TRUE(speech::writeWav((dir / name).string(), clip, &error)) << error;
      prompts << set << " " << name << " " << phrase << "\n";
    }
  }
}

class Enrolment : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!haveTools()) return;
    root = new fs::path(fs::temp_directory_path() / ("tvx-enrol-test-" + std::to_string(getpid())));
    recordReadings(*root / "readings", kWeakCaptain);
    setenv("TVX_APPDATA", (*root / "appdata").c_str(), 1);
    host::EnrolOptions options;
    options.fromWavDir = (*root / "readings").string();
    options.terminal = stderr;
    result = new host::EnrolResult(host::enrol(options));
  }
  static void TearDownTestSuite() {
    if (root) fs::remove_all(*root);
    delete root;
    delete result;
    root = nullptr;
    result = nullptr;
  }
  void SetUp() override {
    if (!haveTools()) GTEST_SKIP() << "no PocketSphinx model or sphinxtrain";
    ASSERT_TRUE(result->saved) << result->error;
    setenv("TVX_APPDATA", (*root / "appdata").c_str(), 1);
    profilePath = speech::voiceProfilePath(speech::kDefaultVoiceProfile);
    savedProfile = readText(profilePath);
  }
  void TearDown() override { writeText(profilePath, savedProfile); }

  static fs::path* root;
  static host::EnrolResult* result;
  std::string profilePath, savedProfile;
};
fs::path* Enrolment::root = nullptr;
host::EnrolResult* Enrolment::result = nullptr;

TEST_F(Enrolment, AdaptedModelHearsTheWeakVoiceBetterAndIsSaved) {
  EXPECT_EQ(result->enrolPhrases, static_cast<int>(host::enrolmentPhrases().size()));
  EXPECT_EQ(result->heldBackPhrases, static_cast<int>(host::heldBackPhrases().size()));
  EXPECT_GT(result->adaptedExact, result->unadaptedExact);
  EXPECT_EQ(result->profilePath, profilePath);

  // The saved profile is what a decoder loads by name, and hears the held-back phrases as well.
  speech::ProfileOptions profile;
  std::string message;
  ASSERT_TRUE(profile.load(speech::kDefaultVoiceProfile, "", &message)) << message;
  speech::VoiceProfile saved;
  ASSERT_TRUE(speech::parseVoiceProfile(savedProfile, "", saved, &message)) << message;
  // The moved means, and the front end's warp when the voice is warped.
  ASSERT_EQ(profile.searchArgs().size(), saved.warpFactor == 1 ? 4u : 8u);
  EXPECT_EQ(profile.searchArgs()[0], "-mean");
  speech::DecoderConfig config;
  config.searchArgs = profile.searchArgs();
  speech::PhraseDecoder unadapted, adapted;
  ASSERT_TRUE(unadapted.open(tvx::crew::commandGrammar(), speech::kAllRules, {}, &message)) << message;
  ASSERT_TRUE(adapted.open(tvx::crew::commandGrammar(), speech::kAllRules, config, &message)) << message;
  int unadaptedExact = 0, adaptedExact = 0, n = 0;
  for (const char* phrase : host::heldBackPhrases()) {
    std::vector<int16_t> clip;
    ASSERT_TRUE(speech::readWav((*root / "readings" / ("check-" + std::to_string(++n) + ".wav")).string(),
                                clip, &message));
    speech::DecodeResult g = speech::decodeClip(unadapted, clip), a = speech::decodeClip(adapted, clip);
    unadaptedExact += g.heard && g.text == phrase;
    adaptedExact += a.heard && a.text == phrase;
  }
  EXPECT_GT(adaptedExact, unadaptedExact);
}

// Every phrase the captain is asked to read is a command of the crew's grammar, and the two sets
// share none.
TEST_F(Enrolment, PhrasesAreCommandsAndTheSetsAreApart) {
  for (auto set : {host::enrolmentPhrases(), host::heldBackPhrases()})
    for (const char* p : set) EXPECT_TRUE(speech::isGrammarPath(tvx::crew::commandGrammar(), p)) << p;
  for (const char* held : host::heldBackPhrases())
    for (const char* read : host::enrolmentPhrases()) EXPECT_STRNE(held, read);
}

// The captain reads every number word of the grammar at enrolment (digits, "point", teens and tens,
// "hundred", "thousand"): a number never read is one the adaptation has not heard him say.
TEST(EnrolmentPhrases, EveryNumberWordOfTheGrammarIsRead) {
  // clang-format off
  const std::set<std::string> kNumberWords = {
      "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven",
      "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen",
      "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety", "hundred",
      "thousand", "point"};
  // clang-format on
  std::set<std::string> read;
  for (const char* phrase : host::enrolmentPhrases()) {
    std::istringstream words(phrase);
    for (std::string w; words >> w;) read.insert(w);
  }
  int numberWords = 0;
  for (const std::string& w : speech::grammarWords(tvx::crew::commandGrammar())) {
    if (!kNumberWords.count(w)) continue;
    ++numberWords;
    EXPECT_TRUE(read.count(w)) << "\"" << w << "\" is in no enrolment phrase";
  }
  EXPECT_GE(numberWords, 20);  // the grammar's numbers were found at all
}

// Each word is aligned to the pronunciation the captain said: "niner" and "fife" to the spoken
// numbers' entries, the careful "nine" and "five" to the dictionary's first.
TEST(SpokenTranscripts, WordsAreAlignedToThePronunciationSaid) {
  if (!haveTools()) GTEST_SKIP() << "no PocketSphinx model or sphinxtrain";
  struct Case {
    const char* said;
    const char* phrase;
    const char* word;    // the word whose pronunciation is checked
    const char* phones;  // the pronunciation it is aligned to
  };
  const Case cases[] = {
      {"flaps niner please", "flaps nine please", "nine", "N AY N ER"},
      {"flaps nine please", "flaps nine please", "nine", "N AY N"},
      {"speed one fife zero", "speed one five zero", "five", "F AY F"},
      {"speed one five zero", "speed one five zero", "five", "F AY V"},
  };
  std::vector<speech::ReadPhrase> readings;
  uint32_t seed = 7;
  for (const Case& c : cases) {
    std::string error;
    std::vector<int16_t> clip = speech::synthesize(c.said, speech::SynthVoice{}, &error);
    ASSERT_FALSE(clip.empty()) << error;
    speech::addNoiseFloor(clip, 30, seed++);
    readings.push_back({c.phrase, speech::speechSpanOfClip(clip)});
  }
  const std::vector<std::string> spoken = speech::spokenTranscripts(readings, "");
  ASSERT_EQ(spoken.size(), readings.size());
  const std::string dict = speech::exportDictionary(
      tvx::crew::commandGrammar(), speech::PhraseDecoder::defaultModelDir() + "/cmudict-en-us.dict");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    std::istringstream words(spoken[i]);
    std::string entry, said;
    for (std::string w; words >> w;)
      if (w.substr(0, w.find('(')) == c.word) entry = w;
    for (std::istringstream lines(dict); std::getline(lines, said);)
      if (said.rfind(entry + " ", 0) == 0) break;
    EXPECT_EQ(said, entry + " " + c.phones) << c.said << " aligned as \"" << spoken[i] << "\"";
  }
}

// The warp follows the voice: the same readings with every frequency raised a fifth (a shorter vocal
// tract) are warped higher, and each profile keeps the warp its estimate chose.
TEST(VoiceWarp, AHigherVoiceIsWarpedHigher) {
  if (!haveTools()) GTEST_SKIP() << "no PocketSphinx model or sphinxtrain";
  speech::AdaptationSteps steps;
  steps.mapMeans = false;  // the warp is chosen before the adaptation: the transform alone is quicker
  steps.warpFactors = {0.6, 0.8, 1.0, 1.3, 1.6, 2.0};
  std::vector<speech::ReadPhrase> plain, raised;
  uint32_t seed = 11;
  for (const char* phrase : host::enrolmentPhrases().first(12)) {
    std::string error;
    std::vector<int16_t> clip = speech::synthesize(phrase, speech::SynthVoice{}, &error);
    ASSERT_FALSE(clip.empty()) << error;
    // Played a fifth faster: every frequency a fifth higher.
    std::vector<int16_t> higher = speech::resample(clip, speech::kSampleRate * 6 / 5, speech::kSampleRate);
    for (auto* clips : {&clip, &higher}) speech::addNoiseFloor(*clips, 30, seed);
    ++seed;
    plain.push_back({phrase, speech::speechSpanOfClip(clip)});
    raised.push_back({phrase, speech::speechSpanOfClip(higher)});
  }
  double warp[2] = {};
  for (int i = 0; i < 2; ++i) {
    std::string text, error;
    speech::VoiceProfile profile;
    ASSERT_TRUE(speech::estimateVoiceProfile(i ? raised : plain, "", &text, &error, steps)) << error;
    ASSERT_TRUE(speech::parseVoiceProfile(text, "", profile, &error)) << error;
    warp[i] = profile.warpFactor;
    EXPECT_EQ(text.find("\nwarp ") != std::string::npos, warp[i] != 1) << text.substr(0, 120);
  }
  EXPECT_GT(warp[1], warp[0]);
}

// A profile damaged or made elsewhere is refused with a message that says why, and nothing is applied.
TEST_F(Enrolment, DamagedOrForeignProfilesAreRefused) {
  // The saved profile: the transform, then the moved means (and no warp, which is tested with the
  // cockpit model).
  std::string good = savedProfile;
  if (size_t warpAt = good.find("\nwarp "); warpAt != std::string::npos)
    good.erase(warpAt + 1, good.find('\n', warpAt + 1) - warpAt);
  const size_t meansAt = good.find("\nmeans ") + 1;
  ASSERT_NE(meansAt, 0u);
  const std::string transform = good.substr(0, meansAt), means = good.substr(meansAt);
  const std::string firstMean =
      means.substr(means.find('\n') + 1, means.find('\n', means.find('\n') + 1) - means.find('\n'));
  auto replaced = [](std::string text, size_t at, size_t n, const std::string& with) {
    return text.replace(at, n, with);
  };
  const size_t lastTransformValue = transform.find_last_of(' ', transform.size() - 2) + 1;
  struct Case {
    const char* what;
    std::string text;
    const char* because;
  };
  const Case cases[] = {
      {"empty", "", "not a voice profile"},
      {"another file", "s3\nversion 1.0\nendhdr\n", "not a voice profile"},
      {"header cut", good.substr(0, good.find("phrases")), "header is damaged"},
      {"no adaptation at all", good.substr(0, good.find("mllr")), "header is damaged"},
      {"transform cut in half", transform.substr(0, transform.rfind('\n', transform.size() / 2) + 1) + means,
       "incomplete"},
      {"one value short", replaced(good, lastTransformValue - 1, transform.size() - lastTransformValue, ""),
       "incomplete"},
      {"a value too many", replaced(good, meansAt - 1, 0, " 1.0"), "incomplete"},
      {"another model", replaced(good, good.find("model ") + 6, 4, "0000"), "another acoustic model"},
      {"not a number", replaced(good, lastTransformValue, 1, "nan "), "not a number"},
      {"wrong streams", replaced(good, good.find("mllr\n1\n3\n") + 7, 1, "1"), "not for this model"},
      {"binary junk", std::string("tarvex voice profile 1\nmodel \xff\x00\x01", 28), "header is damaged"},
      {"means cut in half", good.substr(0, meansAt + means.size() / 2), "means are damaged"},
      {"a mean one value short", good.substr(0, good.find_last_of(' ')) + "\n", "means are damaged"},
      {"a mean given twice", good + firstMean, "means are damaged"},
      {"a mean not a number", replaced(good, good.rfind(' ') + 1, 1, "nan "), "means are damaged"},
      {"a density the model lacks", replaced(good, meansAt + means.find('\n') + 1, 0, "9999"),
       "means are damaged"},
      {"means counted wrong", replaced(good, meansAt + 6, 0, "-"), "means are damaged"},
      {"more means counted than given", replaced(good, meansAt + 6, 0, "1"), "means are damaged"},
  };
  for (const Case& c : cases) {
    writeText(profilePath, c.text);
    speech::ProfileOptions profile;
    std::string message;
    EXPECT_FALSE(profile.load(speech::kDefaultVoiceProfile, "", &message)) << c.what;
    EXPECT_NE(message.find(c.because), std::string::npos) << c.what << ": " << message;
    EXPECT_NE(message.find("the crew hears without it"), std::string::npos) << c.what;
    EXPECT_TRUE(profile.searchArgs().empty()) << c.what;
  }
  std::string message;
  // A profile of the first version, a transform alone, is still applied as one.
  writeText(profilePath, replaced(transform, 0, transform.find('\n'), "tarvex voice profile 1"));
  speech::ProfileOptions transformOnly;
  EXPECT_TRUE(transformOnly.load(speech::kDefaultVoiceProfile, "", &message)) << message;
  EXPECT_EQ(transformOnly.searchArgs(),
            (std::vector<std::string>{"-mllr", transformOnly.searchArgs().back()}));
  // Moved means without a transform are the model's means with those replaced.
  writeText(profilePath, good.substr(0, good.find("mllr\n")) + means);
  speech::ProfileOptions meansOnly;
  EXPECT_TRUE(meansOnly.load(speech::kDefaultVoiceProfile, "", &message)) << message;
  EXPECT_EQ(meansOnly.searchArgs().size(), 4u);

  speech::ProfileOptions none;
  EXPECT_FALSE(none.load("nobody", "", &message));
  EXPECT_EQ(message, "") << "no profile is not an error";
  EXPECT_FALSE(none.load("../default", "", &message));
  EXPECT_NE(message.find("not letters"), std::string::npos) << message;
}

// An enrolment that fails says why and leaves the saved profile exactly as it was.
TEST_F(Enrolment, FailedEnrolmentLeavesTheProfileAlone) {
  const fs::path dir = *root / "bad";
  auto reset = [&] {
    fs::remove_all(dir);
    fs::create_directories(dir);
  };
  const std::vector<int16_t> silence(speech::kSampleRate, 0);
  std::string error;
  struct Case {
    const char* what;
    std::string prompts;  // written to prompts.txt unless null
    const char* because;
  };
  const Case cases[] = {
      {"no prompts file", "", "cannot read"},
      {"not a set", "learn a.wav gear down\n", "expected"},
      {"not a command", "enrol a.wav open the pod bay doors\n", "not a command"},
      {"a path outside", "enrol ../readings/enrol-1.wav heading two seven zero\n", "file name"},
      {"missing recording", "enrol missing.wav gear down\n", "missing.wav"},
      {"too few read well", "enrol quiet.wav gear down\ncheck quiet.wav flaps nine\n", "too few"},
  };
  for (const Case& c : cases) {
    reset();
    ASSERT_TRUE(speech::writeWav((dir / "quiet.wav").string(), silence, &error));
    if (!c.prompts.empty()) writeText(dir / "prompts.txt", c.prompts);
    host::EnrolOptions options;
    options.fromWavDir = dir.string();
    options.terminal = stderr;
    host::EnrolResult r = host::enrol(options);
    EXPECT_FALSE(r.saved) << c.what;
    EXPECT_NE(r.error.find(c.because), std::string::npos) << c.what << ": " << r.error;
    EXPECT_EQ(readText(profilePath), savedProfile) << c.what;
  }
}

// A microphone that plays a script of readings, then stops.
class ScriptedMicrophone : public speech::AudioSource {
 public:
  explicit ScriptedMicrophone(std::vector<int16_t> audio) : audio_(std::move(audio)) {}
  bool open(std::string*) override { return true; }
  bool read(speech::AudioChunk& chunk, std::string* error) override {
    error->clear();
    if (at_ >= audio_.size()) return false;
    size_t n = std::min<size_t>(1600, audio_.size() - at_);
    chunk.samples.assign(audio_.begin() + static_cast<long>(at_),
                         audio_.begin() + static_cast<long>(at_ + n));
    at_ += n;
    return true;
  }
  std::string description() const override { return "scripted"; }

 private:
  std::vector<int16_t> audio_;
  size_t at_ = 0;
};

// From the microphone, a phrase read badly is asked again, and readings kept with --keep-wav are laid
// out as --from-wav reads them; a microphone that stops ends the enrolment without saving.
TEST_F(Enrolment, MicrophoneReadingsReadBadlyAreAskedAgain) {
  std::vector<int16_t> script;
  auto read = [&](const char* phrase, double gain) {
    std::string error;
    std::vector<int16_t> clip = speech::synthesize(phrase, kWeakCaptain, &error);
    ASSERT_FALSE(clip.empty()) << error;
    speech::addNoiseFloor(clip, 30, 9, 1000);
    for (int16_t& s : clip) s = static_cast<int16_t>(std::clamp(s * gain, -32768.0, 32767.0));
    script.insert(script.end(), clip.begin(), clip.end());
  };
  auto phrases = host::enrolmentPhrases();
  read(phrases[0], 0.02);  // whispered
  read(phrases[0], 1);
  read(phrases[1], 40);  // shouted
  read(phrases[1], 1);
  read(phrases[2], 1);

  host::EnrolOptions options;
  options.source = std::make_shared<ScriptedMicrophone>(std::move(script));
  options.keepWavDir = (*root / "kept").string();
  std::FILE* terminal = std::tmpfile();
  options.terminal = terminal;
  host::EnrolResult r = host::enrol(options);
  std::rewind(terminal);
  std::string shown;
  for (int c; (c = std::fgetc(terminal)) != EOF;) shown += static_cast<char>(c);
  std::fclose(terminal);

  EXPECT_FALSE(r.saved);
  EXPECT_NE(r.error.find("microphone stopped"), std::string::npos) << r.error;
  EXPECT_EQ(readText(profilePath), savedProfile);
  auto count = [&](const std::string& text) {
    size_t n = 0;
    for (size_t at = shown.find(text); at != std::string::npos; at = shown.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("too quiet: once more"), 1u) << shown;
  EXPECT_EQ(count("clipped (too loud): once more"), 1u) << shown;
  EXPECT_EQ(count(std::string("say: \"") + phrases[0] + "\""), 2u) << shown;
  EXPECT_EQ(count(std::string("say: \"") + phrases[1] + "\""), 2u) << shown;
  EXPECT_EQ(count(std::string("say: \"") + phrases[2] + "\""), 1u) << shown;
  EXPECT_EQ(readText(*root / "kept" / "prompts.txt"), std::string("enrol enrol-1.wav ") + phrases[0] +
                                                          "\nenrol enrol-2.wav " + phrases[1] +
                                                          "\nenrol enrol-3.wav " + phrases[2] + "\n");
}

// What makes the captain read a phrase again.
TEST(ReadingProblem, BadReadingsAreNamed) {
  std::string error;
  std::vector<int16_t> speech = speech::synthesize("gear down please", speech::SynthVoice{}, &error);
  ASSERT_FALSE(speech.empty()) << error;
  auto scaled = [](std::vector<int16_t> clip, double gain) {
    for (int16_t& s : clip) s = static_cast<int16_t>(std::clamp(s * gain, -32768.0, 32767.0));
    return clip;
  };
  auto padded = [](std::vector<int16_t> clip, bool before, bool after) {
    speech::addNoiseFloor(clip, 30, 5, 0);
    std::vector<int16_t> quiet(speech::kSampleRate / 2, 0);
    if (before) clip.insert(clip.begin(), quiet.begin(), quiet.end());
    if (after) clip.insert(clip.end(), quiet.begin(), quiet.end());
    return clip;
  };
  const std::vector<int16_t> good = padded(speech, true, true);
  size_t half = speech.size() / 2;
  struct Case {
    const char* what;
    std::vector<int16_t> clip;
    const char* problem;
  };
  const Case cases[] = {
      {"read well", good, ""},
      {"whispered", scaled(good, 0.01), "too quiet"},
      {"shouted into the microphone", scaled(good, 40), "clipped (too loud)"},
      {"started before the recording", padded({speech.begin() + 2000, speech.end()}, false, true),
       "cut off at the start"},
      {"stopped too early", padded({speech.begin(), speech.begin() + static_cast<long>(half)}, true, false),
       "cut off at the end"},
      {"nothing said", std::vector<int16_t>(speech::kSampleRate, 3), "no speech heard"},
      {"a click", std::vector<int16_t>(100, 2000), "too short"},
  };
  for (const Case& c : cases) EXPECT_EQ(speech::readingProblem(c.clip), c.problem) << c.what;
}

// The crew's recogniser decodes with the captain's profile; with a damaged one it says so and
// hears with the general model.
TEST_F(Enrolment, CrewRecognizerStartsWithTheProfileOrTheGeneralModel) {
  tvx::test::FakeSim sim;
  plat::setTimeMode(plat::TimeMode::Virtual);
  tvx::crew::resetCrewState();
  sim.install();
  speech::setVoiceMode(speech::VoiceMode::Espeak);
  speech::setSynthSnrDb(30);
  for (bool damaged : {false, true}) {
    if (damaged) writeText(profilePath, savedProfile.substr(0, savedProfile.size() / 2));
    ASSERT_GE(tvx::crew::startRecognizer(), 0);
    EXPECT_EQ(speech::voiceProfileInUse(), damaged ? "" : speech::kDefaultVoiceProfile);
    speech::SayResult r = speech::say("gear down please");
    EXPECT_TRUE(r.heard) << r.error;
    tvx::crew::stopRecognizer();
  }
  speech::resetVoiceSettings();
}

}  // namespace
