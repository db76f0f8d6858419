// The cockpit voice recorder log: what the captain and the first officer said, with simulator time.
#pragma once

namespace tvx::crew {

void cvrLogCaptain(const char* phrase);
void cvrLogFirstOfficer(const char* phrase);

}  // namespace tvx::crew
