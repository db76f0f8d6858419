// interpretCommand over a mixed set of the grammar's phrases, each said in a phase where it is heard:
// checklist answers and calls, cockpit commands, the longest walks (the last frequency and runway
// phrases, the last trim answer, a phrase no handler takes), briefings and the cabin. The audio engine
// is a do-nothing stand-in behind the crew's binding; every heap allocation during the timed loop is
// counted and must stay at zero.
#include <atomic>
#include <cstdlib>
#include <new>

#include <benchmark/benchmark.h>

#include "crew/audio/audio_library.h"
#include "crew/commands/interpreter.h"
#include "crew/core/crew_state.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

// The counting allocator hands out malloc'd blocks and frees them the same way; GCC cannot see that the
// replaced new and delete belong together.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace tvx::crew;  // NOLINT

namespace {

struct Said {
  int32_t phase;
  int32_t step;
  int32_t onGround;
  const char* phrase;
};

// The grammar's phrases, each where the crew hears it.
constexpr Said kMix[] = {
    {TURN, 0, 1, "turn check"},
    {TURN, 4, 1, "on"},
    {TURN, 7, 1, "off"},
    {TURN, 9, 1, "not set"},
    {TURN, 0, 1, "are you ready for the preflight brief"},
    {TURN, 2, 1, "repeat last"},
    {BEFORE_START, 0, 1, "before start check please"},
    {BEFORE_START, 4, 1, "kilograms checked"},
    {BEFORE_START, 5, 1, "closed"},
    {ENGINE_START, 0, 1, "start right engine"},
    {ENGINE_START, 0, 1, "clear and start left"},
    {ENGINE_START, 1, 1, "abort start"},
    {AFTER_START, 0, 1, "after start check"},
    {AFTER_START, 2, 1, "tested arm"},
    {TAXI, 3, 1, "green and eight"},  // the last trim answer
    {TAXI, 6, 1, "torque one hundred percent set"},
    {TAXI, 7, 1, "complete"},
    {DEPARTURE, 2, 1, "cleared for takeoff"},
    {DEPARTURE, 3, 1, "continuous on"},
    {TAKEOFF_ROLL, 0, 1, "set power"},
    {TAKEOFF_ROLL, 1, 1, "my column"},
    {INITIAL_CLIMB, 0, 0, "positive rate gear up"},
    {CLEAN_UP, 0, 0, "flaps up after takeoff check"},
    {CLEAN_UP, 1, 0, "heading"},
    {AFTER_TAKEOFF, 0, 0, "set one one seven point nine five on nav two"},  // the last frequency
    {AFTER_TAKEOFF, 0, 0, "set one zero eight point zero zero on nav one"},
    {DESCENT_APPROACH, 0, 0, "lets start setting up for the approach"},
    {DESCENT_APPROACH, 0, 0, "descent approach check"},
    {DESCENT_APPROACH, 2, 0, "complete"},
    {LANDING, 0, 0, "landing check please"},
    {LANDING, 1, 0, "down for runway three six right"},  // the last runway phrase
    {LANDING, 2, 0, "flaps fifteen please"},
    {FINAL, 0, 0, "gear down"},
    {FINAL, 0, 0, "missed approach"},
    {GO_AROUND, 3, 0, "not applicable"},
    {GO_AROUND, 4, 0, "we'll try the approach again"},
    {ROLL_OUT, 0, 1, "out of reverse condition levers taxi"},
    {AFTER_LANDING, 0, 1, "after landing check"},
    {SHUTDOWN, 0, 1, "shut down check"},
    {SHUTDOWN, 0, 1, "wipers off"},
    {SHUTDOWN, 0, 1, "set airframe deice to off"},
    {TAXI, 0, 1, "thanks"},
    {TAXI, 0, 1, "one coffee please"},
    {CLEAN_UP, 0, 0, "<unrecognized>"},  // through every group
    {CLEAN_UP, 0, 0, "let's restart the checklist"},
};

int32_t queued(int32_t, const char*, float, float, float, float) { return 1; }

void prepare() {
  resetCrewState();
  crew.voiceSetPrefix.set("us");
  crew.foStream = 1;
  crew.cabinStream = 2;
  tvxAudio.ADD_TO_QUE.store(queued);
  tvxAudio.PLAY_SOUND.store(queued);
  crew.parkingBrake = 1;
  crew.leftConditionLeverPos = 54;
  crew.rightConditionLeverPos = 54;
  crew.lightLanding = 1;
  crew.indicatedAirspeed = 140;
  crew.cooldownCount = 4000;
  crew.cabinOrderOpen = 1;
  crew.afterStartFlowState = 2;
}

void BM_InterpretMixedPhrases(benchmark::State& state) {
  prepare();
  size_t i = 0;
  const long before = allocations.load();
  for (auto _ : state) {
    const Said& s = kMix[i];
    i = (i + 1 == std::size(kMix)) ? 0 : i + 1;
    crew.flightPhase = s.phase;
    crew.phaseStep = s.step;
    crew.onGround = s.onGround;
    crew.cabinOrderOpen = 1;
    interpretCommand(s.phrase);
  }
  const long allocated = allocations.load() - before;
  state.counters["allocations"] = static_cast<double>(allocated);
  if (allocated != 0) state.SkipWithError("interpretCommand allocated");
}
BENCHMARK(BM_InterpretMixedPhrases);

// The slowest single phrase: airborne, a frequency at the end of the table.
void BM_InterpretLastFrequency(benchmark::State& state) {
  prepare();
  crew.onGround = 0;
  crew.flightPhase = AFTER_TAKEOFF;
  for (auto _ : state) interpretCommand("set one one seven point nine five on nav two");
}
BENCHMARK(BM_InterpretLastFrequency);

// A phrase no handler takes, tested against every group.
void BM_InterpretUnrecognized(benchmark::State& state) {
  prepare();
  crew.onGround = 0;
  crew.flightPhase = LANDING;
  crew.phaseStep = 1;
  for (auto _ : state) interpretCommand("<unrecognized>");
}
BENCHMARK(BM_InterpretUnrecognized);

}  // namespace
