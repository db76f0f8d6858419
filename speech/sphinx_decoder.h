// PocketSphinx, constrained to a command grammar: decodes one utterance to a path through the grammar
// or to nothing. Speech off the grammar is turned away two ways: beside the commands the search may
// take a run of common English words, which wins on speech that is not a command; and a command path
// that files loud sound under silence (speech it could not place), or lays its words over noise
// alone, is refused. A command must also fit the sound better than its near misses (the same words
// with "up" for "down", "on" for "off", ...), by a clear margin when it reverses a configuration, and
// a short number better than ordinary words; a number must not end on the echo of its own words.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "speech/grammar.h"
#include "speech/synth.h"
#include "speech/voice_conditioner.h"
#include "speech/word_graph.h"

namespace tvx::speech {

// Debian's general US English model (pocketsphinx-en-us), which the cockpit model is made from.
inline constexpr const char* kGeneralModelDir = "/usr/share/pocketsphinx/model/en-us";

struct DecoderConfig {
  // Folder with the acoustic model folder "en-us", the dictionary and the general language model
  // (which ranks the common words).
  std::string modelDir;  // empty: PhraseDecoder::defaultModelDir()
  bool rejection = true;
  // More PocketSphinx options for the search, in pairs ("-wip", "0.5", ...); they replace ours.
  std::vector<std::string> searchArgs;
};

struct DecodeResult {
  bool heard = false;     // a path through the grammar, not turned away
  std::string text;       // the best path's words, single blanks: a command, or the common words that
                          // outdid every command; empty when nothing was said
  bool rejected = false;  // speech was found, but turned away as not a command
  const char* rejectedBecause = "";  // why, in a few words, when rejected
  int frames = 0;
  int loudSilenceFrames = 0;     // longest run of frames the command path files under silence that are
                                 // about as loud as its words
  double wordsAboveFloorDb = 0;  // mean level of the frames under the words, over the clip's quiet level
  // How much better the command fits than its near misses (one word swapped for a rival: "up" for
  // "down"; for a short number, a run of ordinary words), path score per second of audio; infinite
  // when it has none. Commands that reverse a configuration need a clear margin, others only to fit
  // better.
  double nearMissMargin = HUGE_VAL;
  std::string closestNearMiss;  // the near miss that came closest, when the N-best list had one
  double seconds = 0;     // decoding time, wall clock
  double cpuSeconds = 0;  // decoding time, this thread's processor time (what a free core would take)
  double searchSeconds = 0;        // of that, the command search (the rest: trim and checks), wall clock
  double conditioningSeconds = 0;  // conditioning before the decode (decodeSpan), wall clock
};

class PhraseDecoder {
 public:
  PhraseDecoder();
  ~PhraseDecoder();
  PhraseDecoder(const PhraseDecoder&) = delete;
  PhraseDecoder& operator=(const PhraseDecoder&) = delete;

  // Loads the model with a dictionary of the grammar's words (and the common words, with rejection)
  // and the grammar's active rules.
  bool open(const Grammar& grammar, RuleMask active, const DecoderConfig& config, std::string* error);
  bool isOpen() const;
  // Rebuilds the grammar search for another set of active rules.
  bool setActiveRules(RuleMask active, std::string* error);
  RuleMask activeRules() const;

  // One whole utterance of 16 kHz mono audio (normalised over the whole utterance).
  DecodeResult decode(const int16_t* samples, size_t count);
  DecodeResult decode(const std::vector<int16_t>& clip) { return decode(clip.data(), clip.size()); }

  // $TVX_SPHINX_MODEL ("general": Debian's general model), else the cockpit model: the general model
  // adapted to voices in the cockpit, made by the build beside the programs' folder
  // (<folder>/../cockpit-model in the build tree, share/tarvex/cockpit-model installed); the general
  // model when it is missing.
  static std::string defaultModelDir();

 private:
  DecodeResult decodeUtterance(const int16_t* samples, size_t count);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Decodes a short command once with every rule active, then gives the decoder its rules back: a freshly
// opened decoder's first decode is slow (its tables are touched for the first time), and the captain's first
// command must not wait for it.
void warmUp(PhraseDecoder& decoder);

// The active rules' word graph as PocketSphinx builds it from the grammar's JSGF export, every way
// equally likely (as the export writes no weights); no states when it cannot be built.
WordGraph grammarWordGraph(const Grammar& grammar, RuleMask active);

// sphinxbase keeps a front end's frequency warp in globals while it builds the front end's filters,
// so every PocketSphinx decoder and front end is built under this lock (a voice profile may warp one
// and not the next).
std::mutex& frontEndBuildLock();

// The part of an utterance the search is given: the speech with a little quiet either side, with a
// noise floor added when it is very clean. Speaker adaptation is estimated on the same audio.
std::vector<int16_t> searchedAudio(const int16_t* samples, size_t count);

// Cuts a stream of 16 kHz audio into utterances by energy: speech begins after a few loud frames
// above the tracked noise floor and ends after a stretch of quiet; each utterance carries a little
// audio from before its start and a short tail after its speech. With a conditioner, every frame is
// conditioned to judge it, and counts as loud only when the conditioner also finds voice in it. Once
// the stream has had sound, a frame without any (digital silence) is quiet that nothing learns.
struct CutterConfig {
  int endQuietMs = 600;  // quiet that ends an utterance (pauses between words are shorter)
  int tailMs = 150;      // quiet kept after the speech (no more than endQuietMs)
  // The utterance as conditioned frame by frame; false: as it came in, to be conditioned as a whole
  // by decodeSpan, as every acoustic path is.
  bool conditionedOutput = true;
};

// Where a completed utterance lies in the stream: samples fed since the start.
struct UtteranceSpan {
  uint64_t begin = 0;      // its first sample (the pre-roll's)
  uint64_t speechEnd = 0;  // where its last loud frame ended
};

class UtteranceCutter {
 public:
  UtteranceCutter() = default;
  explicit UtteranceCutter(const CutterConfig& config, VoiceConditioner* conditioner = nullptr)
      : config_(config), conditioner_(conditioner) {}
  // Feeds samples; complete utterances are appended to `done`, and with spans, where each lies.
  void feed(const int16_t* samples, size_t count, std::vector<std::vector<int16_t>>& done,
            std::vector<UtteranceSpan>* spans = nullptr);
  // End of stream (or of a talk): an utterance still open is completed.
  void finish(std::vector<std::vector<int16_t>>& done, std::vector<UtteranceSpan>* spans = nullptr);
  // Forgets an utterance under way (heard while the input was not to be trusted).
  void discard();
  bool inSpeech() const { return inSpeech_; }
  // The utterance under way (while inSpeech) as it would be completed now (up to its tail), the quiet
  // frames at its end so far, and the position where its speech last ended.
  std::vector<int16_t> current() const;
  int quietFrames() const { return quietRun_; }
  uint64_t speechEnd() const { return speechEnd_; }

 private:
  void frame(const int16_t* f, std::vector<std::vector<int16_t>>& done, std::vector<UtteranceSpan>* spans);
  // The frame judged: into the pre-roll or the utterance under way, which it may start or end.
  void keep(const int16_t* f, bool loud, std::vector<std::vector<int16_t>>& done,
            std::vector<UtteranceSpan>* spans);
  void complete(std::vector<std::vector<int16_t>>& done, std::vector<UtteranceSpan>* spans);
  size_t keptSamples() const;            // of the utterance under way: up to the tail after its speech
  static constexpr size_t kFrame = 160;  // 10 ms
  CutterConfig config_;
  VoiceConditioner* conditioner_ = nullptr;
  std::vector<int16_t> pending_;
  std::vector<int16_t> preRoll_;
  std::vector<int16_t> utterance_;
  double noiseDb_ = -1;
  int loudRun_ = 0, quietRun_ = 0;
  bool inSpeech_ = false;
  bool heardSound_ = false;     // a frame with sound fed since the start
  uint64_t framedSamples_ = 0;  // samples cut into frames so far
  uint64_t speechEnd_ = 0;      // where the last loud frame ended
  uint64_t begin_ = 0;          // where the utterance under way began
};

// Every acoustic path decodes the same way: the span of speech the cutter finds (with its pre-roll
// and tail), conditioned from a state that has learned that span, then decoded. A stream's utterances
// (cut with conditionedOutput off) are such spans; a whole clip (a WAV, a synthesised line) has its
// span found by a fresh cutter first: from its first utterance's start to its last one's tail, or all
// of it when the cutter finds none.
DecodeResult decodeSpan(PhraseDecoder& decoder, std::vector<int16_t> span,
                        const ConditionerConfig& conditioning = {});
// The span of speech in a whole clip, as decodeClip finds it.
std::vector<int16_t> speechSpanOfClip(const std::vector<int16_t>& clip,
                                      const ConditionerConfig& conditioning = {});
// A span as the decoder hears it: conditioned as decodeSpan does (before the decoder's own trim).
std::vector<int16_t> conditionedSpan(std::vector<int16_t> span, const ConditionerConfig& conditioning = {});
DecodeResult decodeClip(PhraseDecoder& decoder, const std::vector<int16_t>& clip,
                        const ConditionerConfig& conditioning = {});

}  // namespace tvx::speech
