// CrewState section of the flight tracker. The tracker keeps no crew-state fields of its own: it reads
// trackerSeed (main crew panel) and the position, ground speed, heading and altitude (core).
#pragma once

#include <cstdint>

#include "crew/core/relaxed.h"

namespace tvx::crew {

struct TrackerFields {};

}  // namespace tvx::crew
