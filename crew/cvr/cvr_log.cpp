#include "crew/cvr/cvr_log.h"

namespace tvx::crew {

void cvrLogCaptain(const char*) {}
void cvrLogFirstOfficer(const char*) {}

}  // namespace tvx::crew
