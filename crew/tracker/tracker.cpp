#include "crew/tracker/tracker.h"

namespace tvx::crew {

void reportPosition() {}

}  // namespace tvx::crew
