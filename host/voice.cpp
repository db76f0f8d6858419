#include "host/voice.h"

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

}  // namespace tvx::host
