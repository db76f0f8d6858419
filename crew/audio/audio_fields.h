// CrewState section of the crew's audio: streams, volumes, headset.
#pragma once

#include <cstdint>

#include "crew/core/relaxed.h"

namespace tvx::crew {

// Reset by the crew reset: the first officer's voice leaves the headset.
struct AudioFlightFields {
  Relaxed<int32_t> headsetMode;
};

struct AudioFields : AudioFlightFields {
  Relaxed<int32_t> cabinStream;
  Relaxed<int32_t> paStream;
  Relaxed<int32_t> foStream;
  Relaxed<float> paVolume;
  Relaxed<int32_t> headsetDeviceCopy;
};

}  // namespace tvx::crew
