// What the panels' mouse handlers share: the panel windows they open and close, and the reading of
// the mouse event a handler got.
#pragma once

#include <cstdint>

#include "crew/core/crew_state.h"
#include "crew/core/sim.h"
#include "tvx/gauges.h"

namespace tvx::crew {

constexpr uint32_t kMainWindow = 1000;      // the main crew panel
constexpr uint32_t kConfigWindow = 1001;    // the crew configuration window (the popup panels)
constexpr uint32_t kSwitcherWindow = 1002;  // the panel switcher

// The panels record that they opened windows 1001 and 1002 in the fields the window keeper of the
// icon gauge reads.
inline Relaxed<int32_t>& configWindowWanted = crew.keepWindow1001;
inline Relaxed<int32_t>& switcherWindowWanted = crew.keepWindow1002;

// A held button's repeat counts as another left click.
inline bool isLeft(uint32_t flags) { return flags & (sdk::kMouseLeftSingle | sdk::kMouseLeftRepeat); }
inline bool isRight(uint32_t flags) { return flags & sdk::kMouseRightSingle; }
inline bool isWheelUp(uint32_t flags) { return flags & sdk::kMouseWheelUp; }
inline bool isWheelDown(uint32_t flags) { return flags & sdk::kMouseWheelDown; }

// Closes the window when it is open, else opens it, and records the wish.
inline void toggleWantedWindow(uint32_t window, Relaxed<int32_t>& wanted) {
  if (sim::windowOpen(window)) {
    sim::closeWindow(window);
    wanted = 0;
  } else {
    sim::openWindow(window);
    wanted = 1;
  }
}

}  // namespace tvx::crew
