// The audio engine started a second time with the same bank files (the crew's module initialisation
// runs its audio start-up twice) keeps the banks it has; changed files are loaded anew.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio_test_support.h"
#include "tvx/clock.h"
#include "tvxaudio/tvxaudio.h"

using namespace tvx;
using namespace tvx::audiotest;

namespace {

int32_t ignoreError(int32_t, int32_t) { return 0; }

class BankReload : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::setTimeMode(plat::TimeMode::Virtual);
    dir = freshFolder("g2g-reload");
  }
  void TearDown() override {
    TVX_AUDIO_SHUTDOWN();
    std::filesystem::remove_all(dir);
  }
  int32_t init() {
    std::wstring a = wide(dir + "/J41.xgs"), b = wide(dir + "/Wave Bank.xwb"),
                 c = wide(dir + "/Sound Bank.xsb");
    return TVX_AUDIO_INITIALIZE_AUDIO_ENGINE(a.c_str(), b.c_str(), c.c_str(), &ignoreError);
  }
  static std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }
  std::string dir;
};

TEST_F(BankReload, TheSameFilesKeepTheBanksAndChangedFilesReplaceThem) {
  writeTestBanks(dir, {{"us_a", 1000}});
  ASSERT_EQ(init(), 1);
  EXPECT_EQ(TVX_AUDIO_GET_CUE_LENGTH_MS("us_a"), 1000);
  ASSERT_EQ(init(), 1);  // the same files again
  EXPECT_EQ(TVX_AUDIO_GET_CUE_LENGTH_MS("us_a"), 1000);
  writeTestBanks(dir, {{"us_a", 500}, {"us_b", 250}});
  ASSERT_EQ(init(), 1);
  EXPECT_EQ(TVX_AUDIO_GET_CUE_LENGTH_MS("us_a"), 500);
  EXPECT_EQ(TVX_AUDIO_GET_CUE_LENGTH_MS("us_b"), 250);
}

}  // namespace
