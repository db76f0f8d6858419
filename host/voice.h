// How the captain's voice reaches the crew's recogniser, through the speech engine the crew module's
// recogniser runs in (modes: speech/voice.h). A line nobody heard is a "not-heard" timeline event
// with the reason.
//
// For a person flying live (real time), beside the mode:
//  - typed lines: each line typed on the terminal is heard as a phrase (grammar-checked, as text);
//  - push-to-talk: the live inputs hear only while the key is held: the simulator's key events
//    "push to talk press"/"push to talk release" (a joystick button), or on the terminal, where a held
//    key cannot be seen, an empty line (Enter) starts talking and the next one ends it;
//  - the captain's lines (host/captain.h).
// A voice input that fails (no device, unplugged) is one line on the terminal, a line of text on
// the simulator's screen and a "voice-input" timeline event; the flight goes on.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/captain.h"

namespace tvx::host {

class Simulator;
struct Scenario;

struct VoiceOptions {
  std::string mode;    // text, espeak, mic, stream, wav, off; empty: TVX_VOICE, else text
  std::string device;  // mic: the capture device by name (empty: TVX_VOICE_DEVICE, else the default)
  bool pushToTalk = false;
  bool captainMe = false;
  uint64_t promptLimitMs = kDefaultPromptLimitMs;
  bool typedLines = false;       // read phrases from standard input (real-time runs)
  std::FILE* terminal = stderr;  // prompts, failures, the score
};

// A voice mode's name (any case).
bool isVoiceMode(const std::string& name);
// A person is in the loop (microphone, pushed audio, the captain's lines): the run is in real time.
bool needsRealTime(const VoiceOptions& options);

class VoiceInput {
 public:
  VoiceInput() = default;
  ~VoiceInput();  // stops the typed-line reader
  VoiceInput(const VoiceInput&) = delete;
  VoiceInput& operator=(const VoiceInput&) = delete;

  // False with *error for an unknown mode.
  bool install(Simulator& sim, const VoiceOptions& options, std::string* error);
  // End of the run: the captain's score, when flying as captain. Stops the reader.
  void finish();
  CaptainLines* captain() { return captain_.get(); }

 private:
  void readTypedLines();
  void typed(const std::string& line);
  Simulator* sim_ = nullptr;
  VoiceOptions options_;
  std::unique_ptr<CaptainLines> captain_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  bool terminalTalking_ = false;
  std::mutex failureLock_;
  std::string failureLine_;  // the voice input's failure, until the crew's next text has shown
};

// A phrase the person typed (`from`: "terminal", "page"): a "say" event, then heard as its words
// whatever the voice mode. "" when it was heard, else why not (also a "not-heard" event).
std::string sayTyped(Simulator& sim, const std::string& phrase, const char* from);

// The scenario's "say" lines that no command grammar of the loaded modules holds (the crew would hear
// them as "<unrecognized>"), one "file:line: ..." text each. Nothing when no module has a grammar.
std::vector<std::string> sayLinesOutsideGrammar(const Scenario& scenario,
                                                const std::vector<std::string>& modulePaths);

}  // namespace tvx::host
