// Profile files, library names and the other small pieces of the platform layer.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tvx/system.h"

using namespace tvx::plat;

namespace {

std::string tempFolder() {
  char tmpl[] = "/tmp/tvx-system-XXXXXX";
  return mkdtemp(tmpl);
}

TEST(ProfileFile, ReadsWithDefaultsAndGetPrivateProfileIntRules) {
  std::string dir = tempFolder();
  std::string path = dir + "/t.ini";
  std::ofstream(path) << "[Other]\nAccent=7\n[TarvexData]\r\nAccent = 4\r\nVolume=7x\r\nBad=abc\r\nNeg=-12\r\n";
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
