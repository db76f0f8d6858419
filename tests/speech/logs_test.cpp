// The two logs: the cockpit voice recorder's line format and the speech engine log's entries.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "crew/core/crew_state.h"
#include "crew/cvr/cvr_log.h"
#include "crew/speech/speech_log.h"
#include "tests/support/fake_sim.h"
#include "tests/support/read_file.h"
#include "tvx/clock.h"
#include "tvx/system.h"

namespace plat = tvx::plat;
namespace test = tvx::test;
using namespace tvx::crew;

using tvx::test::readFile;

namespace {

// formatCvrLine writes into a buffer of kCvrLineSize bytes and returns the length used, and the
// test takes exactly that many bytes; speaker 7 matches neither constant and is written as First
// Officer, and empty text still leaves the space after the colon.
TEST(CvrLine, Format) {
  struct Case {
    int h, m, s, speaker;
    const char* text;
    const char* line;
  } cases[] = {
      {9, 3, 7, kSpeakerCaptain, "gear up", "Sim Clock (09:03:07) - Captain: gear up\r\n"},
      {14, 5, 9, kSpeakerCaptain, "gear up", "Sim Clock (14:05:09) - Captain: gear up\r\n"},
      {0, 0, 0, kSpeakerFirstOfficer, "heading two seven zero set",
       "Sim Clock (00:00:00) - First Officer: heading two seven zero set\r\n"},
      {23, 59, 59, 7, "", "Sim Clock (23:59:59) - First Officer: \r\n"},
      {10, 10, 10, kSpeakerCaptain, "<unrecognized>", "Sim Clock (10:10:10) - Captain: <unrecognized>\r\n"},
  };
  for (const Case& c : cases) {
    char line[kCvrLineSize];
    size_t n = formatCvrLine(line, c.h, c.m, c.s, c.speaker, c.text);
    EXPECT_EQ(std::string(line, n), c.line);
  }
}

// Four hundred characters cannot fit, so the text is cut: the length is one less than the buffer
// size, the last two bytes are still CR LF, and the 32-byte prefix is intact.
TEST(CvrLine, LongTextIsCutAndTheLineStillEnds) {
  std::string text(400, 'x');
  char line[kCvrLineSize];
  size_t n = formatCvrLine(line, 1, 2, 3, kSpeakerCaptain, text.c_str());
  EXPECT_EQ(n, kCvrLineSize - 1);
  EXPECT_EQ(std::string(line + n - 2, 2), "\r\n");
  EXPECT_EQ(std::string(line, 32), "Sim Clock (01:02:03) - Captain: ");
}

class LogFiles : public ::testing::Test {
 protected:
  // Each test gets virtual time, a fresh crew state, its own temporary directory named through
  // TVX_APPDATA, and a newly installed fake simulator, so token values cannot leak from one test
  // into the next.
  void SetUp() override {
    plat::setTimeMode(plat::TimeMode::Virtual);
    resetCrewState();
    char tmpl[] = "/tmp/tvx-logs-XXXXXX";
    appData = mkdtemp(tmpl);
    setenv("TVX_APPDATA", appData.c_str(), 1);
    sim = test::FakeSim{};
    sim.install();
  }
  // remove_all deletes the whole temporary tree, including any log folders the test created.
  void TearDown() override { std::filesystem::remove_all(appData); }
  std::string appData;
  test::FakeSim sim;
};

// Tokens 3, 4 and 5 give the hours, minutes and seconds with any fraction dropped, so 9.9, 3.2 and
// 7.99 print as 09:03:07; setting token 5 to 8 moves only the seconds, and both lines are appended
// to one file in call order.
TEST_F(LogFiles, RecorderAppendsWithTheSimulatorClock) {
  plat::createFolders(appData + "/Tarvex2010/Versions/Zorazivod/CVR");
  EXPECT_EQ(cvrLogPath(), appData + "/Tarvex2010/Versions/Zorazivod/CVR/TarvexCVR.log");
  sim.tokens[3] = 9.9;
  sim.tokens[4] = 3.2;
  sim.tokens[5] = 7.99;
  cvrLogCaptain("gear up");
  sim.tokens[5] = 8;
  cvrLogFirstOfficer("speed one six zero set");
  EXPECT_EQ(readFile(cvrLogPath()),
            "Sim Clock (09:03:07) - Captain: gear up\r\n"
            "Sim Clock (09:03:08) - First Officer: speed one six zero set\r\n");
  deleteCvrLog();
  EXPECT_FALSE(std::filesystem::exists(cvrLogPath()));
}

// Without the folders being created first, neither logger writes anything, and neither creates the
// application-data folder.
TEST_F(LogFiles, MissingFoldersAreSkippedNotCreated) {
  cvrLogCaptain("gear up");
  speechLog(0, kTaskCriticalSection);
  EXPECT_FALSE(std::filesystem::exists(appData + "/Tarvex2010"));
}

// Non-negative results print SUCCEEDED and negative ones a lower-case hex error code; the
// load-grammar task prints no task text and starts at the comma, unknown task ids print [Unknown],
// and the system-info task writes the operating system line followed by a name chosen by
// crew.simVersion.
TEST_F(LogFiles, EngineLogEntries) {
  plat::createFolders(appData + "/Tarvex2010/Speech Engine Log");
  EXPECT_EQ(speechLogPath(), appData + "/Tarvex2010/Speech Engine Log/TarvexSpeechEngine.log");
  speechLog(0, kTaskCreateContext);
  // The cast makes the value a negative int32, which is what turns the entry into an error entry.
  speechLog(static_cast<int32_t>(0x80004005), kTaskCreateContext);
  speechLog(1, kTaskLoadGrammar);
  speechLog(-1, kTaskLoadGrammar);
  speechLog(0, 0x1234);
  speechLog(static_cast<int32_t>(0x8000000A), 0x1013);
  speechLog(0, kTaskRecognizerName);  // no recogniser running
  crew.simVersion = 1;
  speechLog(0, kTaskSystemInfo);
  EXPECT_EQ(readFile(speechLogPath()),
            "Current Task: Creating the ISpRecoContext object..., SUCCEEDED!\r\n"
            "Current Task: Creating the ISpRecoContext object..., Error Code: 0x80004005\r\n"
            ", SUCCEEDED!\r\n"
            ", Error Code: 0xffffffff\r\n"
            "Current Task: [Unknown], SUCCEEDED!\r\n"
            "Current Task: [Unknown], Error Code: 0x8000000a\r\n"
            "[Unknown Speech Recognizer]\r\n" +
                operatingSystemLine() + "\r\nMicrosoft Flight Simulator 2004\r\n");
}

// The text is chosen from the major and minor numbers, the workstation flag and the suite flags,
// and the service pack is appended; the 6.x names and the plain 5.2 server name keep their
// trailing separator even when there is no service pack.
TEST(OperatingSystemLine, WindowsVersions) {
  // Builds a version from the given numbers with every other field at its default, which
  // individual cases then adjust.
  auto win = [](uint32_t major, uint32_t minor, bool workstation) {
    WindowsVersion v;
    v.major = major;
    v.minor = minor;
    v.workstation = workstation;
    return v;
  };
  WindowsVersion xpSp3 = win(5, 1, true);
  xpSp3.servicePack = "Service Pack 3";
  WindowsVersion sevenSp1 = win(6, 1, true);
  sevenSp1.servicePack = "Service Pack 1";
  WindowsVersion xpHome = win(5, 1, true);
  xpHome.personalSuite = true;
  WindowsVersion xp64 = win(5, 2, true);
  xp64.x64Processor = true;
  WindowsVersion storage = win(5, 2, false);
  storage.storageServerSuite = true;
  WindowsVersion datacenter = win(5, 0, false);
  datacenter.datacenterSuite = true;
  WindowsVersion enterprise = win(5, 0, false);
  enterprise.enterpriseSuite = true;
  WindowsVersion failed = win(6, 1, true);
  failed.known = false;
  struct Case {
    WindowsVersion v;
    const char* line;
  } cases[] = {
      {xpSp3, "Windows XP Professional Service Pack 3"},
      {sevenSp1, "Windows 7  Service Pack 1"},
      {win(6, 1, false), "Windows Server 2008 R2 "},
      {win(6, 0, true), "Windows Vista "},
      {win(6, 0, false), "Windows Server 2008 "},
      {storage, "Windows Storage Server 2003"},
      {xp64, "Windows XP Professional x64 Edition"},
      {win(5, 2, false), "Windows Server 2003, "},
      {xpHome, "Windows XP Home Edition"},
      {win(5, 0, true), "Windows 2000 Professional"},
      {datacenter, "Windows 2000 Datacenter Server"},
      {enterprise, "Windows 2000 Advanced Server"},
      {win(5, 0, false), "Windows 2000 Server"},
      {win(10, 0, true), "[Unknown Operating System]"},
      {failed, "[Unknown Operating System]"},
  };
  for (const Case& c : cases) EXPECT_EQ(windowsVersionLine(c.v), c.line);
}

// On the real machine, the line must not be empty, and it must begin with the pretty name and
// contain the release whenever the platform reports them; empty fields are not checked.
TEST(OperatingSystemLine, ThisMachine) {
  plat::OsVersion os = plat::osVersion();
  std::string line = operatingSystemLine();
  EXPECT_FALSE(line.empty());
  if (!os.prettyName.empty()) {
    EXPECT_EQ(line.rfind(os.prettyName, 0), 0u);
  }
  if (!os.release.empty()) {
    EXPECT_NE(line.find(os.release), std::string::npos);
  }
}

}  // namespace
