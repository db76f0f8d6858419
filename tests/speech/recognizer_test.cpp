// The recogniser's start-up and teardown, and the recognition events, with the text voice: the
// speech engine log step by step, failures at each step, the road of a phrase to its four consumers.
#include "crew/speech/recognizer.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crew/core/crew_state.h"
#include "crew/core/module.h"
#include "crew/core/workers.h"
#include "crew/cvr/cvr_log.h"
#include "crew/resources/command_grammar.h"
#include "crew/speech/recognition_events.h"
#include "crew/speech/speech_log.h"
#include "speech/voice.h"
#include "tests/support/fake_sim.h"
#include "tests/support/read_file.h"
#include "tvx/clock.h"
#include "tvx/system.h"
#include "tvx/trace.h"

namespace plat = tvx::plat;
namespace speech = tvx::speech;
namespace test = tvx::test;
using namespace tvx::crew;

using tvx::test::readFile;

namespace {

// The file's lines without their CR LF ends.
std::vector<std::string> crlfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  // A last piece without CR LF gets "<no CR LF>" appended so a missing terminator fails an
  // equality check; text that ends in CR LF yields no empty last entry, e.g. "a\r\nb" gives {"a",
  // "b<no CR LF>"} and "a\r\n" gives {"a"}.
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// Each test gets virtual time, a reset crew state, its own temporary app-data folder holding both
// log folders, a newly installed FakeSim, the text voice, no injected engine failures and no
// grammar module set; TearDown undoes the shared pieces so no test sees another's recogniser,
// consumers or trace sink.
class Recognizer : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::setTimeMode(plat::TimeMode::Virtual);
    resetCrewState();
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array rather than a
    // literal; the returned pointer is into tmpl and is copied into appData at once.
    char tmpl[] = "/tmp/tvx-speech-XXXXXX";
    appData = mkdtemp(tmpl);
    setenv("TVX_APPDATA", appData.c_str(), 1);
    // Both log folders are made here because the recogniser does not create them (see
    // MissingLogFoldersAreNotCreated).
    plat::createFolders(appData + "/Tarvex2010/Speech Engine Log");
    plat::createFolders(appData + "/Tarvex2010/Versions/Zorazivod/CVR");
    // Assigning a fresh FakeSim empties the previous test's maps and log; install then makes this
    // instance the one the callbacks use.
    sim = test::FakeSim{};
    sim.install();
    speech::resetVoiceSettings();
    speech::setVoiceMode(speech::VoiceMode::Text);
    speech::clearEngineFailures();
    setGrammarModule(nullptr);
  }
  void TearDown() override {
    // The recogniser is stopped before the folder is removed and before failures and settings are
    // reset, so its workers end against this test's state.
    stopRecognizer();
    plat::sleepMs(2000);  // let the workers end
    speech::clearEngineFailures();
    speech::resetVoiceSettings();
    setGrammarModule(nullptr);
    // The recorders push into the file-level heard vector, and the trace lambda captures a local
    // of the test that set it; both are dropped here so later code never calls into a finished
    // test.
    setPhraseConsumers({});
    plat::setTraceSink(nullptr);
    std::filesystem::remove_all(appData);
  }
  // A missing log reads back as "", which crlfLines turns into an empty vector.
  std::vector<std::string> engineLog() { return crlfLines(readFile(speechLogPath())); }

  std::string appData;
  test::FakeSim sim;
};

const std::vector<std::string> kSuccessfulLog = {
    "Current Task: Creating the Critical Section Object..., SUCCEEDED!",
    operatingSystemLine(),
    "[Unknown Flight Simulator]",
    "Current Task: Creating the ISpRecognizer object..., SUCCEEDED!",
    "Tarvex Text Recognizer (grammar-checked phrases)",
    "Current Task: Creating the ISpRecoContext object..., SUCCEEDED!",
    "Current Task: Setting the CallBack Function..., SUCCEEDED!",
    "Current Task: Setting the Notifications Interest..., SUCCEEDED!",
    "Current Task: Creating the ISpAudio object..., SUCCEEDED!",
    "Current Task: Setting the Audio Input..., SUCCEEDED!",
    "Current Task: Setting the Recognizer State..., SUCCEEDED!",
    "Current Task: Creating the ISpRecoGrammar object..., SUCCEEDED!",
    ", SUCCEEDED!",
    "Current Task: Setting the rule with id 1 to ACTIVE..., SUCCEEDED!",
};

TEST_F(Recognizer, SuccessfulStartLogsEveryStepInOrderAndStartsTheWorkers) {
  crew.simVersion = 2;
  // A leftover on-screen line shows that a successful start clears it.
  crew.simTextLine.set("left over");
  EXPECT_GE(startRecognizer(), 0);
  std::vector<std::string> expected = kSuccessfulLog;
  expected[2] = "Microsoft Flight Simulator X";
  EXPECT_EQ(engineLog(), expected);
  EXPECT_EQ(crew.voiceRecognitionActive, 1);
  EXPECT_TRUE(crew.simTextLine.empty());
  EXPECT_EQ(workers.count, 3);
  EXPECT_EQ(speech::liveRecognizers(), 1);

  // Stopping undoes every effect of the start: the active flag, the live recogniser, the three
  // workers and their lock.
  stopRecognizer();
  EXPECT_EQ(crew.voiceRecognitionActive, 0);
  EXPECT_EQ(speech::liveRecognizers(), 0);
  EXPECT_EQ(workers.count, 0);
  EXPECT_EQ(workers.lock, nullptr);
}

// An old engine log is overwritten, not appended to, and an old CVR log is removed rather than
// truncated, so it stays absent until a phrase is heard.
TEST_F(Recognizer, EachStartBeginsNewLogs) {
  std::ofstream(speechLogPath()) << "old run\r\n";
  std::ofstream(cvrLogPath()) << "Sim Clock (01:02:03) - Captain: old\r\n";
  ASSERT_GE(startRecognizer(), 0);
  EXPECT_EQ(engineLog(), kSuccessfulLog);
  EXPECT_FALSE(std::filesystem::exists(cvrLogPath()));
}

TEST_F(Recognizer, FailureAtEachStepSwitchesVoiceOffAndEndsTheLogWithIt) {
  // For each engine step, the result injected there and the line the log must end with: that
  // step's text and the result in hex, with no step logged after it.
  struct Case {
    speech::EngineStep step;
    int32_t result;
    const char* lastLine;
  } cases[] = {
      {speech::EngineStep::CreateRecognizer, speech::kClassNotRegistered,
       "Current Task: Creating the ISpRecognizer object..., Error Code: 0x80040154"},
      {speech::EngineStep::CreateRecoContext, speech::kFail,
       "Current Task: Creating the ISpRecoContext object..., Error Code: 0x80004005"},
      {speech::EngineStep::SetNotifyCallback, speech::kInvalidArg,
       "Current Task: Setting the CallBack Function..., Error Code: 0x80070057"},
      {speech::EngineStep::SetInterest, speech::kFail,
       "Current Task: Setting the Notifications Interest..., Error Code: 0x80004005"},
      {speech::EngineStep::SetRecoState, static_cast<int32_t>(0x80045001),
       "Current Task: Setting the Recognizer State..., Error Code: 0x80045001"},
      {speech::EngineStep::CreateGrammar, speech::kOutOfMemory,
       "Current Task: Creating the ISpRecoGrammar object..., Error Code: 0x8007000e"},
      {speech::EngineStep::LoadGrammar, speech::kResourceNotFound, ", Error Code: 0x80070716"},
      {speech::EngineStep::SetRuleState, speech::kNotFound,
       "Current Task: Setting the rule with id 1 to ACTIVE..., Error Code: 0x80070490"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastLine);
    // Failures are cleared each pass so only this case's step fails; the crew state carries over
    // between cases, which is why the switch is set on again below.
    speech::clearEngineFailures();
    speech::failEngineStep(c.step, c.result);
    // The update cycle starts the recogniser when this switch is on; on a failed start it turns
    // the switch off itself.
    crew.voiceRecognitionEnabled = 1;
    runUpdateCycle();
    EXPECT_EQ(crew.voiceRecognitionEnabled, 0);
    EXPECT_EQ(crew.voiceRecognitionActive, 0);
    EXPECT_EQ(speech::liveRecognizers(), 0);  // the teardown released what was made
    EXPECT_EQ(workers.lock, nullptr);
    EXPECT_EQ(plat::managedThreadCount(), 1);  // no worker was started
    std::vector<std::string> log = engineLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), c.lastLine);
    // The switch stays off: no new attempt (which would rewrite the log) on later passes.
    std::filesystem::remove(speechLogPath());
    runUpdateCycle();
    EXPECT_FALSE(std::filesystem::exists(speechLogPath()));
  }
}

TEST_F(Recognizer, MissingMicrophoneIsLoggedButDoesNotStopTheStart) {
  speech::failEngineStep(speech::EngineStep::CreateAudioInput, speech::kDeviceNotFound);
  speech::failEngineStep(speech::EngineStep::SetInput, speech::kInvalidArg);
  runUpdateCycle();
  EXPECT_EQ(crew.voiceRecognitionEnabled, 1);
  EXPECT_EQ(crew.voiceRecognitionActive, 1);
  std::vector<std::string> expected = kSuccessfulLog;
  expected[8] = "Current Task: Creating the ISpAudio object..., Error Code: 0x80070037";
  expected[9] = "Current Task: Setting the Audio Input..., Error Code: 0x80070057";
  EXPECT_EQ(engineLog(), expected);
}

TEST_F(Recognizer, NoRecognizerInstalledThenVoicePressedAgain) {
  // The Off voice fails at recogniser creation with the same line a CreateRecognizer failure
  // writes, after the critical-section, system and simulator lines, hence four lines.
  speech::setVoiceMode(speech::VoiceMode::Off);
  // No switch is set before this cycle, so the reset crew state has voice recognition enabled.
  runUpdateCycle();
  EXPECT_EQ(crew.voiceRecognitionEnabled, 0);
  EXPECT_EQ(engineLog().back(), "Current Task: Creating the ISpRecognizer object..., Error Code: 0x80040154");
  EXPECT_EQ(engineLog().size(), 4u);

  speech::setVoiceMode(speech::VoiceMode::Text);
  crew.voiceRecognitionEnabled = 1;  // the VOICE button
  // Turning the switch back on restarts from scratch: the log is rewritten whole, not appended to.
  runUpdateCycle();
  EXPECT_EQ(crew.voiceRecognitionActive, 1);
  EXPECT_EQ(engineLog(), kSuccessfulLog);

  crew.voiceRecognitionEnabled = 0;
  runUpdateCycle();
  EXPECT_EQ(crew.voiceRecognitionActive, 0);
  EXPECT_EQ(speech::liveRecognizers(), 0);
}

TEST_F(Recognizer, GrammarWithoutRuleFiveFailsAtRuleActivation) {
  // The crew's grammar without LANDING and its sub-rules.
  std::vector<speech::GrammarRule> rules;
  // Keeps every rule except id 5 and those whose names begin with "l" (find returning 0 means a
  // prefix match).
  for (const speech::GrammarRule& r : commandGrammar().rules)
    if (r.id != 5 && std::string(r.name).find("l") != 0) rules.push_back(r);
  ASSERT_EQ(rules.size(), 20u);
  speech::Grammar withoutLanding = {"tarvex", 0x0409, rules};
  speech::ModuleResource resources[] = {{"SRGRAMMAR", 101, 0x0409, &withoutLanding}};
  speech::ModuleResources module = {"test", resources};
  setGrammarModule(&module);
  // The grammar loads, and the failure only shows when rule 1 is activated; startRecognizer
  // returns that step's result.
  EXPECT_EQ(startRecognizer(), speech::kNotFound);
  EXPECT_EQ(engineLog().back(),
            "Current Task: Setting the rule with id 1 to ACTIVE..., Error Code: 0x80070490");
  stopRecognizer();

  // A module with no SRGRAMMAR resource fails at the load step, whose line begins with the comma.
  speech::ModuleResources empty = {"test", {}};
  setGrammarModule(&empty);
  EXPECT_LT(startRecognizer(), 0);
  EXPECT_EQ(engineLog().back(), ", Error Code: 0x80070715");
}

TEST_F(Recognizer, MissingLogFoldersAreNotCreated) {
  std::filesystem::remove_all(appData + "/Tarvex2010");
  // Without the folders the recogniser still starts and hears, and dispatching the phrase (which
  // writes the CVR log) does not create the missing tree.
  EXPECT_GE(startRecognizer(), 0);
  EXPECT_EQ(crew.voiceRecognitionActive, 1);
  EXPECT_TRUE(speech::say("gear down").heard);
  plat::dispatchWindowMessages();
  EXPECT_FALSE(std::filesystem::exists(appData + "/Tarvex2010"));
}

// ---- recognition events ----

std::vector<std::string> heard;
// Each recorder tags the phrase with its index, so the order of calls shows in heard.
void consumer0(const char* p) { heard.push_back("0 " + std::string(p)); }
void consumer1(const char* p) { heard.push_back("1 " + std::string(p)); }
void consumer2(const char* p) { heard.push_back("2 " + std::string(p)); }
void consumer3(const char* p) { heard.push_back("3 " + std::string(p)); }
constexpr PhraseConsumer kRecorders[] = {consumer0, consumer1, consumer2, consumer3};

TEST_F(Recognizer, PhraseReachesTheFourConsumersInOrderInLowerCaseOnDispatch) {
  heard.clear();
  setPhraseConsumers(kRecorders);
  std::vector<std::string> traced;
  // Only "heard" trace events are kept, and only their first field, the lower-cased phrase.
  plat::setTraceSink([&](const char* kind, std::initializer_list<plat::TraceField> fields) {
    if (std::string(kind) == "heard") traced.push_back(fields.begin()->value);
  });
  ASSERT_GE(startRecognizer(), 0);

  // say keeps the case but collapses runs of spaces, and reports the phrase at once; consumers see
  // it only at dispatch, lower-cased.
  speech::SayResult r = speech::say("Before START   check");
  EXPECT_TRUE(r.heard);
  EXPECT_EQ(r.text, "Before START check");
  EXPECT_TRUE(heard.empty());  // only when the simulator thread dispatches its messages
  plat::dispatchWindowMessages();
  EXPECT_EQ(heard, (std::vector<std::string>{"0 before start check", "1 before start check",
                                             "2 before start check", "3 before start check"}));
  EXPECT_EQ(traced, std::vector<std::string>{"before start check"});

  // Off the grammar: heard as a phrase without text.
  heard.clear();
  // A phrase outside the grammar is still heard, with empty text, and reaches every consumer as
  // "<unrecognized>".
  r = speech::say("open the pod bay doors");
  EXPECT_TRUE(r.heard);
  EXPECT_EQ(r.text, "");
  plat::dispatchWindowMessages();
  EXPECT_EQ(heard, (std::vector<std::string>{"0 <unrecognized>", "1 <unrecognized>", "2 <unrecognized>",
                                             "3 <unrecognized>"}));
}

TEST_F(Recognizer, NothingIsHeardWhileTheRecognizerIsOff) {
  heard.clear();
  setPhraseConsumers(kRecorders);
  // Nothing is heard before the first start, nor after a stop.
  EXPECT_FALSE(speech::say("gear down").heard);
  ASSERT_GE(startRecognizer(), 0);
  stopRecognizer();
  speech::SayResult r = speech::say("gear down");
  EXPECT_FALSE(r.heard);
  EXPECT_EQ(r.error, "no recogniser is running");
  plat::dispatchWindowMessages();
  EXPECT_TRUE(heard.empty());
}

TEST_F(Recognizer, TwoPhrasesBetweenPassesBothLoggedOnlyTheSecondShown) {
  // Tokens 3, 4 and 5 come out as the hours, minutes and seconds of the CVR lines; 9.7 prints as
  // 09, so the fraction is dropped, not rounded.
  sim.tokens[3] = 14;
  sim.tokens[4] = 5;
  sim.tokens[5] = 9.7;
  ASSERT_GE(startRecognizer(), 0);
  crew.simTextLine.clear();
  // Two phrases before one dispatch: the CVR log gets both, lower-cased, while the on-screen line
  // keeps only the last, prefixed "Captain: ".
  speech::say("Wipers OFF");
  speech::say("seatbelts on");
  plat::dispatchWindowMessages();
  EXPECT_TRUE(crew.simTextLine.equals("Captain: seatbelts on"));
  EXPECT_EQ(readFile(cvrLogPath()),
            "Sim Clock (14:05:09) - Captain: wipers off\r\nSim Clock (14:05:09) - Captain: seatbelts on\r\n");

  // With text display off the log still gets every phrase.
  crew.showSimText = 0;
  speech::say("hello there");
  plat::dispatchWindowMessages();
  // "hello there" is off the grammar, so it is logged as "<unrecognized>".
  EXPECT_EQ(crlfLines(readFile(cvrLogPath())).back(), "Sim Clock (14:05:09) - Captain: <unrecognized>");
}

TEST(RecognitionText, LowerCasedIntoTheNarrowBuffer) {
  struct Case {
    std::u16string wide;
    std::string narrow;
  } cases[] = {
      {u"Before START Check", "before start check"},
      {u"<Unrecognized>", "<unrecognized>"},
      {u"caf\u00C9 \u00D7", "caf\xE9 \xD7"},  // Latin-1 letters lower-cased, the sign kept
      {u"\u0416uk", "?uk"},                   // outside the code page
      {u"", ""},
  };
  for (const Case& c : cases) {
    char out[kPhraseBufferSize];
    lowerToNarrow(c.wide.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), c.narrow);
  }
  std::u16string longText(400, u'A');
  char out[kPhraseBufferSize];
  // Filling the buffer with 'x' first shows that the terminator is written: 400 characters come
  // out as 259 'a', ended within the buffer.
  std::memset(out, 'x', sizeof out);
  lowerToNarrow(longText.c_str(), out, sizeof out);
  EXPECT_EQ(std::string(out), std::string(259, 'a'));
}

}  // namespace

namespace {

TEST(VoiceMode, NamesAreParsedWithoutCase) {
  struct Case {
    const char* text;
    bool ok;
    speech::VoiceMode mode;
  } cases[] = {
      {"text", true, speech::VoiceMode::Text},     {"ESPEAK", true, speech::VoiceMode::Espeak},
      {"Mic", true, speech::VoiceMode::Mic},       {"wav", true, speech::VoiceMode::Wav},
      {"Stream", true, speech::VoiceMode::Stream}, {"off", true, speech::VoiceMode::Off},
      {"", false, speech::VoiceMode::Text},        {"texts", false, speech::VoiceMode::Text},
      {"sapi", false, speech::VoiceMode::Text},
  };
  for (const Case& c : cases) {
    speech::VoiceMode m = speech::VoiceMode::Text;
    EXPECT_EQ(speech::parseVoiceMode(c.text, m), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(m, c.mode) << c.text;
      EXPECT_STRCASEEQ(speech::voiceModeName(m), c.text);
    }
  }
}

}  // namespace
