// The speech engine log: one line per recogniser start-up step with its result, plus the operating
// system, the simulator and the recogniser in use. Rewritten at every recogniser start.
#pragma once

#include <cstdint>
#include <string>

namespace tvx::crew {

// Task codes of the recogniser start-up.
constexpr uint32_t kTaskCriticalSection = 0x1000;
constexpr uint32_t kTaskSystemInfo = 0x1001;
constexpr uint32_t kTaskCreateRecognizer = 0x1002;
constexpr uint32_t kTaskRecognizerName = 0x1003;
constexpr uint32_t kTaskCreateContext = 0x1004;
constexpr uint32_t kTaskSetCallback = 0x1005;
constexpr uint32_t kTaskSetInterest = 0x1006;
constexpr uint32_t kTaskCreateAudio = 0x1007;
constexpr uint32_t kTaskSetInput = 0x1008;
constexpr uint32_t kTaskSetRecoState = 0x1009;
constexpr uint32_t kTaskCreateGrammar = 0x1010;
constexpr uint32_t kTaskLoadGrammar = 0x1011;
constexpr uint32_t kTaskActivateRules = 0x1012;

// Appends one entry; nothing happens when the file cannot be opened (the folders are never created).
void speechLog(int32_t result, uint32_t task);
std::string speechLogPath();
void deleteSpeechLog();

// One entry as it goes into the file ("Current Task: ...\r\n"); the information lines of 0x1001 and
// 0x1003 come from the machine and the recogniser.
std::string speechLogEntry(int32_t result, uint32_t task);

// What Windows reports about itself, for the operating-system line.
struct WindowsVersion {
  uint32_t major = 0, minor = 0;
  bool workstation = false;  // product type workstation (else a server)
  bool storageServerSuite = false;
  bool personalSuite = false;
  bool datacenterSuite = false;
  bool enterpriseSuite = false;
  bool x64Processor = false;
  std::string servicePack;  // "Service Pack 3", may be empty
  bool known = true;        // false when the version query failed
};
std::string windowsVersionLine(const WindowsVersion& v);
// The operating-system line of this machine (Linux: distribution and kernel).
std::string operatingSystemLine();

}  // namespace tvx::crew
