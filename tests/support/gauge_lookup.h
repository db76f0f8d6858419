// The crew module's gauges by name, as a test finds the one it draws or clicks.
#pragma once

#include <cstring>

#include "crew/core/module.h"

namespace tvx::test {

inline sdk::Gauge* gaugeNamed(const char* name) {
  for (sdk::Gauge* g : crew::linkage().gauges) {
    if (!g) break;
    if (std::strcmp(g->name, name) == 0) return g;
  }
  return nullptr;
}

}  // namespace tvx::test
