#include "crew/audio/spoken_numbers.h"

namespace tvx::crew {

int32_t wordsToNumber(const char*) { return 0; }
void readBack(const char*) {}

}  // namespace tvx::crew
