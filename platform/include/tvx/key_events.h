// The key events' numbers by name, from the one table the crew and the simulated J41 share.
#pragma once

#include <cstdint>

namespace tvx::key {

#define KEY_EVENT(number, name, words, reaction, argument) constexpr uint32_t k##name = number;
#include "tvx/key_events.def"
#undef KEY_EVENT

}  // namespace tvx::key
