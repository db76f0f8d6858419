/*
 * Holds the aircraft's variables by normalised "K:NAME" key: a deque owns each Var and an index
 * maps keys to them. The mutex guards only the deque and the index. Values are atomics read and
 * written without the lock. The constructor declares every variable listed in aircraft_vars.def.
 * read() and write() convert between a variable's native unit and a requested unit of the same
 * dimension, using each unit's factor and offset.
 */
#include "host/vars.h"

#include <cctype>
#include <cstring>

namespace tvx::host {
namespace {

// Each UNIT line of units.def becomes one table entry.
constexpr Unit kUnits[] = {
#define UNIT(name, dim, factor, offset) {name, Dim::dim, factor, offset},
#include "host/units.def"
#undef UNIT
};

// Lower case, blanks trimmed and runs of blanks made one.
std::string foldSpelling(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool blank = false;
  for (char c : s) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      // blank is set only once something has been written, so leading blanks are dropped, and
      // trailing ones never emit: "  Feet  Per Second " -> "feet per second".
      blank = !out.empty();
      continue;
    }
    if (blank) out.push_back(' ');
    blank = false;
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

}  // namespace

// The folded spelling is compared with each table name, so only names stored already lower case
// and single-spaced can match.
const Unit* findUnit(std::string_view spelling) {
  std::string folded = foldSpelling(spelling);
  for (const Unit& u : kUnits)
    if (folded == u.name) return &u;
  return nullptr;
}

bool isBoolUnit(const Unit* unit) {
  return unit && (std::strcmp(unit->name, "bool") == 0 || std::strcmp(unit->name, "boolean") == 0);
}

bool readConversion(const Var& var, const Unit* unit, Conversion* out) {
  *out = Conversion{};
  // Only A: variables read in a bool unit collapse to 0 or 1.
  out->toBool = isBoolUnit(unit) && var.key[0] == 'A';
  if (!unit || unit->dim == Dim::None || !var.native || var.native->dim == Dim::None || unit == var.native)
    return true;
  if (unit->dim != var.native->dim) return false;
  // stored -> reference -> target
  out->scale = var.native->factor / unit->factor;
  out->offset = (var.native->offset - unit->offset) / unit->factor;
  return true;
}

bool writeConversion(const Var& var, const Unit* unit, Conversion* out) {
  *out = Conversion{};
  if (!unit || unit->dim == Dim::None || !var.native || var.native->dim == Dim::None || unit == var.native)
    return true;
  if (unit->dim != var.native->dim) return false;
  // The inverse of the read: the stored value is (value*fT + oT - on)/fn.
  out->scale = unit->factor / var.native->factor;
  out->offset = (unit->offset - var.native->offset) / var.native->factor;
  return true;
}

std::string normaliseVarKey(char kind, std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(kind))));
  out.push_back(':');
  bool blank = false;
  for (char c : name) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      // out.size() > 2 means a name character already follows "K:", so leading blanks are dropped.
      blank = out.size() > 2;
      continue;
    }
    if (c == ':') blank = false;  // "EXIT OPEN : 0" -> "EXIT OPEN:0"
    if (blank && out.back() != ':') out.push_back(' ');
    blank = false;
    out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return out;
}

VarStore::VarStore() {
#define VAR(kind, name, unit, initial) declare(kind, name, unit, initial);
#include "host/aircraft_vars.def"
#undef VAR
}

Var* VarStore::findLocked(const std::string& key) {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : it->second;
}

Var* VarStore::find(std::string_view key) {
  if (key.size() < 2 || key[1] != ':') return nullptr;
  return find(key[0], key.substr(2));
}

Var* VarStore::find(char kind, std::string_view name) {
  std::string key = normaliseVarKey(kind, name);
  std::lock_guard<std::mutex> lock(mutex_);
  return findLocked(key);
}

Var* VarStore::get(char kind, std::string_view name) {
  std::string key = normaliseVarKey(kind, name);
  std::lock_guard<std::mutex> lock(mutex_);
  if (Var* v = findLocked(key)) return v;
  // A deque's emplace_back leaves earlier elements in place, so the Var pointers in index_ and
  // those already handed to callers stay valid. The index key points at the Var's own string.
  Var& v = vars_.emplace_back();
  v.key = key;
  index_.emplace(v.key, &v);
  return &v;
}

Var* VarStore::declare(char kind, std::string_view name, const char* unit, double initial) {
  Var* v = get(kind, name);
  const Unit* u = unit ? findUnit(unit) : nullptr;
  // An unknown or dimensionless unit leaves the variable as a plain number that is never
  // converted. Redeclaring an existing variable resets its value to `initial`.
  v->native = (u && u->dim != Dim::None) ? u : nullptr;
  v->dim = v->native ? v->native->dim : Dim::None;
  v->declared = true;
  v->set(initial);
  return v;
}

double VarStore::read(std::string_view key, const char* unit) {
  Var* v = find(key);
  // A missing variable and a dimension mismatch both read as 0.0, which looks the same as a stored
  // zero.
  if (!v) return 0.0;
  Conversion c;
  if (!readConversion(*v, unit ? findUnit(unit) : nullptr, &c)) return 0.0;
  return c.apply(v->get());
}

void VarStore::write(std::string_view key, double value, const char* unit) {
  if (key.size() < 2 || key[1] != ':') return;
  // Writing to an unknown key creates it as a plain number, so no conversion applies to it.
  Var* v = get(key[0], key.substr(2));
  Conversion c;
  if (!writeConversion(*v, unit ? findUnit(unit) : nullptr, &c)) return;
  v->set(c.apply(value));
}

size_t VarStore::size() {
  std::lock_guard<std::mutex> lock(mutex_);
  return vars_.size();
}

}  // namespace tvx::host
