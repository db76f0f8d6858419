// Dispatch as a whole: mute, phrase handling, the order of the handler groups; the frequency and
// runway phrases; briefings and the cabin crew's exchanges.
#include <cstring>
#include <string>

#include "crew/commands/phrase_families.h"
#include "tests/commands/commands_test_support.h"

namespace tvx::crew::test {
namespace {

using Dispatch = CommandsTest;

// Each pass resets the crew and raises just one of the two mute flags, so latched and momentary
// mute are each shown to silence a checklist answer, the repeat request and a cockpit switch, with
// the step, the request and the wiper switch all left unchanged.
TEST_F(Dispatch, MutedCrewIgnoresEverything) {
  for (int mute = 0; mute < 2; ++mute) {
    resetCrewState();
    if (mute == 0) crew.latchedMute = 1;
    if (mute == 1) crew.momentaryMute = 1;
    at(TURN, 4);
    EXPECT_EQ(say("on"), Cues{});
    EXPECT_EQ(say("repeat last"), Cues{});
    EXPECT_EQ(say("wipers off"), Cues{});
    EXPECT_EQ(crew.phaseStep, 4);
    EXPECT_EQ(crew.repeatRequested, 0);
    EXPECT_EQ(crew.WsWiperSwitch_0, 0);
  }
}

// Mixed and upper case give the same cues as the lowercase phrases, so the comparison must fold
// case before matching.
TEST_F(Dispatch, ComparisonsIgnoreCase) {
  at(TURN, 0);
  EXPECT_EQ(say("Turn Check PLEASE"), Cues{"_preflight_brief"});
  EXPECT_EQ(say("SEATBELTS ON"), Cues{"_seatbelts_on"});
}

// Every input here must yield no cue and leave the step at 0, including a null pointer, which must
// be ignored rather than read.
TEST_F(Dispatch, UnknownTooLongAndMissingPhrasesAreIgnored) {
  at(TURN, 0);
  EXPECT_EQ(say("<unrecognized>"), Cues{});
  EXPECT_EQ(say(""), Cues{});
  EXPECT_EQ(say("turn check "), Cues{});  // whole-string comparison
  // Both the 300-character and the 259-character strings must stay silent: an over-length phrase
  // must be dropped rather than truncated into something that matches.
  std::string tooLong(300, 'a');
  EXPECT_EQ(say(tooLong.c_str()), Cues{});
  std::string longest(259, 'a');
  EXPECT_EQ(say(longest.c_str()), Cues{});
  EXPECT_EQ(say(nullptr), Cues{});
  EXPECT_EQ(crew.phaseStep, 0);
}

// ---- navigation frequencies ----

TEST_F(Dispatch, FrequencyPhraseStoresItsFrequencyAndAsksForTheTuning) {
  // Airborne, because the ground case below shows a frequency phrase is ignored with onGround set.
  crew.onGround = 0;
  at(CLEAN_UP, 1);
  EXPECT_EQ(say("set one one three point zero five on nav one"), Cues{});
  // Compared exactly, so the stored value must be the very float the literal 113.05f gives; a
  // second phrase on the same receiver overwrites the first.
  EXPECT_EQ(crew.navOneFrequency, 113.05f);
  EXPECT_EQ(crew.navOneTuneRequest, 1);
  EXPECT_EQ(crew.navTwoTuneRequest, 0);
  EXPECT_EQ(say("set one one three point one five on nav one"), Cues{});
  EXPECT_EQ(crew.navOneFrequency, 113.15f);
  EXPECT_EQ(say("set one one seven point nine five on nav two"), Cues{});
  EXPECT_EQ(crew.navTwoFrequency, 117.95f);
  EXPECT_EQ(crew.navTwoTuneRequest, 1);
  // Storing a frequency never moves the checklist step.
  EXPECT_EQ(crew.phaseStep, 1);
}

TEST_F(Dispatch, EveryFrequencyPhraseTunesTheFrequencyItNames) {
  crew.onGround = 0;
  const char* const digits[] = {"zero", "one", "two",   "three", "four",
                                "five", "six", "seven", "eight", "nine"};
  int count = 0;
  for (int receiver = 1; receiver <= 2; ++receiver) {
    // h counts hundredths in steps of 5 from 108.00 to 117.95: (11795 - 10800) / 5 + 1 = 200
    // phrases per receiver, 400 in all.
    for (int h = 10800; h <= 11795; h += 5, ++count) {
      // Splits h into spoken digits; for h = 11305 this gives 1, 1, 3, 0, 5, so "set one one three
      // point zero five".
      const int d[5] = {h / 10000, h / 1000 % 10, h / 100 % 10, h / 10 % 10, h % 10};
      std::string phrase = std::string("set ") + digits[d[0]] + " " + digits[d[1]] + " " + digits[d[2]] +
                           " point " + digits[d[3]] + " " + digits[d[4]] +
                           (receiver == 1 ? " on nav one" : " on nav two");
      // Cleared each round so the assertion sees only this phrase's own request.
      crew.navOneTuneRequest = 0;
      crew.navTwoTuneRequest = 0;
      say(phrase.c_str());
      // For h = 11305, 11305 / 100.0f is expected to equal the float the interpreter stores,
      // 113.05.
      const float expected = static_cast<float>(h) / 100.0f;
      if (receiver == 1) {
        ASSERT_EQ(crew.navOneTuneRequest, 1) << phrase;
        ASSERT_EQ(crew.navOneFrequency, expected) << phrase;
      } else {
        ASSERT_EQ(crew.navTwoTuneRequest, 1) << phrase;
        ASSERT_EQ(crew.navTwoFrequency, expected) << phrase;
      }
    }
  }
  EXPECT_EQ(count, 400);
}

TEST_F(Dispatch, FrequencyOffTheGridOrOnTheGroundIsIgnored) {
  // On the ground even 108.00, which lies on the grid, must raise no request.
  crew.onGround = 1;
  EXPECT_EQ(say("set one zero eight point zero zero on nav two"), Cues{});
  EXPECT_EQ(crew.navTwoTuneRequest, 0);
  crew.onGround = 0;
  say("set one zero eight point zero one on nav one");   // not on the 0.05 grid
  say("set one one eight point zero zero on nav one");   // above 117.95
  say("set one zero seven point nine five on nav one");  // below 108.00
  EXPECT_EQ(crew.navOneTuneRequest, 0);
}

// ---- runway phrases ----

TEST_F(Dispatch, EveryRunwayPhraseIsReadBackWithItsDesignator) {
  const char* const digits[] = {"zero", "one", "two",   "three", "four",
                                "five", "six", "seven", "eight", "nine"};
  const char* const sides[] = {"", " left", " center", " right"};
  int count = 0;
  for (const char* side : sides) {
    for (int n = 1; n <= 36; ++n, ++count) {
      // Reset each round because a readback moves the step from 1 to 2.
      at(LANDING, 1);
      crew.landingFlapsReadbackRequest = 0;
      // n / 10 and n % 10 give the two spoken digits: n = 7 becomes "zero seven", with the cue
      // "_down_for_runway_07".
      std::string phrase = std::string("down for runway ") + digits[n / 10] + " " + digits[n % 10] + side;
      char cue[64];
      // The side's leading space is skipped and replaced by "_": " left" becomes "_left"; no side
      // adds nothing.
      std::snprintf(cue, sizeof cue, "_down_for_runway_%02d%s%s", n, *side ? "_" : "", *side ? side + 1 : "");
      EXPECT_EQ(say(phrase.c_str()), Cues{cue});
      EXPECT_EQ(crew.phaseStep, 2);
      EXPECT_EQ(crew.landingFlapsReadbackRequest, 1);
    }
  }
  // 4 sides times 36 runways.
  EXPECT_EQ(count, 144);
}

TEST_F(Dispatch, RunwayPhraseOnlyAtTheLandingChecksFirstItem) {
  at(LANDING, 1);
  EXPECT_EQ(say("down for runway three six"), Cues{"_down_for_runway_36"});
  EXPECT_EQ(crew.phaseStep, 2);
  // The first readback left the step at 2, so a second runway phrase finds no item to answer.
  EXPECT_EQ(say("down for runway one four center"), Cues{});
  EXPECT_EQ(crew.phaseStep, 2);
  at(FINAL, 1);
  EXPECT_EQ(say("down for runway three six"), Cues{});
  at(LANDING, 1);
  // With no runway phrase said since SetUp, "checked" at the item answers with the runway 01 cue.
  EXPECT_EQ(say("checked"), Cues{"_down_for_runway_01"});
}

// ---- phrases answered as a sibling phrase is ----

// What a phrase left behind: the cues, where the conversation stands, the request it raised and the
// frequencies stored.
struct Outcome {
  Cues cues;
  int32_t phase, step, request;
  float navOne, navTwo;
  // The defaulted comparison checks every field, frequencies included, exactly.
  bool operator==(const Outcome&) const = default;
};

// Each phrase and its sibling are said from identical freshly prepared states; their outcomes must
// match in cues, phase, step, request and frequencies.
TEST_F(Dispatch, PhrasesOfTheGrammarAnswerAsTheirSiblings) {
  struct Case {
    const char* phrase;
    const char* sibling;
    int32_t phase, step, onGround;
    Relaxed<int32_t> CrewState::*request;  // what the pair must raise; nullptr: they must say something
  } cases[] = {
      {"standby", "flight director standby", DESCENT_APPROACH, 0, 0, &CrewState::FdModeselSbySwitch_1},
      {"flight director on", "heading", CLEAN_UP, 2, 0, &CrewState::FdModeselHdgSwitch_1},
      {"my controls", "my column", TAKEOFF_ROLL, 1, 1, nullptr},
      {"not removed", "removed", TAXI, 1, 1, nullptr},
      {"open", "closed", BEFORE_START, 5, 1, nullptr},
      {"not required", "not applicable", GO_AROUND, 3, 0, nullptr},
      {"check", "checked", BEFORE_START, 3, 1, nullptr},
      {"check", "checked", GO_AROUND, 2, 0, nullptr},
      {"set next altitude", "set missed approach altitude", FINAL, 0, 0,
       &CrewState::missedApproachAltitudeRequest},
      {"one one zero point five zero on nav one", "set one one zero point five zero on nav one", CLEAN_UP, 0,
       0, &CrewState::navOneTuneRequest},
      {"bug one one seven point nine five on nav two", "set one one seven point nine five on nav two", FINAL,
       1, 0, &CrewState::navTwoTuneRequest},
      {"bug set one zero eight point zero zero on nav one", "set one zero eight point zero zero on nav one",
       LANDING, 0, 0, &CrewState::navOneTuneRequest},
  };
  for (const Case& c : cases) {
    // Repeats SetUp's prefix and first officer stream, since each call starts from resetCrewState.
    auto outcomeOf = [&](const char* phrase) {
      resetCrewState();
      crew.voiceSetPrefix.set("us");
      crew.foStream = kFoStream;
      at(c.phase, c.step);
      crew.onGround = c.onGround;
      Cues cues = say(phrase);
      return Outcome{cues,
                     crew.flightPhase,
                     crew.phaseStep,
                     c.request ? (crew.*c.request).load() : 0,
                     crew.navOneFrequency,
                     crew.navTwoFrequency};
    };
    const Outcome answer = outcomeOf(c.phrase);
    EXPECT_TRUE(answer == outcomeOf(c.sibling)) << c.phrase << " is not answered as " << c.sibling;
    // Two phrases that both did nothing would match; this demands the request be raised or a cue
    // be spoken.
    if (c.request)
      EXPECT_EQ(answer.request, 1) << c.phrase;
    else
      EXPECT_FALSE(answer.cues.empty()) << c.phrase;
  }
  // "check" goes only where "checked" goes: the doors item takes neither.
  at(BEFORE_START, 5);
  EXPECT_EQ(say("check"), Cues{});
  // The doors item stays where it was.
  EXPECT_EQ(crew.phaseStep, 5);
}

TEST(PhraseFamilies, TablesHoldEveryPhraseOnce) {
  EXPECT_EQ(kTrimAnswers.size(), 25u);
  EXPECT_EQ(kTorqueAnswers.size(), 26u);
  // 144 runway phrases are 36 per side times 4, and 400 frequencies are 200 per receiver times 2.
  EXPECT_EQ(kRunwayPhrases.size(), 144u);
  EXPECT_EQ(kNavFrequencyPhrases.size(), 400u);
  EXPECT_EQ(findRunwayPhrase("down for runway zero one"), 0);
  // Indices run side by side: plain runways take 0 to 35, left 36 to 71, center 72 to 107, right
  // 108 to 143, so "three six right" is 108 + 35.
  EXPECT_EQ(findRunwayPhrase("down for runway zero one left"), 36);
  EXPECT_EQ(findRunwayPhrase("down for runway zero one center"), 72);
  EXPECT_EQ(findRunwayPhrase("down for runway three six right"), 143);
  EXPECT_EQ(findRunwayPhrase("down for runway three seven"), -1);
  // 108.05 is the second frequency on nav one, so index 1; nav two starts at 200.
  EXPECT_EQ(findNavFrequencyPhrase("set one zero eight point zero five on nav one"), 1);
  EXPECT_EQ(findNavFrequencyPhrase("set one zero eight point zero zero on nav two"), 200);
  EXPECT_STREQ(kTrimAnswers[0].cue.c_str(), "_green_and_thirty_two,_c_a_p");
}

// ---- briefings ----

TEST_F(Dispatch, DepartureBriefsAreAskedOnceThenTheirQuestionsAnswered) {
  at(TURN, 0);
  // Asking marks the brief as waiting (state 1); asking again while it waits gets no answer.
  EXPECT_EQ(say("are you ready for the preflight brief"), Cues{"_i_am_ready"});
  EXPECT_EQ(crew.preflightBriefState, 1);
  EXPECT_EQ(say("are you ready for the preflight brief"), Cues{});
  EXPECT_EQ(say("are you ready for the clearance brief"), Cues{"_i_am_ready"});
  // Both wait for their questions: the preflight brief is answered first.
  EXPECT_EQ(say("any questions"), Cues{"_no_questions"});
  // State 2 means its questions were answered; the clearance brief is still waiting at 1.
  EXPECT_EQ(crew.preflightBriefState, 2);
  EXPECT_EQ(crew.clearanceBriefState, 1);
  EXPECT_EQ(say("any questions"), Cues{"_no_questions"});
  EXPECT_EQ(crew.clearanceBriefState, 2);
  // With no brief waiting, the question goes unanswered.
  EXPECT_EQ(say("any questions"), Cues{});
}

TEST_F(Dispatch, AnyQuestionsInTheDescentAnswersAWaitingClearanceBriefFirst) {
  at(DESCENT_APPROACH, 0);
  crew.preflightBriefState = 2;
  crew.clearanceBriefState = 1;
  // The waiting clearance brief takes the first question; only the next one marks the arrival
  // questions answered, and a third gets nothing.
  EXPECT_EQ(say("any questions"), Cues{"_no_questions"});
  EXPECT_EQ(crew.clearanceBriefState, 2);
  EXPECT_EQ(crew.arrivalQuestionsAnswered, 0);
  EXPECT_EQ(say("any questions"), Cues{"_no_questions"});
  EXPECT_EQ(crew.arrivalQuestionsAnswered, 1);
  EXPECT_EQ(say("any questions"), Cues{});
}

TEST_F(Dispatch, ArrivalBriefInDescentOrLandingOnce) {
  at(AFTER_TAKEOFF, 0);
  // Too early in the flight; the same phrase at LANDING is answered once, then arrivalBriefGiven
  // keeps it silent.
  EXPECT_EQ(say("are you ready for the arrival and approach brief"), Cues{});
  at(LANDING, 0);
  EXPECT_EQ(say("are you ready for the arrival and approach brief"), Cues{"_i_am_ready"});
  EXPECT_EQ(crew.arrivalBriefGiven, 1);
  EXPECT_EQ(say("are you ready for the arrival and approach brief"), Cues{});
}

TEST_F(Dispatch, ApproachPreparationOnceInTheDescent) {
  // The altitude at the start of the approach setup is recorded from here: 14000 is expected back
  // in approachSetupAltitude.
  crew.altitudeFeet = 14000;
  at(AFTER_TAKEOFF, 0);
  EXPECT_EQ(say("lets start setting up for the approach"), Cues{});
  at(DESCENT_APPROACH, 0);
  // "approach items" opens the same setup; once approachSetupStarted is set, a repeat gets no
  // answer.
  EXPECT_EQ(say("approach items"), Cues{"_okay"});
  EXPECT_EQ(crew.approachSetupAltitude, 14000);
  EXPECT_EQ(crew.descentStarted, 1);
  EXPECT_EQ(crew.approachSetupStarted, 1);
  EXPECT_EQ(crew.approachSetupMarker, 1);
  EXPECT_EQ(crew.descentPaArmed, 1);
  EXPECT_EQ(say("lets start setting up for the approach"), Cues{});
}

// ---- the cabin crew ----

struct CabinCase {
  const char* name;
  int32_t turnaroundStep;
  // 2 means drinks were served and the service can be closed; 1 is not yet served.
  int32_t drinks;  // drinksRequest before
  int32_t orderOpen;
  const char* phrase;
  Cues spoken;
};
// A case prints as its name in test lists (gtest would dump its bytes).
void PrintTo(const CabinCase& c, std::ostream* os) { *os << c.name; }

// Each CabinCase sets up the cabin state, says one phrase and expects exactly its cues.
class CabinPrecedence : public CommandsTest, public ::testing::WithParamInterface<CabinCase> {};

TEST_P(CabinPrecedence, FirstMatchingHandlerAnswers) {
  const CabinCase& c = GetParam();
  crew.turnaroundStep = c.turnaroundStep;
  crew.drinksRequest = c.drinks;
  crew.cabinOrderOpen = c.orderOpen;
  EXPECT_EQ(say(c.phrase), c.spoken);
}

// Order matters: at turnaround step 5 the boarding answer wins even over "no" and over closing a
// served drink, while at step 6 "yes" is no answer to the ramp report.
const CabinCase kCabinCases[] = {
    {"YesToBoarding", 5, 0, 0, "yes", {"_boarding1"}},
    {"NoToBoardingToo", 5, 0, 0, "no", {"_boarding1"}},
    {"YesWeAreToBoarding", 5, 0, 0, "yes we are", {"_boarding1"}},
    {"ThanksToBoardingBeforeTheService", 5, 2, 0, "thanks", {"_boarding1"}},
    {"ThankYouToTheRamp", 6, 2, 0, "thank you", {"_ramp1"}},
    {"YesIsNoAnswerToTheRamp", 6, 0, 0, "yes", {}},
    {"ThanksToCabinReady", 8, 0, 0, "thanks", {"_cabin_ready_pushback1"}},
    {"ThanksClosesTheServiceWithoutAReport", 0, 2, 0, "thanks", {"_leave", "_door_close"}},
    {"OkayClosesTheService", 7, 2, 0, "okay", {"_leave", "_door_close"}},
    {"NoThanksClosesTheService", 5, 2, 0, "no thanks", {"_leave", "_door_close"}},
    {"OkayBeforeServedDoesNothing", 0, 1, 0, "okay", {}},
    {"CoffeeWhileTheCabinWaits", 0, 0, 1, "one coffee please", {"_bring"}},
    {"CoffeeWhileNobodyWaits", 0, 0, 0, "one coffee please", {}},
    {"KeepYouUpdated", 0, 0, 1, "i'll keep you in the loop", {"_thanks_info"}},
};

// Test names come from the case names, so these must be unique and usable as identifiers.
INSTANTIATE_TEST_SUITE_P(Cabin, CabinPrecedence, ::testing::ValuesIn(kCabinCases),
                         [](const auto& info) { return std::string(info.param.name); });

using Cabin = CommandsTest;

// Cabin answers play at once on the cabin stream; the two closing cues are queued there; an order
// is queued on the first officer's stream.
TEST_F(Cabin, AnswersArePlayedAtOnceInTheCabinAndTheServiceCloseIsQueued) {
  crew.turnaroundStep = 5;
  say("yes");
  ASSERT_EQ(lastDeliveries().size(), 1u);
  EXPECT_EQ(lastDeliveries()[0].stream, kCabinStream);
  EXPECT_FALSE(lastDeliveries()[0].queued);
  crew.drinksRequest = 2;
  say("okay");
  ASSERT_EQ(lastDeliveries().size(), 2u);
  for (const auto& d : lastDeliveries()) {
    EXPECT_EQ(d.stream, kCabinStream);
    EXPECT_TRUE(d.queued);
  }
  crew.cabinOrderOpen = 1;
  say("one water please");
  ASSERT_EQ(lastDeliveries().size(), 1u);
  EXPECT_EQ(lastDeliveries()[0].stream, kFoStream);  // the first officer passes the order on
  EXPECT_TRUE(lastDeliveries()[0].queued);
}

// Each report's answered flag blocks a second answer at the same step.
TEST_F(Cabin, EachReportIsAnsweredOnce) {
  crew.turnaroundStep = 5;
  EXPECT_EQ(say("thanks"), Cues{"_boarding1"});
  EXPECT_EQ(crew.boardingAnswered, 1);
  EXPECT_EQ(say("thanks"), Cues{});
  crew.turnaroundStep = 6;
  EXPECT_EQ(say("thanks"), Cues{"_ramp1"});
  EXPECT_EQ(crew.rampAnswered, 1);
  crew.turnaroundStep = 8;
  EXPECT_EQ(say("thank you"), Cues{"_cabin_ready_pushback1"});
  EXPECT_EQ(crew.cabinReadyAnswered, 1);
  EXPECT_EQ(say("thank you"), Cues{});
}

// An order closes the opening, so a second order in the same opening is silent and raises nothing.
TEST_F(Cabin, OneOrderPerOpening) {
  crew.cabinOrderOpen = 1;
  EXPECT_EQ(say("some lunch please"), Cues{"_bring"});
  EXPECT_EQ(crew.foodRequest, 1);
  EXPECT_EQ(crew.cabinOrderOpen, 0);
  EXPECT_EQ(say("one tea please"), Cues{});
  EXPECT_EQ(crew.drinksRequest, 0);
}

// Food served without drinks is enough to close the service; closing sets both to 3, after which
// thanks has nothing to close.
TEST_F(Cabin, ClosingTheServiceFinishesDrinksAndFood) {
  crew.foodRequest = 2;
  EXPECT_EQ(say("thank you"), (Cues{"_leave", "_door_close"}));
  EXPECT_EQ(crew.drinksRequest, 3);
  EXPECT_EQ(crew.foodRequest, 3);
  EXPECT_EQ(say("thank you"), Cues{});
}

// The promise closes the opening without raising either request.
TEST_F(Cabin, InformationPromiseTakesNoOrder) {
  crew.cabinOrderOpen = 1;
  EXPECT_EQ(say("i will keep you informed"), Cues{"_thanks_info"});
  EXPECT_EQ(crew.cabinOrderOpen, 0);
  EXPECT_EQ(crew.drinksRequest, 0);
  EXPECT_EQ(crew.foodRequest, 0);
}

}  // namespace
}  // namespace tvx::crew::test
