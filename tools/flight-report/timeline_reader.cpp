#include "tools/flight-report/timeline_reader.h"

#include <cctype>
#include <cstdlib>

namespace tvx::report {
namespace {

const std::string kEmpty;

struct Cursor {
  const std::string& s;
  size_t i = 0;
  void skipBlanks() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  }
  bool eat(char c) {
    skipBlanks();
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
};

void appendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

bool hex4(const std::string& s, size_t at, unsigned* out) {
  if (at + 4 > s.size()) return false;
  unsigned v = 0;
  for (size_t k = 0; k < 4; ++k) {
    char c = s[at + k];
    v <<= 4;
    if (c >= '0' && c <= '9')
      v |= unsigned(c - '0');
    else if (c >= 'a' && c <= 'f')
      v |= unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      v |= unsigned(c - 'A' + 10);
    else
      return false;
  }
  *out = v;
  return true;
}

bool parseString(Cursor& c, std::string* out, std::string* error) {
  if (!c.eat('"')) {
    *error = "expected a string";
    return false;
  }
  out->clear();
  const std::string& s = c.s;
  while (c.i < s.size()) {
    char ch = s[c.i++];
    if (ch == '"') return true;
    if (static_cast<unsigned char>(ch) < 0x20) {
      *error = "control character in a string";
      return false;
    }
    if (ch != '\\') {
      out->push_back(ch);
      continue;
    }
    if (c.i >= s.size()) break;
    char e = s[c.i++];
    switch (e) {
      case '"':
        out->push_back('"');
        break;
      case '\\':
        out->push_back('\\');
        break;
      case '/':
        out->push_back('/');
        break;
      case 'b':
        out->push_back('\b');
        break;
      case 'f':
        out->push_back('\f');
        break;
      case 'n':
        out->push_back('\n');
        break;
      case 'r':
        out->push_back('\r');
        break;
      case 't':
        out->push_back('\t');
        break;
      case 'u': {
        unsigned cp = 0;
        if (!hex4(s, c.i, &cp)) {
          *error = "bad \\u escape";
          return false;
        }
        c.i += 4;
        if (cp >= 0xD800 && cp < 0xDC00) {  // a surrogate pair
          unsigned low = 0;
          if (c.i + 6 <= s.size() && s[c.i] == '\\' && s[c.i + 1] == 'u' && hex4(s, c.i + 2, &low) &&
              low >= 0xDC00 && low < 0xE000) {
            c.i += 6;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else {
            cp = 0xFFFD;
          }
        } else if (cp >= 0xDC00 && cp < 0xE000) {
          cp = 0xFFFD;
        }
        appendUtf8(*out, cp);
        break;
      }
      default:
        *error = std::string("bad escape \\") + e;
        return false;
    }
  }
  *error = "unterminated string";
  return false;
}

bool parseNumber(Cursor& c, std::string* out, std::string* error) {
  c.skipBlanks();
  const std::string& s = c.s;
  size_t start = c.i;
  if (c.i < s.size() && s[c.i] == '-') ++c.i;
  // Everything up to the next separator, so that a bad number is named whole.
  while (c.i < s.size() && (std::isalnum(static_cast<unsigned char>(s[c.i])) || s[c.i] == '.' ||
                            s[c.i] == '+' || s[c.i] == '-'))
    ++c.i;
  *out = s.substr(start, c.i - start);
  char* end = nullptr;
  std::strtod(out->c_str(), &end);
  if (out->empty() || end != out->c_str() + out->size()) {
    *error = "bad number '" + *out + "'";
    return false;
  }
  return true;
}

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
    return end == f.text.c_str() + f.text.size() ? v : fallback;
  }
  return fallback;
}

bool Event::has(const std::string& key) const {
  for (const Field& f : fields)
    if (f.key == key) return true;
  return false;
}

bool parseEventLine(const std::string& line, Event* out, std::string* error) {
  Cursor c{line};
  Event e;
  bool haveT = false, haveKind = false;
  if (!c.eat('{')) {
    *error = "not a JSON object";
    return false;
  }
  if (!c.eat('}')) {
    do {
      Field f;
      if (!parseString(c, &f.key, error)) return false;
      if (!c.eat(':')) {
        *error = "expected ':' after \"" + f.key + "\"";
        return false;
      }
      c.skipBlanks();
      if (c.i < line.size() && line[c.i] == '"') {
        if (!parseString(c, &f.text, error)) return false;
      } else if (line.compare(c.i, 4, "null") == 0) {
        c.i += 4;
        f.number = true;
      } else if (line.compare(c.i, 4, "true") == 0 || line.compare(c.i, 5, "false") == 0) {
        bool t = line[c.i] == 't';
        c.i += t ? 4 : 5;
        f.text.assign(1, t ? '1' : '0');
        f.number = true;
      } else {
        if (!parseNumber(c, &f.text, error)) return false;
        f.number = true;
      }
      if (f.key == "t") {
        if (!f.number || f.text.empty()) {
          *error = "\"t\" is not a number";
          return false;
        }
        e.t = std::strtod(f.text.c_str(), nullptr);
        haveT = true;
      } else if (f.key == "kind") {
        if (f.number) {
          *error = "\"kind\" is not a text";
          return false;
        }
        e.kind = f.text;
        haveKind = true;
      } else {
        e.fields.push_back(std::move(f));
      }
    } while (c.eat(','));
    if (!c.eat('}')) {
      *error = "expected ',' or '}'";
      return false;
    }
  }
  c.skipBlanks();
  if (c.i != line.size()) {
    *error = "text after the object";
    return false;
  }
  if (!haveT || !haveKind) {
    *error = haveT ? "no \"kind\"" : "no \"t\"";
    return false;
  }
  *out = std::move(e);
  return true;
}

bool readTimeline(std::istream& in, std::vector<Event>* out, std::string* error) {
  std::string line;
  size_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    Event e;
    std::string why;
    if (!parseEventLine(line, &e, &why)) {
      *error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
    out->push_back(std::move(e));
  }
  return true;
}

}  // namespace tvx::report
