// Waiting with the window messages of tvx/clock.h running: the idle part of a message loop.
#pragma once

#include <cstdint>

namespace tvx::plat {

// Sleeps ms like sleepMs, but in real time runs the calling thread's window messages as soon as they
// are posted (a message pump while idle: the reply to a posted message does not wait for the sleep
// to end). In virtual time the same as sleepMs.
void sleepDispatchingMessages(uint32_t ms);

}  // namespace tvx::plat
