// The places outside the callouts pass that clear the monitoring's guards: the missed-approach command
// and the crew reset for a new flight.
#include "crew/monitor/monitor.h"

#include "crew/commands/phase.h"
#include "crew/core/crew_state.h"
#include "crew/monitor/monitor_internal.h"

namespace tvx::crew {

namespace monitor {

void enterPhase(FlightPhase phase) { setFlightPhase(phase); }

}  // namespace monitor

void clearMonitorGuardsForMissedApproach() {
  crew.climbTransitionRequest = 0;
  crew.descentTransitionRequest = 0;
  // ten thousand feet in the climb
  crew.passed10000Climb = 0;
  // transitions and the descent requests
  crew.climbTransitionCalled = 0;
  crew.descentTransitionDue = 0;
  crew.passed10000Descent = 0;
  // runway and lights in sight
  crew.runwayInSightCalled = 0;
  crew.lightsInSightCalled = 0;
  // approach heights
  crew.thousandCalled = 0;
  crew.twoHundredCalled = 0;
  crew.hundredCalled = 0;
  crew.minimumsCalled = 0;
  crew.yawDamperOffCalled = 0;
  crew.touchdownKeySent = 0;
  // approach deviations
  crew.glideslopeLowWarned = 0;
  crew.glideslopeHighWarned = 0;
  crew.glideslopeAliveCalled = 0;
  crew.localiserAliveCalled = 0;
  crew.localiserLeftWarned = 0;
  crew.localiserRightWarned = 0;
  crew.notStabilisedWarned = 0;
}

void resetMonitorForNewFlight() {
  static_cast<MonitorFlightFields&>(crew) = MonitorFlightFields{};
  crew.v1Speed = 0;
  crew.vrefSpeed = 0;
  crew.bugSpeed2 = 0;
  crew.bugSpeed3 = 0;
  crew.iasBugMode = 0;
  crew.climbTransitionRequest = 0;
  crew.descentTransitionRequest = 0;
  crew.minutesToDeparture = 30;
}

void startTurnaroundTimer() {
  crew.turnaroundTimerRunning = 1;
  crew.turnaroundMinuteStart = crew.simClockSeconds;
}

void stopTurnaroundTimer() { crew.turnaroundTimerRunning = 0; }

void skipTurnaroundMinute() {
  if (crew.turnaroundTimerRunning != 1) return;
  crew.minutesToDeparture = crew.minutesToDeparture - 1;
  crew.turnaroundMinuteStart = crew.simClockSeconds;
}

void startCooldownTimer() {
  if (crew.cooldownTiming == 0) crew.cooldownTiming = 1;
}

void stopCooldownTimer() {
  crew.cooldownTiming = 0;
  crew.cooldownCount = 0;
}

void noteApproachSetupAltitude() { crew.approachSetupAltitude = crew.altitudeFeet.load(); }

}  // namespace tvx::crew
