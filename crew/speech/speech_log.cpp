/*
 * Builds the speech engine log's entries and appends them, one at a time, to a file under the
 * application-data folder. speechLogEntry turns a result and a task code into CR LF-ended text.
 * Two codes give information lines: the system and simulator, or the recogniser's name. Every
 * other code gets a caption from kTaskTexts, followed by success or the error code in hex.
 * speechLog opens and closes the file on every call, so entries land in call order and nothing
 * stays open between calls.
 */
#include "crew/speech/speech_log.h"

#include <cstdio>

#include "crew/core/crew_state.h"
#include "crew/speech/recognizer.h"
#include "tvx/system.h"

namespace tvx::crew {
namespace {

constexpr const char* kLogFile = "\\Tarvex2010\\Speech Engine Log\\TarvexSpeechEngine.log";
constexpr const char* kLineEnd = "\r\n";

// Caption for one task code; the lookup in speechLogEntry is linear and stops at the first
// matching code.
struct TaskText {
  uint32_t code;
  const char* text;  // null: the entry holds only the result part
};

// A code missing here gets the caption "[Unknown]". 0x1011 has no caption, so its entry is only
// the result part, for example ", SUCCEEDED!\r\n".
constexpr TaskText kTaskTexts[] = {
    {0x1000, "Creating the Critical Section Object..."},
    {0x1002, "Creating the ISpRecognizer object..."},
    {0x1004, "Creating the ISpRecoContext object..."},
    {0x1005, "Setting the CallBack Function..."},
    {0x1006, "Setting the Notifications Interest..."},
    {0x1007, "Creating the ISpAudio object..."},
    {0x1008, "Setting the Audio Input..."},
    {0x1009, "Setting the Recognizer State..."},
    {0x1010, "Creating the ISpRecoGrammar object..."},
    {0x1012, "Setting the rule with id 1 to ACTIVE..."},
    {0x1011, nullptr},
};

// The test a kWindowsNames row needs besides its version numbers. Otherwise always holds, so it
// serves as the fallback that closes a major/minor group.
enum class Condition {
  Workstation,
  Server,
  StorageServerSuite,
  WorkstationX64,
  PersonalSuite,
  DatacenterSuite,
  EnterpriseSuite,
  Otherwise,
};

struct WindowsName {
  uint32_t major, minor;
  Condition condition;
  const char* text;
};

// First matching row names the system.
constexpr WindowsName kWindowsNames[] = {
    {6, 1, Condition::Workstation, "Windows 7 "},
    {6, 1, Condition::Server, "Windows Server 2008 R2 "},
    {6, 0, Condition::Workstation, "Windows Vista "},
    {6, 0, Condition::Server, "Windows Server 2008 "},
    {5, 2, Condition::StorageServerSuite, "Windows Storage Server 2003"},
    {5, 2, Condition::WorkstationX64, "Windows XP Professional x64 Edition"},
    {5, 2, Condition::Otherwise, "Windows Server 2003, "},
    {5, 1, Condition::PersonalSuite, "Windows XP Home Edition"},
    {5, 1, Condition::Otherwise, "Windows XP Professional"},
    {5, 0, Condition::Workstation, "Windows 2000 Professional"},
    {5, 0, Condition::DatacenterSuite, "Windows 2000 Datacenter Server"},
    {5, 0, Condition::EnterpriseSuite, "Windows 2000 Advanced Server"},
    {5, 0, Condition::Otherwise, "Windows 2000 Server"},
};

// WorkstationX64 needs both the workstation and x64 flags. The final return is reached only for a
// value outside the enum.
bool holds(Condition c, const WindowsVersion& v) {
  switch (c) {
    case Condition::Workstation: return v.workstation;
    case Condition::Server: return !v.workstation;
    case Condition::StorageServerSuite: return v.storageServerSuite;
    case Condition::WorkstationX64: return v.workstation && v.x64Processor;
    case Condition::PersonalSuite: return v.personalSuite;
    case Condition::DatacenterSuite: return v.datacenterSuite;
    case Condition::EnterpriseSuite: return v.enterpriseSuite;
    case Condition::Otherwise: return true;
  }
  return false;
}

// Any other value, including 0, gives the bracketed placeholder.
const char* simulatorName(int32_t simVersion) {
  switch (simVersion) {
    case 1: return "Microsoft Flight Simulator 2004";
    case 2: return "Microsoft Flight Simulator X";
    default: return "[Unknown Flight Simulator]";
  }
}

}  // namespace

std::string speechLogPath() { return plat::appDataFolder() + plat::nativePath(kLogFile); }

// The result of std::remove is ignored, so a missing log file is not treated as an error.
void deleteSpeechLog() { std::remove(speechLogPath().c_str()); }

// Example: 5.1 with personalSuite false skips the Home row and matches the Otherwise row. With
// servicePack "Service Pack 3" the result is "Windows XP Professional Service Pack 3".
std::string windowsVersionLine(const WindowsVersion& v) {
  std::string line;
  if (v.known) {
    for (const WindowsName& row : kWindowsNames) {
      // The first match wins, so each group's Otherwise row must stay after its narrower rows. A
      // version such as 6.2 matches no row and falls through to the placeholder.
      if (row.major != v.major || row.minor != v.minor || !holds(row.condition, v)) continue;
      line = row.text;
      if (!v.servicePack.empty()) line += " " + v.servicePack;
      break;
    }
  }
  // Reached with an empty line when the query failed (known is false) or when no row matched.
  return line.empty() ? "[Unknown Operating System]" : line;
}

std::string operatingSystemLine() {
  // Not Windows: the distribution's own name and the kernel, as uname and os-release give them.
  plat::OsVersion os = plat::osVersion();
  // With prettyName "P", name "N" and release "R" the line is "P, N R"; without prettyName it is
  // "N R". An empty name drops the release too.
  std::string line = os.prettyName;
  if (!os.name.empty()) {
    if (!line.empty()) line += ", ";
    line += os.name;
    if (!os.release.empty()) line += " " + os.release;
  }
  return line.empty() ? "[Unknown Operating System]" : line;
}

// Only the sign of result is tested: any non-negative value counts as success. A negative one is
// shown as its unsigned bit pattern, so -1 gives ", Error Code: 0xffffffff" (lower case, no
// padding).
std::string speechLogEntry(int32_t result, uint32_t task) {
  // The two information tasks ignore result and carry no "Current Task" prefix.
  if (task == kTaskSystemInfo)
    return operatingSystemLine() + kLineEnd + simulatorName(crew.simVersion) + kLineEnd;
  if (task == kTaskRecognizerName) {
    std::string name = currentRecognizerName();
    // Caps the name at 259 characters before the line end is added.
    if (name.size() > 259) name.resize(259);
    return (name.empty() ? "[Unknown Speech Recognizer]" : name) + kLineEnd;
  }
  const char* text = "[Unknown]";
  bool titled = true;
  for (const TaskText& t : kTaskTexts)
    if (t.code == task) {
      titled = t.text != nullptr;
      text = t.text;
      break;
    }
  std::string entry = titled ? std::string("Current Task: ") + text : std::string();
  if (result >= 0) {
    entry += ", SUCCEEDED!";
  } else {
    // Eight hex digits of a 32-bit value plus the terminator fit in 16 bytes.
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", static_cast<uint32_t>(result));
    entry += ", Error Code: 0x";
    entry += hex;
  }
  return entry + kLineEnd;
}

// If the open fails, the entry is dropped silently and the recogniser is never queried, because
// speechLogEntry runs only after the open.
void speechLog(int32_t result, uint32_t task) {
  // Appended as bytes: the line ends are already CR LF.
  FILE* f = std::fopen(speechLogPath().c_str(), "ab");
  if (!f) return;
  std::string entry = speechLogEntry(result, task);
  std::fwrite(entry.data(), 1, entry.size(), f);
  std::fclose(f);
}

}  // namespace tvx::crew
