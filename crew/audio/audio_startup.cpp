// Audio start-up and the audio gauge (to be filled by the audio subsystem).
#include "crew/audio/audio.h"

#include "crew/core/crew_state.h"

namespace tvx::crew {

int32_t audioStartup() { return 0; }
void createStreams() {}
void shutdownAudio() {}
void refreshVoicePrefix() {}
void checkAutopilotClick() {}
void audioGaugeCallback(sdk::Gauge*, int32_t, uintptr_t) {}

}  // namespace tvx::crew
