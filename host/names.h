// The names a scenario (or a test) gives the aircraft's state: the documented friendly names of
// names.def, and any variable written out as A:NAME[,unit], L:Name or E:NAME[,unit].
#pragma once

#include <span>
#include <string>

#include "host/vars.h"

namespace tvx::host {

enum class ValueType { Number, Bool, Time, Text };

struct NameInfo {
  const char* name;
  const char* var;   // variable key, or the published name of a text
  const char* unit;  // unit of the given value (after scale)
  double scale;
  ValueType type;
  const char* what;
};

std::span<const NameInfo> scenarioNames();

struct ResolvedName {
  std::string display;  // as written
  ValueType type = ValueType::Number;
  Var* var = nullptr;    // null for a text
  std::string textName;  // the published name of a text ("j41_arr_apt")
  double scale = 1.0;
  Conversion toStored;    // (given * scale) in the unit -> stored
  Conversion fromStored;  // stored -> the unit (then / scale)

  double storedFrom(double given) const { return toStored.apply(given * scale); }
  double givenFrom(double stored) const { return fromStored.apply(stored) / scale; }
};

// Resolves a name; false with *error ("unknown name 'x'") otherwise. Generic L: and A: names create
// the variable when missing (as a reader would).
bool resolveName(VarStore& vars, const std::string& name, ResolvedName* out, std::string* error);

// Parses a value for a name of this type. Numbers: decimal, 0x hex; Bool: 0/1, on/off, true/false,
// yes/no; Time: seconds or HH:MM[:SS]; Text: any text (quotes already removed by the caller).
bool parseValue(ValueType type, const std::string& text, double* number, std::string* error);

}  // namespace tvx::host
