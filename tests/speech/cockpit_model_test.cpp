// The crew's cockpit acoustic model: the recogniser's default, made by the build from the general
// model and the committed adaptation; the general model still reachable; an adaptation fits only the
// model it was estimated on; the model folder is written whole and never over a foreign folder.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "speech/adaptation.h"
#include "speech/sphinx_decoder.h"
#include "tests/support/read_file.h"

namespace speech = tvx::speech;
namespace fs = std::filesystem;

using tvx::test::readFile;

namespace {

const std::string kGeneral = speech::kGeneralModelDir;
const std::string kAdaptation = std::string(TVX_SOURCE_DIR) + "/speech/cockpit.profile";

// $TVX_SPHINX_MODEL for one scope (unset when value is null), then as it was.
class ModelSetting {
 public:
  explicit ModelSetting(const char* value) {
    if (const char* old = std::getenv("TVX_SPHINX_MODEL")) saved_ = old, had_ = true;
    value ? setenv("TVX_SPHINX_MODEL", value, 1) : unsetenv("TVX_SPHINX_MODEL");
  }
  ~ModelSetting() { had_ ? setenv("TVX_SPHINX_MODEL", saved_.c_str(), 1) : unsetenv("TVX_SPHINX_MODEL"); }

 private:
  std::string saved_;
  bool had_ = false;
};

class CockpitModel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kGeneral + "/en-us/means")) GTEST_SKIP() << "no general PocketSphinx model";
    scratch = fs::temp_directory_path() / ("tvx-cockpit-model-test-" + std::to_string(getpid()));
    fs::create_directories(scratch);
  }
  void TearDown() override { fs::remove_all(scratch); }
  fs::path scratch;
};

TEST_F(CockpitModel, IsTheDefaultAndTheGeneralModelStaysASettingAway) {
  std::string cockpit;
  {
    ModelSetting none(nullptr);
    cockpit = speech::PhraseDecoder::defaultModelDir();
  }
  ASSERT_NE(cockpit, kGeneral) << "the build wrote no cockpit model beside the programs";
  // Adapted means; everything else (definition, weights, dictionary, language model) the general
  // model's own.
  EXPECT_TRUE(readFile(cockpit + "/en-us/means") != readFile(kGeneral + "/en-us/means"));
  for (const char* file :
       {"en-us/mdef", "en-us/sendump", "en-us/feat.params", "cmudict-en-us.dict", "en-us.lm.bin"})
    EXPECT_EQ(fs::canonical(cockpit + "/" + file), fs::canonical(kGeneral + "/" + file)) << file;

  const struct {
    const char* setting;
    std::string expected;
  } kSettings[] = {{"general", kGeneral}, {"/some/model", "/some/model"}, {"", cockpit}};
  for (const auto& s : kSettings) {
    ModelSetting set(s.setting);
    EXPECT_EQ(speech::PhraseDecoder::defaultModelDir(), s.expected) << "TVX_SPHINX_MODEL=" << s.setting;
  }
}

TEST_F(CockpitModel, CommittedAdaptationRemakesTheBuildsModelAndFitsOnlyTheGeneralModel) {
  ModelSetting none(nullptr);
  const std::string text = readFile(kAdaptation), cockpit = speech::PhraseDecoder::defaultModelDir();
  speech::VoiceProfile adaptation;
  std::string error;
  ASSERT_TRUE(speech::parseVoiceProfile(text, kGeneral, adaptation, &error)) << error;
  const fs::path made = scratch / "model";
  ASSERT_TRUE(speech::writeAdaptedModel(adaptation, made.string(), &error)) << error;
  EXPECT_TRUE(readFile(made / "en-us/means") == readFile(cockpit + "/en-us/means"));
  EXPECT_TRUE(readFile(made / "en-us/variances") == readFile(cockpit + "/en-us/variances"));
  // Written again over itself (the build's rebuild), the same.
  ASSERT_TRUE(speech::writeAdaptedModel(adaptation, made.string(), &error)) << error;
  EXPECT_TRUE(readFile(made / "en-us/means") == readFile(cockpit + "/en-us/means"));

  // An adaptation (as a captain's profile) estimated on the general model is refused on the cockpit
  // model, with the reason.
  speech::VoiceProfile refused;
  EXPECT_FALSE(speech::parseVoiceProfile(text, cockpit, refused, &error));
  EXPECT_NE(error.find("another acoustic model"), std::string::npos) << error;
}

// A voice's warp is a line of the profile: read, passed to the decoder's front end, written into an
// adapted model's feature settings, and refused with the reason when it is no factor.
TEST_F(CockpitModel, AVoicesWarpIsReadAppliedAndChecked) {
  const std::string text = readFile(kAdaptation);
  const size_t sectionsAt = text.find("mllr\n");
  ASSERT_NE(sectionsAt, std::string::npos);
  auto withWarp = [&](const std::string& line) {
    return text.substr(0, sectionsAt) + line + text.substr(sectionsAt);
  };
  std::string error;
  speech::VoiceProfile unwarped, warped;
  ASSERT_TRUE(speech::parseVoiceProfile(text, kGeneral, unwarped, &error)) << error;
  EXPECT_EQ(unwarped.warpFactor, 1);
  ASSERT_TRUE(speech::parseVoiceProfile(withWarp("warp 1.36\n"), kGeneral, warped, &error)) << error;
  EXPECT_EQ(warped.warpFactor, 1.36);

  const std::vector<std::string> warpArgs = {"-warp_type", "inverse_linear", "-warp_params", "1.36"};
  speech::ProfileOptions plain, options;
  ASSERT_TRUE(plain.use(unwarped, &error)) << error;
  ASSERT_TRUE(options.use(warped, &error)) << error;
  EXPECT_EQ(std::find(plain.searchArgs().begin(), plain.searchArgs().end(), "-warp_params"),
            plain.searchArgs().end());
  ASSERT_EQ(options.searchArgs().size(), plain.searchArgs().size() + warpArgs.size());
  EXPECT_TRUE(std::equal(warpArgs.begin(), warpArgs.end(), options.searchArgs().end() - 4));

  const fs::path made = scratch / "warped";
  ASSERT_TRUE(speech::writeAdaptedModel(warped, made.string(), &error)) << error;
  EXPECT_FALSE(fs::is_symlink(made / "en-us/feat.params"));
  EXPECT_EQ(readFile(made / "en-us/feat.params"),
            readFile(kGeneral + "/en-us/feat.params") + "-warp_type inverse_linear\n-warp_params 1.36\n");

  const struct {
    const char* line;
  } kBad[] = {{"warp\n"}, {"warp fast\n"}, {"warp nan\n"}, {"warp 0.2\n"}, {"warp 7\n"}, {"warp 1.1 1.2\n"}};
  for (const auto& bad : kBad) {
    speech::VoiceProfile refused;
    EXPECT_FALSE(speech::parseVoiceProfile(withWarp(bad.line), kGeneral, refused, &error)) << bad.line;
    EXPECT_NE(error.find("warp factor is damaged"), std::string::npos) << bad.line << ": " << error;
  }
}

TEST_F(CockpitModel, NeverWritesOverAForeignFolderNorItsBase) {
  speech::VoiceProfile adaptation;
  std::string error;
  ASSERT_TRUE(speech::parseVoiceProfile(readFile(kAdaptation), kGeneral, adaptation, &error)) << error;
  const fs::path foreign = scratch / "papers";
  fs::create_directories(foreign);
  std::ofstream(foreign / "keep.txt") << "mine\n";
  EXPECT_FALSE(speech::writeAdaptedModel(adaptation, foreign.string(), &error));
  EXPECT_NE(error.find("not replaced"), std::string::npos) << error;
  EXPECT_EQ(readFile(foreign / "keep.txt"), "mine\n");
  EXPECT_FALSE(fs::exists(foreign / "en-us"));

  EXPECT_FALSE(speech::writeAdaptedModel(adaptation, kGeneral, &error));
  EXPECT_NE(error.find("cannot replace the model it is made from"), std::string::npos) << error;
}

}  // namespace
