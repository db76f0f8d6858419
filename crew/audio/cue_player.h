// The crew's voice: every spoken line and cabin sound is a named cue of the sound bank, composed from
// the accent prefix and a cue literal ("_standby" -> "us_standby"), delivered on one of three streams.
#pragma once

#include <cstddef>

namespace tvx::crew {

// Crew line on foStream (queued; angle 0, or 45 degrees with the headset).
void speak(const char* literal);
// Crew sentence of several cues, queued as one list on foStream.
void speakSentence(const char* const* literals, size_t count);
template <size_t N>
void speakSentence(const char* const (&literals)[N]) {
  speakSentence(literals, N);
}
// Cockpit voice on cabinStream (queued; 0 or 315 degrees by the cue).
void speakCockpitVoice(const char* literal);
// Cockpit sound on cabinStream, played at once at 315 degrees.
void playCockpitSound(const char* literal);
// Cabin announcement on paStream, played at once at 45 degrees (225 for "_door_close1"), paVolume.
void playAnnouncement(const char* literal);
// The autopilot click "ap_bug_sound_temp" on foStream, at once, 45 degrees, volume 1.
void playAutopilotClick();

}  // namespace tvx::crew
