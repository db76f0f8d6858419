// The word-to-number reader, on whatever text follows a numeric command's leading words.
#include <cstddef>
#include <cstdint>
#include <string>

#include "crew/audio/spoken_numbers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data),
                         size);  // up to the first NUL, as the crew has it
  tvx::crew::wordsToNumber(text.c_str());
  return 0;
}
