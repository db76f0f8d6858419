// The voice bank holds a cue for every read-back the crew builds from a phrase family: each trim
// answer of the taxi check and each runway answer of the landing check. (The bank once held three
// of the twenty five trim read-backs, and the taxi check's trim item went silent.)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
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

// A rebuild makes only the waves whose text or voice changed and keeps the others from the last
// build, sample for sample; the bank stays valid. A changed cue is shown by changing its line in the
// keys the last build left (as if its text had been different then). (A wave made alone may differ
// from the same wave made in a full build in its last bits: the synthesiser carries some state.)
class VoiceBankRebuild : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("TVX_TEST_BIN");
    if (!bin) GTEST_SKIP() << "TVX_TEST_BIN not set";
    tool = std::string(bin) + "/tvx-voicebank";
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "no voice bank builder (espeak-ng missing)";
    char tmpl[] = "/tmp/tvx-voicebank-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
  // Builds the first 20 catalogue rows for two accents into DIR/NAME; returns the tool's output.
  std::string build(const std::string& name) {
    std::string out;
    const std::string cmd = "'" + tool + "' --out '" + dir + "/" + name + "' --accents us,uk --limit 20 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[512];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    EXPECT_EQ(p ? pclose(p) : -1, 0) << out;
    return out;
  }
  static std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  std::string tool, dir;
};

TEST_F(VoiceBankRebuild, OnlyChangedWavesAreMadeAgainAndTheBankStaysTheSame) {
  const std::string first = build("bank");
  ASSERT_NE(first.find(" 0 kept from the last build"), std::string::npos) << first;
  const std::string wavesPath = dir + "/bank/Wave Bank.xwb", keysPath = dir + "/bank/Wave Bank.keys";
  const std::string waves = slurp(wavesPath), keys = slurp(keysPath);
  std::vector<std::string> lines;
  for (std::istringstream in(keys); std::getline(in, lines.emplace_back());) {
  }
  lines.pop_back();
  ASSERT_GT(lines.size(), 10u);
  const size_t total = lines.size();

  auto parse = [](const std::string& bytes, tvx::audio::WaveBank* bank) {
    std::string error;
    EXPECT_TRUE(
        tvx::audio::parseWaveBank(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), *bank, error))
        << error;
  };
  tvx::audio::WaveBank before;
  parse(waves, &before);
  const size_t kChanged = 5, kNone = SIZE_MAX;
  const struct {
    const char* what;
    std::string keys;  // what the last build left
    size_t made;
    size_t remade;  // the one wave that may differ
  } cases[] = {
      {"nothing changed", keys, 0, kNone},
      {"one cue's text changed",
       [&] {
         std::vector<std::string> changed = lines;
         changed[kChanged] += " (said otherwise)";
         std::string k;
         for (const std::string& l : changed) k += l + "\n";
         return k;
       }(),
       1, kChanged},
      {"keys of another bank", keys + "speech 1 extra\n", total, kNone},
  };
  for (const auto& c : cases) {
    std::ofstream(keysPath, std::ios::binary | std::ios::trunc) << c.keys;
    const std::string out = build("bank");
    EXPECT_NE(
        out.find(" " + std::to_string(c.made) + " waves made, " + std::to_string(total - c.made) + " kept"),
        std::string::npos)
        << c.what << ": " << out;
    EXPECT_EQ(slurp(keysPath), keys) << c.what;
    tvx::audio::WaveBank after;
    parse(slurp(wavesPath), &after);
    ASSERT_EQ(after.waves.size(), before.waves.size()) << c.what;
    for (size_t i = 0; i < before.waves.size(); ++i) {
      if (i == c.remade) continue;
      const auto &a = before.waves[i], &b = after.waves[i];
      EXPECT_TRUE(a.frameCount == b.frameCount &&
                  std::equal(before.frames.begin() + a.firstFrame,
                             before.frames.begin() + a.firstFrame + a.frameCount,
                             after.frames.begin() + b.firstFrame))
          << c.what << ": wave " << i;
    }
  }
  // A damaged last bank is not copied from: everything is made again.
  std::string damaged = waves;
  damaged[damaged.size() / 2] ^= 0x20;
  std::ofstream(wavesPath, std::ios::binary | std::ios::trunc) << damaged;
  EXPECT_NE(build("bank").find(" " + std::to_string(total) + " waves made, 0 kept"), std::string::npos);
  EXPECT_TRUE(slurp(wavesPath) == waves);
}

}  // namespace
