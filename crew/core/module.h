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
// The gauge table the simulator reads.
sdk::Linkage& linkage();

constexpr const char* kVoiceStartedText = "Tarvex Voice Recognition -> STARTED!";
constexpr const char* kVoiceStoppedText = "Tarvex Voice Recognition -> STOPPED!";

}  // namespace tvx::crew
