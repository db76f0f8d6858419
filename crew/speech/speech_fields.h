// CrewState section owned by this subsystem: its own fields of the shared crew record.
#pragma once

#include <cstdint>

#include "crew/core/relaxed.h"

namespace tvx::crew {

struct SpeechFields {
  Relaxed<int32_t> speechReserved;  // placeholder until the subsystem adds its fields
};

}  // namespace tvx::crew
