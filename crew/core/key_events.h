// Key events the captain works from the keyboard, a joystick button or the aircraft's panel, and the
// "Tarvex_Icon" gauge that keeps the crew's panel windows open.
#pragma once

#include <cstdint>

#include "tvx/control_codes.h"
#include "tvx/gauges.h"
#include "tvx/key_events.h"

namespace tvx::crew {

void onKeyEvent(uint32_t event, uint32_t value, void* userData);
// The mutes are the captain's: key events, the main panel's HM button and the Control key start them;
// only this file writes them.
void startMomentaryMute();
// Called every update cycle: a momentary mute ends once held long enough.
void endMomentaryMuteAfterHold();
void toggleLatchedMute();
// Decision height steps of the minimums controls.
int32_t decisionHeightUp(int32_t height);
int32_t decisionHeightDown(int32_t height);

void iconGaugeCallback(sdk::Gauge* gauge, int32_t serviceId, uintptr_t extra);
int32_t iconMouse(int32_t x, int32_t y, uint32_t mouseFlags);

constexpr uint32_t kMuteEvent = key::kMomentaryMute;
constexpr uint32_t kLatchedMuteEvent = key::kLatchedMute;
constexpr uint32_t kToggleWindow2777Event = key::kWindow2777ToggleRequest;
constexpr uint32_t kClimbTransitionEvent = key::kClimbTransitionRequest;
constexpr uint32_t kDescentTransitionEvent = key::kDescentTransitionRequest;
constexpr uint32_t kDecisionHeightUpCode = control::kDecisionHeightUp;
constexpr uint32_t kDecisionHeightDownCode = control::kDecisionHeightDown;
constexpr uint32_t kIasBugOneKnotDownCode = control::kIasBugDown;

}  // namespace tvx::crew
