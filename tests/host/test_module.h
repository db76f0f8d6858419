// The host tests' own gauge module (see test_module.cpp).
#pragma once

#include <cstdint>

#include "tvx/gauges.h"

namespace tvx::hosttest {

struct TestModuleLog {
  static constexpr int kMax = 64;
  char entries[kMax][40];  // "gauge:service" in call order ("module:-1" init, "module:-2" shutdown)
  int count = 0;
  int keysHeard = 0;
  uint32_t lastKey = 0, lastValue = 0;
  int clicks = 0;
  int32_t lastClickX = 0, lastClickY = 0;
  uint32_t lastClickFlags = 0;
  uint64_t lastClickThread = 0;  // plat::currentThreadId() in the handler
  double lastAltitude = 0;
  sdk::Surface* lastSurface = nullptr;
  sdk::Surface* popupSurface = nullptr;
  int sayText = 0;      // set by a test: the next pre-update sends one line of on-screen text
  int startWorker = 0;  // set by a test before start: moduleInit starts the knob-turning worker
};

struct TestModule {
  sdk::ImportTable* imports;
  sdk::Linkage* linkage;
  TestModuleLog* log;
};

TestModule testModule();

}  // namespace tvx::hosttest
