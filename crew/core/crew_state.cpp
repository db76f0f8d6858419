#include "crew/core/crew_state.h"

namespace tvx::crew {

CrewState crew;

void resetCrewState() { crew = CrewState{}; }

}  // namespace tvx::crew
