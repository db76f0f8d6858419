#include "host/voice.h"

#include <dlfcn.h>

#include <cstring>

#include "host/scenario.h"
#include "host/simulator.h"
#include "speech/grammar.h"
#include "speech/voice.h"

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

std::vector<std::string> sayLinesOutsideGrammar(const Scenario& scenario, const std::vector<std::string>& modulePaths) {
  std::vector<const speech::Grammar*> grammars;
  for (const std::string& path : modulePaths) {
    // Already loaded by the gauge host: this only finds it again.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!module) continue;
    auto* resources = static_cast<const speech::ModuleResources* const*>(dlsym(module, "TvxModuleResources"));
    if (resources && *resources)
      for (const speech::ModuleResource& r : (*resources)->entries)
        if (r.grammar && std::strcmp(r.type, "SRGRAMMAR") == 0) grammars.push_back(r.grammar);
    dlclose(module);
  }
  std::vector<std::string> outside;
  if (grammars.empty()) return outside;
  for (const ScenarioLine& line : scenario.lines) {
    if (line.kind != ScenarioLine::Say) continue;
    bool held = false;
    for (const speech::Grammar* g : grammars) held = held || speech::isGrammarPath(*g, line.text);
    if (!held)
      outside.push_back(scenario.file + ":" + std::to_string(line.line) + ": \"" + line.text +
                        "\" is not a phrase of the crew's command grammar (heard as <unrecognized>)");
  }
  return outside;
}

}  // namespace tvx::host
