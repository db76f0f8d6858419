/*
 * Backs FakeSim with three tables of free functions that the crew calls through its ImportTable;
 * install points the table at them and stores the instance in a file-level pointer, so every
 * callback works on whichever FakeSim was installed last, and install must run before the crew
 * calls the simulator. Reads come from the tokens and reads maps, 0 when absent. Calculator
 * writes, key events, handler registration, SimConnect opens, texts and closes, and IPC opens and
 * closes are appended to the log in call order.
 */
#include "tests/support/fake_sim.h"

#include "crew/core/sim.h"

namespace tvx::test {
namespace {

FakeSim* current = nullptr;

bool execCalc(const char* code, double* f, int32_t* i, const char**) {
  FakeSim& s = *current;
  std::string text = code;
  // Calculator text containing "(>" counts as a write and is logged, not looked up; any other text
  // is a read matched by its exact text.
  if (text.find("(>") != std::string::npos) {
    s.log.push_back("calc " + text);
    return true;
  }
  auto it = s.reads.find(text);
  double v = it == s.reads.end() ? 0.0 : it->second;
  if (f) *f = v;
  // Both outputs are filled when given; the integer is the value truncated toward zero.
  if (i) *i = static_cast<int32_t>(v);
  return true;
}

void lookupVar(sdk::TokenVar* var) {
  auto it = current->tokens.find(var->id);
  var->value = it == current->tokens.end() ? 0.0 : it->second;
}

void initVarByName(sdk::TokenVar* var, const char* name) { var->text = nullptr; }

void triggerKey(uint32_t event, uint32_t value) {
  FakeSim& s = *current;
  s.log.push_back("key " + std::to_string(event) + " " + std::to_string(value));
  // Event 66507 adds the value to openWindows and 66508 removes it; windowVisible reports from
  // that set.
  if (event == 66507) s.openWindows.insert(value);
  if (event == 66508) s.openWindows.erase(value);
}

int32_t windowVisible(uint32_t ident) { return current->openWindows.count(ident) ? 1 : 0; }

bool registerKey(sdk::KeyEventHandler h, void*) {
  current->keyHandler = h;
  current->log.push_back("register-key-handler");
  return true;
}

bool unregisterKey(sdk::KeyEventHandler h, void*) {
  if (current->keyHandler == h) current->keyHandler = nullptr;
  current->log.push_back("unregister-key-handler");
  return true;
}

int32_t scOpen(sdk::SimConnectHandle* h, const char* app, void*, uint32_t, void*, uint32_t) {
  current->log.push_back(std::string("simconnect-open ") + app);
  // The open attempt is logged first, so a refused open shows in the log too, with a null handle
  // and kEFail.
  if (!current->simConnectOpens) {
    *h = nullptr;
    return sdk::kEFail;
  }
  // The static's address serves as a non-null handle, the same one for each open.
  static int token;
  *h = &token;
  return sdk::kSOk;
}

int32_t scText(sdk::SimConnectHandle, uint32_t type, float seconds, uint32_t, uint32_t, const char* text) {
  current->texts.push_back(text);
  current->log.push_back(std::string("text ") + text);
  return sdk::kSOk;
}

int32_t scClose(sdk::SimConnectHandle) {
  current->log.push_back("simconnect-close");
  return sdk::kSOk;
}

bool ipcOpen(uint32_t, uint32_t* result) {
  current->log.push_back("ipc-open");
  *result = current->ipcOpens ? 0 : 1;
  return current->ipcOpens;
}
bool ipcRead(uint32_t, uint32_t, void*, uint32_t* result) {
  *result = 0;
  return true;
}
bool ipcProcess(uint32_t* result) {
  *result = 0;
  return true;
}
void ipcClose() { current->log.push_back("ipc-close"); }

// Positional aggregate initialisation: the functions must follow the order of the struct's
// members.
const sdk::SimFunctions kSim = {execCalc,      lookupVar,   initVarByName, triggerKey,
                                windowVisible, registerKey, unregisterKey};
const sdk::SimConnectFunctions kSimConnect = {scOpen, scText, scClose};
const sdk::IpcFunctions kIpc = {ipcOpen, ipcRead, ipcProcess, ipcClose};

}  // namespace

void FakeSim::install() {
  current = this;
  sdk::ImportTable& t = crew::sim::importTable();
  t.sim = &kSim;
  t.simConnect = &kSimConnect;
  t.ipc = &kIpc;
}

std::vector<std::string> FakeSim::entries(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const auto& e : log)
    if (e.rfind(prefix, 0) == 0) out.push_back(e);
  return out;
}

void FakeSim::sendKey(uint32_t event, uint32_t value) {
  // With no handler registered, or after it was unregistered, the key goes nowhere.
  if (keyHandler) keyHandler(event, value, nullptr);
}

FakeSim& fakeSim() { return *current; }

}  // namespace tvx::test
