// Scenario files: a flight as timed lines a person can write.
//
//   # comment
//   at 00:05 say "turn check"                 times: MM:SS[.mmm] or HH:MM:SS[.mmm]
//   at 12:30 set altitude_ft 3000             a line without "at" runs at the last time given
//   at 12:30 ramp ias_kt 120 over 40s         durations: 40s, 1.5s, 500ms, 2m, 1m30s, MM:SS
//   at 00:02 click Tarvex_Icon 0 [left|right|middle|wheelup|wheeldown|leftrelease]
//   at 00:02 click Tarvex_MainPanel @571,20 [button]
//   at 01:00 key 66587 8028
//   at 01:00 snapshot [label]
//   at 00:01 wait window Pelmora [up to 10s]   real time, until an outside program's window exists
//   end at 30:00
//
// Errors name the file, the line and the problem ("flight.flight:12: unknown name 'alt'").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/gauge_host.h"

namespace tvx::host {

class Simulator;

struct ScenarioLine {
  enum Kind { Set, Ramp, Key, Click, ClickAt, Say, Snapshot, WaitWindow };
  Kind kind = Set;
  int line = 0;
  uint64_t atMs = 0;
  std::string name;         // set, ramp
  std::string value;        // set (as written, quotes removed)
  double number = 0;        // ramp target
  uint64_t durationMs = 0;  // ramp; wait: the longest wait, real time
  uint32_t event = 0, eventValue = 0;
  std::string gauge;
  int area = 0, x = 0, y = 0;
  MouseButton button = MouseButton::Left;
  std::string text;  // say, snapshot label, wait: the window title
};

struct Scenario {
  std::string file;
  std::vector<ScenarioLine> lines;  // in time order (file order within one time)
  uint64_t endMs = 0;
  bool endGiven = false;
};

// Default length of a scenario without "end at": its last line plus this.
constexpr uint64_t kDefaultTailMs = 60000;
// "wait window": how long without "up to", and the longest allowed.
constexpr uint64_t kDefaultWindowWaitMs = 10000;
constexpr uint64_t kMaxWindowWaitMs = 600000;
// A scenario file larger than this is refused unread.
constexpr size_t kMaxScenarioBytes = 16u << 20;

bool parseScenario(const std::string& text, const std::string& file, Scenario* out,
                   std::vector<std::string>* errors);
bool loadScenario(const std::string& path, Scenario* out, std::vector<std::string>* errors);
// Checks the lines that need the loaded modules (gauge names and mouse areas).
bool bindScenario(const Scenario& scenario, Simulator& sim, std::vector<std::string>* errors);

// Parses "MM:SS[.mmm]" or "HH:MM:SS[.mmm]"; durations "40s", "500ms", "2m", "1m30s", "1h", "MM:SS".
bool parseClockTime(const std::string& text, uint64_t* ms);
bool parseDuration(const std::string& text, uint64_t* ms);

enum class RunResult { Finished, FrameLimit, Interrupted };
// Flies the scenario to its end; frameLimit 0: none. When the simulator has not started yet, the
// "set" lines at 00:00 are made first and the simulator started after them, so the modules load
// into that aircraft. The simulator is not shut down. Interrupted: Simulator::requestStop() came
// before the end. While the simulator holds the scenario (Simulator::holdScenario), its lines wait and
// its end moves later by as much.
RunResult runScenario(const Scenario& scenario, Simulator& sim, uint64_t frameLimit = 0);

}  // namespace tvx::host
