// How the captain's "say" lines reach the crew's recogniser, through the speech engine the crew
// module's recogniser runs in. The modes are "text" (the phrase as typed text, heard when it is a path
// through the active rules) and "espeak" (the phrase spoken by espeak-ng and decoded by the real
// recogniser). A line nobody heard is a "not-heard" timeline event with the reason.
#pragma once

#include <string>
#include <vector>

namespace tvx::host {

class Simulator;
struct Scenario;

// Installs the say hook for the mode; false with *error for an unknown mode or a failed set-up.
bool installVoiceInput(Simulator& sim, const std::string& mode, std::string* error);

// The scenario's "say" lines that no command grammar of the loaded modules holds (the crew would hear
// them as "<unrecognized>"), one "file:line: ..." text each. Nothing when no module has a grammar.
std::vector<std::string> sayLinesOutsideGrammar(const Scenario& scenario, const std::vector<std::string>& modulePaths);

}  // namespace tvx::host
