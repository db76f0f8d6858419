/*
 * Defines the shared crew record; a full reset restores its load values and drops the sampler's
 * update-cycle samples.
 */
#include "crew/core/crew_state.h"

#include "crew/core/sampler.h"

namespace tvx::crew {

CrewState crew;

void resetCrewState() {
  crew = CrewState{};
  forgetUpdateCycleSamples();
}

}  // namespace tvx::crew
