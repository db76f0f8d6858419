// The one way the crew moves the conversation to another flight phase: the phase changes, the item
// counter starts again at 0, and the change is reported on the flight's timeline.
#pragma once

#include <cstdint>

namespace tvx::crew {

// Sets flightPhase, sets phaseStep to 0 and traces ("phase", {"phase": name, "value": n}).
void setFlightPhase(int32_t phase);

// "TURN", "BEFORE START", ... "GO AROUND/MAP"; "" for values that name no phase.
const char* flightPhaseName(int32_t phase);

}  // namespace tvx::crew
