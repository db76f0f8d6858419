// CrewState section owned by this subsystem: its own fields of the shared crew record.
#pragma once

#include <cstdint>

#include "crew/core/relaxed.h"

namespace tvx::crew {

struct TrackerFields {
  Relaxed<int32_t> trackerReserved;  // placeholder until the subsystem adds its fields
};

}  // namespace tvx::crew
