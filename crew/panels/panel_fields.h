// CrewState section owned by this subsystem: its own fields of the shared crew record.
#pragma once

#include <cstdint>

#include "crew/core/relaxed.h"

namespace tvx::crew {

struct PanelFields {
  Relaxed<int32_t> panelReserved;  // placeholder until the subsystem adds its fields
  Relaxed<int32_t> ipc04CB, ipc0EA4Feet, ipc0EA6;  // IPC weather values (added by monitor)
};

}  // namespace tvx::crew
