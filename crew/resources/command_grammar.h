// The crew module's resources: the compiled command grammar ("SRGRAMMAR", id 101, US English).
#pragma once

#include <span>

#include "speech/grammar.h"

namespace tvx::crew {

constexpr uint32_t kCommandGrammarResourceId = 101;

// The grammar: MISC (1), AUTOPILOT (2), MISCAP (3), AMISCAP (4), LANDING (5) and their sub-rules.
const speech::Grammar& commandGrammar();
// The 219 fixed phrases of MISC, in the grammar's order.
std::span<const char* const> miscPhrases();

// What the recogniser start-up loads the grammar from (the module handle of this module).
extern const speech::ModuleResources kCrewModuleResources;

}  // namespace tvx::crew
