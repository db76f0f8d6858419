// A small gauge module for the host's tests: two gauges with mouse areas and drawable elements, a
// key handler, SimConnect text, and a worker thread that turns the IAS bug knob on its own clock.
// Built twice: as a loadable module (TEST_MODULE_SHARED: exports Linkage and ImportTable) and into
// the test program (reached through testModule()).
#include "tests/host/test_module.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "tvx/clock.h"
#include "tvx/trace.h"

#ifdef TEST_MODULE_SHARED
extern "C" __attribute__((visibility("default"))) tvx::sdk::ImportTable ImportTable;
tvx::sdk::ImportTable ImportTable = {1, nullptr, nullptr, nullptr};
extern "C" __attribute__((visibility("default"))) tvx::sdk::Linkage Linkage;
#endif

namespace tvx::hosttest {
namespace {

#ifdef TEST_MODULE_SHARED
sdk::ImportTable& imports = ::ImportTable;
#else
sdk::ImportTable importsStorage = {1, nullptr, nullptr, nullptr};
sdk::ImportTable& imports = importsStorage;
#endif
TestModuleLog log;
sdk::SimConnectHandle simConnect = nullptr;
std::atomic<int> stopWorker{0};
plat::Event* workerDone = nullptr;

void note(const char* gauge, int32_t service) {
  if (log.count < TestModuleLog::kMax) {
    std::snprintf(log.entries[log.count], sizeof log.entries[0], "%s:%d", gauge, service);
    ++log.count;
  }
}

void onKey(uint32_t event, uint32_t value, void*) {
  ++log.keysHeard;
  log.lastKey = event;
  log.lastValue = value;
  // The window 2777 toggle request, answered the way the crew does it.
  if (event == 66588) imports.sim->trigger_key_event(66507, 2777);
}

int32_t mainAreaLeft(int32_t x, int32_t y, uint32_t flags) {
  ++log.clicks;
  log.lastClickX = x;
  log.lastClickY = y;
  log.lastClickFlags = flags;
  log.lastClickThread = plat::currentThreadId();
  return 0;
}

void mainCallback(sdk::Gauge* g, int32_t service, uintptr_t) {
  note(g->name, service);
  if (service == sdk::kPreUpdate) {
    double alt = 0;
    imports.sim->execute_calculator_code("(A:PLANE ALTITUDE, feet)", &alt, nullptr, nullptr);
    log.lastAltitude = alt;
    if (log.sayText) {
      if (imports.simConnect && simConnect)
        imports.simConnect->text(simConnect, 0x103, 2.0f, 1, 260, "Tarvex test -> TEXT");
      log.sayText = 0;
    }
  }
  if (service == sdk::kPreDraw) {
    sdk::Element& e = g->elements[0];
    log.lastSurface = e.surface;
    if (e.surface && e.surface->pixels) std::memset(e.surface->pixels, 0xFF, 4);  // one white pixel
  }
}

void popupCallback(sdk::Gauge* g, int32_t service, uintptr_t) {
  note(g->name, service);
  if (service == sdk::kPreDraw) log.popupSurface = g->elements[0].surface;
}

const sdk::MouseArea mainAreas[] = {
    {0, 0, 40, 20, sdk::kCursorHand, sdk::kMouseLeftSingle | sdk::kMouseRightSingle | sdk::kMouseLeftRepeat,
     mainAreaLeft},
    {40, 0, 40, 20, sdk::kCursorHand, sdk::kMouseWheelUp, mainAreaLeft},
};
sdk::Element mainElements[] = {{100, 0, 0, 8, 4, true, true, nullptr}};
sdk::Element popupElements[] = {{101, 0, 0, 16, 8, true, true, nullptr}};

sdk::Gauge mainGauge = {800, "Test_Main", 100, 1, 80, 20, 0x83, mainCallback, mainAreas, 2, mainElements, 1};
// Placed in panel window 1002 by the panel configuration.
sdk::Gauge popupGauge = {800, "Tarvex_PanelSwitcher", 100, 2, 16, 8, 0x83, popupCallback, nullptr,
                         0,   popupElements,          1};

void worker() {
  while (stopWorker.load() == 0) {
    plat::sleepMs(100);
    if (stopWorker.load() != 0) break;
    imports.sim->trigger_key_event(66587, 26802);  // IAS bug up, from a worker
    double bug = 0;
    imports.sim->execute_calculator_code("(L:IASBug, number)", &bug, nullptr, nullptr);
    plat::trace("worker", {plat::traceNumber("bug", bug)});
  }
  workerDone->set();
}

void moduleInit() {
  note("module", -1);
  imports.sim->register_key_event_handler(onKey, nullptr);
  if (imports.simConnect) imports.simConnect->open(&simConnect, "Test", nullptr, 0, nullptr, 0);
  if (log.startWorker) {
    stopWorker = 0;
    workerDone = new plat::Event;
    plat::startThread(worker, "test-worker");
  }
}

void moduleDeinit() {
  note("module", -2);
  if (workerDone) {
    stopWorker = 1;
    plat::waitForEvent(*workerDone, 5000);
    delete workerDone;
    workerDone = nullptr;
  }
  imports.sim->unregister_key_event_handler(onKey, nullptr);
  if (imports.simConnect && simConnect) imports.simConnect->close(simConnect);
  simConnect = nullptr;
}

}  // namespace
}  // namespace tvx::hosttest

#ifdef TEST_MODULE_SHARED
tvx::sdk::Linkage Linkage = {0x13,
                             tvx::hosttest::moduleInit,
                             tvx::hosttest::moduleDeinit,
                             0,
                             0,
                             0x900,
                             {&tvx::hosttest::mainGauge, &tvx::hosttest::popupGauge, nullptr}};
namespace tvx::hosttest {
namespace {
sdk::Linkage& linkage = ::Linkage;
}  // namespace
#else
namespace tvx::hosttest {
namespace {
sdk::Linkage linkage = {0x13, moduleInit, moduleDeinit, 0, 0, 0x900, {&mainGauge, &popupGauge, nullptr}};
}  // namespace
#endif

TestModule testModule() { return {&imports, &linkage, &log}; }

}  // namespace tvx::hosttest

// The log, for a test that loaded the module with dlopen.
extern "C" __attribute__((visibility("default"))) tvx::hosttest::TestModuleLog* testModuleLog() {
  return tvx::hosttest::testModule().log;
}
