#include "crew/core/workers.h"

#include <new>

#include "crew/commands/numeric_commands.h"
#include "crew/core/crew_state.h"
#include "crew/flows/flow_runner.h"
#include "crew/tracker/tracker.h"

namespace tvx::crew {

WorkerRegistry workers;

namespace {

Relaxed<plat::ThreadId> gNumericThread;

enum class WorkerKind { Numeric, Flows, Tracker };

Relaxed<int32_t>& runningFlag(WorkerKind kind) {
  switch (kind) {
    case WorkerKind::Numeric: return workers.numericRunning;
    case WorkerKind::Flows: return workers.flowsRunning;
    default: return workers.trackerRunning;
  }
}

// Returns true when the loop should end.
bool onePass(WorkerKind kind) {
  switch (kind) {
    // The flows and tracker passes that need nothing of their thread (an idle flows pass; a report
    // with reports off) are made by the scheduler between their sleeps, at the same instants.
    case WorkerKind::Flows:
      runFlowCycle();
      if (workers.stopRequested == 1) return true;
      plat::sleepInSteps(kWorkerSleepMs, flowCycleIsIdle);
      return false;
    case WorkerKind::Tracker:
      reportPosition();
      if (workers.stopRequested == 1) return true;
      plat::sleepInSteps(kWorkerSleepMs, reportPositionWithoutWorker);
      return false;
    case WorkerKind::Numeric: {
      plat::ThreadMessage msg;
      bool took = plat::peekThreadMessage(msg);
      if (took) handleNumericMessage(msg.message, msg.wParam, msg.lParam);
      if (workers.stopRequested == 1) return true;
      // Queued messages are handled back to back; without one the worker looks again every
      // kWorkerSleepMs (in virtual time its idle looks cost no thread switch).
      if (!took) plat::sleepUntilMessage(kWorkerSleepMs, [] { return workers.stopRequested == 0; });
      return false;
    }
  }
  return true;
}

void workerFrame(WorkerKind kind) {
  Relaxed<int32_t>& running = runningFlag(kind);
  // 1. The completion event.
  auto* event = new (std::nothrow) plat::Event;
  if (!event) {
    running = 0;
    return;
  }
  // 2. Register it.
  size_t index;
  {
    if (!workers.lock) {
      delete event;
      running = 0;
      return;
    }
    plat::CriticalSectionLock guard(*workers.lock);
    try {
      workers.events.push_back(event);
    } catch (const std::bad_alloc&) {
      delete event;
      running = 0;
      return;
    }
    index = workers.events.size() - 1;
    workers.count = static_cast<int32_t>(workers.events.size());
  }
  // 3.-4. Run.
  running = 1;
  while (!onePass(kind)) {
  }
  if (kind == WorkerKind::Tracker) releaseTrackerThreadState();
  // 5. Signal our event if the registry still holds it (a stop that timed out has dropped it).
  {
    bool signalled = false;
    if (workers.lock) {
      plat::CriticalSectionLock guard(*workers.lock);
      if (index < workers.events.size() && workers.events[index] == event) {
        event->set();
        signalled = true;
      }
    }
    if (!signalled) delete event;
  }
  running = 0;
}

}  // namespace

void createWorkerLock() {
  if (!workers.lock) workers.lock = new plat::CriticalSection;
}

void destroyWorkerLock() {
  delete workers.lock;
  workers.lock = nullptr;
}

plat::ThreadId numericWorkerThreadId() { return gNumericThread; }

void startWorkers() {
  workers.stopRequested = 0;
  if (workers.numericRunning == 0)
    gNumericThread = plat::startThread([] { workerFrame(WorkerKind::Numeric); }, "numericWorker");
  if (workers.flowsRunning == 0) plat::startThread([] { workerFrame(WorkerKind::Flows); }, "flowsWorker");
  if (workers.trackerRunning == 0)
    plat::startThread([] { workerFrame(WorkerKind::Tracker); }, "trackerWorker");
  crew.voiceRecognitionActive = 1;
}

void stopWorkers() {
  workers.stopRequested = 1;
  if (workers.count > 0 && workers.lock) {
    std::vector<plat::Event*> snapshot;
    {
      plat::CriticalSectionLock guard(*workers.lock);
      snapshot = workers.events;
    }
    plat::waitForEvents(snapshot.data(), snapshot.size(), true, kWorkerStopWaitMs);
    plat::CriticalSectionLock guard(*workers.lock);
    // A worker that ended signalled its event and left it to us; one still running owns its own.
    for (plat::Event* e : workers.events)
      if (e->isSet()) delete e;
    workers.events.clear();
    workers.events.shrink_to_fit();
  }
  workers.count = 0;
  crew.voiceRecognitionActive = 0;
}

}  // namespace tvx::crew
