/*
 * Connects a run's speech input to the simulator. install() sets the voice mode, device and
 * push-to-talk, a crew-speaking probe, and a failure hook. It also sets a say hook that either
 * prompts the captain or passes phrases to the speech engine. A timeline observer re-shows a
 * pending failure after the crew's next text, turns push-to-talk key events into talking, and
 * feeds the captain. An optional thread reads typed lines from standard input. The destructor
 * joins that thread and then clears every hook, so nothing calls back into a destroyed object.
 */
#include "host/voice.h"

#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include "host/scenario.h"
#include "host/simulator.h"
#include "speech/grammar.h"
#include "speech/voice.h"
#include "tvx/clock.h"
#include "tvx/key_events.h"

namespace tvx::host {
namespace {

// The crew's voice on the speakers: the audio engine's queue of crew lines is playing. The crew
// module loads the engine; we only look it up once it is there.
bool crewSpeaking() {
  using QueuePlaying = int32_t (*)();
  // RTLD_NOLOAD only finds the engine when it is already loaded. Until then each call retries and
  // answers false; once found, the pointer is cached.
  static std::atomic<QueuePlaying> queuePlaying{nullptr};
  QueuePlaying f = queuePlaying.load();
  if (!f) {
    void* engine = dlopen("libtvxaudio.so", RTLD_NOW | RTLD_NOLOAD);
    if (!engine) return false;
    f = reinterpret_cast<QueuePlaying>(dlsym(engine, "TVX_AUDIO_IS_QUE_PLAYING"));
    // This dlclose only drops the reference this dlopen took.
    dlclose(engine);  // the crew module keeps it loaded
    if (!f) return false;
    queuePlaying.store(f);
  }
  return f() != 0;
}

std::string trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  // "  gear up \r" -> "gear up"; a blank-only line gives "".
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

}  // namespace

bool isVoiceMode(const std::string& name) {
  speech::VoiceMode mode;
  return speech::parseVoiceMode(name, mode);
}

bool needsRealTime(const VoiceOptions& options) {
  speech::VoiceMode mode = speech::voiceMode();
  if (!options.mode.empty()) speech::parseVoiceMode(options.mode, mode);
  // Flying as captain alone is enough to need real time, whatever the mode.
  return options.captainMe || mode == speech::VoiceMode::Mic || mode == speech::VoiceMode::Stream;
}

VoiceInput::~VoiceInput() {
  stop_ = true;
  // The reader is joined before the hooks are cleared, because typed() still uses sim_.
  if (reader_.joinable()) reader_.join();
  speech::setInputFailureHook(nullptr);
  speech::setCrewSpeakingProbe(nullptr);
  if (sim_) {
    sim_->setSayHook(nullptr);
    sim_->timeline().setObserver(nullptr);
    sim_->setServiceFrameHook(nullptr);
  }
}

bool VoiceInput::install(Simulator& sim, const VoiceOptions& options, std::string* error) {
  speech::VoiceMode mode = speech::voiceMode();
  if (!options.mode.empty() && !speech::parseVoiceMode(options.mode, mode)) {
    if (error) *error = "unknown voice '" + options.mode + "' (text, espeak, mic, stream, wav or off)";
    return false;
  }
  sim_ = &sim;
  options_ = options;
  speech::setVoiceMode(mode);
  if (!options.device.empty()) speech::setVoiceDevice(options.device);
  speech::setPushToTalk(options.pushToTalk);
  speech::setCrewSpeakingProbe(crewSpeaking);
  std::FILE* terminal = options.terminal;
  // failureLine_ is written under failureLock_ because the timeline observer swaps it out from
  // whichever thread adds the text event.
  speech::setInputFailureHook([this, &sim, terminal](const std::string& why) {
    if (terminal)
      std::fprintf(terminal, "tarvex-sim: voice input: %s (typed phrases still reach the crew)\n",
                   why.c_str());
    sim.timeline().add("voice-input", {tlText("state", "failed"), tlText("why", why)});
    std::string line = "Tarvex voice input: " + why;
    {
      std::lock_guard<std::mutex> lock(failureLock_);
      failureLine_ = line;
    }
    sim.showText(line);
  });

  if (options.captainMe) {
    captain_ = std::make_unique<CaptainLines>(sim, options.promptLimitMs, terminal);
    sim.setSayHook([this](const std::string& phrase) { captain_->prompt(phrase); }, true);
    sim.setServiceFrameHook([this](uint64_t now) { captain_->frame(now); });
  } else {
    // The speech engine is the one the crew module's recogniser runs in (a shared library of the
    // process, like the operating system's speech service).
    sim.setSayHook([&sim](const std::string& phrase) {
      speech::SayResult r = speech::say(phrase);
      // A phrase the engine did not hear is recorded with the engine's own reason.
      if (!r.heard) sim.timeline().add("not-heard", {tlText("phrase", phrase), tlText("why", r.error)});
    });
  }
  sim.timeline().setObserver([this](const TimelineEvent& e) {
    if (captain_) captain_->observe(e);
    // The crew's next line of text (its "STARTED!" at start-up, which comes after a missing
    // microphone is found) would hide the failure: it is shown again after it.
    if (e.kind == "text" && e.field("from") != "host") {
      std::string line;
      {
        std::lock_guard<std::mutex> lock(failureLock_);
        // Swapping empties the pending failure, so it is re-shown once, after the first crew text
        // that follows it.
        line.swap(failureLine_);
      }
      if (!line.empty()) sim_->showText(line);
    }
    if (options_.pushToTalk && e.kind == "key") {
      // The event field is parsed as decimal; a missing field reads as 0.
      long event = std::strtol(e.field("event").c_str(), nullptr, 10);
      if (event == key::kPushToTalkPress) speech::pushToTalk(true);
      if (event == key::kPushToTalkRelease) speech::pushToTalk(false);
    }
  });
  // The reader starts last, once every hook it may reach is in place.
  if (options.typedLines) reader_ = std::thread([this] { readTypedLines(); });
  return true;
}

void VoiceInput::finish() {
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  // The reader is stopped first, so no typed line reaches the captain while its score is made.
  if (captain_) captain_->finish();
}

// The terminal, a line at a time, without blocking the end of the run.
void VoiceInput::readTypedLines() {
  std::string line;
  char buf[512];
  while (!stop_) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    // The 100 ms timeout means stop_ is checked ten times a second, so joining never waits on a
    // silent terminal.
    int ready = poll(&p, 1, 100);
    if (ready < 0) return;
    if (ready == 0) continue;
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) return;  // end of input: the flight goes on without it
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] != '\n') {
        // A line is capped at 4096 bytes: the excess is dropped and the line still ends at its
        // newline.
        if (line.size() < 4096) line.push_back(buf[i]);
        continue;
      }
      typed(trimmed(line));
      line.clear();
    }
  }
}

void VoiceInput::typed(const std::string& line) {
  // With push-to-talk, an empty line toggles talking; without it, an empty line is ignored.
  if (line.empty()) {
    if (!options_.pushToTalk) return;
    terminalTalking_ = !terminalTalking_;
    speech::pushToTalk(terminalTalking_);
    if (options_.terminal)
      std::fprintf(options_.terminal,
                   terminalTalking_ ? "[talking: Enter to end]\n" : "[listening stopped]\n");
    return;
  }
  const std::string why = sayTyped(*sim_, line, "terminal");
  if (!why.empty() && options_.terminal)
    std::fprintf(options_.terminal, "tarvex-sim: \"%s\": %s\n", line.c_str(), why.c_str());
}

std::string sayTyped(Simulator& sim, const std::string& phrase, const char* from) {
  sim.timeline().add("say", {tlText("phrase", phrase), tlText("from", from)});
  speech::SayResult r = speech::sayText(phrase);
  if (!r.error.empty()) sim.timeline().add("not-heard", {tlText("phrase", phrase), tlText("why", r.error)});
  return r.error;
}

std::vector<std::string> sayLinesOutsideGrammar(const Scenario& scenario,
                                                const std::vector<std::string>& modulePaths) {
  std::vector<const speech::Grammar*> grammars;
  for (const std::string& path : modulePaths) {
    // Already loaded by the gauge host: this only finds it again.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!module) continue;
    // The symbol holds a pointer to the resources, and both levels must be non-null.
    auto* resources = static_cast<const speech::ModuleResources* const*>(dlsym(module, "TvxModuleResources"));
    if (resources && *resources)
      for (const speech::ModuleResource& r : (*resources)->entries)
        if (r.grammar && std::strcmp(r.type, "SRGRAMMAR") == 0) grammars.push_back(r.grammar);
    dlclose(module);
  }
  std::vector<std::string> outside;
  // With no grammar at all, nothing is reported rather than flagging every line.
  if (grammars.empty()) return outside;
  for (const ScenarioLine& line : scenario.lines) {
    if (line.kind != ScenarioLine::Say) continue;
    bool held = false;
    // A line counts as held when any one of the grammars accepts it.
    for (const speech::Grammar* g : grammars) held = held || speech::isGrammarPath(*g, line.text);
    if (!held)
      outside.push_back(scenario.file + ":" + std::to_string(line.line) + ": \"" + line.text +
                        "\" is not a phrase of the crew's command grammar (heard as <unrecognized>)");
  }
  return outside;
}

}  // namespace tvx::host
