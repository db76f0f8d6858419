/*
 * Reacts to simulator key events and runs the icon gauge: the mute keys, decision height steps,
 * climb and descent transition requests, and window toggles. On each pre-update, iconGaugeCallback
 * winds the airspeed bug down after a load and notes that the main panel has been seen. It also
 * reopens the windows that iconMouse marked to keep open. All state lives in the shared crew
 * record.
 */
#include "crew/core/key_events.h"

#include "crew/core/crew_state.h"
#include "crew/core/sim.h"

namespace tvx::crew {

void startMomentaryMute() {
  crew.momentaryMute = 1;
  // The mute ends once tick18 is more than 8 ticks past this stamp, that is, on the ninth tick or
  // later.
  crew.muteStartTick = crew.tick18;
  crew.momentaryMuteRunning = 1;
}

// A momentary mute lasts a little under half a second (8 ticks of the 18.2 Hz clock).
constexpr int32_t kMomentaryMuteTicks = 8;

void endMomentaryMuteAfterHold() {
  if (crew.momentaryMuteRunning && crew.tick18 - crew.muteStartTick > kMomentaryMuteTicks) {
    crew.momentaryMute = 0;
    crew.momentaryMuteRunning = 0;
  }
}

void toggleLatchedMute() { crew.latchedMute = crew.latchedMute == 0 ? 1 : 0; }

// 0 goes to 10; 10 to 199 step by 5 (195 to 200); 200 to 989 step by 10 (980 to 990). 990 and
// above, and 1 to 9, stay unchanged.
int32_t decisionHeightUp(int32_t h) {
  if (h == 0) return 10;
  if (h >= 10 && h <= 199) return h + 5;
  if (h >= 200 && h <= 989) return h + 10;
  return h;
}

// 10 goes to 0; 11 to 200 step down by 5 (200 to 195); above 200 by 10 (210 to 200). Values 0 to 9
// stay unchanged.
int32_t decisionHeightDown(int32_t h) {
  if (h == 10) return 0;
  if (h >= 11 && h <= 200) return h - 5;
  if (h > 200) return h - 10;
  return h;
}

void onKeyEvent(uint32_t event, uint32_t value, void*) {
  switch (event) {
    case kLatchedMuteEvent: toggleLatchedMute(); break;
    case kMuteEvent: startMomentaryMute(); break;
    case kToggleWindow2777Event:
      if (!sim::windowOpen(2777))
        sim::openWindow(2777);
      else
        sim::closeWindow(2777);
      break;
    case sim::kControlEvent:
      if (value == kDecisionHeightUpCode) crew.minimumsHeight = decisionHeightUp(crew.minimumsHeight);
      if (value == kDecisionHeightDownCode) crew.minimumsHeight = decisionHeightDown(crew.minimumsHeight);
      break;
    case kClimbTransitionEvent:
      // Ignored on the ground and in phases up to TAKEOFF_ROLL (6).
      if (crew.flightPhase > 6 && crew.onGround == 0) crew.climbTransitionRequest = 1;
      break;
    case kDescentTransitionEvent:
      if (crew.flightPhase > 6 && crew.onGround == 0) crew.descentTransitionRequest = 1;
      break;
    default: break;
  }
}

void iconGaugeCallback(sdk::Gauge*, int32_t serviceId, uintptr_t) {
  if (serviceId != sdk::kPreUpdate) return;
  // 1. After every load and crew reset the airspeed bug is wound down on 81 successive updates.
  if (crew.windDownDone == 0) ++crew.windDownCount;
  if (crew.windDownCount > 0) sim::control(kIasBugOneKnotDownCode);
  if (crew.windDownCount > 80) {
    crew.windDownDone = 1;
    crew.windDownCount = 0;
  }
  // 2. Remember that the main panel has been seen open.
  if (sim::windowOpen(1000) && crew.mainPanelSeen == 0) {
    crew.mainPanelSeen = 1;
    crew.mainPanelOpened = 1;
  }
  // 3.-4. Keep the windows the captain wants open.
  if (crew.keepWindow1002 == 1 && !sim::windowOpen(1002)) sim::openWindow(1002);
  // Only window 1000 is reopened unconditionally; 1001 also needs its keep flag from a right
  // click.
  if (crew.keepCrewWindowsOpen == 1) {
    if (!sim::windowOpen(1000)) sim::openWindow(1000);
    if (crew.keepWindow1001 == 1 && !sim::windowOpen(1001)) sim::openWindow(1001);
  }
}

int32_t iconMouse(int32_t, int32_t, uint32_t flags) {
  if (flags & sdk::kMouseLeftSingle) {
    if (sim::windowOpen(1000))
      sim::closeWindow(1000);
    else
      sim::openWindow(1000);
  } else if (flags & sdk::kMouseRightSingle) {
    // Before the main panel has been seen, a right click always closes 1001 and clears its keep
    // flag.
    if (sim::windowOpen(1001) || crew.mainPanelOpened != 1) {
      sim::closeWindow(1001);
      crew.keepWindow1001 = 0;
    } else {
      sim::openWindow(1001);
      crew.keepWindow1001 = 1;
    }
  } else if (flags & sdk::kMouseMiddleSingle) {
    if (sim::windowOpen(1002)) {
      sim::closeWindow(1002);
      crew.keepWindow1002 = 0;
    } else {
      sim::openWindow(1002);
      crew.keepWindow1002 = 1;
    }
  }
  return 0;
}

}  // namespace tvx::crew
