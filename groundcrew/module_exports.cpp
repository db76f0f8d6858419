// The two symbols the simulator looks for in the loadable ground-crew module. They live only in the
// module itself, so tests can link the ground crew's code beside the crew module's.
#include "groundcrew/ground_crew.h"

extern "C" {
__attribute__((visibility("default"))) tvx::sdk::ImportTable ImportTable = {1, nullptr, nullptr, nullptr};
__attribute__((visibility("default"))) tvx::sdk::Linkage Linkage = tvx::ground::makeLinkage();
}

namespace {
// The simulator fills ImportTable in place before it calls into the module; the code reads it there.
const bool kBound = (tvx::ground::bindImportTable(&ImportTable), true);
}  // namespace
