// The crew's binding of the audio engine library ("TVXAUDIO.dll"): one function pointer per export,
// looked up by name in the library's own order. Until bound, and for any export the library lacks,
// a substitute answers: it sets the last error to kErrorProcNotFound and returns 0, 0.0, nothing or
// (device name) "Could not be determined". The library is never unloaded.
#pragma once

#include <atomic>
#include <cstdint>
#include <cwchar>

extern "C" typedef int32_t (*TvxAudioErrorCallback)(int32_t kind, int32_t code);

namespace tvx::crew {

struct AudioLibrary {
#define TVX_AUDIO_EXPORT(name, result, params, args) std::atomic<result(*) params> name;
#include "tvxaudio/audio_exports.def"
#undef TVX_AUDIO_EXPORT
};

// The bound functions: call as tvxAudio.ADD_TO_QUE.load()(stream, name, x, y, z, volume), or through
// the helpers of cue_player.h.
extern AudioLibrary tvxAudio;

// Export names in lookup order, without the "TVX_AUDIO_" prefix.
extern const char* const kAudioExportNames[];
extern const int kAudioExportCount;
constexpr const char* kAudioLibraryName = "TVXAUDIO.dll";

// Loads the library by its bare name and looks every export up. False (last error set) when the
// library cannot be loaded; missing exports keep their substitutes.
bool bindAudioLibrary();
// Puts every entry back to its substitute (tests; a fresh module load).
void unbindAudioLibrary();

}  // namespace tvx::crew
