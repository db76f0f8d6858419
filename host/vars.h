// The simulated aircraft's variables: aircraft (A:), local (L:), environment (E:) and the host's own
// (H:, the IPC offsets, the keyboard and the like). Names compare without regard to case or doubled
// blanks. A variable keeps its value in its native unit; reads and writes in another unit of the same
// dimension are converted. Values are relaxed atomics, so workers may read and write them without a
// lock; the table of names is guarded for creation only.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tvx::host {

enum class Dim : uint8_t { None, Length, Speed, Angle, Temperature, Weight, Percent, Pressure, Time };

struct Unit {
  const char* name;
  Dim dim;
  double factor;  // reference unit value = v * factor + offset
  double offset;
};

// The unit spelled so (case and runs of blanks ignored), or null.
const Unit* findUnit(std::string_view spelling);
// "bool"-like spellings: reads give 0 or 1.
bool isBoolUnit(const Unit* unit);

// value_in_target = stored * scale + offset (then 0/1 when toBool).
struct Conversion {
  double scale = 1.0;
  double offset = 0.0;
  bool toBool = false;
  double apply(double v) const {
    double r = v * scale + offset;
    return toBool ? (r != 0.0 ? 1.0 : 0.0) : r;
  }
};

struct Var {
  std::string key;  // normalised: "A:PLANE ALTITUDE", "L:IASBUG", "A:EXIT OPEN:0"
  Dim dim = Dim::None;
  const Unit* native = nullptr;  // unit the value is kept in; null for plain numbers
  bool declared = false;         // known to the aircraft (false: made up by a reader)
  std::atomic<double> value{0.0};

  double get() const { return value.load(std::memory_order_relaxed); }
  void set(double v) { value.store(v, std::memory_order_relaxed); }
};

// Conversion from the stored value to `unit` (read), or false when the dimensions differ.
bool readConversion(const Var& var, const Unit* unit, Conversion* out);
// Conversion from a value in `unit` to the stored value (write).
bool writeConversion(const Var& var, const Unit* unit, Conversion* out);

// "A:Vertical speed" -> "A:VERTICAL SPEED"; "A:EXIT OPEN : 0" -> "A:EXIT OPEN:0".
std::string normaliseVarKey(char kind, std::string_view name);

class VarStore {
 public:
  VarStore();
  VarStore(const VarStore&) = delete;
  VarStore& operator=(const VarStore&) = delete;

  // The variable, or null. key is "K:NAME" in any case and spacing.
  Var* find(std::string_view key);
  Var* find(char kind, std::string_view name);
  // The variable, created as a plain number at 0 when missing (how the simulator treats a new L: var).
  Var* get(char kind, std::string_view name);
  // Creates or redefines a variable with a native unit and an initial value.
  Var* declare(char kind, std::string_view name, const char* unit, double initial);

  // Convenience for the aircraft and tests: value in the given unit (native when null).
  double read(std::string_view key, const char* unit = nullptr);
  void write(std::string_view key, double value, const char* unit = nullptr);

  size_t size();

 private:
  Var* findLocked(const std::string& key);
  std::mutex mutex_;
  std::deque<Var> vars_;
  std::unordered_map<std::string, Var*> index_;
};

}  // namespace tvx::host
