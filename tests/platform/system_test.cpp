// Profile files, library names and the other small pieces of the platform layer.
#include "tvx/system.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tvx::plat;

namespace {

std::string tempFolder() {
  char tmpl[] = "/tmp/tvx-system-XXXXXX";
  return mkdtemp(tmpl);
}

TEST(ProfileFile, ReadsWithDefaultsAndGetPrivateProfileIntRules) {
  std::string dir = tempFolder();
  std::string path = dir + "/t.ini";
  std::ofstream(path)
      << "[Other]\nAccent=7\n[TarvexData]\r\nAccent = 4\r\nVolume=7x\r\nBad=abc\r\nNeg=-12\r\n";
  EXPECT_EQ(getProfileInt("TarvexData", "Accent", 100, path), 4);
  EXPECT_EQ(getProfileInt("tarvexdata", "volume", 100, path), 7);  // case-insensitive, leading digits
  EXPECT_EQ(getProfileInt("TarvexData", "Bad", 100, path), 0);
  EXPECT_EQ(getProfileInt("TarvexData", "Neg", 100, path), -12);
  EXPECT_EQ(getProfileInt("TarvexData", "Missing", 100, path), 100);
  EXPECT_EQ(getProfileInt("TarvexData", "Accent", 100, dir + "/none.ini"), 100);
}

TEST(ProfileFile, WriteKeepsOtherKeysAndSectionsAndFailsWithoutFolder) {
  std::string dir = tempFolder();
  std::string path = dir + "/t.ini";
  std::ofstream(path) << "[Keep]\nx=1\n[TarvexData]\nAES=3\n";
  ASSERT_TRUE(writeProfileString("TarvexData", "Accent", "2", path));
  ASSERT_TRUE(writeProfileString("TarvexData", "AES", "5", path));
  EXPECT_EQ(getProfileInt("Keep", "x", 0, path), 1);
  EXPECT_EQ(getProfileInt("TarvexData", "Accent", 0, path), 2);
  EXPECT_EQ(getProfileInt("TarvexData", "AES", 0, path), 5);
  EXPECT_FALSE(writeProfileString("TarvexData", "Accent", "2", dir + "/missing/t.ini"));
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Saving keeps the file's own line ending on every line, including those it does not rewrite, and a
// save of the values already there changes nothing: three flights leave the file as the first made it.
TEST(ProfileFile, SavesKeepTheLineEndingAndRepeatedSavesChangeNothing) {
  const struct {
    const char* name;
    const char* before;
    const char* after;  // after saving Accent=2 and AES=5, any number of times
  } cases[] = {
      {"LF", "[Keep]\nx=1\n[TarvexData]\nAES=3\n", "[Keep]\nx=1\n[TarvexData]\nAES=5\nAccent=2\n"},
      {"CR LF", "[Keep]\r\nx=1\r\n[TarvexData]\r\nAES=3\r\n",
       "[Keep]\r\nx=1\r\n[TarvexData]\r\nAES=5\r\nAccent=2\r\n"},
      {"new file", "", "[TarvexData]\r\nAccent=2\r\nAES=5\r\n"},
      {"spaced key", "[TarvexData]\nAccent = 2\nAES=5", "[TarvexData]\nAccent = 2\nAES=5"},
  };
  for (const auto& c : cases) {
    std::string path = tempFolder() + "/t.ini";
    if (*c.before) std::ofstream(path, std::ios::binary) << c.before;
    for (int flight = 0; flight < 3; ++flight) {
      ASSERT_TRUE(writeProfileString("TarvexData", "Accent", "2", path)) << c.name;
      ASSERT_TRUE(writeProfileString("TarvexData", "AES", "5", path)) << c.name;
      EXPECT_EQ(slurp(path), c.after) << c.name << ", flight " << flight;
    }
  }
}

// A file that cannot be replaced names the reason; the missing folder is told apart.
TEST(ProfileFile, AFailedWriteSaysWhy) {
  std::string dir = tempFolder();
  std::string why;
  EXPECT_FALSE(writeProfileString("TarvexData", "Accent", "2", dir + "/missing/t.ini", &why));
  EXPECT_EQ(why, std::strerror(ENOENT));
  ASSERT_EQ(mkdir((dir + "/t.ini").c_str(), 0755), 0);  // the file is a folder
  EXPECT_FALSE(writeProfileString("TarvexData", "Accent", "2", dir + "/t.ini", &why));
  EXPECT_EQ(why, std::strerror(EISDIR));
  EXPECT_EQ(access((dir + "/t.ini.tmp").c_str(), F_OK), -1);  // nothing left beside it
}

TEST(Libraries, BareWindowsNamesMapToSharedObjects) {
  EXPECT_EQ(nativeLibraryName("TVXAUDIO.dll"), "libtvxaudio.so");
  EXPECT_EQ(nativeLibraryName("C:\\x\\Foo.DLL"), "libfoo.so");
  EXPECT_EQ(loadLibrary("NoSuchLibraryAnywhere.dll"), nullptr);
  EXPECT_EQ(lastError(), kErrorModNotFound);
}

TEST(Paths, BackslashesBecomeSlashes) {
  EXPECT_EQ(nativePath("\\Tarvex2010\\Versions\\x.ini"), "/Tarvex2010/Versions/x.ini");
}

TEST(LoadedModules, ProbeByNameWithoutRegardToCase) {
  clearLoadedModules();
  EXPECT_EQ(getModuleHandle("WINDOW.DLL"), nullptr);
  registerLoadedModule({"window.dll", {24}, {}});
  const LoadedModule* m = getModuleHandle("WINDOW.DLL");
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(moduleExportsOrdinal(m, 24));
  EXPECT_FALSE(moduleExportsOrdinal(m, 25));
  clearLoadedModules();
}

}  // namespace
