// How fast the simulator's stand-in answers: calculator texts, token lookups, and whole frames with
// the crew module attached, in virtual time.
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "host/simulator.h"
#include "tvx/gauges.h"

extern "C" tvx::sdk::Linkage Linkage;  // the crew module, linked in
extern "C" tvx::sdk::ImportTable ImportTable;

namespace {

using tvx::host::SimOptions;
using tvx::host::Simulator;

SimOptions quietOptions() {
  SimOptions o;
  o.installTraceSink = false;
  return o;
}

void BM_CalcRead(benchmark::State& state) {
  Simulator sim(quietOptions());
  const tvx::sdk::SimFunctions* f = sim.importTable().sim;
  double v = 0;
  for (auto _ : state) {
    f->execute_calculator_code("(A:Vertical speed, feet per minute)", &v, nullptr, nullptr);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_CalcRead);

void BM_CalcReadLocal(benchmark::State& state) {
  Simulator sim(quietOptions());
  const tvx::sdk::SimFunctions* f = sim.importTable().sim;
  double v = 0;
  for (auto _ : state) {
    f->execute_calculator_code("(L:IASBug, number)", &v, nullptr, nullptr);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_CalcReadLocal);

// A write, without the timeline event each write makes in a flight.
void BM_CalcWrite(benchmark::State& state) {
  Simulator sim(quietOptions());
  sim.calc().setRecordWrites(false);
  const tvx::sdk::SimFunctions* f = sim.importTable().sim;
  for (auto _ : state) f->execute_calculator_code("1 (>L:WheelChocksVis, bool)", nullptr, nullptr, nullptr);
}
BENCHMARK(BM_CalcWrite);

void BM_TokenLookup(benchmark::State& state) {
  Simulator sim(quietOptions());
  tvx::sdk::TokenVar var;
  var.id = 329;
  for (auto _ : state) {
    sim.importTable().sim->lookup_var(&var);
    benchmark::DoNotOptimize(var.value);
  }
}
BENCHMARK(BM_TokenLookup);

void runFrames(benchmark::State& state, bool crew, bool drawPanels = true) {
  setenv("TVX_TRACKER_HOST", "", 1);  // no network in a benchmark
  SimOptions o = quietOptions();
  o.drawPanels = drawPanels;
  Simulator sim(o);
  sim.timeline().setKeep(false);
  if (crew) sim.attachModule(&ImportTable, &Linkage, "TarvexJ41");
  sim.start();
  sim.runFrames(200);  // past the start-up
  for (auto _ : state) sim.frame();
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  sim.shutdown();
}

void BM_VirtualFramesNoModule(benchmark::State& state) { runFrames(state, false); }
BENCHMARK(BM_VirtualFramesNoModule);

// The crew's frames are counted against the processor time of every thread of the process (its
// workers take turns in the frames' virtual time), not the calling thread's alone.
void BM_VirtualFramesCrew(benchmark::State& state) { runFrames(state, true); }
BENCHMARK(BM_VirtualFramesCrew)->MeasureProcessCPUTime();

// As tarvex-sim flies a scenario without --panels or --live: nobody looks, nothing is drawn.
void BM_VirtualFramesCrewHeadless(benchmark::State& state) { runFrames(state, true, false); }
BENCHMARK(BM_VirtualFramesCrewHeadless)->MeasureProcessCPUTime();

}  // namespace
