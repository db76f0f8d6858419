// Refreshes the simulator values of the crew record, on the simulator thread. The update cycle samples
// once a frame, first thing; the panels draw from what it sampled.
#pragma once

#include <cstdint>

namespace tvx::crew {

// One sampling pass; every pass overwrites the sampled fields.
void sampleSimulator();

// The update cycle's sampling pass: sampleSimulator, counted.
void sampleForUpdateCycle();

// A panel's pre-update: samples only when no update cycle has sampled since this panel's previous
// pre-update (the panel is then updated without the update cycle: the first frame, whose update cycle
// comes after the main panel in the gauge order, or a panel driven alone). updateCyclesSeen is the
// panel's own count, zero at load.
void sampleForPanel(uint32_t& updateCyclesSeen);

// A fresh crew (resetCrewState): no update cycle has sampled for it yet, so each panel samples at its
// next pre-update whatever it counted before.
void forgetUpdateCycleSamples();

}  // namespace tvx::crew
