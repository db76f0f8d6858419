// Test support for the crew panels: the recording simulator plus the two things only the main panel
// asks of the simulator (named flight-plan variables, the IPC module's weather offsets), the panel
// gauges by name, and clicks delivered the way the simulator delivers them.
#pragma once

#include <cstring>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "crew/core/crew_state.h"
#include "crew/core/module.h"
#include "crew/core/sim.h"
#include "crew/panels/panels.h"
#include "tests/support/fake_sim.h"
#include "tests/support/gauge_lookup.h"
#include "tvx/clock.h"

namespace tvx::test {

// Named variables the aircraft publishes ("j41_dep_apt" -> "EGLL") and IPC offsets with their values.
struct PanelSimExtras {
  std::map<std::string, std::string> namedTexts;
  std::map<uint32_t, uint32_t> ipcValues;
  bool ipcFails = false;
  int ipcBatches = 0;
};

inline PanelSimExtras& panelExtras() {
  static PanelSimExtras extras;
  return extras;
}

namespace detail {
inline sdk::SimFunctions& simWithNames() {
  static sdk::SimFunctions fns{};
  return fns;
}
inline void (*&fakeLookup())(sdk::TokenVar*) {
  static void (*fn)(sdk::TokenVar*) = nullptr;
  return fn;
}
inline void initByName(sdk::TokenVar* var, const char* name) {
  static std::map<std::string, std::string> names;  // stable name storage for the binding
  auto it = names.emplace(name, name).first;
  var->binding = const_cast<char*>(it->second.c_str());
  var->text = nullptr;
}
inline void lookupWithNames(sdk::TokenVar* var) {
  if (!var->binding) return fakeLookup()(var);
  auto& texts = panelExtras().namedTexts;
  auto it = texts.find(static_cast<const char*>(var->binding));
  var->text = it == texts.end() ? nullptr : it->second.c_str();
}
inline bool ipcRead(uint32_t offset, uint32_t size, void* destination, uint32_t* result) {
  *result = 0;
  auto it = panelExtras().ipcValues.find(offset);
  if (panelExtras().ipcFails || it == panelExtras().ipcValues.end()) return true;  // the process fails
  std::memcpy(destination, &it->second, size <= 4 ? size : 4);
  return true;
}
inline bool ipcProcess(uint32_t* result) {
  ++panelExtras().ipcBatches;
  *result = panelExtras().ipcFails ? 1 : 0;
  return !panelExtras().ipcFails;
}
inline bool ipcOpen(uint32_t, uint32_t* result) {
  *result = 0;
  return true;
}
inline void ipcClose() {}
inline const sdk::IpcFunctions kPanelIpc = {ipcOpen, ipcRead, ipcProcess, ipcClose};
}  // namespace detail

// Installs the recording simulator with the panel extras behind the crew's import table.
inline void installPanelSim(FakeSim& sim) {
  sim.install();
  panelExtras() = PanelSimExtras{};
  sdk::ImportTable& t = crew::sim::importTable();
  detail::simWithNames() = *t.sim;
  detail::fakeLookup() = t.sim->lookup_var;
  detail::simWithNames().initialize_var_by_name = detail::initByName;
  detail::simWithNames().lookup_var = detail::lookupWithNames;
  t.sim = &detail::simWithNames();
  t.ipc = &detail::kPanelIpc;
}

// Delivers one mouse event to area `index` of the parts, as the simulator does: only an event the
// area accepts reaches its handler.
inline ::testing::AssertionResult click(const crew::PanelGaugeParts& parts, int index, uint32_t flag) {
  if (index < 0 || index >= parts.areaCount) return ::testing::AssertionFailure() << "no area " << index;
  const sdk::MouseArea& a = parts.areas[index];
  if ((a.acceptedFlags & flag) == 0)
    return ::testing::AssertionFailure() << "area " << index << " does not accept 0x" << std::hex << flag;
  a.handler(a.width / 2, a.height / 2, flag);
  return ::testing::AssertionSuccess();
}

constexpr uint32_t kLeft = sdk::kMouseLeftSingle;
constexpr uint32_t kRight = sdk::kMouseRightSingle;
constexpr uint32_t kRepeat = sdk::kMouseLeftRepeat;
constexpr uint32_t kWheelUp = sdk::kMouseWheelUp;
constexpr uint32_t kWheelDown = sdk::kMouseWheelDown;

// A fresh crew, the recording simulator and virtual time for every test.
class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::setTimeMode(plat::TimeMode::Virtual);
    crew::resetCrewState();
    sim = FakeSim{};
    installPanelSim(sim);
  }
  FakeSim sim;
};

}  // namespace tvx::test
