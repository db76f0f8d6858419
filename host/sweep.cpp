/*
 * Runs one scenario many times, once for each combination of `--set` values, with each flight as a
 * child process of the given program and up to a set number running at once. parseSweepAxis and
 * parseSetting read the `NAME=V1,V2` arguments, and sweepCombinations expands the axes into one
 * settings list per flight. runSweep starts the flights through startFlight, reaps them with
 * waitpid and fills each outcome by its index. It then reads each flight's timeline into counts,
 * which sweepTable lays out one row per flight. applySettings is separate: it writes settings into
 * a parsed scenario as lines at 00:00.
 */
#include "host/sweep.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/flight-report/flight_summary.h"
#include "tools/flight-report/timeline_reader.h"

extern char** environ;

namespace tvx::host {
namespace {

// Rejects empty words and any that contain whitespace, a quote, '#' or ',', so a value can neither
// split a comma list nor break the scenario line it becomes.
bool validWord(const std::string& word) {
  return !word.empty() && word.find_first_of(" \t\r\n\"#,") == std::string::npos;
}

std::string settingsText(const std::vector<Setting>& settings) {
  std::string text;
  // Pairs are joined by single spaces, e.g. {{"flaps","15"},{"wind","10"}} gives "flaps=15
  // wind=10".
  for (const Setting& s : settings) text += (text.empty() ? "" : " ") + s.first + "=" + s.second;
  return text;
}

// The flight's files: OUT/NN.jsonl (timeline), OUT/NN.log (its output), OUT/NN.appdata/.
std::string flightFile(const std::string& outDir, size_t index, const char* suffix) {
  char name[32];
  // The index is zero-based but the names are one-based and padded to two digits: index 0 gives
  // "/01.jsonl", and index 99 gives "/100.jsonl".
  std::snprintf(name, sizeof name, "/%02zu%s", index + 1, suffix);
  return outDir + name;
}

void summarise(const std::string& timelinePath, FlightOutcome* outcome) {
  std::ifstream in(timelinePath);
  std::vector<report::Event> events;
  std::string error;
  // A missing or unreadable timeline leaves summarised false, so the table shows "-" for that
  // flight.
  if (!in || !report::readTimeline(in, &events, &error)) return;
  const report::Flight flight = report::summarise(events);
  outcome->summarised = true;
  outcome->phases = static_cast<int>(flight.phases.size());
  outcome->lastPhase = flight.phases.empty() ? "" : flight.phases.back().name;
  outcome->checklistsCompleted = static_cast<int>(flight.checklistsCompleted.size());
  outcome->warnings =
      static_cast<int>(std::count_if(flight.cues.begin(), flight.cues.end(), [](const report::Cue& c) {
        return c.cls == report::CueClass::Warning;
      }));
  // Counted on the raw events rather than the summary.
  outcome->cuesMissing = static_cast<int>(std::count_if(
      events.begin(), events.end(), [](const report::Event& e) { return e.kind == "cue-missing"; }));
}

// What the exit code of a run says (main.cpp's codes).
std::string failureOf(int exitCode) {
  switch (exitCode) {
    case 0: return "";
    case 1: return "failed: a module or a file (exit 1)";
    case 2: return "failed: bad scenario or option (exit 2)";
    case 3: return "failed: frame limit reached (exit 3)";
    case 4: return "failed: interrupted (exit 4)";
    default: return "failed (exit " + std::to_string(exitCode) + ")";
  }
}

// One flight as a child process: its argument vector, its environment (own application-data and
// windows folders, so parallel flights share no settings file and no main window), its output in
// its log. Returns the pid, or -1 with *error.
pid_t startFlight(const std::string& program, const SweepOptions& options,
                  const std::vector<Setting>& settings, size_t index, const std::string& windowsRoot,
                  std::string* error) {
  // The fixed arguments come first, then options.runArgs, then one `--set NAME=VALUE` pair per
  // setting.
  std::vector<std::string> args = {program,   "run",        options.scenarioPath,
                                   "--quiet", "--timeline", flightFile(options.outDir, index, ".jsonl")};
  args.insert(args.end(), options.runArgs.begin(), options.runArgs.end());
  for (const Setting& s : settings) {
    args.push_back("--set");
    args.push_back(s.first + "=" + s.second);
  }
  const std::string windows = windowsRoot + "/" + std::to_string(index + 1);
  // The result is not checked, so a folder that already exists is reused.
  mkdir(windows.c_str(), 0700);
  std::map<std::string, std::string> overrides = {
      {"TVX_APPDATA", flightFile(options.outDir, index, ".appdata")}, {"TVX_WINDOWS_DIR", windows}};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // Inherited TVX_APPDATA and TVX_WINDOWS_DIR entries are dropped, so each override appears
    // exactly once in the child's environment.
    if (!overrides.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  for (const auto& [name, value] : overrides) env.push_back(name + "=" + value);

  std::vector<char*> argv, envp;
  // The pointers point into args and env, which outlive the posix_spawn call below.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = flightFile(options.outDir, index, ".log");
  // The child's stdin is /dev/null and its stdout is the truncated log. The dup2 must come after
  // the open so that stderr lands in the same log.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  // The program path is used as given, with no PATH search.
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    *error = "cannot start " + program + ": " + std::strerror(rc);
    return -1;
  }
  return pid;
}

}  // namespace

bool parseSweepAxis(const std::string& text, SweepAxis* out, std::string* error) {
  const size_t eq = text.find('=');
  // "=1,2" is refused because the name is empty.
  if (eq == std::string::npos || eq == 0) {
    *error = "--set takes NAME=V1,V2,..., not '" + text + "'";
    return false;
  }
  SweepAxis axis;
  axis.name = text.substr(0, eq);
  if (!validWord(axis.name)) {
    *error = "--set: '" + axis.name + "' is not a name";
    return false;
  }
  const std::string list = text.substr(eq + 1);
  for (size_t start = 0;;) {
    // find returns npos after the last comma, and min clamps it to the end, which ends the loop.
    // "flaps=0,15" gives "0" and "15", while "0,,15" and a trailing "0," both fail on an empty
    // value.
    const size_t comma = std::min(list.find(',', start), list.size());
    const std::string value = list.substr(start, comma - start);
    if (!validWord(value)) {
      *error = "--set " + axis.name + ": " +
               (value.empty() ? std::string("an empty value") : "'" + value + "' is not one word") + " in '" +
               list + "'";
      return false;
    }
    axis.values.push_back(value);
    if (comma == list.size()) break;
    start = comma + 1;
  }
  *out = std::move(axis);
  return true;
}

bool parseSetting(const std::string& text, Setting* out, std::string* error) {
  SweepAxis axis;
  if (!parseSweepAxis(text, &axis, error)) return false;
  // Shares the axis parser, so "a=1,2" parses but is refused here.
  if (axis.values.size() != 1) {
    *error = "--set takes one value here (NAME=VALUE), not '" + text + "'";
    return false;
  }
  *out = {axis.name, axis.values[0]};
  return true;
}

std::vector<std::vector<Setting>> sweepCombinations(const std::vector<SweepAxis>& axes) {
  // Starting from one empty list means zero axes still yield one flight with no settings. With
  // axes a={1,2} and b={x,y,z} the result is six lists, and the last axis varies fastest: a=1 b=x,
  // a=1 b=y, and so on.
  std::vector<std::vector<Setting>> combinations = {{}};
  for (const SweepAxis& axis : axes) {
    std::vector<std::vector<Setting>> next;
    for (const std::vector<Setting>& before : combinations) {
      for (const std::string& value : axis.values) {
        next.push_back(before);
        next.back().push_back({axis.name, value});
      }
    }
    combinations = std::move(next);
  }
  return combinations;
}

bool applySettings(const std::vector<Setting>& settings, Scenario* scenario,
                   std::vector<std::string>* errors) {
  bool ok = true;
  for (const Setting& s : settings) {
    // Read as the scenario's own line, so a name or value is checked exactly as in a file.
    const std::string source = "--set " + s.first + "=" + s.second;
    Scenario one;
    std::vector<std::string> lineErrors;
    // "--set flaps=15" becomes the line "at 00:00 set flaps 15".
    if (!parseScenario("at 00:00 set " + s.first + " " + s.second + "\n", source, &one, &lineErrors)) {
      for (const std::string& e : lineErrors) {
        const std::string prefix = source + ":1: ";
        errors->push_back(source + ": " + (e.starts_with(prefix) ? e.substr(prefix.size()) : e));
      }
      ok = false;
      continue;
    }
    // The lines go in before the first line with atMs > 0, which places them after any existing
    // 00:00 lines, earlier settings included, and keeps the settings in the order given.
    auto after = std::find_if(scenario->lines.begin(), scenario->lines.end(),
                              [](const ScenarioLine& l) { return l.atMs > 0; });
    scenario->lines.insert(after, one.lines.begin(), one.lines.end());
  }
  return ok;
}

bool runSweep(const std::string& program, const SweepOptions& options, std::vector<FlightOutcome>* outcomes,
              std::string* error) {
  // EEXIST is accepted, so an existing output folder is reused and its flight logs are truncated.
  if (mkdir(options.outDir.c_str(), 0755) != 0 && errno != EEXIST) {
    *error = "cannot create " + options.outDir + ": " + std::strerror(errno);
    return false;
  }
  // The main window is a socket: its folder must have a short path.
  char windowsRoot[] = "/tmp/tvx-sweep-XXXXXX";
  if (!mkdtemp(windowsRoot)) {
    *error = std::string("cannot create a windows folder in /tmp: ") + std::strerror(errno);
    return false;
  }
  const std::vector<std::vector<Setting>> combinations = sweepCombinations(options.axes);
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  // A positive options.jobs wins. Otherwise the number of online processors is used, clamped to at
  // least 1 because sysconf can return -1.
  const size_t jobs = static_cast<size_t>(options.jobs > 0 ? options.jobs : std::max(1L, processors));
  outcomes->assign(combinations.size(), {});
  std::map<pid_t, size_t> running;
  size_t next = 0;
  // Each pass fills the free slots, then waits for any one child to end.
  while (next < combinations.size() || !running.empty()) {
    while (next < combinations.size() && running.size() < jobs) {
      FlightOutcome& o = (*outcomes)[next];
      o.settings = combinations[next];
      std::string why;
      pid_t pid = startFlight(program, options, o.settings, next, windowsRoot, &why);
      // A failed start records its reason and does not occupy a slot, so the next combination is
      // tried at once.
      if (pid < 0)
        o.failure = "failed: " + why;
      else
        running[pid] = next;
      ++next;
    }
    // When every start failed there is nothing to wait for, and the outer condition ends the loop
    // once next reaches the end.
    if (running.empty()) continue;
    int status = 0;
    pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0) {
      if (errno == EINTR) continue;
      break;  // no children left to wait for
    }
    auto it = running.find(pid);
    // waitpid(-1) can reap children this loop did not start, and those are skipped here.
    if (it == running.end()) continue;
    FlightOutcome& o = (*outcomes)[it->second];
    running.erase(it);
    if (WIFEXITED(status)) {
      o.exitCode = WEXITSTATUS(status);
      o.failure = failureOf(o.exitCode);
    } else {
      o.failure = "failed: ended by signal " + std::to_string(WTERMSIG(status));
    }
    // The flight's index is recovered from its outcome's position in the vector. The timeline is
    // read even after a failure, so a partial flight still gets counts.
    summarise(flightFile(options.outDir, &o - outcomes->data(), ".jsonl"), &o);
  }
  std::error_code ignored;
  // Any error from removing the windows folder is ignored. The function returns true even when
  // flights failed, because failures live in the outcomes.
  std::filesystem::remove_all(windowsRoot, ignored);
  return true;
}

std::string sweepTable(const std::vector<FlightOutcome>& outcomes) {
  // The minimum of 8 is the length of the "settings" header.
  size_t settingsWidth = 8;
  for (const FlightOutcome& o : outcomes)
    settingsWidth = std::max(settingsWidth, settingsText(o.settings).size());
  auto row = [&](const std::string& n, const std::string& settings, const std::string& phases,
                 const std::string& checklists, const std::string& warnings, const std::string& missing,
                 const std::string& result) {
    // The buffer fits the padded settings column plus the fixed-width columns, and snprintf cuts
    // anything longer.
    std::vector<char> line(settingsWidth + 128);
    std::snprintf(line.data(), line.size(), "%-4s %-*s %-24s %10s %8s %12s  ", n.c_str(),
                  static_cast<int>(settingsWidth), settings.c_str(), phases.c_str(), checklists.c_str(),
                  warnings.c_str(), missing.c_str());
    return std::string(line.data()) + result + "\n";
  };
  std::string table =
      row("#", "settings", "phases (last)", "checklists", "warnings", "cues missing", "result");
  for (size_t i = 0; i < outcomes.size(); ++i) {
    const FlightOutcome& o = outcomes[i];
    auto number = [&](int v) { return o.summarised ? std::to_string(v) : std::string("-"); };
    // An example cell is "5 (cruise)", and it is just "5" when no phase name was read.
    const std::string phases =
        o.summarised ? std::to_string(o.phases) + (o.lastPhase.empty() ? "" : " (" + o.lastPhase + ")") : "-";
    table += row(std::to_string(i + 1), settingsText(o.settings), phases, number(o.checklistsCompleted),
                 number(o.warnings), number(o.cuesMissing), o.failure.empty() ? "ok" : o.failure);
  }
  return table;
}

}  // namespace tvx::host
