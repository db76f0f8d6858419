/*
 * Expands executor_requests.def twice. The first pass makes one constexpr action array per
 * request. The second pass makes kRows, which pairs each array with a member pointer to its
 * request flag. runActionExecutor walks kRows in def order, performs every action of a row whose
 * flag is 1 and then clears that flag. Special rows carry no actions and go to runStartMasterKnob
 * instead. executorTable hands tests and tools the names and action lists.
 */
#include "crew/core/action_executor.h"

#include "crew/core/crew_state.h"
#include "crew/core/sim.h"
#include "tvx/control_codes.h"

namespace tvx::crew {
namespace {

constexpr Action calcAction(const char* text) { return {ActionKind::Calc, 0, text}; }
constexpr Action controlAction(uint32_t code) { return {ActionKind::Control, code, nullptr}; }
constexpr Action keyAction(uint32_t event) { return {ActionKind::Key, event, nullptr}; }

#define CALC(text) calcAction(text)
#define CTRL(name) controlAction(control::k##name)
#define KEY(name) keyAction(key::k##name)

// One action list per request.
#define EXEC_REQUEST(name, ...) constexpr Action kActions_##name[] = {__VA_ARGS__};
// Special rows expand to nothing here, so they get no action array.
#define EXEC_REQUEST_SPECIAL(name)
#include "crew/core/executor_requests.def"
#undef EXEC_REQUEST
#undef EXEC_REQUEST_SPECIAL

struct Row {
  ExecutorRow info;
  // Member pointer into ExecutorRequestFields; crew.*flag reaches the flag because CrewState
  // derives from that section.
  Relaxed<int32_t> ExecutorRequestFields::*flag;
  bool special;
};

#define EXEC_REQUEST(name, ...) \
  {{#name, kActions_##name, sizeof(kActions_##name) / sizeof(Action)}, &ExecutorRequestFields::name, false},
#define EXEC_REQUEST_SPECIAL(name) {{#name, nullptr, 0}, &ExecutorRequestFields::name, true},
const Row kRows[] = {
#include "crew/core/executor_requests.def"
};
#undef EXEC_REQUEST
#undef EXEC_REQUEST_SPECIAL
#undef CALC
#undef CTRL
#undef KEY

const ExecutorRow* publicRows() {
  // Filled on the first executorTable call only, since that function keeps the result in its own
  // static.
  static ExecutorRow rows[sizeof(kRows) / sizeof(Row)];
  for (size_t i = 0; i < sizeof(kRows) / sizeof(Row); ++i) rows[i] = kRows[i].info;
  return rows;
}

void perform(const Action& a) {
  switch (a.kind) {
    case ActionKind::Calc: sim::calc(a.text); break;
    case ActionKind::Control: sim::control(a.value); break;
    // Key events are always sent with 0 as their value.
    case ActionKind::Key: sim::keyEvent(a.value, 0); break;
  }
}

// StartMasterKnob carries its position; any other value is dropped.
void runStartMasterKnob(Relaxed<int32_t>& flag) {
  // Read once: 1 writes knob position 0 and 2 writes position 2. Any other nonzero value is
  // cleared without a write.
  int32_t v = flag;
  if (v == 0) return;
  if (v == 1) sim::calc("0 (>L:StartMasterKnob,enum)");
  if (v == 2) sim::calc("2 (>L:StartMasterKnob,enum)");
  flag = 0;
}

}  // namespace

const ExecutorRow* executorTable(size_t* count) {
  static const ExecutorRow* rows = publicRows();
  if (count) *count = sizeof(kRows) / sizeof(Row);
  return rows;
}

void runActionExecutor() {
  for (const Row& row : kRows) {
    Relaxed<int32_t>& flag = crew.*row.flag;
    if (row.special) {
      runStartMasterKnob(flag);
      continue;
    }
    // Only exactly 1 triggers a row; any other value on a plain row is left set and never cleared
    // here.
    if (flag != 1) continue;
    // This one waits until the aircraft is in the state the control needs.
    if (row.flag == &ExecutorRequestFields::Control72IfToken369 && crew.token369 != 1) continue;
    for (size_t i = 0; i < row.info.actionCount; ++i) perform(row.info.actions[i]);
    // Cleared only after every action of the row has been performed.
    flag = 0;
  }
}

}  // namespace tvx::crew
