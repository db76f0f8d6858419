/*
 * Routes trace events to a single sink that callers install. setTraceSink replaces the sink under
 * a mutex and mirrors its presence in an atomic flag. trace therefore returns without locking
 * while no sink is set, and otherwise calls the sink with the mutex held.
 */
#include "tvx/trace.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace tvx::plat {
namespace {
std::mutex sinkMutex;
TraceSink* sinkPtr = nullptr;
std::atomic<bool> enabled{false};
}  // namespace

TraceField traceNumber(const char* key, double value) {
  char buf[64];
  // Six significant digits, so 3.14159265 becomes "3.14159".
  std::snprintf(buf, sizeof buf, "%.6g", value);
  return {key, buf, true};
}

TraceField traceInt(const char* key, long long value) { return {key, std::to_string(value), true}; }

void setTraceSink(TraceSink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex);
  delete sinkPtr;
  sinkPtr = sink ? new TraceSink(std::move(sink)) : nullptr;
  enabled.store(sinkPtr != nullptr);
}

bool traceEnabled() { return enabled.load(std::memory_order_relaxed); }

void trace(const char* kind, std::initializer_list<TraceField> fields) {
  if (!traceEnabled()) return;
  std::lock_guard<std::mutex> lock(sinkMutex);
  // The sink runs with sinkMutex held, so it must not call trace or setTraceSink.
  if (sinkPtr) (*sinkPtr)(kind, fields);
}

}  // namespace tvx::plat
