// The cockpit-control channel's codes by name, from the one table the crew and the simulated J41 share.
#pragma once

#include <cstdint>

namespace tvx::control {

#define CONTROL(code, name, words, reaction, argument) constexpr uint32_t k##name = code;
#include "tvx/control_codes.def"
#undef CONTROL

}  // namespace tvx::control
