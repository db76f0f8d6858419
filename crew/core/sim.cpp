// The crew's side of the import table: the exported ImportTable symbol the simulator fills, and the
// thin calls the rest of the crew makes through it.
#include "crew/core/sim.h"

extern "C" {
// Starts with 1 and null pointers until the simulator fills it; while sim is null, every call
// below does nothing.
__attribute__((visibility("default"))) tvx::sdk::ImportTable ImportTable = {1, nullptr, nullptr, nullptr};
}

namespace tvx::crew::sim {

sdk::ImportTable& importTable() { return ::ImportTable; }

namespace {
// The table is read at each call, so calls made after the simulator fills it use its pointers.
const sdk::SimFunctions* fns() { return ::ImportTable.sim; }
}  // namespace

void calc(const char* text) {
  if (fns() && fns()->execute_calculator_code)
    fns()->execute_calculator_code(text, nullptr, nullptr, nullptr);
}

// v starts at 0, so a missing function or a text that writes no result reads 0.
double calcRead(const char* text) {
  double v = 0.0;
  if (fns() && fns()->execute_calculator_code) fns()->execute_calculator_code(text, &v, nullptr, nullptr);
  return v;
}

int32_t calcReadInt(const char* text) {
  int32_t v = 0;
  if (fns() && fns()->execute_calculator_code) fns()->execute_calculator_code(text, nullptr, &v, nullptr);
  return v;
}

void keyEvent(uint32_t event, uint32_t value) {
  if (fns() && fns()->trigger_key_event) fns()->trigger_key_event(event, value);
}

// The control code travels as the value of the cockpit-control key event.
void control(uint32_t code) { keyEvent(kControlEvent, code); }

// The token id is set, and lookupVar lets the simulator fill in var.value.
double lookupToken(int32_t tokenId) {
  sdk::TokenVar var;
  var.id = tokenId;
  lookupVar(&var);
  return var.value;
}

void initializeVarByName(sdk::TokenVar* var, const char* name) {
  if (fns() && fns()->initialize_var_by_name) fns()->initialize_var_by_name(var, name);
}

void lookupVar(sdk::TokenVar* var) {
  if (fns() && fns()->lookup_var) fns()->lookup_var(var);
}

// Only a return of exactly 1 counts as open.
bool windowOpen(uint32_t ident) {
  return fns() && fns()->is_panel_window_visible_ident && fns()->is_panel_window_visible_ident(ident) == 1;
}

void openWindow(uint32_t ident) { keyEvent(kOpenWindowEvent, ident); }
void closeWindow(uint32_t ident) { keyEvent(kCloseWindowEvent, ident); }

// Returns false when the table lacks the function; moduleInit does not check the result.
bool registerKeyHandler(sdk::KeyEventHandler handler) {
  return fns() && fns()->register_key_event_handler && fns()->register_key_event_handler(handler, nullptr);
}

bool unregisterKeyHandler(sdk::KeyEventHandler handler) {
  return fns() && fns()->unregister_key_event_handler &&
         fns()->unregister_key_event_handler(handler, nullptr);
}

const sdk::SimConnectFunctions* simConnect() { return ::ImportTable.simConnect; }
const sdk::IpcFunctions* ipc() { return ::ImportTable.ipc; }

}  // namespace tvx::crew::sim
