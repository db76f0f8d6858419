// The crew module's frame: initialisation, shutdown, the update cycle.
#pragma once

#include <cstdint>

#include "tvx/gauges.h"

namespace tvx::crew {

void moduleInit();
void moduleDeinit();
void voiceMainCallback(sdk::Gauge* gauge, int32_t serviceId, uintptr_t extra);
// One pass of the update cycle (the VoiceMain pre-update).
void runUpdateCycle();
// The on-screen text line (simTextLine): any part of the crew posts a line (text then more), the update
// cycle shows it once and clears it. Only these write it.
void postSimText(const char* text, const char* more = nullptr);
void clearSimText();
// The main panel's VR button; the update cycle starts or stops the recogniser to follow it, and turns
// it back off when a start fails.
void toggleVoiceRecognition();
// The gauge table the simulator reads.
sdk::Linkage& linkage();

constexpr const char* kVoiceStartedText = "Tarvex Voice Recognition -> STARTED!";
constexpr const char* kVoiceStoppedText = "Tarvex Voice Recognition -> STOPPED!";

}  // namespace tvx::crew
