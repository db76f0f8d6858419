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

struct Token {
  std::string text;
  bool quoted = false;
};

// Splits a line into words and quoted texts; drops a '#' comment outside quotes.
bool tokenize(const std::string& line, std::vector<Token>* out, std::string* error) {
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
    if (!parseUint32(s.substr(1), &mag) || mag > 0x80000000u) return false;
    *out = static_cast<uint32_t>(-static_cast<int64_t>(mag));
    return true;
  }
  return parseUint32(s, out);
}

bool parseInt(const std::string& s, int* out) {
  if (!allDigits(s) || s.size() > 9) return false;
  *out = std::stoi(s);
  return true;
}

}  // namespace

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

bool parseDuration(const std::string& text, uint64_t* ms) {
  if (text.find(':') != std::string::npos) return parseClockTime(text, ms);
  // A run of number+unit pairs: 1m30s, 1.5s, 500ms, 2h.
  size_t i = 0;
  double total = 0;
  bool any = false;
  while (i < text.size()) {
    size_t start = i;
    while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) ++i;
    if (i == start) return false;
    // Out of range either way (309 digits, 0.000...01) is not a duration; it never throws.
    double v = 0;
    auto [end, error] = std::from_chars(text.data() + start, text.data() + i, v, std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + i) return false;
    size_t ustart = i;
    while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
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
  if (!any || total > 1e12) return false;
  *ms = static_cast<uint64_t>(total + 0.5);
  return true;
}

bool parseScenario(const std::string& text, const std::string& file, Scenario* out,
                   std::vector<std::string>* errors) {
  *out = Scenario{};
  out->file = file;
  VarStore scratch;  // to check names and values without a simulator
  size_t errorCount = errors ? errors->size() : 0;
  bool ok = true;
  std::vector<int> endLines;
  auto fail = [&](int line, const std::string& problem) {
    ok = false;
    if (errors && errors->size() - errorCount < 50)
      errors->push_back(file + ":" + std::to_string(line) + ": " + problem);
  };

  uint64_t now = 0;
  int lineNo = 0;
  std::stringstream in(text);
  std::string raw;
  while (std::getline(in, raw)) {
    ++lineNo;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::vector<Token> t;
    std::string error;
    if (!tokenize(raw, &t, &error)) {
      fail(lineNo, error);
      continue;
    }
    if (t.empty()) continue;
    std::string first = lower(t[0].text);
    if (!t[0].quoted && first == "end") {
      uint64_t ms;
      if (t.size() != 3 || lower(t[1].text) != "at") {
        fail(lineNo, "write 'end at TIME'");
      } else if (!parseClockTime(t[2].text, &ms)) {
        fail(lineNo, "'" + t[2].text + "' is not a time (MM:SS[.mmm] or HH:MM:SS[.mmm])");
      } else if (out->endGiven) {
        fail(lineNo, "a second 'end at'");
      } else {
        out->endMs = ms;
        out->endGiven = true;
        endLines.push_back(lineNo);
      }
      continue;
    }
    size_t c = 0;
    if (!t[0].quoted && first == "at") {
      uint64_t ms;
      if (t.size() < 2) {
        fail(lineNo, "'at' needs a time");
        continue;
      }
      if (!parseClockTime(t[1].text, &ms)) {
        fail(lineNo, "'" + t[1].text + "' is not a time (MM:SS[.mmm] or HH:MM:SS[.mmm])");
        continue;
      }
      now = ms;
      c = 2;
      if (t.size() == 2) continue;
    }
    ScenarioLine L;
    L.line = lineNo;
    L.atMs = now;
    std::string cmd = lower(t[c].text);
    size_t n = t.size();
    if (cmd == "set") {
      if (n - c < 3) {
        fail(lineNo, "write 'set NAME VALUE'");
        continue;
      }
      L.kind = ScenarioLine::Set;
      L.name = join(t, c + 1, n - 1);
      L.value = t[n - 1].text;
      ResolvedName r;
      if (!resolveName(scratch, L.name, &r, &error)) {
        fail(lineNo, error);
        continue;
      }
      double v;
      if (r.type == ValueType::Text) {
        if (L.value.empty() || L.value.size() > 31) {
          fail(lineNo, L.name + " takes a text of 1 to 31 characters");
          continue;
        }
      } else if (!parseValue(r.type, L.value, &v, &error)) {
        fail(lineNo, error + " (for " + L.name + ")");
        continue;
      }
    } else if (cmd == "ramp") {
      if (n - c < 5 || lower(t[n - 2].text) != "over") {
        fail(lineNo, "write 'ramp NAME VALUE over DURATION'");
        continue;
      }
      L.kind = ScenarioLine::Ramp;
      L.name = join(t, c + 1, n - 3);
      L.value = t[n - 3].text;
      ResolvedName r;
      if (!resolveName(scratch, L.name, &r, &error)) {
        fail(lineNo, error);
        continue;
      }
      if (r.type == ValueType::Text || r.type == ValueType::Bool) {
        fail(lineNo, L.name + " cannot be ramped; set it");
        continue;
      }
      if (!parseValue(r.type, L.value, &L.number, &error)) {
        fail(lineNo, error + " (for " + L.name + ")");
        continue;
      }
      if (!parseDuration(t[n - 1].text, &L.durationMs)) {
        fail(lineNo, "'" + t[n - 1].text + "' is not a duration (40s, 500ms, 2m, 1m30s or MM:SS)");
        continue;
      }
    } else if (cmd == "key") {
      if (n - c != 3) {
        fail(lineNo, "write 'key EVENT VALUE'");
        continue;
      }
      L.kind = ScenarioLine::Key;
      if (!parseUint32(t[c + 1].text, &L.event)) {
        fail(lineNo, "'" + t[c + 1].text + "' is not a key event number");
        continue;
      }
      if (!parseKeyValue(t[c + 2].text, &L.eventValue)) {
        fail(lineNo, "'" + t[c + 2].text + "' is not a 32-bit key event value");
        continue;
      }
    } else if (cmd == "click") {
      if (n - c != 3 && n - c != 4) {
        fail(lineNo, "write 'click GAUGE AREA [button]' or 'click GAUGE @X,Y [button]'");
        continue;
      }
      L.gauge = t[c + 1].text;
      const std::string& where = t[c + 2].text;
      if (!where.empty() && where[0] == '@') {
        L.kind = ScenarioLine::ClickAt;
        size_t comma = where.find(',');
        if (comma == std::string::npos || !parseInt(where.substr(1, comma - 1), &L.x) ||
            !parseInt(where.substr(comma + 1), &L.y)) {
          fail(lineNo, "'" + where + "' is not a position @X,Y");
          continue;
        }
      } else {
        L.kind = ScenarioLine::Click;
        if (!parseInt(where, &L.area)) {
          fail(lineNo, "'" + where + "' is not a mouse area number");
          continue;
        }
      }
      if (n - c == 4 && !parseMouseButton(t[c + 3].text, &L.button)) {
        fail(lineNo, "'" + t[c + 3].text +
                         "' is not a button (left, right, middle, wheelup, wheeldown, leftrelease, repeat)");
        continue;
      }
    } else if (cmd == "say") {
      if (n - c < 2) {
        fail(lineNo, "write 'say \"phrase\"'");
        continue;
      }
      L.kind = ScenarioLine::Say;
      L.text = join(t, c + 1, n);
      if (L.text.empty()) {
        fail(lineNo, "say needs a phrase");
        continue;
      }
    } else if (cmd == "snapshot") {
      L.kind = ScenarioLine::Snapshot;
      L.text = join(t, c + 1, n);
    } else if (cmd == "wait") {
      bool upTo = n - c == 6 && lower(t[c + 3].text) == "up" && lower(t[c + 4].text) == "to";
      if ((n - c != 3 && !upTo) || lower(t[c + 1].text) != "window") {
        fail(lineNo, "write 'wait window TITLE [up to DURATION]'");
        continue;
      }
      L.kind = ScenarioLine::WaitWindow;
      L.text = t[c + 2].text;
      L.durationMs = kDefaultWindowWaitMs;
      if (!plat::validWindowTitle(L.text)) {
        fail(lineNo, "'" + L.text + "' is not a window title (1 to " + std::to_string(plat::kMaxWindowTitle) +
                         " printable characters)");
        continue;
      }
      if (upTo && (!parseDuration(t[c + 5].text, &L.durationMs) || L.durationMs > kMaxWindowWaitMs)) {
        fail(lineNo, "'" + t[c + 5].text + "' is not a duration of at most 10m (40s, 500ms, 2m or MM:SS)");
        continue;
      }
    } else {
      fail(lineNo,
           "unknown command '" + t[c].text + "' (set, ramp, key, click, say, snapshot, wait, end at)");
      continue;
    }
    out->lines.push_back(std::move(L));
  }

  std::stable_sort(out->lines.begin(), out->lines.end(),
                   [](const ScenarioLine& a, const ScenarioLine& b) { return a.atMs < b.atMs; });
  if (out->endGiven) {
    for (const ScenarioLine& L : out->lines)
      if (L.atMs >= out->endMs)
        fail(L.line, "runs at " + clockText(L.atMs) + ", not before the end at " + clockText(out->endMs));
  } else {
    out->endMs = (out->lines.empty() ? 0 : out->lines.back().atMs) + kDefaultTailMs;
  }
  return ok;
}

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
  while (f.read(chunk, sizeof chunk) || f.gcount() > 0) {
    text.append(chunk, static_cast<size_t>(f.gcount()));
    if (text.size() > kMaxScenarioBytes) return fail("is larger than 16 MB; not a scenario");
  }
  if (text.find('\0') != std::string::npos) return fail("not a text file");
  return parseScenario(text, path, out, errors);
}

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

RunResult runScenario(const Scenario& scenario, Simulator& sim, uint64_t frameLimit) {
  uint64_t base = plat::nowMs();  // moves on while the scenario is held
  size_t next = 0;
  std::vector<char> applied(scenario.lines.size(), 0);
  auto apply = [&](const ScenarioLine& L) {
    std::string error;
    switch (L.kind) {
      case ScenarioLine::Set:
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
    for (size_t i = 0; i < scenario.lines.size() && scenario.lines[i].atMs == 0; ++i) {
      if (scenario.lines[i].kind != ScenarioLine::Set) continue;
      apply(scenario.lines[i]);
      applied[i] = 1;
    }
    sim.start();
  }
  uint64_t lastFrameMs = base;
  sim.setFrameHook([&](uint64_t now) {
    if (sim.scenarioHeld()) base += now - lastFrameMs;
    lastFrameMs = now;
    for (; next < scenario.lines.size() && base + scenario.lines[next].atMs <= now && !sim.scenarioHeld();
         ++next)
      if (!applied[next]) apply(scenario.lines[next]);
  });
  RunResult result = RunResult::Finished;
  uint64_t frames = 0;
  while (plat::nowMs() < base + scenario.endMs) {
    if (sim.stopRequested()) {
      sim.timeline().add("interrupted", {tlInt("frames", static_cast<long long>(frames))});
      result = RunResult::Interrupted;
      break;
    }
    if (frameLimit && frames >= frameLimit) {
      sim.timeline().add("frame-limit", {tlInt("frames", static_cast<long long>(frames))});
      result = RunResult::FrameLimit;
      break;
    }
    sim.frame();
    ++frames;
  }
  sim.setFrameHook(nullptr);
  return result;
}

}  // namespace tvx::host
