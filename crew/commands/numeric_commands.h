// Numeric commands: the poster (simulator thread) hands phrases that carry a number to the numeric
// worker, whose handler sets or checks speeds, headings, courses, altitudes and vertical speeds.
#pragma once

#include <cstdint>

namespace tvx::crew {

void postNumericCommand(const char* phrase);
void handleNumericMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);

}  // namespace tvx::crew
