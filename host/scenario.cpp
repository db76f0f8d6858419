/*
 * Parses scenario text into ScenarioLine commands and plays them against a Simulator. loadScenario
 * checks and reads a file. parseScenario tokenizes each line, carries the current "at" time
 * forward and sends each command to its parser through kCommands, checking names and values in a
 * scratch VarStore without a simulator. orderAndEnd then sorts the lines and fixes the end.
 * bindScenario checks click targets once gauges are loaded. runScenario applies the 00:00 sets
 * before starting, then applies each line from a frame hook when its time comes, shifting the
 * schedule while the simulator holds the scenario.
 */
#include "host/scenario.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "host/names.h"
#include "host/simulator.h"
#include "tvx/clock.h"
#include "tvx/copydata.h"

namespace tvx::host {
namespace {

// quoted records that the word came from quotes, so a quoted "end" or "at" is not taken as a
// keyword.
struct Token {
  std::string text;
  bool quoted = false;
};

// Splits a line into words and quoted texts; drops a '#' comment outside quotes.
bool tokenize(const std::string& line, std::vector<Token>* out, std::string* error) {
  // Inside quotes a backslash takes the next character as it is, so "a\"b" gives a"b; an unquoted
  // word ends at whitespace or '#', so x#y keeps x and drops the rest of the line.
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == '#') break;
    if (c == '"') {
      Token t{"", true};
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '\\' && i < line.size()) {
          t.text.push_back(line[i++]);
        } else if (d == '"') {
          closed = true;
          break;
        } else {
          t.text.push_back(d);
        }
      }
      // An unclosed quote fails the whole line, including a line whose last character is a lone
      // backslash.
      if (!closed) {
        *error = "no closing '\"'";
        return false;
      }
      out->push_back(std::move(t));
      continue;
    }
    Token t;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])) && line[i] != '#')
      t.text.push_back(line[i++]);
    out->push_back(std::move(t));
  }
  return true;
}

// Joins tokens [from, to) with single spaces, so runs of spaces collapse and quoting is lost; from
// == to gives "".
std::string join(const std::vector<Token>& t, size_t from, size_t to) {
  std::string s;
  for (size_t i = from; i < to; ++i) {
    if (!s.empty()) s.push_back(' ');
    s += t[i].text;
  }
  return s;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool allDigits(const std::string& s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Under an hour gives MM:SS, otherwise H:MM:SS; milliseconds are appended only when nonzero:
// 3725250 gives "1:02:05.250" and 90000 gives "01:30".
std::string clockText(uint64_t ms) {
  char buf[32];
  uint64_t s = ms / 1000;
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%llu:%02llu:%02llu", static_cast<unsigned long long>(s / 3600),
                  static_cast<unsigned long long>(s / 60 % 60), static_cast<unsigned long long>(s % 60));
  else
    std::snprintf(buf, sizeof buf, "%02llu:%02llu", static_cast<unsigned long long>(s / 60),
                  static_cast<unsigned long long>(s % 60));
  std::string out = buf;
  if (ms % 1000) {
    std::snprintf(buf, sizeof buf, ".%03u", static_cast<unsigned>(ms % 1000));
    out += buf;
  }
  return out;
}

// Only unsigned decimal digits or a 0x prefix; a bare "0x" fails the digit test. An overflow from
// strtoull exceeds the 32-bit limit check and is refused.
bool parseUint32(const std::string& s, uint32_t* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  unsigned long long v;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
    v = std::strtoull(s.c_str() + 2, &end, 16);
  else if (allDigits(s))
    v = std::strtoull(s.c_str(), &end, 10);
  else
    return false;
  if (*end != '\0' || v > 0xFFFFFFFFull) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// A key event value: unsigned 32-bit, or a negative number sent as its 32-bit two's complement.
bool parseKeyValue(const std::string& s, uint32_t* out) {
  if (!s.empty() && s[0] == '-') {
    uint32_t mag;
    // A magnitude of at most 2^31 keeps the result a valid int32: "-1" gives 0xFFFFFFFF and
    // "-2147483648" gives 0x80000000.
    if (!parseUint32(s.substr(1), &mag) || mag > 0x80000000u) return false;
    *out = static_cast<uint32_t>(-static_cast<int64_t>(mag));
    return true;
  }
  return parseUint32(s, out);
}

bool parseInt(const std::string& s, int* out) {
  // At most nine digits, so stoi cannot overflow; signs are refused, so negative numbers fail.
  if (!allDigits(s) || s.size() > 9) return false;
  *out = std::stoi(s);
  return true;
}

}  // namespace

// "1:02:03.5" gives frac "500" and 3723500 ms. With two parts the minutes are not limited to 59,
// so "90:00" gives 5400000.
bool parseClockTime(const std::string& text, uint64_t* ms) {
  // [HH:]MM:SS[.mmm]
  std::string main = text, frac;
  size_t dot = text.find('.');
  if (dot != std::string::npos) {
    main = text.substr(0, dot);
    frac = text.substr(dot + 1);
    if (frac.empty() || frac.size() > 3 || !allDigits(frac)) return false;
  }
  std::vector<std::string> parts;
  std::stringstream ss(main);
  std::string p;
  while (std::getline(ss, p, ':')) parts.push_back(p);
  // getline drops an empty last field, so "1:" would pass the count without the trailing-colon
  // test; main.back() runs only after the size test, when main cannot be empty.
  if (parts.size() < 2 || parts.size() > 3 || main.back() == ':') return false;
  for (const std::string& part : parts)
    if (!allDigits(part) || part.size() > 6) return false;
  uint64_t h = parts.size() == 3 ? std::stoull(parts[0]) : 0;
  uint64_t m = std::stoull(parts[parts.size() - 2]);
  uint64_t s = std::stoull(parts.back());
  if (s > 59 || (parts.size() == 3 && m > 59)) return false;
  uint64_t f = 0;
  if (!frac.empty()) {
    while (frac.size() < 3) frac.push_back('0');
    f = std::stoull(frac);
  }
  *ms = ((h * 60 + m) * 60 + s) * 1000 + f;
  return true;
}

// A colon selects the clock form; otherwise number+unit pairs are summed: "1m30s" gives 60000 +
// 30000 = 90000 and "1.5s" gives 1500.
bool parseDuration(const std::string& text, uint64_t* ms) {
  if (text.find(':') != std::string::npos) return parseClockTime(text, ms);
  // A run of number+unit pairs: 1m30s, 1.5s, 500ms, 2h.
  size_t i = 0;
  double total = 0;
  bool any = false;
  while (i < text.size()) {
    size_t start = i;
    while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) ++i;
    // Each pair must begin with a digit or '.', and an empty text never sets any, so it fails.
    if (i == start) return false;
    // Out of range either way (309 digits, 0.000...01) is not a duration; it never throws.
    double v = 0;
    // The fixed format reads no exponent, so "1e3s" fails on the 'e' unit.
    auto [end, error] = std::from_chars(text.data() + start, text.data() + i, v, std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + i) return false;
    size_t ustart = i;
    while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
    // Units are case-sensitive, and a number with no unit gives an empty unit, which fails.
    std::string unit = text.substr(ustart, i - ustart);
    double factor;
    if (unit == "ms")
      factor = 1;
    else if (unit == "s")
      factor = 1000;
    else if (unit == "m" || unit == "min")
      factor = 60000;
    else if (unit == "h")
      factor = 3600000;
    else
      return false;
    total += v * factor;
    any = true;
  }
  // The total is capped at 1e12 ms and rounded to the nearest millisecond.
  if (!any || total > 1e12) return false;
  *ms = static_cast<uint64_t>(total + 0.5);
  return true;
}

namespace {

// Collects a file's problems as "file:line: problem", at most 50 of them.
class Problems {
 public:
  // before_ records the list's size at construction, so the 50-message cap counts only this file's
  // messages; ok_ still turns false past the cap.
  Problems(const std::string& file, std::vector<std::string>* errors)
      : file_(file), errors_(errors), before_(errors ? errors->size() : 0) {}
  void add(int line, const std::string& problem) {
    ok_ = false;
    if (errors_ && errors_->size() - before_ < 50)
      errors_->push_back(file_ + ":" + std::to_string(line) + ": " + problem);
  }
  bool ok() const { return ok_; }

 private:
  // Held by reference, so a Problems must not outlive the file string it was built with.
  const std::string& file_;
  std::vector<std::string>* errors_;
  size_t before_;
  bool ok_ = true;
};

std::string notATime(const std::string& text) {
  return "'" + text + "' is not a time (MM:SS[.mmm] or HH:MM:SS[.mmm])";
}

// One command: the words t[c..] fill the line, or *problem says what is wrong. `scratch` checks names
// and values without a simulator.
using Tokens = std::vector<Token>;
using CommandParser = bool (*)(const Tokens& t, size_t c, VarStore& scratch, ScenarioLine* L,
                               std::string* problem);

// The value is always the last token and the name is every word between: "set A:PLANE
// LATITUDE,degrees 47.5" gives name "A:PLANE LATITUDE,degrees".
bool parseSet(const Tokens& t, size_t c, VarStore& scratch, ScenarioLine* L, std::string* problem) {
  size_t n = t.size();
  if (n - c < 3) {
    *problem = "write 'set NAME VALUE'";
    return false;
  }
  L->kind = ScenarioLine::Set;
  L->name = join(t, c + 1, n - 1);
  L->value = t[n - 1].text;
  ResolvedName r;
  if (!resolveName(scratch, L->name, &r, problem)) return false;
  double v;
  // Texts are only length-checked; other values are parsed into a throwaway v and kept as text for
  // the run.
  if (r.type == ValueType::Text) {
    if (L->value.empty() || L->value.size() > 31) {
      *problem = L->name + " takes a text of 1 to 31 characters";
      return false;
    }
  } else if (!parseValue(r.type, L->value, &v, problem)) {
    *problem += " (for " + L->name + ")";
    return false;
  }
  return true;
}

// The last three tokens are VALUE, "over" and DURATION, and any words before them form the name;
// the parsed target is kept in L->number.
bool parseRamp(const Tokens& t, size_t c, VarStore& scratch, ScenarioLine* L, std::string* problem) {
  size_t n = t.size();
  if (n - c < 5 || lower(t[n - 2].text) != "over") {
    *problem = "write 'ramp NAME VALUE over DURATION'";
    return false;
  }
  L->kind = ScenarioLine::Ramp;
  L->name = join(t, c + 1, n - 3);
  L->value = t[n - 3].text;
  ResolvedName r;
  if (!resolveName(scratch, L->name, &r, problem)) return false;
  if (r.type == ValueType::Text || r.type == ValueType::Bool) {
    *problem = L->name + " cannot be ramped; set it";
    return false;
  }
  if (!parseValue(r.type, L->value, &L->number, problem)) {
    *problem += " (for " + L->name + ")";
    return false;
  }
  if (!parseDuration(t[n - 1].text, &L->durationMs)) {
    *problem = "'" + t[n - 1].text + "' is not a duration (40s, 500ms, 2m, 1m30s or MM:SS)";
    return false;
  }
  return true;
}

// Exactly two words must follow "key": the event number and its value.
bool parseKey(const Tokens& t, size_t c, VarStore&, ScenarioLine* L, std::string* problem) {
  if (t.size() - c != 3) {
    *problem = "write 'key EVENT VALUE'";
    return false;
  }
  L->kind = ScenarioLine::Key;
  if (!parseUint32(t[c + 1].text, &L->event)) {
    *problem = "'" + t[c + 1].text + "' is not a key event number";
    return false;
  }
  if (!parseKeyValue(t[c + 2].text, &L->eventValue)) {
    *problem = "'" + t[c + 2].text + "' is not a 32-bit key event value";
    return false;
  }
  return true;
}

// "@12,34" gives a click at a position, and "3" gives a click on mouse area 3; the button word is
// optional.
bool parseClick(const Tokens& t, size_t c, VarStore&, ScenarioLine* L, std::string* problem) {
  size_t words = t.size() - c;
  if (words != 3 && words != 4) {
    *problem = "write 'click GAUGE AREA [button]' or 'click GAUGE @X,Y [button]'";
    return false;
  }
  L->gauge = t[c + 1].text;
  const std::string& where = t[c + 2].text;
  if (!where.empty() && where[0] == '@') {
    L->kind = ScenarioLine::ClickAt;
    size_t comma = where.find(',');
    // A position needs a comma, and parseInt refuses negative coordinates.
    if (comma == std::string::npos || !parseInt(where.substr(1, comma - 1), &L->x) ||
        !parseInt(where.substr(comma + 1), &L->y)) {
      *problem = "'" + where + "' is not a position @X,Y";
      return false;
    }
  } else {
    L->kind = ScenarioLine::Click;
    if (!parseInt(where, &L->area)) {
      *problem = "'" + where + "' is not a mouse area number";
      return false;
    }
  }
  if (words == 4 && !parseMouseButton(t[c + 3].text, &L->button)) {
    *problem = "'" + t[c + 3].text +
               "' is not a button (left, right, middle, wheelup, wheeldown, leftrelease, repeat)";
    return false;
  }
  return true;
}

bool parseSay(const Tokens& t, size_t c, VarStore&, ScenarioLine* L, std::string* problem) {
  if (t.size() - c < 2) {
    *problem = "write 'say \"phrase\"'";
    return false;
  }
  L->kind = ScenarioLine::Say;
  L->text = join(t, c + 1, t.size());
  // A quoted empty phrase ("") leaves an empty text and is refused.
  if (L->text.empty()) {
    *problem = "say needs a phrase";
    return false;
  }
  return true;
}

// Any words, or none, become the snapshot's text; this parser cannot fail.
bool parseSnapshot(const Tokens& t, size_t c, VarStore&, ScenarioLine* L, std::string*) {
  L->kind = ScenarioLine::Snapshot;
  L->text = join(t, c + 1, t.size());
  return true;
}

bool parseWaitWindow(const Tokens& t, size_t c, VarStore&, ScenarioLine* L, std::string* problem) {
  size_t words = t.size() - c;
  // Only "wait window TITLE" or "wait window TITLE up to DURATION" fit; a title with spaces must
  // be quoted to stay one token.
  bool upTo = words == 6 && lower(t[c + 3].text) == "up" && lower(t[c + 4].text) == "to";
  if ((words != 3 && !upTo) || lower(t[c + 1].text) != "window") {
    *problem = "write 'wait window TITLE [up to DURATION]'";
    return false;
  }
  L->kind = ScenarioLine::WaitWindow;
  L->text = t[c + 2].text;
  // The default wait applies unless "up to" gives one, and that one is capped at kMaxWindowWaitMs.
  L->durationMs = kDefaultWindowWaitMs;
  if (!plat::validWindowTitle(L->text)) {
    *problem = "'" + L->text + "' is not a window title (1 to " + std::to_string(plat::kMaxWindowTitle) +
               " printable characters)";
    return false;
  }
  if (upTo && (!parseDuration(t[c + 5].text, &L->durationMs) || L->durationMs > kMaxWindowWaitMs)) {
    *problem = "'" + t[c + 5].text + "' is not a duration of at most 10m (40s, 500ms, 2m or MM:SS)";
    return false;
  }
  return true;
}

struct Command {
  const char* word;
  CommandParser parse;
};
// The lowered command word is matched against these entries; "end" and "at" are handled before
// this table is reached.
constexpr Command kCommands[] = {
    {"set", parseSet}, {"ramp", parseRamp},         {"key", parseKey},         {"click", parseClick},
    {"say", parseSay}, {"snapshot", parseSnapshot}, {"wait", parseWaitWindow},
};

// "end at TIME": the scenario's end, once.
void parseEnd(const Tokens& t, int lineNo, Scenario* out, Problems* problems) {
  uint64_t ms;
  if (t.size() != 3 || lower(t[1].text) != "at")
    problems->add(lineNo, "write 'end at TIME'");
  else if (!parseClockTime(t[2].text, &ms))
    problems->add(lineNo, notATime(t[2].text));
  else if (out->endGiven)
    problems->add(lineNo, "a second 'end at'");
  else {
    out->endMs = ms;
    out->endGiven = true;
  }
}

// One line of the file: "end at", or an optional "at TIME" (which moves the clock for the lines after
// it) and a command.
void parseLine(const Tokens& t, int lineNo, uint64_t* now, VarStore& scratch, Scenario* out,
               Problems* problems) {
  // Keywords count only unquoted; t is never empty here because blank lines are skipped by the
  // caller.
  if (!t[0].quoted && lower(t[0].text) == "end") return parseEnd(t, lineNo, out, problems);
  size_t c = 0;
  if (!t[0].quoted && lower(t[0].text) == "at") {
    uint64_t ms;
    if (t.size() < 2) return problems->add(lineNo, "'at' needs a time");
    if (!parseClockTime(t[1].text, &ms)) return problems->add(lineNo, notATime(t[1].text));
    *now = ms;
    c = 2;
    // A bare "at TIME" line only moves the clock.
    if (t.size() == 2) return;
  }
  ScenarioLine L;
  L.line = lineNo;
  L.atMs = *now;
  std::string cmd = lower(t[c].text);
  for (const Command& command : kCommands) {
    if (cmd != command.word) continue;
    std::string problem;
    // A line that fails to parse is reported and dropped, and parsing goes on with the next line.
    if (!command.parse(t, c, scratch, &L, &problem)) return problems->add(lineNo, problem);
    out->lines.push_back(std::move(L));
    return;
  }
  problems->add(lineNo,
                "unknown command '" + t[c].text + "' (set, ramp, key, click, say, snapshot, wait, end at)");
}

// Lines in time order; every line before the end, or the end a tail after the last line.
void orderAndEnd(Scenario* out, Problems* problems) {
  // stable_sort keeps file order among lines with equal times, so two sets at 00:10 apply in the
  // order written.
  std::stable_sort(out->lines.begin(), out->lines.end(),
                   [](const ScenarioLine& a, const ScenarioLine& b) { return a.atMs < b.atMs; });
  if (out->endGiven) {
    for (const ScenarioLine& L : out->lines)
      if (L.atMs >= out->endMs)
        problems->add(L.line,
                      "runs at " + clockText(L.atMs) + ", not before the end at " + clockText(out->endMs));
  } else {
    // Without "end at", the run ends kDefaultTailMs after the last line, or after just that tail
    // when there are no lines.
    out->endMs = (out->lines.empty() ? 0 : out->lines.back().atMs) + kDefaultTailMs;
  }
}

}  // namespace

// errors may be null; the result is false if any line had a problem, and out still holds the lines
// that parsed.
bool parseScenario(const std::string& text, const std::string& file, Scenario* out,
                   std::vector<std::string>* errors) {
  *out = Scenario{};
  out->file = file;
  VarStore scratch;
  Problems problems(file, errors);
  uint64_t now = 0;
  int lineNo = 0;
  std::stringstream in(text);
  std::string raw;
  while (std::getline(in, raw)) {
    ++lineNo;
    // Strips the carriage return of CRLF files so it does not end up in the last token.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    Tokens t;
    std::string error;
    if (!tokenize(raw, &t, &error))
      problems.add(lineNo, error);
    else if (!t.empty())
      parseLine(t, lineNo, &now, scratch, out, &problems);
  }
  orderAndEnd(out, &problems);
  return problems.ok();
}

// The file is stat'ed before it is opened, so folders and devices are refused with a clear
// message.
bool loadScenario(const std::string& path, Scenario* out, std::vector<std::string>* errors) {
  auto fail = [&](const std::string& problem) {
    if (errors) errors->push_back(path + ": " + problem);
    return false;
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return fail(std::string("cannot be read (") + std::strerror(errno) + ")");
  if (S_ISDIR(st.st_mode)) return fail("is a folder, not a scenario file");
  // A pipe is fine (a scenario written on the fly); a device such as /dev/zero would never end.
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) return fail("is not a file");
  std::ifstream f(path, std::ios::binary);
  if (!f) return fail(std::string("cannot be read (") + std::strerror(errno) + ")");
  std::string text;
  char chunk[65536];
  // Reads in 64 KiB chunks, taking a partial last chunk too; the size check per chunk stops an
  // endless pipe after at most one chunk past the limit.
  while (f.read(chunk, sizeof chunk) || f.gcount() > 0) {
    text.append(chunk, static_cast<size_t>(f.gcount()));
    if (text.size() > kMaxScenarioBytes) return fail("is larger than 16 MB; not a scenario");
  }
  // A NUL byte marks binary data and fails the load before parsing.
  if (text.find('\0') != std::string::npos) return fail("not a text file");
  return parseScenario(text, path, out, errors);
}

// Only clicks are checked, and only against the gauges loaded now. A position click's coordinates
// are not checked here.
bool bindScenario(const Scenario& scenario, Simulator& sim, std::vector<std::string>* errors) {
  bool ok = true;
  for (const ScenarioLine& L : scenario.lines) {
    if (L.kind != ScenarioLine::Click && L.kind != ScenarioLine::ClickAt) continue;
    std::string problem;
    GaugeHost::GaugeSlot* slot = sim.gauges().findGauge(L.gauge);
    if (!slot) {
      std::string loaded;
      for (const GaugeHost::GaugeSlot& g : sim.gauges().gauges()) {
        if (!loaded.empty()) loaded += ", ";
        loaded += g.gauge->name ? g.gauge->name : "?";
      }
      // The message lists the loaded gauges by name to help pick the right one.
      problem = "no gauge named " + L.gauge +
                (loaded.empty() ? " (no gauges loaded)" : " (gauges: " + loaded + ")");
    } else if (L.kind == ScenarioLine::Click && L.area >= slot->gauge->mouseAreaCount) {
      problem = L.gauge + " has " + std::to_string(slot->gauge->mouseAreaCount) +
                " mouse areas; there is no area " + std::to_string(L.area);
    }
    if (!problem.empty()) {
      ok = false;
      if (errors) errors->push_back(scenario.file + ":" + std::to_string(L.line) + ": " + problem);
    }
  }
  return ok;
}

// base is the real-time origin: a line runs once the clock reaches base + atMs.
RunResult runScenario(const Scenario& scenario, Simulator& sim, uint64_t frameLimit) {
  uint64_t base = plat::nowMs();  // moves on while the scenario is held
  size_t next = 0;
  // Marks lines already applied before start so the frame hook skips them.
  std::vector<char> applied(scenario.lines.size(), 0);
  auto apply = [&](const ScenarioLine& L) {
    std::string error;
    switch (L.kind) {
      case ScenarioLine::Set:
        // A failed set or ramp is logged as a scenario-error and the run goes on.
        if (!sim.set(L.name, L.value, &error))
          sim.timeline().add("scenario-error", {tlInt("line", L.line), tlText("problem", error)});
        break;
      case ScenarioLine::Ramp:
        if (!sim.ramp(L.name, L.number, L.durationMs, &error))
          sim.timeline().add("scenario-error", {tlInt("line", L.line), tlText("problem", error)});
        break;
      case ScenarioLine::Key: sim.key(L.event, L.eventValue); break;
      case ScenarioLine::Click: sim.click(L.gauge, L.area, L.button); break;
      case ScenarioLine::ClickAt: sim.clickAt(L.gauge, L.x, L.y, L.button); break;
      case ScenarioLine::Say: sim.say(L.text); break;
      case ScenarioLine::Snapshot: sim.snapshot(L.text); break;
      case ScenarioLine::WaitWindow: sim.waitForWindow(L.text, L.durationMs); break;
    }
  };
  // The values set at 00:00 are the aircraft the modules find when they load (its position, say).
  if (!sim.started()) {
    // Sorting puts the 00:00 lines first; only their sets run before start, and other 00:00
    // commands wait for the first frame. A simulator that has already started skips this step.
    for (size_t i = 0; i < scenario.lines.size() && scenario.lines[i].atMs == 0; ++i) {
      if (scenario.lines[i].kind != ScenarioLine::Set) continue;
      apply(scenario.lines[i]);
      applied[i] = 1;
    }
    sim.start();
  }
  uint64_t lastFrameMs = base;
  // While held, base moves forward by each frame's elapsed time, so a 2000 ms hold delays every
  // later line and the end by 2000 ms. No lines are applied while held.
  sim.setFrameHook([&](uint64_t now) {
    if (sim.scenarioHeld()) base += now - lastFrameMs;
    lastFrameMs = now;
    for (; next < scenario.lines.size() && base + scenario.lines[next].atMs <= now && !sim.scenarioHeld();
         ++next)
      if (!applied[next]) apply(scenario.lines[next]);
  });
  RunResult result = RunResult::Finished;
  uint64_t frames = 0;
  // base is reread on each pass, so time spent held lengthens the run.
  while (plat::nowMs() < base + scenario.endMs) {
    if (sim.stopRequested()) {
      sim.timeline().add("interrupted", {tlInt("frames", static_cast<long long>(frames))});
      result = RunResult::Interrupted;
      break;
    }
    // A frameLimit of 0 means no limit.
    if (frameLimit && frames >= frameLimit) {
      sim.timeline().add("frame-limit", {tlInt("frames", static_cast<long long>(frames))});
      result = RunResult::FrameLimit;
      break;
    }
    sim.frame();
    ++frames;
  }
  // The hook captures locals by reference, so it must be cleared before they go out of scope.
  sim.setFrameHook(nullptr);
  return result;
}

}  // namespace tvx::host
