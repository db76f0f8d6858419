// The crew's calls to the simulator, through the import table the simulator filled at load.
// Each one is safe before the table is filled (it then does nothing and reads 0).
#pragma once

#include <cstdint>

#include "tvx/control_codes.h"
#include "tvx/gauges.h"
#include "tvx/key_events.h"

namespace tvx::crew::sim {

// Runs a calculator text that writes ("1 (>L:WheelChocksVis, bool)").
void calc(const char* text);
// Runs a calculator text that reads, into a double (0 when the simulator gives nothing).
double calcRead(const char* text);
// Runs a calculator text whose result is an integer ("(E:TIME OF DAY,Enum)").
int32_t calcReadInt(const char* text);
void keyEvent(uint32_t event, uint32_t value);
// Control code on the aircraft's cockpit-control channel (key event 66587).
void control(uint32_t code);
double lookupToken(int32_t tokenId);
void initializeVarByName(sdk::TokenVar* var, const char* name);
void lookupVar(sdk::TokenVar* var);
bool windowOpen(uint32_t ident);   // is_panel_window_visible_ident reports 1
void openWindow(uint32_t ident);   // key event 66507
void closeWindow(uint32_t ident);  // key event 66508
bool registerKeyHandler(sdk::KeyEventHandler handler);
bool unregisterKeyHandler(sdk::KeyEventHandler handler);

constexpr uint32_t kControlEvent = key::kCockpitControl;
constexpr uint32_t kOpenWindowEvent = key::kPanelWindowOpen;
constexpr uint32_t kCloseWindowEvent = key::kPanelWindowClose;

// SimConnect and the inter-process data module, as the module frame and the main panel use them.
const sdk::SimConnectFunctions* simConnect();
const sdk::IpcFunctions* ipc();

// The table itself (the exported ImportTable symbol).
sdk::ImportTable& importTable();

}  // namespace tvx::crew::sim
