/*
 * Binds the audio engine library's exports into tvxAudio through the X-macro list in
 * audio_exports.def, which is expanded three times so the pointer table, the name table and the
 * lookup code stay in the same order. Until bindAudioLibrary succeeds, and again after
 * unbindAudioLibrary, every entry points at a Substitute whose call matches that export's
 * signature. Binding replaces each entry found under "TVX_AUDIO_" plus its name and leaves a
 * substitute for each one that is absent.
 */
#include "crew/audio/audio_library.h"

#include <string>
#include <type_traits>

#include "tvx/system.h"

namespace tvx::crew {
namespace {

template <class Fn>
struct Substitute;

template <class R, class... A>
struct Substitute<R (*)(A...)> {
  static R call(A...) {
    plat::setLastError(plat::kErrorProcNotFound);
    // Device-name exports return const char*, so callers get readable text rather than a null
    // pointer; every other non-void result is value-initialised.
    if constexpr (std::is_same_v<R, const char*>)
      return "Could not be determined";
    else if constexpr (!std::is_void_v<R>)
      return R{};
  }
};

}  // namespace

#define TVX_AUDIO_EXPORT(name, result, params, args) {&Substitute<result(*) params>::call},
// Static aggregate initialisation fills each entry with its substitute, so a call made before
// binding is defined.
AudioLibrary tvxAudio = {
#include "tvxaudio/audio_exports.def"
};
#undef TVX_AUDIO_EXPORT

#define TVX_AUDIO_EXPORT(name, result, params, args) #name,
const char* const kAudioExportNames[] = {
#include "tvxaudio/audio_exports.def"
};
#undef TVX_AUDIO_EXPORT
// The element count of the name table, which is the number of entries in audio_exports.def.
const int kAudioExportCount = int(sizeof kAudioExportNames / sizeof kAudioExportNames[0]);

bool bindAudioLibrary() {
  plat::LibraryHandle lib = plat::loadLibrary(kAudioLibraryName);
  if (!lib) return false;
    // Each export by name, in the library's order; a missing one keeps its substitute.
#define TVX_AUDIO_EXPORT(name, result, params, args)                                       \
  if (void* p = plat::getProcAddress(lib, "TVX_AUDIO_" #name))                             \
    tvxAudio.name.store(reinterpret_cast<result(*) params>(p), std::memory_order_relaxed); \
  else                                                                                     \
    tvxAudio.name.store(&Substitute<result(*) params>::call, std::memory_order_relaxed);
#include "tvxaudio/audio_exports.def"
#undef TVX_AUDIO_EXPORT
  // True once the library has loaded, even if every lookup fell back to a substitute.
  return true;
}

void unbindAudioLibrary() {
#define TVX_AUDIO_EXPORT(name, result, params, args) \
  tvxAudio.name.store(&Substitute<result(*) params>::call, std::memory_order_relaxed);
#include "tvxaudio/audio_exports.def"
#undef TVX_AUDIO_EXPORT
}

}  // namespace tvx::crew
