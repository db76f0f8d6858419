// The flight monitoring's entry points beside the callouts pass itself (crew/monitor/callouts.h): the
// two places outside the pass that clear its guards, the pass's own inputs, the captain's inputs to
// what it keeps, and the speed card on its own.
#pragma once

#include <cstdint>

namespace tvx::crew {

// The missed-approach command: clears the transition requests and the guards of the approach calls
// (ten thousand feet, transitions, runway and lights in sight, approach heights, approach
// deviations), so that a second approach gets its calls and warnings again.
void clearMonitorGuardsForMissedApproach();

// The crew reset after shutdown: every monitoring field of the flight goes back to its load value
// (guards, counters, debrief items, speed card, turnaround timeline), and with them the shared speeds
// the pass captures, the transition requests and minutesToDeparture (30). Kept: the IAS knob's slot
// and latch (the aircraft keeps its bug mode) and the pending keystroke requests.
void resetMonitorForNewFlight();

// The inputs of the callouts pass that the sampler does not bring. The update cycle calls them after
// its sample, before the pass: updateApproachMinimums (a precision approach's minimums follow the
// decision height above the landing elevation) and updateWeatherAndPosition (weather from the IPC
// module, then position and region, which the next sample's altimeter setting follows); the module's
// start reads position and region alone.
void updateApproachMinimums();
void updateWeatherAndPosition();
void updatePositionAndRegion();

// The captain's own inputs to what the monitoring keeps; the monitoring alone writes these fields and
// these calls are how the panels and the voice commands reach them.
// The flight data panel's MDA field: taken on a non-precision or circling approach only.
void setMinimumsByHand(int32_t altitudeFeet);
// The preflight panel's RUN button starts and stops the turnaround countdown; FF takes a minute off it
// while it runs.
void startTurnaroundTimer();
void stopTurnaroundTimer();
void skipTurnaroundMinute();
// The after landing check starts the engines' cool-down timing (once); the shutdown check stops it.
void startCooldownTimer();
void stopCooldownTimer();
// The approach preparation: the descent's "1000 to go" is measured from the altitude it was called at.
void noteApproachSetupAltitude();

// Step (36) of the pass: recomputes the speed card from weight, temperature, pressure altitude and
// icing.
void updateSpeedCard();

}  // namespace tvx::crew
