// How the captain's "say" lines reach the crew's recogniser, through the speech engine the crew
// module's recogniser runs in. The modes are "text" (the phrase as typed text, heard when it is a path
// through the active rules) and "espeak" (the phrase spoken by espeak-ng and decoded by the real
// recogniser). A line nobody heard is a "not-heard" timeline event with the reason.
#pragma once

#include <string>

namespace tvx::host {

class Simulator;

// Installs the say hook for the mode; false with *error for an unknown mode or a failed set-up.
bool installVoiceInput(Simulator& sim, const std::string& mode, std::string* error);

// The live page's side of the captain's voice, once the live view runs: the command grammar published
// for the typed-phrase box (/doc/grammar.json) and typed phrases taken only when the grammar has them.
void connectLivePage(Simulator& sim);

// The grammar as JSON for the page: {"rules":[{"name","id","body":[{"optional","phrases"|"ref"}]}]}.
std::string grammarJson();
// What the crew's cues say: {"CUE":"words", ...}.
std::string cueWordsJson();

}  // namespace tvx::host
