// The three workers that run while speech recognition runs, and the registry through which a stop
// waits for them.
#pragma once

#include <cstdint>
#include <vector>

#include "crew/core/relaxed.h"
#include "tvx/clock.h"

namespace tvx::crew {

struct WorkerRegistry {
  std::vector<plat::Event*> events;  // one manual-reset event per running worker
  Relaxed<int32_t> count;
  plat::CriticalSection* lock = nullptr;  // exists from recogniser start to recogniser stop
  Relaxed<int32_t> stopRequested;
  Relaxed<int32_t> flowsRunning;
  Relaxed<int32_t> trackerRunning;
  Relaxed<int32_t> numericRunning;
};

extern WorkerRegistry workers;

constexpr uint32_t kWorkerSleepMs = 1500;
constexpr uint32_t kWorkerStopWaitMs = 25000;

// Registry lock life, owned by the recogniser start and stop.
void createWorkerLock();
void destroyWorkerLock();
// Last step of a successful recogniser start: starts the numeric, flows and tracker workers and marks
// voice recognition active (voiceRecognitionActive is written only here and by the stop).
void startWorkers();
// Asks every worker to end and waits for them (at most 25 s), then empties the registry and marks
// voice recognition inactive.
void stopWorkers();
plat::ThreadId numericWorkerThreadId();

}  // namespace tvx::crew
