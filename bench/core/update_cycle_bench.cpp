// The crew's update cycle against the simulated J41: the full sampler (every token and calculator
// text), callouts, executor and the rest of the VoiceMain pre-update, as the simulator calls it.
#include <benchmark/benchmark.h>

#include "crew/core/crew_state.h"
#include "crew/core/module.h"
#include "crew/core/sim.h"
#include "host/simulator.h"

namespace {

void BM_UpdateCycle(benchmark::State& state) {
  tvx::host::SimOptions options;
  options.installTraceSink = false;
  tvx::host::Simulator sim(options);
  sim.attachModule(&tvx::crew::sim::importTable(), &tvx::crew::linkage(), "TarvexJ41");
  tvx::crew::crew.voiceRecognitionEnabled = 0;  // the update cycle alone, no recogniser
  sim.start();
  sim.set("ias_kt", 180);
  sim.set("altitude_ft", 12000);
  for (auto _ : state) tvx::crew::runUpdateCycle();
  sim.shutdown();
}
BENCHMARK(BM_UpdateCycle)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
