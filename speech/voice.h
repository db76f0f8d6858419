// How the captain's voice reaches the speech engine, chosen by the host: the voice mode, the synthetic
// captain of the espeak mode, and the scenario's spoken lines. Also the test hook that makes a
// chosen engine call fail.
//
// Voice modes (environment variable TVX_VOICE, or setVoiceMode):
//   text    typed or scripted phrases, heard when they are a path through the active rules; anything
//           else is heard as a phrase whose text cannot be had (the crew shows "<unrecognized>")
//   espeak  each spoken line is synthesised by espeak-ng (TVX_VOICE_ESPEAK voice, default en-us),
//           mixed with a cockpit noise floor (TVX_VOICE_SNR dB, default 30) and decoded by PocketSphinx
//   mic     PocketSphinx listening to the default capture device (TVX_VOICE_DEVICE to choose one)
//   wav     PocketSphinx listening to a recording (TVX_VOICE_WAV), cut into utterances
//   stream  PocketSphinx listening to audio pushed into the process (speech/audio_input.h)
//   off     no recogniser installed: creating one fails
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "speech/engine.h"
#include "speech/synth.h"

namespace tvx::speech {

enum class VoiceMode { Text, Espeak, Mic, Wav, Stream, Off };

// "text", "espeak", "mic", "wav", "stream", "off" (any case); false for anything else.
bool parseVoiceMode(std::string_view text, VoiceMode& mode);
const char* voiceModeName(VoiceMode mode);

// The mode for recognisers created from now on. Without a call: TVX_VOICE, else text. A bad
// TVX_VOICE value is reported on stderr once and text is used.
void setVoiceMode(VoiceMode mode);
VoiceMode voiceMode();
// Forget setVoiceMode and every setting below: back to the environment.
void resetVoiceSettings();

void setVoiceWavFile(const std::string& path);   // overrides TVX_VOICE_WAV
void setSynthVoice(const SynthVoice& voice);     // overrides TVX_VOICE_ESPEAK
void setSynthSnrDb(double snrDb);                // overrides TVX_VOICE_SNR
void setVoiceDevice(const std::string& device);  // overrides TVX_VOICE_DEVICE

// Called (on whichever thread found it) when the voice input cannot be opened or is lost during the
// flight, with one line saying which and why. The engine also writes the line on stderr.
using InputFailureHook = std::function<void(const std::string& message)>;
void setInputFailureHook(InputFailureHook hook);

// Whether the crew's voice is on the speakers now (called from the listener, often). While it is,
// and a moment after, a live input (microphone, pushed stream) is not listened to: the crew must not
// hear itself through the room.
void setCrewSpeakingProbe(std::function<bool()> probe);

// Push-to-talk for the live inputs: when enabled, only audio captured while the key is held is
// heard, and letting the key go completes the utterance at once.
void setPushToTalk(bool enabled);
void pushToTalk(bool held);
bool pushToTalkHeld();

struct SayResult {
  bool heard = false;  // a recognition event was raised
  std::string text;    // what the recogniser made of it ("" when nothing)
  std::string error;   // why nothing was heard, for the host's report
};
// A spoken line of a scenario (`say "turn check"`), given to every running recogniser: in text mode
// the words themselves, otherwise synthesised and decoded. The event reaches the crew when its
// thread next dispatches window messages.
SayResult say(const std::string& phrase);
// A typed line: heard as its words (as in text mode) whatever the voice mode.
SayResult sayText(const std::string& phrase);

// The voice profile (speech/adaptation.h) the last recogniser to load its model decodes with; empty
// for the general model.
std::string voiceProfileInUse();

// The crew gets used to the captain's voice (speech/voice_learning.h): a recogniser that listens (mic,
// wav, stream) and has no voice profile adapts its model to the commands it heard after this many
// (and at least ten) and again after as many more; 0: it does not. Without a call:
// TVX_VOICE_LEARNING ("off" or a count), else 20. Taken when a recogniser loads its model.
void setVoiceLearning(int everyCommands);
// How many commands the model the last recogniser to load it decodes with was adapted on (0: none).
size_t voiceLearnedCommands();

// Where the reaction time went for an utterance the listener decoded (microphone, pushed stream,
// recording), on the process clock (tvx/clock.h): for the latency benchmark.
struct ReactionSteps {
  std::string text;            // what was decoded
  bool heard = false;          // raised to the crew (else turned away)
  bool atOnce = false;         // a complete command, heard without waiting for the utterance's end
  uint64_t speechEndMs = 0;    // the end of the speech
  uint64_t decodeStartMs = 0;  // the decode began (before it: the cutter's wait for the tail)
  double conditioningMs = 0;   // the decode's steps: conditioning, the command search, the rest (the
  double searchMs = 0;         // trim, the near-miss or short-number check)
  double checkMs = 0;
  uint64_t raisedMs = 0;  // handed to the crew's thread (after the decode, or the utterance's end)
};
// The utterances heard since the last call (the last 64 at most), oldest first.
std::vector<ReactionSteps> takeReactionSteps();

// Recognisers alive now (started and not yet released).
int liveRecognizers();

// ---- test hook: make one engine call fail with a chosen result ----
enum class EngineStep {
  CreateRecognizer,
  CreateRecoContext,
  SetNotifyCallback,
  SetInterest,
  CreateAudioInput,
  SetInput,
  SetRecoState,
  CreateGrammar,
  LoadGrammar,
  SetRuleState,
};
void failEngineStep(EngineStep step, HResult result);
void clearEngineFailures();

}  // namespace tvx::speech
