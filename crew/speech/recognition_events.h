// Recognition events: each phrase the recogniser hears becomes one lower-case line that goes to the
// cockpit voice recorder log, the on-screen text, the interpreter and the numeric-command poster.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tvx::speech {
class RecoContext;
}  // namespace tvx::speech

namespace tvx::crew {

constexpr size_t kPhraseBufferSize = 260;

// The notification callback registered by the recogniser start (both arguments are 0 and unused).
void onRecognition(uintptr_t wParam, intptr_t lParam);

// The recognition context whose events the callback fetches; null while the recogniser is off.
speech::RecoContext* recognitionContext();

// Lower-cases the wide text into the narrow buffer (ANSI: characters outside Latin-1 become '?'),
// cut so that it stays terminated.
void lowerToNarrow(const char16_t* wide, char* out, size_t outSize);

// Who gets each phrase, in order: the recorder log, the on-screen line, the interpreter, the
// numeric-command poster. Tests may lend their own list (an empty span puts the crew's back).
using PhraseConsumer = void (*)(const char* phrase);
void setPhraseConsumers(std::span<const PhraseConsumer> consumers);
// The on-screen line "Captain: " + phrase.
void showCaptainLine(const char* phrase);

}  // namespace tvx::crew
