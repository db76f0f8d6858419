#include "host/names.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tvx::host {
namespace {

constexpr NameInfo kNames[] = {
#define NAME(name, var, unit, scale, type, what) {name, var, unit, scale, ValueType::type, what},
#include "host/names.def"
#undef NAME
};

std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool parseNumber(const std::string& text, double* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  double v;
  bool neg = text[0] == '-';
  std::string body = neg || text[0] == '+' ? text.substr(1) : text;
  if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    unsigned long long h = std::strtoull(body.c_str() + 2, &end, 16);
    if (*end != '\0' || end == body.c_str() + 2) return false;
    v = static_cast<double>(h);
  } else {
    v = std::strtod(body.c_str(), &end);
    if (*end != '\0' || end == body.c_str()) return false;
    if (!body.empty() && !std::isdigit(static_cast<unsigned char>(body[0])) && body[0] != '.') return false;
  }
  if (!std::isfinite(v)) return false;
  *out = neg ? -v : v;
  return true;
}

}  // namespace

std::span<const NameInfo> scenarioNames() { return kNames; }

bool resolveName(VarStore& vars, const std::string& name, ResolvedName* out, std::string* error) {
  *out = ResolvedName{};
  out->display = name;
  for (const NameInfo& n : kNames) {
    if (strcasecmp(name.c_str(), n.name) != 0) continue;
    out->type = n.type;
    out->scale = n.scale;
    if (n.type == ValueType::Text) {
      out->textName = n.var;
      return true;
    }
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
      out->var = kind == 'L' ? vars.get(kind, body) : vars.find(kind, body);
      if (!out->var) {
        if (error) *error = "the aircraft has no variable " + std::string(1, kind) + ":" + body;
        return false;
      }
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

bool parseValue(ValueType type, const std::string& text, double* number, std::string* error) {
  auto bad = [&](const char* what) {
    if (error) *error = "'" + text + "' is not " + what;
    return false;
  };
  switch (type) {
    case ValueType::Text:
      return true;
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
        if (!parseNumber(text, number) || *number < 0 || *number >= 86400)
          return bad("a time (seconds below 86400 or HH:MM[:SS])");
        return true;
      }
      for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != ':')
          return bad("a time (seconds or HH:MM[:SS])");
      int h = 0, m = 0, s = 0;
      char tail = 0;
      int n = std::sscanf(text.c_str(), "%d:%d:%d%c", &h, &m, &s, &tail);
      if ((n != 2 && n != 3) || h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59)
        return bad("a time (seconds or HH:MM[:SS])");
      *number = h * 3600.0 + m * 60.0 + s;
      return true;
    }
    case ValueType::Number:
      if (!parseNumber(text, number)) return bad("a number");
      return true;
  }
  return false;
}

}  // namespace tvx::host
