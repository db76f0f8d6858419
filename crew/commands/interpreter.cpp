#include "crew/commands/interpreter.h"

namespace tvx::crew {

void interpretCommand(const char*) {}

}  // namespace tvx::crew
