// The callouts pass of every update cycle: standard calls, exceedance warnings, speed targets,
// cabin announcements and the turnaround timeline.
#pragma once

namespace tvx::crew {

void runCallouts();

}  // namespace tvx::crew
