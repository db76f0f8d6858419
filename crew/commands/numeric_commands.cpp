#include "crew/commands/numeric_commands.h"

namespace tvx::crew {

void postNumericCommand(const char*) {}
void handleNumericMessage(uint32_t, uintptr_t, intptr_t) {}

}  // namespace tvx::crew
