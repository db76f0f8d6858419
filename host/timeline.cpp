/*
 * Records timestamped flight events under one mutex. add() stamps each event with plat::nowMs(),
 * prints a human line to the echo stream when its kind passes the shown/hidden filter, and writes
 * a JSON line to the open file. It keeps a copy in memory when keeping is on, then calls the two
 * observers after releasing the lock. jsonLine and humanLine format each field by its number flag:
 * number fields go out bare and text fields are escaped as JSON strings. The query methods copy or
 * count the kept events under the same lock.
 */
#include "host/timeline.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>

#include "tvx/clock.h"

namespace tvx::host {
namespace {

// field() returns a reference, so the answer for a missing key has to outlive every caller; a
// local temporary would dangle.
const std::string kEmpty;

// JSON string body: control characters escaped, bytes that are not valid UTF-8 taken as Latin-1.
void appendJsonString(std::string& out, const std::string& s) {
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  for (size_t i = 0; i < n;) {
    unsigned char c = p[i];
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
      ++i;
    } else if (c == '\n') {
      out += "\\n", ++i;
    } else if (c == '\t') {
      out += "\\t", ++i;
    } else if (c == '\r') {
      out += "\\r", ++i;
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
      ++i;
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
    } else {
      size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
      bool valid = len > 0 && i + len <= n;
      for (size_t k = 1; valid && k < len; ++k) valid = (p[i + k] & 0xC0) == 0x80;
      if (valid) {
        out.append(s, i, len);
        i += len;
      } else {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
        ++i;
      }
    }
  }
  out.push_back('"');
}

std::string seconds(uint64_t ms) {
  char buf[32];
  // Milliseconds are written as seconds with exactly three decimals: 61005 -> "61.005", 7 ->
  // "0.007".
  std::snprintf(buf, sizeof buf, "%" PRIu64 ".%03u", ms / 1000, static_cast<unsigned>(ms % 1000));
  return buf;
}

// Text values that would be ambiguous in key=value form are quoted: empty, or holding a space, a
// quote, '=' or a control character.
bool needsQuotes(const std::string& s) {
  if (s.empty()) return true;
  for (char c : s)
    if (c == ' ' || c == '"' || c == '=' || static_cast<unsigned char>(c) < 0x20) return true;
  return false;
}

}  // namespace

// Linear search; with a duplicated key, the first field wins.
const std::string& TimelineEvent::field(const std::string& key) const {
  for (const TimelineField& f : fields)
    if (f.key == key) return f.value;
  return kEmpty;
}

bool TimelineEvent::has(const std::string& key) const {
  for (const TimelineField& f : fields)
    if (f.key == key) return true;
  return false;
}

TimelineField tlText(const char* key, std::string value) { return {key, std::move(value), false}; }
TimelineField tlInt(const char* key, long long value) { return {key, std::to_string(value), true}; }
TimelineField tlNumber(const char* key, double value) {
  // NaN and infinities become null, because JSON has no number form for them.
  if (!std::isfinite(value)) return {key, "null", true};
  // Six decimals as "%.6f" writes them (to_chars with a precision is printf's form), without the
  // locale and format parsing of a printf on every sample.
  char buf[400];
  // 400 bytes hold the largest double in fixed notation (309 integer digits) plus six decimals.
  // Trailing zeros and a bare point are then cut: 2.500000 -> "2.5" and 3.000000 -> "3".
  char* end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6).ptr;
  while (end > buf && end[-1] == '0') --end;
  if (end > buf && end[-1] == '.') --end;
  std::string s(buf, end);
  // Negative zero, and negatives smaller than half a millionth, trim to "-0"; writing "0" keeps
  // the sign of such values out of the output.
  if (s == "-0") s = "0";
  return {key, std::move(s), true};
}

Timeline::~Timeline() { close(); }

void Timeline::setEcho(std::FILE* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  echo_ = out;
}

void Timeline::setEchoKinds(std::vector<std::string> shown, std::vector<std::string> hidden) {
  std::lock_guard<std::mutex> lock(mutex_);
  echoShown_ = std::move(shown);
  echoHidden_ = std::move(hidden);
}

// echoesLocked does the work; add() calls it directly because it already holds the mutex, which is
// not recursive.
bool Timeline::echoes(const std::string& kind) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return echoesLocked(kind);
}

bool Timeline::echoesLocked(const std::string& kind) const {
  auto listed = [&](const std::vector<std::string>& kinds) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
  };
  // The once-a-second samples are for tools (JSON Lines), not for the reader of the printed timeline,
  // unless asked for by name.
  const bool shown = echoShown_.empty() ? kind != "sample" : listed(echoShown_);
  // A null echo stream prints nothing, and a kind listed both as shown and as hidden stays hidden.
  return echo_ && shown && !listed(echoHidden_);
}

std::vector<std::string> splitKinds(const std::string& list) {
  std::vector<std::string> kinds;
  size_t start = 0;
  // Empty items are skipped because comma > start fails. For "cue,,key," the loop pushes "cue" and
  // then "key". When find returns npos, start becomes size + 1 and the loop ends.
  while (start <= list.size()) {
    size_t comma = std::min(list.find(',', start), list.size());
    if (comma > start) kinds.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return kinds;
}

bool Timeline::openJsonl(const std::string& path, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Reopening closes the earlier file first, and mode "w" truncates the new one.
  if (jsonl_) std::fclose(jsonl_);
  jsonl_ = std::fopen(path.c_str(), "w");
  if (!jsonl_) {
    if (error) *error = "cannot create " + path;
    return false;
  }
  return true;
}

void Timeline::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (jsonl_) std::fclose(jsonl_);
  jsonl_ = nullptr;
  // The echo stream is only flushed, not closed.
  if (echo_) std::fflush(echo_);
}

void Timeline::setKeep(bool keep) {
  std::lock_guard<std::mutex> lock(mutex_);
  keep_ = keep;
}

void Timeline::add(std::string kind, std::vector<TimelineField> fields) {
  TimelineEvent e;
  e.ms = plat::nowMs();
  e.kind = std::move(kind);
  e.fields = std::move(fields);
  std::unique_lock<std::mutex> lock(mutex_);
  if (echoesLocked(e.kind)) {
    std::string line = humanLine(e);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), echo_);
  }
  if (jsonl_) {
    std::string line = jsonLine(e);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), jsonl_);
  }
  // Observers are copied under the lock so a concurrent setObserver cannot swap them mid-call.
  // They are called only after the unlock, so an observer may call add() without deadlocking.
  Observer observer = observer_, page = pageObserver_;
  // With no observer the event is moved into events_; otherwise a copy is kept, because e is still
  // passed to the observers.
  if (!observer && !page) {
    if (keep_) events_.push_back(std::move(e));
    return;
  }
  if (keep_) events_.push_back(e);
  lock.unlock();
  if (observer) observer(e);
  if (page) page(e);
}

void Timeline::setPageObserver(Observer observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  pageObserver_ = std::move(observer);
}

void Timeline::setObserver(Observer observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  observer_ = std::move(observer);
}

void Timeline::add(const char* kind, std::initializer_list<TimelineField> fields) {
  add(std::string(kind), std::vector<TimelineField>(fields));
}

std::vector<TimelineEvent> Timeline::events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

std::vector<TimelineEvent> Timeline::events(const std::string& kind) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<TimelineEvent> out;
  for (const TimelineEvent& e : events_)
    if (e.kind == kind) out.push_back(e);
  return out;
}

size_t Timeline::count(const std::string& kind) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const TimelineEvent& e : events_) n += e.kind == kind;
  return n;
}

void Timeline::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.clear();
}

std::string Timeline::jsonLine(const TimelineEvent& e) {
  std::string out = "{\"t\":" + seconds(e.ms) + ",\"kind\":";
  appendJsonString(out, e.kind);
  for (const TimelineField& f : e.fields) {
    if (f.key == "t" || f.key == "kind") continue;  // the two fixed keys stay unique
    out.push_back(',');
    appendJsonString(out, f.key);
    out.push_back(':');
    // An empty number value is written as null so the line stays valid JSON.
    if (f.number)
      out += f.value.empty() ? "null" : f.value;
    else
      appendJsonString(out, f.value);
  }
  out.push_back('}');
  return out;
}

std::string Timeline::humanLine(const TimelineEvent& e) {
  char head[64];
  // The time is right-aligned in ten columns and the kind left-aligned in twelve, e.g. "    61.005
  // cue         ". With no fields, that padding is trimmed after the loop.
  std::snprintf(head, sizeof head, "%10s  %-12s", seconds(e.ms).c_str(), e.kind.c_str());
  std::string out = head;
  for (const TimelineField& f : e.fields) {
    out.push_back(' ');
    out += f.key;
    out.push_back('=');
    if (!f.number && needsQuotes(f.value)) {
      appendJsonString(out, f.value);
    } else {
      out += f.value;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace tvx::host
