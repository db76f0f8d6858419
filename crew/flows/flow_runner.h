// The flows worker's pass over every flow request, and the wait every flow step uses.
#pragma once

#include <cstdint>

namespace tvx::crew {

// One pass of the flows worker (the module frame calls this between its 1500 ms sleeps).
void runFlowCycle();
// The same pass with its result: 0 when it ran to its end (or returned at once because a stop was
// requested), -1 when a flow's wait was cut short by the stop.
int32_t flowCycle();
// Whether a pass now would do nothing: no stop, no descent announcement, no voice stream renewal and no
// flow due. Reads only, so any thread may ask (the scheduler, for the sleeping flows worker).
bool flowCycleIsIdle();
// Interruptible wait: below 1000 ms one sleep; otherwise whole seconds, testing stopRequested after
// each. Returns non-zero when a stop was requested (the running flow is then abandoned).
int32_t flowWait(uint32_t ms);

}  // namespace tvx::crew
