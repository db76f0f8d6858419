// The crew's audio: binding and start-up of the audio engine library, the streams, the audio gauge.
#pragma once

#include <cstdint>

#include "tvx/gauges.h"

namespace tvx::crew {

// Binds the audio engine library and starts it with the crew's sound banks; returns the library's
// initialisation result, or 0 when binding fails (the failure is then pending for the audio gauge).
int32_t audioStartup();
// Creates cabinStream, paStream and foStream on device 0 and sets the voice volumes.
void createStreams();
// Module shutdown: stop sounds, empty the queue, destroy the three streams.
void shutdownAudio();
// Update cycle: refresh the voice-set prefix from the Accent setting.
void refreshVoicePrefix();
// Update cycle: play the autopilot click when the autopilot's mode values changed.
void checkAutopilotClick();
// "Tarvex_Audio" gauge callback: audio error box, mute timer, minimums altitude, headset copy.
void audioGaugeCallback(sdk::Gauge* gauge, int32_t serviceId, uintptr_t extra);

// The error callback handed to the library: keeps the first error until the audio gauge shows it.
int32_t audioErrorCallback(int32_t kind, int32_t code);
// An audio error waits to be shown by the audio gauge.
bool audioErrorPending();
// Forgets the pending error and the autopilot readings and unbinds the library (tests; module load).
void resetAudioState();

}  // namespace tvx::crew
