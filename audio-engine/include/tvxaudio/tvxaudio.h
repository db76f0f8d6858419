// libtvxaudio: the crew's audio engine ("TVXAUDIO.dll" to the crew module, which binds it by name at
// run time). Cues of a sound bank are played on streams (channels tied to an output device) with a
// 3-D position and a volume; one global queue plays its cues one after another across streams.
//
// The engine follows the platform clock: in virtual time the queue advances by the cues' own
// durations on the virtual clock, and the whole mix can be rendered offline into a WAV file.
//
// Output is chosen by the global-settings file ("output = auto | device | wave | null | render") and
// the environment (TVX_AUDIO_OUTPUT, TVX_AUDIO_WAV, TVX_AUDIO_DEVICE, TVX_AUDIO_DEVICES,
// TVX_AUDIO_PLAY_LOG), the environment winning.
#pragma once

#include <cstdint>
#include <cwchar>

#define TVX_AUDIO_API __attribute__((visibility("default")))

extern "C" {

// Error callback: (kind, code) -> 0. Kinds as the crew's audio error table lists them.
typedef int32_t (*TvxAudioErrorCallback)(int32_t kind, int32_t code);

#define TVX_AUDIO_EXPORT(name, result, params, args) TVX_AUDIO_API result TVX_AUDIO_##name params;
#include "tvxaudio/audio_exports.def"
#undef TVX_AUDIO_EXPORT

// Beyond the crew's list (the host and the tests use these):
// Renders everything played since initialisation (or since the last reset) into a 16-bit stereo WAV
// file, offline, as fast as the machine allows. Returns the number of frames written, or -1.
TVX_AUDIO_API int64_t TVX_AUDIO_RENDER_WAV(const char* path);
// Stops all output, forgets streams, sounds, lists and banks: the state of a freshly loaded library.
// Renders first when the settings asked for an offline render ("output = render").
TVX_AUDIO_API void TVX_AUDIO_SHUTDOWN(void);
// The mix as it plays (every stream with its volume and position), for a listener elsewhere: `tap`
// gets 16-bit stereo frames at `rate` (8000 to 96000) every few tens of milliseconds, on a thread of
// the engine's. A new call replaces the tap; a null tap stops it (returns when it has). 1: tapping.
typedef void (*TvxAudioMixTap)(const int16_t* stereo, uint32_t frames, void* user);
TVX_AUDIO_API int32_t TVX_AUDIO_SET_MIX_TAP(uint32_t rate, TvxAudioMixTap tap, void* user);
// Milliseconds a cue lasts in the loaded bank, or -1 when the bank lacks it.
TVX_AUDIO_API int32_t TVX_AUDIO_GET_CUE_LENGTH_MS(const char* cue);
}

// Error kinds the engine raises through the callback.
namespace tvx::audio {
constexpr int32_t kErrorCreate = 1;          // output device could not be opened
constexpr int32_t kErrorInit = 2;            // global settings missing or unreadable
constexpr int32_t kErrorFormat = 4;          // offline renderer / output format refused
constexpr int32_t kErrorWaveBank = 16;       // wave bank missing or corrupt
constexpr int32_t kErrorSoundBank = 32;      // sound bank missing, corrupt, or not matching the waves
constexpr int32_t kErrorXgsPath = 0x10000;   // global-settings path unusable
constexpr int32_t kErrorXwbPath = 0x20000;   // wave-bank path unusable
constexpr int32_t kErrorXsbPath = 0x40000;   // sound-bank path unusable
constexpr int32_t kErrorQueue = 0x80000;     // queue full
constexpr int32_t kErrorThread = 0x4000000;  // output thread could not start

// Error codes, HRESULT-shaped like the platform's own.
constexpr int32_t kCodeFileNotFound = static_cast<int32_t>(0x80070002u);
constexpr int32_t kCodePathNotFound = static_cast<int32_t>(0x80070003u);
constexpr int32_t kCodeInvalidData = static_cast<int32_t>(0x8007000Du);
constexpr int32_t kCodeInvalidParameter = static_cast<int32_t>(0x80070057u);
constexpr int32_t kCodeFail = static_cast<int32_t>(0x80004005u);
}  // namespace tvx::audio
