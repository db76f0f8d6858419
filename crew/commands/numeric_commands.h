// Numeric commands: the poster (simulator thread) hands phrases that carry a number to the numeric
// worker, whose handler sets or checks speeds, headings, courses, altitudes and vertical speeds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvx::crew {

// Recognition callback, after interpretCommand: posts a phrase that starts with a numeric command's
// leading words to the numeric worker, with the rest of the phrase in a heap text buffer.
void postNumericCommand(const char* phrase);
// The same once the numeric worker is known to run: airborne and unmuted, posts to thread `worker`.
void postNumericCommandTo(uint32_t worker, const char* phrase);
// Numeric worker: one message (number, text buffer, variant). Takes ownership of the text buffer and
// frees it, whether the message was handled or not.
void handleNumericMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);

// ---- the table, for tests and tools ----
enum class NumericMode : uint8_t { None, Ias, VerticalSpeed };
struct NumericPhrase {
  const char* leadingWords;
  size_t textOffset;           // where the handed-on text starts in the phrase
  const char* mustNotContain;  // the phrase is not this command when it contains this (null: none)
  uint32_t message;
  int32_t variant;
  NumericMode modeRequest;  // flight director mode raised first when its light is off
};
const NumericPhrase* numericPhraseTable(size_t* count);

}  // namespace tvx::crew
