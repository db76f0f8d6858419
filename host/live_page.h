// The live page's side of the captain's voice, once the live view runs: the command grammar and the
// crew's cue words published for the page (/doc/grammar.json, /doc/cues.json), typed phrases taken
// only when the grammar has them, and the page's microphone as the speech engine's pushed stream.
#pragma once

#include <string>

#include "panel-art/live_view.h"

namespace tvx::host {

class Simulator;

void connectLivePage(Simulator& sim);

// The grammar as JSON for the page: {"rules":[{"name","id","body":[{"optional","phrases"|"ref"}]}]}.
std::string grammarJson();
// What the crew's cues say: {"CUE":"words", ...} (cues whose name is their words are left out).
std::string cueWordsJson();
// The page's voice to the speech engine's pushed stream.
panelart::LiveView::VoiceSink pageVoice();

}  // namespace tvx::host
