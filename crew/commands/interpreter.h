// The first officer's answers to the captain's recognised phrases. Runs on the simulator thread.
#pragma once

namespace tvx::crew {

void interpretCommand(const char* phrase);

}  // namespace tvx::crew
