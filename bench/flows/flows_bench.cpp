// The flows worker's pass with nothing due (every 1.5 s while recognition runs), the missed approach
// table lookup, the read-back digits, and the numeric-command poster that runs inside the
// recognition callback on the simulator thread.
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "crew/commands/numeric_commands.h"
#include "crew/core/crew_state.h"
#include "crew/flows/flows.h"
#include "tvx/clock.h"

namespace {

using namespace tvx::crew;  // NOLINT
namespace plat = tvx::plat;

void BM_FlowCycleNothingDue(benchmark::State& state) {
  plat::setTimeMode(plat::TimeMode::Virtual);
  resetCrewState();
  for (auto _ : state) benchmark::DoNotOptimize(flowCycle());
}
BENCHMARK(BM_FlowCycleNothingDue);

// The worst case of the table: no match, every row compared.
void BM_MissedApproachAltitudeNoMatch(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(missedApproachAltitudeFor("ZZZZ", 1399));
}
BENCHMARK(BM_MissedApproachAltitudeNoMatch);

void BM_AppendDigitCues(benchmark::State& state) {
  const char* out[12];
  int32_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(appendDigitCues(out, 12, n));
    n = (n + 997) % 100000;
  }
}
BENCHMARK(BM_AppendDigitCues);

// A phrase that is no numeric command: every row tested, nothing posted.
void BM_NumericPosterNoMatch(benchmark::State& state) {
  plat::setTimeMode(plat::TimeMode::Virtual);
  resetCrewState();
  for (auto _ : state) postNumericCommandTo(plat::currentThreadId(), "flaps up after takeoff check");
}
BENCHMARK(BM_NumericPosterNoMatch);

// A numeric command: the text buffer allocated and posted, then taken out and freed again.
void BM_NumericPosterPost(benchmark::State& state) {
  plat::setTimeMode(plat::TimeMode::Virtual);
  resetCrewState();
  plat::ThreadMessage m;
  for (auto _ : state) {
    postNumericCommandTo(plat::currentThreadId(), "bug heading two seven zero");
    while (plat::peekThreadMessage(m)) std::free(reinterpret_cast<char*>(m.wParam));
  }
}
BENCHMARK(BM_NumericPosterPost);

}  // namespace
