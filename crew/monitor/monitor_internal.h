// Shared by the files of the callouts pass: its steps and the small helpers they read with.
#pragma once

#include <cstdint>

#include "crew/core/crew_state.h"

namespace tvx::crew::monitor {

// A once-call: true the first time (and sets the guard), false until the guard is cleared.
inline bool once(Relaxed<int32_t>& guard) {
  if (guard != 0) return false;
  guard = 1;
  return true;
}

// Exclusive limits, the default of every test of the pass.
inline bool between(double x, double low, double high) { return x > low && x < high; }
// Inclusive limits, where a test says so.
inline bool within(double x, double low, double high) { return x >= low && x <= high; }

// A simulator value truncated to an integer; NaN and values beyond int32 give 0 rather than
// undefined behaviour.
inline int32_t truncated(double x) {
  return (x > -2147483648.0 && x < 2147483648.0) ? static_cast<int32_t>(x) : 0;
}

inline bool airborne() { return crew.onGround == 0; }
inline bool phaseIs(FlightPhase p) { return crew.flightPhase == p; }

// The automatic phase changes of the pass (lift-off, touchdown).
void enterPhase(FlightPhase phase);

// The steps of the pass, in the order runCallouts makes them.
void startLocks();          // (1)
void iasBugCapture();       // (2)
void cabinAnnouncements();  // (3) to (9)
void engineStart();         // (10), (11)
void keystrokes();          // (12)
void takeoffAndClimb();     // (13) to (16)
void altitudeCalls();       // (17) to (20)
void approachCalls();       // (21) to (23)
void touchdown();           // (24)
void exceedanceWarnings();  // (25) to (34)
void turnaroundTimeline();  // (35)

}  // namespace tvx::crew::monitor
