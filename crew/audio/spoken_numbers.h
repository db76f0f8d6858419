// Numbers in words, both ways: the captain's number words to an integer, and the first officer's
// read-back spoken word by word.
#pragma once

#include <cstdint>

namespace tvx::crew {

int32_t wordsToNumber(const char* text);
void readBack(const char* text);

}  // namespace tvx::crew
