// Flight sweeps: one scenario flown once per combination of settings, each flight its own
// tarvex-sim process, and one table of what each flight came to.
//
//   tarvex-sim sweep FILE --set temperature_c=-20,15,40 --set total_weight_kg=14000,16000 [--jobs N]
//
// A setting NAME=VALUE is a scenario "set NAME VALUE" line at 00:00, after the file's own lines of
// that time (so it is made before the modules load, and wins over the file's value at 00:00). Any
// name a scenario can set can be swept.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/scenario.h"

namespace tvx::host {

using Setting = std::pair<std::string, std::string>;  // name, value

// One --set of a sweep: a name and the values it takes.
struct SweepAxis {
  std::string name;
  std::vector<std::string> values;
};

// "NAME=V1,V2,..." -> the axis; false with *error saying what was wrong. A value is one word of a
// scenario line: no spaces, quotes, '#' or commas.
bool parseSweepAxis(const std::string& text, SweepAxis* out, std::string* error);
// "NAME=VALUE" (one value) for run --set.
bool parseSetting(const std::string& text, Setting* out, std::string* error);

// Every combination, the first axis varying slowest: {a=1,2} x {b=x,y} -> a1 bx, a1 by, a2 bx, a2 by.
std::vector<std::vector<Setting>> sweepCombinations(const std::vector<SweepAxis>& axes);

// Adds each setting to the scenario as a "set" line at 00:00 after the file's own; false with
// *errors (as the scenario's own errors read, naming the setting) for a name or value the scenario
// would refuse.
bool applySettings(const std::vector<Setting>& settings, Scenario* scenario,
                   std::vector<std::string>* errors);

struct SweepOptions {
  std::string scenarioPath;
  std::vector<SweepAxis> axes;
  int jobs = 0;                      // 0: one per processor
  std::string outDir;                // the flights' timelines and logs, and the summary
  std::vector<std::string> runArgs;  // passed on to every flight (--module, --sim-folder, ...)
};

// What one flight came to, read from its timeline.
struct FlightOutcome {
  std::vector<Setting> settings;
  int exitCode = -1;  // the flight's exit code; -1 when it could not be started or died by a signal
  std::string failure;
  bool summarised = false;  // its timeline was read
  int phases = 0;
  std::string lastPhase;
  int checklistsCompleted = 0;
  int warnings = 0;
  int cuesMissing = 0;
};

// Flies every combination, at most `jobs` at a time, each as `program run FILE --quiet --timeline ...
// --set ...` started with posix_spawn (no shell) in its own application-data and windows folders.
// Returns the outcomes in combination order; false with *error when the sweep itself cannot start.
bool runSweep(const std::string& program, const SweepOptions& options, std::vector<FlightOutcome>* outcomes,
              std::string* error);

// The summary table, one row per flight.
std::string sweepTable(const std::vector<FlightOutcome>& outcomes);

}  // namespace tvx::host
