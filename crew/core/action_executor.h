// The cockpit action executor: turns each raised request flag into the aircraft-variable writes and
// control codes of one cockpit action, on the simulator thread, in one fixed order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvx::crew {

void runActionExecutor();

// The table, for tests and tools.
enum class ActionKind : uint8_t { Calc, Control, Key };
struct Action {
  ActionKind kind;
  uint32_t value;  // control code or key event
  const char* text;
};
struct ExecutorRow {
  const char* name;
  const Action* actions;
  size_t actionCount;
};
const ExecutorRow* executorTable(size_t* count);

}  // namespace tvx::crew
