// Numeric commands: the poster's leading words and exclusions, the set commands' targets, directions,
// pacing and end rules, and the check commands' polling.
#include "crew/commands/numeric_commands.h"

#include <cstdlib>
#include <cstring>

#include "tests/flows/flow_test.h"
#include "tests/support/case_name.h"

namespace flowtest {
namespace {

using namespace tvx::crew;  // NOLINT

// Tests the numeric voice commands from spoken phrase to selector. postNumericCommandTo matches a
// phrase's leading words to a message and a variant, then posts them with the rest of the words as
// heap text. handleNumericMessage takes such a message. A set command steps a selector with logged
// clicks until it shows the spoken value and then reads back through simTextLine. A check command
// polls once a second until the selector shows the value. The fixture's handle() stands in for the
// worker's delivery, posted() drains and frees what the poster queued, and gaps() turns logged
// click times into intervals.
class NumericCommands : public FlowTest {
 public:
  void SetUp() override {
    FlowTest::SetUp();
    // Read-backs log to the recorder under the app-data folder: keep them out of the user's.
    char dir[] = "/tmp/tvx-numeric-XXXXXX";
    // If the temporary folder cannot be made, TVX_APPDATA is left as it was.
    if (mkdtemp(dir)) setenv("TVX_APPDATA", dir, 1);
    crew.voiceSetPrefix.set("us");  // the read-back speaker needs an accent
    // The poster drops commands on the ground. autopilotMaster 0 reads as a bool, unlike the 0.5
    // case below, which stops the set commands.
    crew.onGround = 0;
    crew.autopilotMaster = 0;
  }

  // Hands a message to the handler as the numeric worker does, with a heap text.
  void handle(uint32_t message, const char* words, int32_t variant = 0) {
    // The buffer is zero-filled, with room for the terminator and one further zero byte. Its
    // address travels in the pointer-sized argument, as a queued message's text would.
    char* text = static_cast<char*>(std::calloc(std::strlen(words) + 2, 1));
    std::strcpy(text, words);
    handleNumericMessage(message, reinterpret_cast<uintptr_t>(text), variant);
  }
  std::string readBackText() {
    char line[260];
    // Copies the read-back line into a bounded buffer. An empty line means no read-back was given.
    crew.simTextLine.copyTo(line, sizeof line);
    return line;
  }
  // Messages the poster left in this thread's queue: "message variant text".
  std::vector<std::string> posted() {
    std::vector<std::string> out;
    plat::ThreadMessage m;
    // Drains every queued message. Each text was allocated by the poster, so it is freed here once
    // copied into the result.
    while (plat::peekThreadMessage(m)) {
      char* text = reinterpret_cast<char*>(m.wParam);
      // wParam carries the text and lParam the variant. The result has the form "message variant
      // text" that the cases below compare against.
      out.push_back(std::to_string(m.message) + " " + std::to_string(m.lParam) + " " + text);
      std::free(text);
    }
    return out;
  }
  std::vector<uint64_t> gaps(const std::string& key) const {
    std::vector<Entry> e = entries(key);
    std::vector<uint64_t> out;
    // Compares i + 1 with the size, so an empty log gives no gaps and n clicks give n - 1 gaps.
    for (size_t i = 0; i + 1 < e.size(); ++i) out.push_back(e[i + 1].t - e[i].t);
    return out;
  }
};

// ---- the poster ----

struct PostCase {
  const char* phrase;
  // Empty means the phrase posts nothing. Otherwise there is one entry in the form built by
  // posted().
  std::vector<std::string> posted;
};
void PrintTo(const PostCase& c, std::ostream* os) { tvx::test::printWords(os, c.phrase); }

class NumericPoster : public NumericCommands, public ::testing::WithParamInterface<PostCase> {};

TEST_P(NumericPoster, PostsTheCommandWithTheWordsAfterItsLeadingWords) {
  // Both mode lights are lit so that the poster does not raise a mode first; the test below covers
  // that path.
  crew.coamingApIas = 1;
  crew.coamingApVs = 1;
  postNumericCommandTo(plat::currentThreadId(), GetParam().phrase);
  EXPECT_EQ(posted(), GetParam().posted);
}

// An empty expectation covers a word left after the number, a phrase that is no numeric command,
// and the empty phrase. "flight level" alone posts an empty text. For 66036 the variant is 1 for
// up and 0 for down, while the check forms 69637 and 69638 post 0 and 1.
INSTANTIATE_TEST_SUITE_P(
    Phrases, NumericPoster,
    ::testing::Values(PostCase{"bug speed one two zero", {"66037 0 one two zero"}},
                      PostCase{"set speed one eight zero", {"69639 0 one eight zero"}},
                      PostCase{"speed one two zero", {"69633 0 one two zero"}},
                      PostCase{"speed one two zero bug", {}},
                      PostCase{"set vertical speed up one thousand", {"66036 1 one thousand"}},
                      PostCase{"set vertical speed down five hundred", {"66036 0 five hundred"}},
                      PostCase{"bug altitude five thousand", {"66124 0 five thousand"}},
                      PostCase{"bug flight level one two zero", {"66124 1 one two zero"}},
                      PostCase{"altitude five thousand", {"69636 0 five thousand"}},
                      PostCase{"flight level one two zero", {"69636 1 one two zero"}},
                      PostCase{"flight level", {"69636 1 "}},
                      PostCase{"vertical speed up one thousand", {"69637 0 one thousand"}},
                      PostCase{"vertical speed down one thousand", {"69638 1 one thousand"}},
                      PostCase{"set course on my side zero one zero", {"65716 0 zero one zero"}},
                      PostCase{"set course on your side two seven zero", {"65717 0 two seven zero"}},
                      PostCase{"course two seven zero", {"69635 0 two seven zero"}},
                      // The grammar's other set forms post what their siblings post.
                      PostCase{"set heading two seven zero", {"66042 0 two seven zero"}},
                      PostCase{"bug set heading two seven zero", {"66042 0 two seven zero"}},
                      PostCase{"bug set speed one two zero", {"66037 0 one two zero"}},
                      PostCase{"bug course on your side zero one zero", {"65717 0 zero one zero"}},
                      PostCase{"bug set course on my side zero one zero", {"65716 0 zero one zero"}},
                      PostCase{"bug vertical speed down one thousand", {"66036 0 one thousand"}},
                      PostCase{"bug set vertical speed up five hundred", {"66036 1 five hundred"}},
                      PostCase{"bug heading two seven zero", {"66042 0 two seven zero"}},
                      PostCase{"heading two seven zero", {"69634 0 two seven zero"}},
                      PostCase{"heading two seven zero bug one", {}}, PostCase{"before start check", {}},
                      PostCase{"", {}}));

// With the IAS light off, the speed command raises only the IAS mode switch. The vertical speed
// command then raises its own switch. Both commands are still posted.
TEST_F(NumericCommands, PosterRaisesTheModeFirstWhenItsLightIsOff) {
  crew.coamingApIas = 0;
  crew.coamingApVs = 0;
  postNumericCommandTo(plat::currentThreadId(), "set speed one eight zero");
  EXPECT_EQ(crew.FdModeselIasSwitch_1, 1);
  EXPECT_EQ(crew.FdModeselVsSwitch_1, 0);
  postNumericCommandTo(plat::currentThreadId(), "set vertical speed down five hundred");
  EXPECT_EQ(crew.FdModeselVsSwitch_1, 1);
  EXPECT_EQ(posted().size(), 2u);
}

TEST_F(NumericCommands, PosterDropsCommandsOnTheGroundOrMuted) {
  struct Case {
    int32_t onGround;
    uint8_t momentary;
    int32_t latched;
  };
  // Each case sets a single drop condition: on the ground, a momentary mute, or a latched mute.
  for (Case c : {Case{1, 0, 0}, Case{0, 1, 0}, Case{0, 0, 1}}) {
    crew.onGround = c.onGround;
    crew.momentaryMute = c.momentary;
    crew.latchedMute = c.latched;
    postNumericCommandTo(plat::currentThreadId(), "bug heading two seven zero");
    EXPECT_TRUE(posted().empty());
  }
}

TEST_F(NumericCommands, PosterDoesNothingWhileTheNumericWorkerIsNotRunning) {
  // With numericRunning at 0, postNumericCommand queues nothing.
  workers.numericRunning = 0;
  postNumericCommand("bug heading two seven zero");
  EXPECT_TRUE(posted().empty());
}

// ---- set commands ----

TEST_F(NumericCommands, HeadingThreeSixZeroSetsTheBugTo359) {
  // 360 is shown as 359. From 300 that takes 59 up clicks: 63 ms apart while more than 10 degrees
  // away, then 500 ms.
  crew.hdgBug = 300;
  handle(66042, "three six zero");
  EXPECT_EQ(crew.hdgBug, 359);
  EXPECT_EQ(count("key 66587 26902"), 59);
  // Fast while more than 10 degrees away, slow for the last 10.
  std::vector<uint64_t> g = gaps("key 66587 26902");
  EXPECT_EQ(g.front(), 63u);
  EXPECT_EQ(g.back(), 500u);
  EXPECT_EQ(readBackText(), "First Officer: heading three six zero set");
}

TEST_F(NumericCommands, HeadingTurnsTheShortWayThroughNorth) {
  // From 350 the short way to 010 is up through north, 20 clicks. Going from 10 to north is 10
  // down clicks on the other key, ending at 360 rather than 0.
  crew.hdgBug = 350;
  handle(66042, "zero one zero");
  EXPECT_EQ(crew.hdgBug, 10);
  EXPECT_EQ(count("key 66587 26902"), 20);
  EXPECT_EQ(readBackText(), "First Officer: heading zero one zero set");

  log.clear();
  crew.hdgBug = 10;
  handle(66042, "zero zero zero");  // north: the bug shows 360
  EXPECT_EQ(crew.hdgBug, 360);
  EXPECT_EQ(count("key 66587 26901"), 10);
  EXPECT_EQ(readBackText(), "First Officer: heading zero zero zero set");
}

TEST_F(NumericCommands, HeadingOfExactly180TurnsDown) {
  // 90 to 270 is exactly half a turn. The test expects the down key and 180 clicks.
  crew.hdgBug = 90;
  handle(66042, "two seven zero");
  EXPECT_EQ(count("key 66587 26901"), 180);
  EXPECT_EQ(crew.hdgBug, 270);
}

TEST_F(NumericCommands, ABugThatNeverMovesIsGivenUpWithoutReadBack) {
  // The bug never moves. After 20 clicks the command is dropped and simTextLine stays empty.
  knobsAnswer = false;
  crew.hdgBug = 100;
  handle(66042, "two zero zero");
  EXPECT_EQ(count("key 66587 26902"), 20);
  EXPECT_EQ(readBackText(), "");
}

TEST_F(NumericCommands, AutopilotMasterNotReadingABoolStopsTheSetCommands) {
  // A value of 0.5 is neither 0 nor 1. Neither the heading nor the speed bug command sends a key
  // or reads back, but the IAS target command still steps 170 to 180 in ten clicks.
  crew.autopilotMaster = 0.5;
  crew.hdgBug = 100;
  handle(66042, "two zero zero");
  handle(66037, "one two zero");
  EXPECT_TRUE(keys().empty());
  EXPECT_EQ(readBackText(), "");
  // The IAS target does not ask.
  crew.vsIasTarget = 170;
  handle(69639, "one eight zero");
  EXPECT_EQ(count("key 66587 1500"), 10);
  EXPECT_EQ(readBackText(), "First Officer: speed one eight zero set");
}

struct AltitudeSetCase {
  const char* words;
  int32_t variant;
  double from;
  double to;
  const char* readBack;
};
void PrintTo(const AltitudeSetCase& c, std::ostream* os) {
  tvx::test::printWords(os, c.words);
  *os << "_variant" << c.variant;
}

class AltitudeSet : public NumericCommands, public ::testing::WithParamInterface<AltitudeSetCase> {};

// The read-back repeats the spoken words, not the clamped value. The examples: 35000 is held at
// 30000, flight level 120 sets 12000, and 50 is raised to 100.
TEST_P(AltitudeSet, ClampsAndReadsBack) {
  crew.altSelAlt = GetParam().from;
  handle(66124, GetParam().words, GetParam().variant);
  EXPECT_EQ(crew.altSelAlt, GetParam().to);
  EXPECT_EQ(readBackText(), std::string("First Officer: ") + GetParam().readBack);
}

INSTANTIATE_TEST_SUITE_P(
    Clamps, AltitudeSet,
    ::testing::Values(AltitudeSetCase{"three five thousand", 0, 20000, 30000,
                                      "altitude three five thousand set"},
                      AltitudeSetCase{"one two zero", 1, 5000, 12000, "flight level one two zero set"},
                      AltitudeSetCase{"five zero", 0, 1000, 100, "altitude five zero set"},
                      AltitudeSetCase{"two thousand five hundred", 0, 2500, 2500,
                                      "altitude two thousand five hundred set"}));

TEST_F(NumericCommands, AltitudePacingFollowsTheDistance) {
  // The same 9000 to 3000 pacing as the missed approach flow: 40 gaps of 63 ms, 16 of 250 ms, then
  // 1000 ms.
  crew.altSelAlt = 9000;
  handle(66124, "three thousand");
  std::vector<uint64_t> g = gaps("key 66587 3920");
  ASSERT_EQ(g.size(), 59u);
  for (size_t i = 0; i < g.size(); ++i) EXPECT_EQ(g[i], i < 40 ? 63u : i < 56 ? 250u : 1000u) << i;
}

TEST_F(NumericCommands, CourseOnMySideTurnsUpThroughNorthThenSendsItsEvent) {
  // 350 to 010 goes up through north in 20 clicks. The course event then carries the plain value
  // 10.
  crew.leftCrs = 350;
  handle(65716, "zero one zero");
  EXPECT_EQ(count("key 66587 26702"), 20);
  EXPECT_EQ(keys().back(), "65716 10");
  EXPECT_EQ(readBackText(), "First Officer: course zero one zero set");
}

TEST_F(NumericCommands, CourseOnYourSideToNorthIsSentAs360) {
  // North on this side takes 10 down clicks from 10, and the event carries 360 rather than 0.
  crew.rightCrs = 10;
  handle(65717, "zero zero zero");
  EXPECT_EQ(count("key 66587 39601"), 10);
  EXPECT_EQ(keys().back(), "65717 360");
}

TEST_F(NumericCommands, CourseAboveThreeFiveNineIsTaken359) {
  // 400 is taken as 359, which leftCrs already shows. The only key logged is the event, and the
  // read-back still says four zero zero.
  crew.leftCrs = 359;
  handle(65716, "four zero zero");
  EXPECT_EQ(keys(), (std::vector<std::string>{"65716 359"}));
  EXPECT_EQ(readBackText(), "First Officer: course four zero zero set");
}

TEST_F(NumericCommands, VerticalSpeedDownFifteenHundredWaitsTwiceEachStep) {
  // The VS light is lit so no mode is raised. The down variant 0 makes the target -1500.
  crew.coamingApVs = 1;
  crew.vsIasTarget = 0;
  handle(66036, "one thousand five hundred", 0);
  EXPECT_EQ(crew.vsIasTarget, -1500);
  std::vector<uint64_t> g = gaps("key 66587 1501");
  // -1500 is 15 clicks of 100 from 0, so there are 14 gaps.
  ASSERT_EQ(g.size(), 14u);
  // 1500 to 500 away: 150 ms twice; 400 and closer: 600 ms twice.
  for (size_t i = 0; i < g.size(); ++i) EXPECT_EQ(g[i], i < 11 ? 300u : 1200u) << i;
  EXPECT_EQ(readBackText(), "First Officer: vertical speed down one thousand five hundred set");
}

TEST_F(NumericCommands, VerticalSpeedUpRoundsDownToHundreds) {
  crew.coamingApVs = 1;
  crew.vsIasTarget = -200;
  // 1250 up is cut to 1200. From -200 that crosses zero, but the read-back keeps the spoken 250.
  handle(66036, "one thousand two hundred fifty", 1);
  EXPECT_EQ(crew.vsIasTarget, 1200);
  EXPECT_EQ(readBackText(), "First Officer: vertical speed up one thousand two hundred fifty set");
}

TEST_F(NumericCommands, IasBugStepsAsManyKnotsAsItIsAway) {
  // One click per knot: 150 to 120 is 30 clicks on the decrease key.
  crew.iasBug = 150.0;
  handle(66037, "one two zero");
  EXPECT_EQ(count("key 66587 26801"), 30);
  EXPECT_EQ(crew.iasBug, 120);
  EXPECT_EQ(readBackText(), "First Officer: speed one two zero set");
}

TEST_F(NumericCommands, ASelectorAlreadyThereIsReadBackWithoutClicks) {
  // Zero clicks are needed, and the read-back is still given.
  crew.iasBug = 120;
  handle(66037, "one two zero");
  EXPECT_TRUE(keys().empty());
  EXPECT_EQ(readBackText(), "First Officer: speed one two zero set");
}

TEST_F(NumericCommands, StopAbandonsASetCommandWithoutReadBack) {
  crew.altSelAlt = 20000;
  // The stop at 2000 ms ends the stepping at the next wait, no later than one 63 ms step after it.
  // The selector stays short of 5000 and nothing is read back.
  stopAt(2000);
  handle(66124, "five thousand");
  EXPECT_GT(crew.altSelAlt, 5000);
  EXPECT_EQ(readBackText(), "");
  EXPECT_LE(plat::nowMs(), 2063u);
}

// ---- check commands ----

TEST_F(NumericCommands, SpeedCheckAboveTheLimitWaitsForTheBugAt280) {
  // The check is met at 280, not 300. The bug reaches 280 at 5200 ms, and the read-back comes at
  // 6000 ms, the first once-a-second poll after that.
  crew.iasBug = 250;
  plat::startThread([] {
    plat::sleepMs(5200);
    crew.iasBug = 280;
  });
  handle(69633, "three hundred");
  EXPECT_EQ(plat::nowMs(), 6000u);
  EXPECT_EQ(readBackText(), "First Officer: speed three hundred checked");
}

TEST_F(NumericCommands, ACheckNeverMetEndsSilentlyAfterNinetyPolls) {
  crew.altSelAlt = 4000;
  // Four thousand never becomes five thousand. The 90 one-second polls take 90000 ms, and the
  // check then ends without a read-back.
  handle(69636, "five thousand");
  EXPECT_EQ(plat::nowMs(), 90000u);
  EXPECT_EQ(readBackText(), "");
}

TEST_F(NumericCommands, ANewerCommandEndsThePollingAndRunsNext) {
  crew.altSelAlt = 4000;
  crew.hdgBug = 100;
  plat::ThreadId me = plat::currentThreadId();
  // At 3500 ms a heading message is queued on this thread. The poll at 4000 ms finds it, ends the
  // altitude check and runs the heading command, whose first click is logged at 4000 ms.
  plat::startThread([me] {
    plat::sleepMs(3500);
    char* text = static_cast<char*>(std::calloc(16, 1));
    std::strcpy(text, "one one zero");
    plat::postThreadMessage(me, 66042, reinterpret_cast<uintptr_t>(text), 0);
  });
  handle(69636, "five thousand");
  EXPECT_EQ(crew.hdgBug, 110);  // the heading command ran right after
  EXPECT_EQ(timeOf("key 66587 26902"), 4000u);
  EXPECT_EQ(readBackText(), "First Officer: heading one one zero set");
}

struct CheckCase {
  uint32_t message;
  const char* words;
  int32_t variant;
  double CrewStateValue;
  // The member to preset, so that one test body serves bugs, courses, altitude and vertical speed
  // alike.
  Relaxed<double> CrewState::*selector;
  const char* readBack;  // null: silent
};
void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << c.message << '_';
  tvx::test::printWords(os, c.words);
}

class CheckCommand : public NumericCommands, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckCommand, ReadsBackWhenTheSelectorShowsTheValue) {
  const CheckCase& c = GetParam();
  crew.*c.selector = c.CrewStateValue;
  // The VS light is lit for every case so that no vertical speed case raises a mode.
  crew.coamingApVs = 1;
  handle(c.message, c.words, c.variant);
  EXPECT_EQ(readBackText(), c.readBack ? std::string("First Officer: ") + c.readBack : "");
}

// The cases show the matching rules. Heading 000 is met by 360. Course 360 is met by 0 and course
// 000 by 360. Flight level 600 is met at 50000 and altitude 35000 at 30000, their clamped values,
// and 50 is met at 100. "on your side" reads rightCrs.
INSTANTIATE_TEST_SUITE_P(
    Checks, CheckCommand,
    ::testing::Values(
        CheckCase{69633, "one two zero", 0, 120, &CrewState::iasBug, "speed one two zero checked"},
        CheckCase{69634, "two seven zero", 0, 270, &CrewState::hdgBug, "heading two seven zero checked"},
        // North: the bug shows 360 for a heading of zero zero zero.
        CheckCase{69634, "zero zero zero", 0, 360, &CrewState::hdgBug, "heading zero zero zero checked"},
        CheckCase{69635, "three six zero", 0, 0, &CrewState::leftCrs, "course three six zero checked"},
        CheckCase{69635, "zero zero zero", 0, 360, &CrewState::leftCrs, "course zero zero zero checked"},
        // "course on your side": the first officer's course; the side is not read back.
        CheckCase{69635, "on your side zero one zero", 0, 10, &CrewState::rightCrs,
                  "course zero one zero checked"},
        CheckCase{69635, "on my side two seven zero", 0, 270, &CrewState::leftCrs,
                  "course two seven zero checked"},
        CheckCase{69636, "one two zero", 1, 12000, &CrewState::altSelAlt,
                  "flight level one two zero checked"},
        CheckCase{69636, "six zero zero", 1, 50000, &CrewState::altSelAlt,
                  "flight level six zero zero checked"},
        CheckCase{69636, "three five thousand", 0, 30000, &CrewState::altSelAlt,
                  "altitude three five thousand checked"},
        CheckCase{69636, "five zero", 0, 100, &CrewState::altSelAlt, "altitude five zero checked"},
        CheckCase{69637, "one thousand", 0, 1000, &CrewState::vsIasTarget,
                  "vertical speed up one thousand checked"},
        CheckCase{69638, "one thousand", 1, -1000, &CrewState::vsIasTarget,
                  "vertical speed down one thousand checked"}));

TEST_F(NumericCommands, MessagesWithoutAHandlerAreDiscarded) {
  // Neither message has a handler. Nothing is keyed and the clock does not move.
  handle(12345, "one two three");
  handle(69640, "");
  EXPECT_TRUE(keys().empty());
  EXPECT_EQ(plat::nowMs(), 0u);
}

TEST_F(NumericCommands, AStopPendingDiscardsTheMessage) {
  // A pending stop discards the message before any key is sent.
  workers.stopRequested = 1;
  crew.hdgBug = 100;
  handle(66042, "two zero zero");
  EXPECT_TRUE(keys().empty());
}

TEST(NumericPhraseTable, TextStartsAfterTheLeadingWords) {
  size_t n = 0;
  const NumericPhrase* rows = numericPhraseTable(&n);
  // Example: leading words of nine letters with no trailing blank need offset 10 to skip the
  // blank. Leading words that end in a blank at length 10 need offset 10 as well.
  EXPECT_EQ(n, 27u);  // the table's 16, then the grammar's 11 other set forms
  for (size_t i = 0; i < n; ++i) {
    size_t len = std::strlen(rows[i].leadingWords);
    // Leading words that end in a blank hand on the rest; the others skip the blank after them.
    EXPECT_EQ(rows[i].textOffset, rows[i].leadingWords[len - 1] == ' ' ? len : len + 1)
        << rows[i].leadingWords;
  }
}

}  // namespace
}  // namespace flowtest
