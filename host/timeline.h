// The flight's timeline: every event with its time on the clock (sim seconds, milliseconds kept) and
// its kind, written as human-readable lines and as JSON Lines. Any thread may add events; each is
// stamped with the clock when it is added. The same run in virtual time gives the same bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace tvx::host {

struct TimelineField {
  std::string key;
  std::string value;
  bool number = false;  // written bare in JSON
};

struct TimelineEvent {
  uint64_t ms = 0;
  std::string kind;
  std::vector<TimelineField> fields;

  // The field's value, or "" when the event has no such field.
  const std::string& field(const std::string& key) const;
  bool has(const std::string& key) const;
};

TimelineField tlText(const char* key, std::string value);
TimelineField tlInt(const char* key, long long value);
TimelineField tlNumber(const char* key, double value);  // up to 6 decimals, no trailing zeros

// "cue,key" -> {"cue", "key"}; empty items are dropped.
std::vector<std::string> splitKinds(const std::string& list);

class Timeline {
 public:
  Timeline() = default;
  ~Timeline();
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;

  // Human-readable lines to this stream (null: none).
  void setEcho(std::FILE* out);
  // Which kinds are echoed: those in `shown` (empty: all but "sample"), less those in `hidden`.
  void setEchoKinds(std::vector<std::string> shown, std::vector<std::string> hidden);
  // True when events of this kind are printed.
  bool echoes(const std::string& kind) const;
  // JSON Lines to this file; false (with *error) when it cannot be created.
  bool openJsonl(const std::string& path, std::string* error);
  void close();
  // Keep every event in memory for events() (on by default).
  void setKeep(bool keep);
  // Called with every event after it is written, on the thread that added it (it may add events).
  using Observer = std::function<void(const TimelineEvent& e)>;
  void setObserver(Observer observer);
  // A second observer, the same way: the live page's (the first is the voice input's).
  void setPageObserver(Observer observer);

  void add(std::string kind, std::vector<TimelineField> fields);
  void add(const char* kind, std::initializer_list<TimelineField> fields);

  // A copy of the events so far (thread-safe).
  std::vector<TimelineEvent> events() const;
  std::vector<TimelineEvent> events(const std::string& kind) const;
  size_t count(const std::string& kind) const;
  void clear();

  static std::string jsonLine(const TimelineEvent& e);
  static std::string humanLine(const TimelineEvent& e);

 private:
  bool echoesLocked(const std::string& kind) const;
  mutable std::mutex mutex_;
  std::vector<TimelineEvent> events_;
  bool keep_ = true;
  Observer observer_, pageObserver_;
  std::FILE* echo_ = nullptr;
  std::vector<std::string> echoShown_, echoHidden_;
  std::FILE* jsonl_ = nullptr;
};

}  // namespace tvx::host
