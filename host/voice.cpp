#include "host/voice.h"

#include "crew/resources/command_grammar.h"
#include "panel-art/live_view.h"
#include "speech/voice.h"
#include "host/simulator.h"

namespace tvx::host {

bool installVoiceInput(Simulator& sim, const std::string& mode, std::string* error) {
  speech::VoiceMode m;
  if (!speech::parseVoiceMode(mode, m) || (m != speech::VoiceMode::Text && m != speech::VoiceMode::Espeak)) {
    if (error) *error = "unknown voice '" + mode + "' (text or espeak)";
    return false;
  }
  speech::setVoiceMode(m);
  // The speech engine is the one the crew module's recogniser runs in (a shared library of the
  // process, like the operating system's speech service).
  sim.setSayHook([&sim](const std::string& phrase) {
    speech::SayResult r = speech::say(phrase);
    if (!r.heard) sim.timeline().add("not-heard", {tlText("phrase", phrase), tlText("why", r.error)});
  });
  return true;
}

namespace {

std::string quoted(const char* text) {
  std::string out = "\"";
  for (const char* p = text; *p; ++p) {
    if (*p == '"' || *p == '\\') out += '\\';
    out += *p;
  }
  return out + "\"";
}

}  // namespace

std::string grammarJson() {
  const speech::Grammar& grammar = crew::commandGrammar();
  std::string json = "{\"name\":" + quoted(grammar.name) + ",\"rules\":[";
  for (size_t r = 0; r < grammar.rules.size(); ++r) {
    const speech::GrammarRule& rule = grammar.rules[r];
    json += (r ? ",{" : "{") + std::string("\"name\":") + quoted(rule.name) + ",\"id\":" + std::to_string(rule.id) +
            ",\"body\":[";
    for (size_t i = 0; i < rule.body.size(); ++i) {
      const speech::GrammarSlot& slot = rule.body[i];
      json += (i ? ",{" : "{") + std::string("\"optional\":") + (slot.optional ? "true" : "false");
      if (slot.ruleRef) {
        json += ",\"ref\":" + quoted(slot.ruleRef);
      } else {
        json += ",\"phrases\":[";
        for (size_t p = 0; p < slot.phrases.size(); ++p) json += (p ? "," : "") + quoted(slot.phrases[p]);
        json += "]";
      }
      json += "}";
    }
    json += "]}";
  }
  return json + "]}";
}

// What the crew's cues say, for the page's strip: cue name -> words (cues whose name is their words
// are left out; the page reads those from the name).
std::string cueWordsJson() {
  std::string json;
  auto add = [&json](const char* literal, const char* text) {
    if (*text) json += (json.empty() ? "{" : ",") + quoted(literal) + ":" + quoted(text);
  };
#define VOICE_CUE(literal, text) add(literal, text);
#define CABIN_CUE(literal, text) add(literal, text);
#define PA_CUE(literal, text) add(literal, text);
#define SOUND_CUE(literal, sound)
#define BARE_SOUND(literal, sound)
#include "tools/voicebank/cue_catalogue.def"
#undef VOICE_CUE
#undef CABIN_CUE
#undef PA_CUE
#undef SOUND_CUE
#undef BARE_SOUND
  return json.empty() ? "{}" : json + "}";
}

void connectLivePage(Simulator& sim) {
  panelart::LiveView* view = sim.liveView();
  if (!view) return;
  view->setDocument("grammar.json", "application/json", grammarJson());
  view->setDocument("cues.json", "application/json", cueWordsJson());
  sim.setTypedPhraseCheck([](const std::string& phrase) -> std::string {
    if (phrase.size() > 200) return "a phrase is at most 200 characters";
    if (!speech::isGrammarPath(crew::commandGrammar(), phrase))
      return "'" + phrase + "' is not a phrase of the command grammar";
    return "";
  });
}

}  // namespace tvx::host
