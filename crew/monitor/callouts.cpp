#include "crew/monitor/callouts.h"

namespace tvx::crew {

void runCallouts() {}

}  // namespace tvx::crew
