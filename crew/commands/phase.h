// The one way the crew moves the conversation to another flight phase: the phase changes, the item
// counter starts again at 0, and the change is reported on the flight's timeline.
#pragma once

#include <cstdint>

namespace tvx::crew {

// Sets flightPhase, sets phaseStep to 0 and traces ("phase", {"phase": name, "value": n}).
void setFlightPhase(int32_t phase);

// The work an engine start or a start abort holds the conversation for is over (the monitoring when an
// engine is stable, the start abort flow at its end): phaseStep back to 0, so the phase's commands are
// taken from the first again. Outside this folder, phaseStep is written only through this call.
void resumeConversation();

// "TURN", "BEFORE START", ... "GO AROUND/MAP"; "" for values that name no phase.
const char* flightPhaseName(int32_t phase);

}  // namespace tvx::crew
