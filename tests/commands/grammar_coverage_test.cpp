// Every phrase the command grammar takes is answered by some handler in some state of the crew: the
// grammar is walked (each fixed phrase; each number-carrying form once, with a sample number) and
// each phrase offered to the interpreter's handler groups across phases, checklist steps and on the
// ground or airborne, and to the numeric commands' leading words. A phrase nothing takes would leave
// the crew silent.
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crew/commands/handlers.h"
#include "crew/commands/numeric_commands.h"
#include "crew/core/crew_state.h"
#include "crew/resources/command_grammar.h"
#include "tests/commands/commands_test_support.h"

namespace tvx::crew {
namespace {

// Every path through a top-level rule, with each sub-rule reference replaced by `sample` (a number
// as the captain says it).
std::vector<std::string> phrasesOf(const speech::GrammarRule& rule, const std::string& sample) {
  std::vector<std::string> phrases = {""};
  for (const speech::GrammarSlot& slot : rule.body) {
    std::vector<std::string> words;
    if (slot.ruleRef)
      words.push_back(sample);
    else
      for (const char* p : slot.phrases) words.push_back(p);
    if (slot.optional) words.push_back("");
    std::vector<std::string> next;
    for (const std::string& head : phrases)
      for (const std::string& w : words) next.push_back(w.empty() ? head : head.empty() ? w : head + " " + w);
    phrases = std::move(next);
  }
  return phrases;
}

bool numericCommandTakes(const std::string& phrase) {
  size_t count = 0;
  const NumericPhrase* rows = numericPhraseTable(&count);
  for (size_t i = 0; i < count; ++i)
    if (phrase.rfind(rows[i].leadingWords, 0) == 0 &&
        (!rows[i].mustNotContain || phrase.find(rows[i].mustNotContain) == std::string::npos))
      return true;
  return false;
}

class GrammarCoverage : public test::CommandsTest {
 protected:
  // True when some handler group accepts the phrase in some phase, step, ground state and one of the
  // situations that open a group (a cabin report, an open order, a brief under way, ...).
  bool someHandlerTakes(const std::string& phrase) {
    // "repeat last" has no handler of its own: the previous item's handler runs again.
    if (phrase == "repeat last" || phrase == "say last") return true;
    constexpr int32_t kPhases[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 99};
    const std::vector<void (*)()> situations = {
        [] {},
        [] { crew.cabinOrderOpen = 1; },
        [] { crew.drinksRequest = 2; },
        [] { crew.turnaroundStep = 5; },
        [] { crew.turnaroundStep = 6; },
        [] {
          crew.preflightBriefState = 1;
          crew.clearanceBriefState = 1;
          crew.arrivalBriefGiven = 1;
          crew.crewEngineStart = 1;
          crew.approachSetupStarted = 1;
        },
    };
    for (auto situation : situations)
      for (int32_t phase : kPhases)
        for (int32_t step = 0; step <= 12; ++step)
          for (int32_t onGround : {1, 0}) {
            resetCrewState();
            situation();
            crew.voiceSetPrefix.set("us");
            crew.foStream = test::kFoStream;
            crew.cabinStream = test::kCabinStream;
            at(phase, step);
            crew.onGround = onGround;
            constexpr bool (*kGroups[])(Phrase) = {
                answerCabinReports, answerDepartureBriefs, runPhaseHandlers,
                runCockpitCommands, runApproachHandlers,   runGoAroundAndLandingHandlers,
                restartChecklist,   tuneNavFrequency,      runCabinService};
            for (auto group : kGroups)
              if (group(phrase)) return true;
          }
    return false;
  }
};

// Phrases heard on purpose with nothing for the first officer to say or do: the captain's own calls
// and words of his briefings. They stay in the grammar so that the recogniser takes them for what they
// are rather than for a command that sounds alike ("landing" for "landing check").
const std::set<std::string> kCaptainsOwnCalls = {
    "continue",             // the answers to the first officer's minimums or M D A call
    "continuing",           //
    "landing",              //
    "leaving m d a",        // the captain's calls on a non-precision approach
    "final approach fix",   //
    "lights",               // the answer to his "lights" (approach lights in sight)
    "runway heading is",    // words of the clearance brief, before the number
    "initial altitude is",  //
};
// Mach numbers: the J41 flies none, so nothing answers them. They stay in the grammar so that a
// captain used to jets who says "set mach ..." is heard as that, and ignored, rather than forced onto
// "set speed ..." with a number nobody meant.
const std::set<std::string> kMachForms = {"mach <number>", "bug mach <number>", "set mach <number>",
                                          "bug set mach <number>"};

TEST_F(GrammarCoverage, EveryPhraseOfTheGrammarIsAnswered) {
  const speech::Grammar& grammar = commandGrammar();
  // Each form of the grammar, with the phrases that stand for it: a heading or course, a speed, and a
  // navigation frequency on a receiver where the form takes a number.
  std::map<std::string, std::set<std::string>> forms;
  for (const speech::GrammarRule& rule : grammar.rules) {
    if (rule.id <= 0) continue;
    const std::vector<std::string> shapes = phrasesOf(rule, "<number>");
    for (const char* sample : {"two seven zero", "one two zero", "one zero point five zero on nav one"}) {
      const std::vector<std::string> phrases = phrasesOf(rule, sample);
      for (size_t i = 0; i < phrases.size(); ++i)
        if (speech::isGrammarPath(grammar, phrases[i])) forms[shapes[i]].insert(phrases[i]);
    }
  }
  ASSERT_GT(forms.size(), 219u);
  std::set<std::string> silent;
  for (const auto& [form, phrases] : forms) {
    bool answered = false;
    for (const std::string& p : phrases) answered = answered || numericCommandTakes(p) || someHandlerTakes(p);
    if (!answered) silent.insert(form);
  }
  std::string newlySilent, nowAnswered;
  for (const std::string& f : silent)
    if (!kCaptainsOwnCalls.count(f) && !kMachForms.count(f)) newlySilent += "\n  " + f;
  for (const auto* heardOnPurpose : {&kCaptainsOwnCalls, &kMachForms})
    for (const std::string& f : *heardOnPurpose)
      if (!silent.count(f)) nowAnswered += "\n  " + f;
  EXPECT_EQ(newlySilent, "") << "phrases of the grammar no handler answers: give each its sibling's answer "
                                "or take it out of the grammar";
  EXPECT_EQ(nowAnswered, "") << "answered now: take them off the lists of phrases heard on purpose";
}

}  // namespace
}  // namespace tvx::crew
