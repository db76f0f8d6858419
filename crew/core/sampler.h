// Refreshes the simulator values of the crew record. Called at the start of the pre-update of every
// crew gauge that has one, so it may run several times per frame; every run overwrites.
#pragma once

namespace tvx::crew {

void sampleSimulator();

}  // namespace tvx::crew
