// The flight tracker: one position report per tracker-worker pass.
#pragma once

namespace tvx::crew {

void reportPosition();

}  // namespace tvx::crew
