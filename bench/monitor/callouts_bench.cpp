// The callouts pass alone, as the update cycle runs it: on short final with the calls of the approach
// made, in the climb, and at the gate with the turnaround countdown running.
#include <benchmark/benchmark.h>

#include "crew/core/crew_state.h"
#include "crew/monitor/callouts.h"

using namespace tvx::crew;  // NOLINT

namespace {

void common() {
  resetCrewState();
  crew.ambientVisibility = 20000;
  crew.ambientTemperature = 15;
  crew.temperatureTens = 1;
  crew.weightHundredsLb = 210;
  crew.pressureAltThousands = 2;
  crew.ipc0EA6 = 65535;
  crew.leftEgtLimit = 800;
  crew.rightEgtLimit = 800;
  crew.leftEgtTotal = 600;
  crew.rightEgtTotal = 600;
  crew.fastenSeatbeltSigns = 1;
}

void BM_CalloutsShortFinal(benchmark::State& state) {
  common();
  crew.flightPhase = FINAL;
  crew.onGround = 0;
  crew.approachType = 0;
  crew.pressLandingElev = 500;
  crew.minimumsAltitude = 700;
  crew.altitudeFeet = 650;
  crew.indicatedAirspeed = 121;
  crew.vrefSpeed = 110;
  crew.headingDeg = 92.0f;
  crew.leftCrs = 90;
  crew.navHasLocalizer = 1;
  crew.glideslopeNeedle = 5;
  crew.localiserNeedle = -3;
  crew.gearPosition = 1.0f;
  crew.descentStarted = 1;
  for (int i = 0; i < 10; ++i) runCallouts();  // the once-calls of this height are made
  for (auto _ : state) runCallouts();
}
BENCHMARK(BM_CalloutsShortFinal);

void BM_CalloutsClimb(benchmark::State& state) {
  common();
  crew.flightPhase = AFTER_TAKEOFF;
  crew.onGround = 0;
  crew.altitudeFeet = 8000;
  crew.altSelAlt = 16000;
  crew.indicatedAirspeed = 180;
  crew.headingDeg = 270.0f;
  for (int i = 0; i < 10; ++i) runCallouts();
  for (auto _ : state) runCallouts();
}
BENCHMARK(BM_CalloutsClimb);

void BM_CalloutsTurnaround(benchmark::State& state) {
  common();
  crew.flightPhase = TURN;
  crew.onGround = 1;
  crew.turnaroundTimerRunning = 1;
  crew.minutesToDeparture = 30;
  crew.simClockSeconds = 100;
  crew.turnaroundMinuteStart = 100;
  for (auto _ : state) runCallouts();
}
BENCHMARK(BM_CalloutsTurnaround);

}  // namespace
