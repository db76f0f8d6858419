// Reads a flight's timeline as tarvex-sim writes it with --timeline: JSON Lines, one flat object per
// event with "t" (simulator seconds) and "kind", and text or number fields.
#pragma once

#include <istream>
#include <string>
#include <utility>
#include <vector>

namespace tvx::report {

struct Field {
  std::string key;
  std::string text;  // the value as text (a number as written)
  bool number = false;
};

struct Event {
  double t = 0;
  std::string kind;
  std::vector<Field> fields;

  // The field's text, or "" when the event has no such field.
  const std::string& text(const std::string& key) const;
  // The field as a number; fallback when absent or not a number.
  double number(const std::string& key, double fallback = 0) const;
  // The field as a whole number that an int holds (a phase's value, a count); fallback otherwise.
  int count(const std::string& key, int fallback = 0) const;
  bool has(const std::string& key) const;
};

// One line; false with *error (what was wrong, without the line number) for a line that is not a
// flat JSON object with a number "t" and a text "kind".
bool parseEventLine(const std::string& line, Event* out, std::string* error);

// Every event of the stream, in order. Blank lines are skipped; a bad line stops the reading with
// false and *error naming the line ("line 12: ...").
bool readTimeline(std::istream& in, std::vector<Event>* out, std::string* error);

}  // namespace tvx::report
