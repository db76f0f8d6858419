// The command grammar: the table itself, the shapes of its rules, the path check and the exports.
#include "speech/grammar.h"

#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "crew/resources/command_grammar.h"
#include "speech/sphinx_decoder.h"

using namespace tvx;
using speech::isGrammarPath;

namespace {

// Every test reads the same crew table through this accessor, so a change to the command grammar
// shows up in all of them at once.
const speech::Grammar& grammar() { return crew::commandGrammar(); }

// checkGrammar returns a list of problem messages, and an empty list means the table passed; the
// test then pins the rule count and the language value, and checks that ids 1 through 5 map to the
// five top-level rules in that order.
TEST(CommandGrammar, TableIsSound) {
  EXPECT_EQ(speech::checkGrammar(grammar()), std::vector<std::string>{});
  EXPECT_EQ(grammar().rules.size(), 25u);
  EXPECT_EQ(grammar().language, 0x0409);
  const char* topLevel[] = {"MISC", "AUTOPILOT", "MISCAP", "AMISCAP", "LANDING"};
  for (int id = 1; id <= 5; ++id) {
    // findRuleById gives an index into rules, or a negative value for an id it cannot find, so the
    // assertion stops the test before that index is used.
    int at = speech::findRuleById(grammar(), id);
    ASSERT_GE(at, 0) << id;
    EXPECT_STREQ(grammar().rules[at].name, topLevel[id - 1]);
  }
  int topLevelCount = 0;
  // Only rules with a positive id are counted, so exactly five here means the other twenty rules
  // all carry an id of zero or less.
  for (const speech::GrammarRule& r : grammar().rules) topLevelCount += r.id > 0;
  EXPECT_EQ(topLevelCount, 5);
}

// The MISC list is checked for its length, three fixed positions and the absence of repeats; then
// each phrase must be matched by rule id 1, so a phrase that another rule takes first fails here.
TEST(CommandGrammar, MiscPhrasesInOrderAndEachAccepted) {
  auto misc = crew::miscPhrases();
  ASSERT_EQ(misc.size(), 219u);
  EXPECT_STREQ(misc.front(), "runway heading is");
  EXPECT_STREQ(misc[24], "my controls");
  EXPECT_STREQ(misc.back(), "repeat last");
  // A set drops repeats, so equal sizes prove that all 219 phrases are distinct.
  std::set<std::string> distinct(misc.begin(), misc.end());
  EXPECT_EQ(distinct.size(), misc.size());
  for (const char* p : misc) EXPECT_EQ(speech::matchingRule(grammar(), p), 1) << p;
}

// Each case gives a phrase and whether it must be a complete path through the grammar; the groups
// probe each top-level rule just past its limits, e.g. "heading two seven" has two items where
// MISCAP needs three.
TEST(CommandGrammar, RuleShapes) {
  struct Case {
    const char* phrase;
    bool path;
  } cases[] = {
      // MISCAP: exactly three items.
      {"heading two seven zero", true},
      {"bug set heading zero one zero", true},
      {"heading ninety", false},
      {"heading two seven", false},
      {"heading two seven zero five", false},
      {"set bug heading two seven zero", false},
      {"mach point five two", true},
      {"speed one six zero", true},
      // LANDING: a runway from zero to three, a digit, an optional side.
      {"down for runway four", false},
      {"down for runway four four", false},
      {"down for runway three four left", true},
      {"down for runway three four", true},
      {"down for runway zero nine center", true},
      {"down for runway two seven middle", false},
      // AUTOPILOT: one to six items.
      {"course on my side", false},
      {"course on my side one", true},
      {"course on my side one two three", true},
      {"set course on your side point one thousand five six on nav one", true},
      {"course on my side point one thousand point", false},
      {"one one seven point nine five on nav two", true},
      {"one one seven point nine five six", false},
      {"vertical speed up one five hundred", true},
      {"vertical speed down two thousand", true},
      {"bug set one", false},
      {"bug set one two", true},
      // AMISCAP: two to four items, prefix "bug" only.
      {"flight level two four zero", true},
      {"bug altitude five thousand", true},
      {"altitude three thousand five hundred", true},
      {"altitude three thousand five hundred one", false},
      {"flight level two", false},
      {"set altitude five thousand", false},
      // Words are compared without case; blanks between them do not count.
      {"  Turn   CHECK\t", true},
      {"Before Start Check Please", true},
      // Not paths.
      {"", false},
      {"turn", false},
      {"turn check please please", false},
      {"gear up", false},
      {"flaps ten", false},
  };
  // No mask is passed here, so every rule is heard; the phrase is printed in quotes so that
  // leading and trailing blanks are visible on a failure.
  for (const Case& c : cases) EXPECT_EQ(isGrammarPath(grammar(), c.phrase), c.path) << '"' << c.phrase << '"';
}

// Bit n of the mask enables the rule with id n + 1, so 1u << 0 hears only MISC; matchingRule takes
// no mask and still reports 3 for a heading and 5 for a runway, while a mask of 0 refuses even a
// MISC phrase.
TEST(CommandGrammar, OnlyActiveRulesAreHeard) {
  speech::RuleMask miscOnly = 1u << 0;
  EXPECT_TRUE(isGrammarPath(grammar(), "turn check", miscOnly));
  EXPECT_FALSE(isGrammarPath(grammar(), "heading two seven zero", miscOnly));
  EXPECT_EQ(speech::matchingRule(grammar(), "heading two seven zero"), 3);
  EXPECT_EQ(speech::matchingRule(grammar(), "down for runway two seven"), 5);
  EXPECT_FALSE(isGrammarPath(grammar(), "turn check", 0));
}

// What may follow a phrase: whether a speaker who paused after it may still be saying a command.
TEST(CommandGrammar, WordsThatMayFollowAPhrase) {
  using Words = std::vector<std::string>;
  // Small membership helper for cases where the full list of following words is long and only some
  // of its entries matter.
  auto has = [](const Words& words, const char* w) {
    return std::find(words.begin(), words.end(), w) != words.end();
  };
  // An empty list comes back both when the phrase is complete and nothing can extend it, as after
  // "please", and when the phrase begins no path at all.
  EXPECT_EQ(speech::followingWords(grammar(), "before start check"), Words{"please"});
  EXPECT_EQ(speech::followingWords(grammar(), "before start check please"), Words{});
  EXPECT_EQ(speech::followingWords(grammar(), "Before  Start"), Words{"check"});  // inside a slot's phrase
  // "flaps up" is a prefix of a longer MISC phrase and may also be followed by "please", so both
  // words must be offered.
  Words flapsUp = speech::followingWords(grammar(), "flaps up");  // "flaps up after takeoff check"
  EXPECT_TRUE(has(flapsUp, "after") && has(flapsUp, "please")) << flapsUp.size();
  // After two digits of a heading, the third comes from a sub-rule, so the digits are offered,
  // while "please" must not be, because MISCAP ends on its value.
  Words heading = speech::followingWords(grammar(), "heading two seven");  // through the sub-rules
  EXPECT_TRUE(has(heading, "zero") && has(heading, "nine") && !has(heading, "please")) << heading.size();
  EXPECT_EQ(speech::followingWords(grammar(), "heading two seven zero"), Words{});
  EXPECT_TRUE(has(speech::followingWords(grammar(), "altitude three thousand"), "five"));
  // Only the active rules, and nothing after what begins no path.
  EXPECT_EQ(speech::followingWords(grammar(), "heading two seven", 1u << 0), Words{});
  EXPECT_EQ(speech::followingWords(grammar(), "check turn"), Words{});
}

// Five hundred repetitions of "one" exceed any rule's item count, an embedded NUL byte splits a
// word, and a trailing byte outside plain ASCII matches no word; each must simply give false.
TEST(CommandGrammar, OverlongOrOddInputIsRefusedQuietly) {
  std::string longPhrase;
  for (int i = 0; i < 500; ++i) longPhrase += "one ";
  EXPECT_FALSE(isGrammarPath(grammar(), longPhrase));
  // The explicit length keeps the NUL and the text after it inside the string; the plain literal
  // constructor would stop at the NUL.
  EXPECT_FALSE(isGrammarPath(grammar(), std::string("turn\0check", 10)));
  EXPECT_FALSE(isGrammarPath(grammar(), "turn check\xff"));
}

// Broken tables are reported, and the path check still ends on them.
constexpr const char* kWord[] = {"word"};
// LOOP has one literal slot followed by a reference back to LOOP itself, so naive expansion would
// recurse without end; MISSING refers to a rule name that no table entry carries.
constexpr speech::GrammarSlot kLoopSlots[] = {{true, kWord, nullptr}, {false, {}, "LOOP"}};
constexpr speech::GrammarSlot kMissingSlots[] = {{false, {}, "NOWHERE"}};
constexpr speech::GrammarRule kBrokenRules[] = {{"LOOP", 1, kLoopSlots}, {"MISSING", 2, kMissingSlots}};
constexpr speech::Grammar kBroken = {"broken", 0x0409, kBrokenRules};

// One message comes back for each broken rule, the missing reference first and the self reference
// second, and the path check must still return false for "word word" instead of looping.
TEST(CommandGrammar, BrokenTablesAreReported) {
  std::vector<std::string> problems = speech::checkGrammar(kBroken);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_NE(problems[0].find("NOWHERE"), std::string::npos);
  EXPECT_NE(problems[1].find("LOOP refers to itself"), std::string::npos);
  EXPECT_FALSE(isGrammarPath(kBroken, "word word"));
}

// The JSGF export starts with the header, lists the active top-level rules in id order as
// alternatives of one public command rule, and writes each rule body in JSGF form, with optional
// parts in brackets.
TEST(GrammarExport, JsgfHasOneCommandRuleOverTheActiveRules) {
  std::string all = speech::exportJsgf(grammar());
  // rfind from position 0 can only match at the very start, so this proves that the header is the
  // first text.
  EXPECT_EQ(all.rfind("#JSGF V1.0;", 0), 0u);
  EXPECT_NE(all.find("public <command> = <MISC> | <AUTOPILOT> | <MISCAP> | <AMISCAP> | <LANDING>;"),
            std::string::npos);
  EXPECT_NE(all.find("<MISCAP> = [bug | set | bug set] (heading | mach | speed) <mvalues>;"),
            std::string::npos);
  EXPECT_NE(all.find("<LANDING> = down for runway <lvalues>;"), std::string::npos);
  EXPECT_NE(all.find("<digit6> = [on nav two | on nav one];"), std::string::npos);
  EXPECT_NE(all.find("| let's restart the checklist |"), std::string::npos);
  // Masking MISC and LANDING leaves only those two alternatives; with no rule active, the command
  // refers to <VOID>, the JSGF rule that can never be spoken.
  std::string two = speech::exportJsgf(grammar(), (1u << 0) | (1u << 4));
  EXPECT_NE(two.find("public <command> = <MISC> | <LANDING>;"), std::string::npos);
  EXPECT_NE(speech::exportJsgf(grammar(), 0).find("public <command> = <VOID>;"), std::string::npos);
}

// The test reads the en-us dictionary from the decoder's model directory and is skipped when that
// file cannot be read; exportDictionary fills missing with any grammar words the source lacks.
TEST(GrammarExport, DictionaryCoversEveryWord) {
  std::string dictPath = speech::PhraseDecoder::defaultModelDir() + "/cmudict-en-us.dict";
  if (access(dictPath.c_str(), R_OK) != 0) GTEST_SKIP() << "no en-us dictionary";
  std::vector<std::string> missing;
  std::string dict = speech::exportDictionary(grammar(), dictPath, &missing);
  EXPECT_EQ(missing, std::vector<std::string>{});
  for (const std::string& w : speech::grammarWords(grammar()))
    EXPECT_TRUE(dict.rfind(w + " ", 0) == 0 || dict.find("\n" + w + " ") != std::string::npos) << w;
  EXPECT_NE(dict.find("\ndeice D IY AY S\n"), std::string::npos);
  EXPECT_NE(dict.find("\nunmuted AH N M Y UW T IH D\n"), std::string::npos);
  EXPECT_NE(dict.find("\nthe(2) DH IY\n"), std::string::npos);  // variants come along
  // British readings: no "r" before a consonant, broad "a", "y" kept before "u", the open short "a".
  EXPECT_NE(dict.find("\nafter(2) AA F T AH\n"), std::string::npos);
  EXPECT_NE(dict.find("\naltitude(2) AE L T AH T Y UW D\n"), std::string::npos);
  EXPECT_NE(dict.find("\naltitude(3) AA L T AH T Y UW D\n"), std::string::npos);
  EXPECT_NE(dict.find("\nthanks(2) TH AA NG K S\n"), std::string::npos);
  EXPECT_NE(dict.find("\nfour(2) F AO\n"), std::string::npos);
  EXPECT_EQ(dict.find("\nzero(2) Z IH R OW\n"), std::string::npos) << "r before a vowel stays";
  // Numbers as captains say them, with their British readings too.
  EXPECT_NE(dict.find("\npoint(2) P OY N\n"), std::string::npos);
  EXPECT_NE(dict.find("\nnine(2) N AY N ER\n"), std::string::npos);
  EXPECT_NE(dict.find("\nnine(3) N AY N AH\n"), std::string::npos);
  EXPECT_NE(dict.find("\nthousand(4) T AW Z AH N\n"), std::string::npos);
}

}  // namespace
