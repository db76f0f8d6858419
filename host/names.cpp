/*
 * Turns the names a scenario writes into state variables, and turns value texts into numbers for
 * them. The kNames table is built from names.def. resolveName first matches that table
 * case-insensitively, then tries the generic A:, L: and E: forms with an optional unit. It fills a
 * ResolvedName with the variable and the conversions to and from the stored unit. parseValue then
 * reads a text according to the resolved ValueType, using parseNumber for decimal or hex and
 * parseClock for clock times.
 */
#include "host/names.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <strings.h>

namespace tvx::host {
namespace {

// Each NAME line of names.def expands to one NameInfo in field order; its type argument must be a
// ValueType enumerator name.
constexpr NameInfo kNames[] = {
#define NAME(name, var, unit, scale, type, what) {name, var, unit, scale, ValueType::type, what},
#include "host/names.def"
#undef NAME
};

// Strips only spaces and tabs; an all-blank or empty string gives "".
std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Larger than any quantity of the aircraft, small enough that every unit conversion stays finite.
constexpr double kLargestNumber = 1e15;

// Accepts an optional sign, then either 0x hex digits or a decimal that starts with a digit or
// '.'; the whole text must be consumed. "-0x10" gives -16, "+.5" gives 0.5, "1e16" fails on size,
// and "0x" alone falls to the decimal branch and fails on the leftover 'x'.
bool parseNumber(const std::string& text, double* out) {
  if (text.empty()) return false;
  double v;
  bool neg = text[0] == '-';
  // The sign is removed first because from_chars takes no '+', and the hex test needs the prefix
  // at body[0]; a second sign ("--5") then fails the digit check.
  std::string body = neg || text[0] == '+' ? text.substr(1) : text;
  const char* first = body.data();
  const char* last = first + body.size();
  std::from_chars_result r;
  if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    unsigned long long h = 0;
    r = std::from_chars(first + 2, last, h, 16);
    v = static_cast<double>(h);
  } else {
    if (body.empty() || (!std::isdigit(static_cast<unsigned char>(body[0])) && body[0] != '.')) return false;
    r = std::from_chars(first, last, v);  // underflow and overflow are errors, not exceptions
  }
  // Written as a negated <= so a NaN fails too; hex values past the limit are refused the same
  // way.
  if (r.ec != std::errc() || r.ptr != last || !(std::fabs(v) <= kLargestNumber)) return false;
  *out = neg ? -v : v;
  return true;
}

// "H:MM" or "H:MM:SS", each part one or two digits.
bool parseClock(const std::string& text, double* seconds) {
  // count indexes the part being filled and digits counts that part's digits. "7:05" gives 7*3600
  // + 5*60 = 25500 seconds.
  int parts[3] = {0, 0, 0}, count = 0, digits = 0;
  for (char c : text) {
    if (c == ':') {
      // A colon with no digits before it (leading ':' or "::") or a third colon fails.
      if (digits == 0 || ++count > 2) return false;
      digits = 0;
    } else if (std::isdigit(static_cast<unsigned char>(c)) && ++digits <= 2) {
      parts[count] = parts[count] * 10 + (c - '0');
    } else {
      return false;
    }
  }
  // Rejects a trailing colon, a text with no colon at all, and an hour above 23 or a minute or
  // second above 59.
  if (digits == 0 || count == 0 || parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return false;
  *seconds = parts[0] * 3600.0 + parts[1] * 60.0 + parts[2];
  return true;
}

}  // namespace

// The span views the static table, so it stays valid for the whole run.
std::span<const NameInfo> scenarioNames() { return kNames; }

// out is reset first so fields from an earlier resolution cannot leak into this one.
bool resolveName(VarStore& vars, const std::string& name, ResolvedName* out, std::string* error) {
  *out = ResolvedName{};
  out->display = name;
  for (const NameInfo& n : kNames) {
    // Table names are compared case-insensitively and win over the prefixed forms below.
    if (strcasecmp(name.c_str(), n.name) != 0) continue;
    out->type = n.type;
    out->scale = n.scale;
    if (n.type == ValueType::Text) {
      out->textName = n.var;
      return true;
    }
    // A table entry's var is written "K:NAME": its first character is the kind and the name starts
    // after the colon. The results of the two conversion calls are not checked for table names.
    out->var = vars.get(n.var[0], n.var + 2);
    const Unit* unit = findUnit(n.unit);
    writeConversion(*out->var, unit, &out->toStored);
    readConversion(*out->var, unit, &out->fromStored);
    out->fromStored.toBool = false;  // a bool name reads back the stored value
    return true;
  }
  // A:NAME[,unit], L:Name, E:NAME[,unit]
  if (name.size() > 2 && name[1] == ':') {
    char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    if (kind == 'A' || kind == 'L' || kind == 'E') {
      std::string body = name.substr(2);
      std::string unitText;
      // Only the first comma splits off a unit, and both sides are trimmed: "A:AIRSPEED INDICATED,
      // knots" gives body "AIRSPEED INDICATED" and unit "knots".
      size_t comma = body.find(',');
      if (comma != std::string::npos) {
        unitText = trimmed(body.substr(comma + 1));
        body = trimmed(body.substr(0, comma));
      }
      if (trimmed(body).empty()) {
        if (error) *error = "'" + name + "' names no variable";
        return false;
      }
      const Unit* unit = nullptr;
      if (!unitText.empty()) {
        unit = findUnit(unitText);
        if (!unit) {
          if (error) *error = "unknown unit '" + unitText + "'";
          return false;
        }
      }
      // L: variables come from get, while A: and E: come from find, which can return null; null is
      // reported below.
      out->var = kind == 'L' ? vars.get(kind, body) : vars.find(kind, body);
      if (!out->var) {
        if (error) *error = "the aircraft has no variable " + std::string(1, kind) + ":" + body;
        return false;
      }
      // A unit that neither conversion accepts for this variable is refused, so a resolved name
      // always carries both conversions.
      if (!writeConversion(*out->var, unit, &out->toStored) ||
          !readConversion(*out->var, unit, &out->fromStored)) {
        if (error) *error = "unit '" + unitText + "' does not fit " + out->var->key;
        return false;
      }
      out->fromStored.toBool = false;
      out->type = isBoolUnit(unit) ? ValueType::Bool : ValueType::Number;
      return true;
    }
  }
  if (error) *error = "unknown name '" + name + "' (docs/SCENARIOS.md lists the names)";
  return false;
}

// Text needs no parsing and leaves *number untouched; the other types store the parsed value in
// *number.
bool parseValue(ValueType type, const std::string& text, double* number, std::string* error) {
  auto bad = [&](const char* what) {
    if (error) *error = "'" + text + "' is not " + what;
    return false;
  };
  switch (type) {
    case ValueType::Text: return true;
    case ValueType::Bool: {
      static const char* const kOn[] = {"1", "on", "true", "yes", "set"};
      static const char* const kOff[] = {"0", "off", "false", "no", "released"};
      for (const char* w : kOn)
        if (strcasecmp(text.c_str(), w) == 0) return *number = 1, true;
      for (const char* w : kOff)
        if (strcasecmp(text.c_str(), w) == 0) return *number = 0, true;
      return bad("0/1, on/off, true/false or yes/no");
    }
    case ValueType::Time: {
      if (text.find(':') == std::string::npos) {
        // Without a colon a time is plain seconds in [0, 86400); "3600.5" is accepted.
        if (!parseNumber(text, number) || *number < 0 || *number >= 86400)
          return bad("a time (seconds below 86400 or HH:MM[:SS])");
        return true;
      }
      if (!parseClock(text, number)) return bad("a time (seconds or HH:MM[:SS])");
      return true;
    }
    case ValueType::Number:
      if (!parseNumber(text, number)) return bad("a number");  // nor one beyond 1e15 in size
      return true;
  }
  // Reached only for a value outside the four enumerators.
  return false;
}

}  // namespace tvx::host
