/*
 * Names flight phases and changes them. setFlightPhase writes the phase into the shared crew
 * record, restarts phaseStep at 0 and traces the change only while tracing is on.
 * resumeConversation restarts phaseStep alone and leaves the phase as it is.
 */
#include "crew/commands/phase.h"

#include "crew/core/crew_state.h"
#include "tvx/trace.h"

namespace tvx::crew {

// Values outside the enum, such as 16 or 98, fall to default and give "", so their trace shows an
// empty name with the number still in "value".
const char* flightPhaseName(int32_t phase) {
  switch (phase) {
    case TURN: return "TURN";
    case BEFORE_START: return "BEFORE START";
    case ENGINE_START: return "ENGINE START";
    case AFTER_START: return "AFTER START";
    case TAXI: return "TAXI";
    case DEPARTURE: return "DEPARTURE";
    case TAKEOFF_ROLL: return "TAKEOFF ROLL";
    case INITIAL_CLIMB: return "INITIAL CLIMB";
    case CLEAN_UP: return "CLEAN UP";
    case AFTER_TAKEOFF: return "AFTER TAKEOFF";
    case DESCENT_APPROACH: return "DESCENT/APP";
    case LANDING: return "LANDING";
    case FINAL: return "FINAL";
    case ROLL_OUT: return "ROLL OUT";
    case AFTER_LANDING: return "AFTER LANDING";
    case SHUTDOWN: return "SHUTDOWN";
    case GO_AROUND: return "GO AROUND/MAP";
    default: return "";
  }
}

// The phase is not checked against FlightPhase; an unknown value is stored as given.
void setFlightPhase(int32_t phase) {
  crew.flightPhase = phase;
  crew.phaseStep = 0;
  // Names fit the strings' inline buffer, so tracing a phase change does not allocate.
  if (plat::traceEnabled()) {
    plat::trace("phase", {{"phase", flightPhaseName(phase)}, plat::traceInt("value", phase)});
  }
}

void resumeConversation() { crew.phaseStep = 0; }

}  // namespace tvx::crew
