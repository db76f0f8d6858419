// Token numbers the crew reads through lookup_var, by the names of the table it shares with the
// simulator (tvx/tokens.def).
#pragma once

#include "tvx/tokens.h"

namespace tvx::crew {
namespace token = tvx::token;
}  // namespace tvx::crew
