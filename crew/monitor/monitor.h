// The flight monitoring's entry points beside the callouts pass itself (crew/monitor/callouts.h):
// the two places outside the pass that clear its guards, and the speed card on its own.
#pragma once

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

// The inputs of the callouts pass that the sampler does not bring, kept current at fixed points of
// each frame so the pass sees them as before: the audio gauge, first of the frame, calls
// updateMinimumsAndMute (a precision approach's minimums follow the decision height; a momentary mute
// ends once held long enough); the main panel's update, after its sample, calls
// updateWeatherAndPosition (weather from the IPC module, then position and region, which the next
// sample's altimeter setting follows).
void updateMinimumsAndMute();
void updateWeatherAndPosition();

// Step (36) of the pass: recomputes the speed card from weight, temperature, pressure altitude and
// icing.
void updateSpeedCard();

}  // namespace tvx::crew
