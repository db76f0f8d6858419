// The token numbers lookup_var answers, by name, from the one table the crew and the simulator share.
#pragma once

#include <cstdint>

namespace tvx::token {

#define TOKEN(id, name, how, variable, unit, times, over) constexpr int32_t k##name = id;
#include "tvx/tokens.def"
#undef TOKEN

}  // namespace tvx::token
