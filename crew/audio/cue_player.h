// The crew's voice: every spoken line and cabin sound is a named cue of the sound bank, composed from
// the accent prefix and a cue literal ("_standby" -> "us_standby"), delivered on one of three streams.
#pragma once

#include <cstddef>
#include <cstdint>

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

// ---- the pieces the lines above are made of, for the steps that name their own stream or angle ----

constexpr size_t kCueNameSize = 260;
// Zeroes `out` and writes the cue name: the voice-set prefix and the literal. A literal that does not
// start with "_" ("ap_bug_sound_temp", "oxygen_test") goes out as it stands.
void composeCueName(char (&out)[kCueNameSize], const char* literal);
// The crew line's angle: 0, or 45 degrees while headsetMode is 1.
double crewLineAngle();
// headsetMode is written only here: the main panel's HS button toggles it, the module's shutdown
// takes the voice off the headset.
void toggleHeadsetMode();
void headsetModeOff();
// Queues / plays one cue literal on a stream at an angle (degrees) with a volume.
void queueCue(int32_t stream, const char* literal, double angleDeg, float volume);
void playCue(int32_t stream, const char* literal, double angleDeg, float volume);
// A sentence of already composed cue names on foStream at the crew line's angle and the Volume:
// CREATE_LIST, APPEND_LIST for each, ADD_LIST_TO_QUE, CLEAR_LIST.
void queueComposedSentence(const char* const* names, size_t count);
// STOP_SOUND(0, 1): silences whatever plays (the turnaround countdown's end).
void stopAllSounds();

// The voice stream renewal of the flows cycle: CREATE_STREAM with headsetDeviceCopy while headsetMode
// is 1, else with 0, stored as foStream (the old handle is not destroyed). The engine is asked only
// when its answer could differ from the last renewal's (the device, foStream, the bound library or the
// crew's streams changed): the renewals between cost nothing.
void renewVoiceStream();
// Whether the next renewal would ask the engine; reads only (any thread).
bool voiceStreamRenewalDue();
// The crew's start-up or shutdown has made or destroyed streams: the next renewal asks again.
void voiceStreamsChanged();

// The audio set-up panel's VOLUME field: a step of 0.25 down (not below exactly 0) or up (not above
// exactly 10), then SET_STREAM_VOLUME(foStream, Volume).
void volumeStepDown();
void volumeStepUp();
// The main panel's CAB wheel: paVolume down by 0.25 while above 0, up while below 9, then
// SET_STREAM_VOLUME(paStream, paVolume).
void paVolumeStepDown();
void paVolumeStepUp();

// The audio library's output devices, for the HEADSET field.
int32_t audioDeviceCount();
const char* audioDeviceName(int32_t device);

// The accent table: prefix letters and panel text of an Accent value, or null outside 0 to 8.
const char* accentPrefix(int32_t accent);
const char* accentPanelText(int32_t accent);

}  // namespace tvx::crew
