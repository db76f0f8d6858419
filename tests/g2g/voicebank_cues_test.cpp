// The voice bank holds a cue for every read-back the crew builds from a phrase family: each trim
// answer of the taxi check and each runway answer of the landing check. (The bank once held three
// of the twenty five trim read-backs, and the taxi check's trim item went silent.)
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "catalogue.h"
#include "crew/commands/phrase_families.h"

namespace {

std::set<std::string> bankCues() {
  std::set<std::string> cues;
  for (const auto& row : tvx::voicebank::catalogue()) cues.insert(row.literal);
  for (const auto& [name, words] : tvx::voicebank::runwayReadbacks()) cues.insert(name);
  return cues;
}

TEST(VoiceBank, HoldsEveryTrimAndRunwayReadBack) {
  std::set<std::string> cues = bankCues();
  for (const auto& a : tvx::crew::kTrimAnswers)
    EXPECT_TRUE(cues.count(std::string(a.cue.view())))
        << a.cue.view() << " for \"" << a.phrase.view() << "\"";
  for (const auto& r : tvx::crew::kRunwayPhrases)
    EXPECT_TRUE(cues.count(std::string(r.cue.view()))) << r.cue.view();
}

}  // namespace
