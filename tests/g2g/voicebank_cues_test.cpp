// The voice bank holds a cue for every read-back the crew builds from a phrase family: each trim
// answer of the taxi check and each runway answer of the landing check. (The bank once held three
// of the twenty five trim read-backs, and the taxi check's trim item went silent.)
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "banks.h"
#include "catalogue.h"
#include "crew/audio/cue_player.h"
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

// The voice bank the build makes holds every accent the CREW REGION control can land on (from any
// accent a click reaches, unsaved included): one click never leaves the crew without a voice.
TEST(VoiceBank, TheBuiltBankHoldsEveryAccentTheRegionControlReaches) {
  std::vector<uint8_t> data;
  int error = 0;
  const std::string path = std::string(TVX_BUILT_BANK_DIR) + "/Sound Bank.xsb";
  if (!tvx::audio::readWholeFile(path, data, error)) GTEST_SKIP() << "no voice bank built at " << path;
  tvx::audio::SoundBank bank;
  std::string why;
  ASSERT_TRUE(tvx::audio::parseSoundBank(data.data(), data.size(), bank, why)) << why;
  std::set<std::string> names;
  for (const auto& cue : bank.cues) names.insert(tvx::audio::foldCueName(cue.name));
  for (int32_t accent : {0, 1, 2}) {  // US, UK, EU: the control's range, and where an unsaved one lands
    const std::string prefix = tvx::crew::accentPrefix(accent);
    for (const char* literal : {"_standby", "_set,_turn_check_complete", "_v_one_rotate"})
      EXPECT_TRUE(names.count(tvx::audio::foldCueName(prefix + literal))) << prefix + literal;
  }
}

}  // namespace
