// The crew's panel gauges as a module of their own, for tests that host them in the simulator: the
// IPC module opens and the drawing layer starts and stops with it, as in the crew module; nothing
// else of the crew runs (no recogniser, no workers).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "crew/core/module.h"
#include "crew/core/sim.h"
#include "crew/panels/panels.h"
#include "tests/support/gauge_lookup.h"

namespace tvx::test {

inline void panelsInit() {
  uint32_t result = 0;
  if (const sdk::IpcFunctions* ipc = crew::sim::ipc(); ipc && ipc->open) ipc->open(0, &result);
  crew::startDrawing();
  crew::createPanelResources();
}
inline void panelsDeinit() {
  crew::releasePanelResources();
  crew::stopDrawing();
}

// Every window the crew opens, in the crew module's order.
constexpr std::initializer_list<const char*> kCrewPanels = {"Tarvex_MainPanel",  "Tarvex_Preflight",
                                                            "Tarvex_AudioSetup", "Tarvex_Pushback",
                                                            "Tarvex_FlightData", "Tarvex_PanelSwitcher"};

// A module of the named gauges, in that order (keep it in a static: the host holds on to it).
inline sdk::Linkage panelsOnlyLinkage(std::initializer_list<const char*> gaugeNames = kCrewPanels) {
  sdk::Linkage linkage = {0x13, panelsInit, panelsDeinit, 0, 0, 0x900, {}};
  int i = 0;
  for (const char* name : gaugeNames) linkage.gauges[i++] = gaugeNamed(name);
  linkage.gauges[i] = nullptr;
  return linkage;
}

}  // namespace tvx::test
