// Test support for the audio tests: small sound banks of tones with known lengths, and a recorder of
// the engine's timeline events.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tvx::audiotest {

struct TestCue {
  std::string name;
  uint32_t lengthMs;
  double frequencyHz = 440.0;
};

// Writes J41.xgs, "Wave Bank.xwb" and "Sound Bank.xsb" into dir (created), one tone per cue.
void writeTestBanks(const std::string& dir, const std::vector<TestCue>& cues,
                    const std::string& settings = "format = tvx-audio-settings 1\noutput = null\n");
// A fresh empty folder under the system's temporary folder.
std::string freshFolder(const std::string& tag);

struct TraceEvent {
  std::string kind;
  std::map<std::string, std::string> fields;
  double number(const std::string& key) const;
};

// Installs a trace sink that keeps every event (thread-safe); uninstalls on destruction.
class TraceRecorder {
 public:
  TraceRecorder();
  ~TraceRecorder();
  std::vector<TraceEvent> events(const std::string& kind = "") const;
  std::vector<std::string> cues(const std::string& mode = "") const;  // "cue" events' names
  void clear();

 private:
  mutable std::mutex m_;
  std::vector<TraceEvent> events_;
};

}  // namespace tvx::audiotest
