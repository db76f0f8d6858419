// The live page's side of the captain: the command grammar and the crew's cue words published for the
// page, typed phrases checked against the grammar, and the page's microphone handed to the speech
// engine's pushed stream.
#include "host/live_page.h"

#include "crew/resources/command_grammar.h"
#include "host/simulator.h"
#include "host/voice.h"
#include "panel-art/live_view.h"
#include "speech/audio_input.h"
#include "speech/voice.h"

namespace tvx::host {

// The page's microphone is the speech engine's pushed stream: heard only by a recogniser in voice
// mode "stream", one talker at a time (the live view refuses a second page before we are asked).
panelart::LiveView::VoiceSink pageVoice() {
  panelart::LiveView::VoiceSink sink;
  sink.begin = []() -> std::string {
    if (!speech::streamListening())
      return "nobody listens to the page's voice: run with --voice stream (the default with --live)";
    if (!speech::streamTalkBegin()) return "another captain is talking";
    return "";
  };
  sink.push = [](const int16_t* samples, size_t count) { speech::streamPush(samples, count); };
  sink.end = [](bool) { speech::streamTalkEnd(); };
  return sink;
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
    json += (r ? ",{" : "{") + std::string("\"name\":") + quoted(rule.name) +
            ",\"id\":" + std::to_string(rule.id) + ",\"body\":[";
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
  view->setVoiceSink(pageVoice());
  view->setDocument("grammar.json", "application/json", grammarJson());
  view->setDocument("cues.json", "application/json", cueWordsJson());
  Simulator::TypedPhrases typed;
  typed.check = [](const std::string& phrase) -> std::string {
    if (phrase.size() > 200) return "a phrase is at most 200 characters";
    if (!speech::isGrammarPath(crew::commandGrammar(), phrase))
      return "'" + phrase + "' is not a phrase of the command grammar";
    return "";
  };
  // Heard as typed, as the terminal's lines are: never spoken into the recogniser by the synthesiser.
  typed.say = [&sim](const std::string& phrase) { sayTyped(sim, phrase, "page"); };
  sim.setTypedPhrases(std::move(typed));
}

}  // namespace tvx::host
