// The loadable module is tvx_crew linked whole. This unit gives the target a source, and the module's
// resources a name a host can look up (what a resource section is to a Windows module): tarvex-sim
// checks a scenario's spoken lines against the command grammar before the flight.
#include "crew/resources/command_grammar.h"

extern "C" __attribute__((visibility("default")))
const tvx::speech::ModuleResources* const TvxModuleResources = &tvx::crew::kCrewModuleResources;
