/*
 * Turns JSON Lines text into Event values. readTimeline splits the stream into lines, and
 * parseEventLine runs each line through FlatObject, a SAX handler of the nlohmann library; Event's
 * lookups then read the fields back. FlatObject writes straight into one Event. It pulls "t" and
 * "kind" into their own members and keeps every other key as a Field holding its written text. It
 * records only the first error, and a line stops being read as soon as a handler method returns
 * false.
 */
#include "tools/flight-report/timeline_reader.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace tvx::report {
namespace {

// Has static lifetime so that text() can return a reference to it for an absent key.
const std::string kEmpty;

// Reads one flat object through the JSON library's event interface, so that a number keeps the
// text it was written with (the report prints values as the host wrote them).
class FlatObject : public nlohmann::json::json_sax_t {
 public:
  explicit FlatObject(Event* event) : event_(event) {}
  bool sawT = false, sawKind = false;
  std::string error;

  // A top-level object makes depth 1; a nested object makes depth 2 and stops the parse.
  bool start_object(std::size_t) override { return ++depth_ == 1 || fail("not a flat JSON object"); }
  bool end_object() override { return --depth_, true; }
  bool start_array(std::size_t) override {
    return fail(depth_ == 0 ? "not a JSON object" : "not a flat JSON object");
  }
  bool end_array() override { return true; }
  bool key(string_t& key) override { return key_ = key, true; }
  bool null() override { return value("", true); }
  // Booleans become number fields with text "1" or "0", so number() reads true as 1.
  bool boolean(bool v) override { return value(v ? "1" : "0", true); }
  bool number_integer(number_integer_t v) override { return value(std::to_string(v), true); }
  bool number_unsigned(number_unsigned_t v) override { return value(std::to_string(v), true); }
  // Keeps the library's text of the number, so 1.50 stays "1.50" instead of being reprinted.
  bool number_float(number_float_t, const string_t& text) override { return value(text, true); }
  bool string(string_t& v) override { return value(v, false); }
  bool binary(binary_t&) override { return fail("not a text or number"); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) override {
    if (error.empty()) {
      // "[json.exception.parse_error.101] parse error at line 1, column 5: ..." from "column 5" on:
      // a line of the timeline is one line.
      std::string what = e.what();
      size_t column = what.find("column ");
      error = column == std::string::npos ? what : what.substr(column);
    }
    return false;
  }

 private:
  bool fail(const char* why) {
    if (error.empty()) error = why;
    return false;
  }
  bool value(const std::string& text, bool number) {
    if (depth_ == 0) return fail("not a JSON object");
    if (key_ == "t") {
      // A null also arrives here as a number with empty text, so "t": null fails.
      if (!number || text.empty()) return fail("\"t\" is not a number");
      event_->t = std::strtod(text.c_str(), nullptr);
      sawT = true;
    } else if (key_ == "kind") {
      if (number) return fail("\"kind\" is not a text");
      event_->kind = text;
      sawKind = true;
    } else {
      // A repeated key adds a repeated field, and every lookup finds the first one.
      event_->fields.push_back(Field{key_, text, number});
    }
    return true;
  }
  Event* event_;
  int depth_ = 0;
  std::string key_;
};

}  // namespace

const std::string& Event::text(const std::string& key) const {
  for (const Field& f : fields)
    if (f.key == key) return f.text;
  return kEmpty;
}

double Event::number(const std::string& key, double fallback) const {
  for (const Field& f : fields) {
    if (f.key != key) continue;
    if (f.text.empty()) return fallback;
    char* end = nullptr;
    double v = std::strtod(f.text.c_str(), &end);
    // Text fields parse too: "2.5" gives 2.5, but "2.5s" gives the fallback, since strtod must
    // consume the whole text.
    return end == f.text.c_str() + f.text.size() ? v : fallback;
  }
  return fallback;
}

int Event::count(const std::string& key, int fallback) const {
  double v = number(key, NAN);
  // int(v) truncates toward zero: 2.7 gives 2 and -1.5 gives -1.
  return v >= INT_MIN && v <= INT_MAX ? int(v) : fallback;  // NaN fails both
}

bool Event::has(const std::string& key) const {
  for (const Field& f : fields)
    if (f.key == key) return true;
  return false;
}

bool parseEventLine(const std::string& line, Event* out, std::string* error) {
  Event e;
  FlatObject reader(&e);
  // Any handler method returning false makes sax_parse return false; the handler's own message is
  // preferred.
  if (!nlohmann::json::sax_parse(line, &reader) || !reader.error.empty()) {
    *error = reader.error.empty() ? "not a JSON object" : reader.error;
    return false;
  }
  if (!reader.sawT || !reader.sawKind) {
    *error = reader.sawT ? "no \"kind\"" : "no \"t\"";
    return false;
  }
  *out = std::move(e);
  return true;
}

bool readTimeline(std::istream& in, std::vector<Event>* out, std::string* error) {
  std::string line;
  size_t number = 0;
  while (std::getline(in, line)) {
    // The count includes blank lines, so the reported number matches the line in the file.
    ++number;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    Event e;
    std::string why;
    if (!parseEventLine(line, &e, &why)) {
      *error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
    // *out is never cleared, and events before a bad line stay in it when false is returned.
    out->push_back(std::move(e));
  }
  return true;
}

}  // namespace tvx::report
