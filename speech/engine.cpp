#include "speech/engine.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <strings.h>
#include <unistd.h>

#include "speech/adaptation.h"
#include "speech/audio_input.h"
#include "speech/sphinx_decoder.h"
#include "speech/voice.h"
#include "speech/voice_conditioner.h"
#include "speech/voice_learning.h"
#include "tvx/clock.h"
#include "tvx/system.h"
#include "tvx/trace.h"

namespace tvx::speech {
namespace {

// The message that carries a notification to the registering thread's window.
constexpr uint32_t kNotifyMessage = 0x0400 + 0x5A;
constexpr int kStepCount = static_cast<int>(EngineStep::SetRuleState) + 1;

std::atomic<HResult> g_stepFailure[kStepCount];
std::atomic<bool> g_stepFails[kStepCount];

HResult injected(EngineStep step) {
  int i = static_cast<int>(step);
  return g_stepFails[i].load() ? g_stepFailure[i].load() : kOk;
}

// ---- settings ----
std::mutex g_settingsLock;
std::optional<VoiceMode> g_mode;
std::optional<std::string> g_wavFile;
std::optional<SynthVoice> g_synthVoice;
std::optional<double> g_snrDb;
std::optional<std::string> g_device;
InputFailureHook g_inputFailureHook;
bool g_badModeReported = false;

// A live voice ends its utterance after a shorter pause than a recording: the captain waits for the
// answer. Fluent commands have shorter gaps between their words. The cutter only finds the span: each
// utterance is conditioned and decoded as a whole clip is.
constexpr CutterConfig kLiveCutter{.endQuietMs = 250, .conditionedOutput = false};
constexpr CutterConfig kRecordingCutter{.conditionedOutput = false};
// How long after the crew's voice stops the recogniser stays deaf (the room's echo, output latency).
constexpr uint64_t kEchoTailMs = 300;

std::string g_profileInUse;  // under g_settingsLock
std::optional<int> g_learnEvery;  // under g_settingsLock
bool g_badLearningReported = false;
// Commands the model the last recogniser to load it decodes with was adapted on (0: not adapted).
std::atomic<size_t> g_learnedCommands{0};

void setProfileInUse(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_settingsLock);
  g_profileInUse = name;
}

std::atomic<bool> g_pushToTalk{false};
std::atomic<bool> g_talkKeyHeld{false};
std::function<bool()> g_crewSpeakingProbe;  // under g_settingsLock

bool crewSpeaking() {
  std::function<bool()> probe;
  {
    std::lock_guard<std::mutex> lock(g_settingsLock);
    probe = g_crewSpeakingProbe;
  }
  return probe && probe();
}

// Modes whose recogniser listens to an audio source on its own thread.
bool listensToSource(VoiceMode mode) {
  return mode == VoiceMode::Mic || mode == VoiceMode::Wav || mode == VoiceMode::Stream;
}

std::unique_ptr<AudioSource> makeSource(VoiceMode mode, const std::string& name) {
  if (mode == VoiceMode::Wav) return makeWavSource(name);
  if (mode == VoiceMode::Stream) return makeStreamSource();
  return makeDeviceSource(name);
}

// A voice input that cannot be had (or is lost): a line in the engine's log folder (when it exists)
// and the host's hook, else standard error.
void reportInputFailure(const std::string& what) {
  std::string log = plat::appDataFolder() + "/Tarvex2010/Speech Engine Log";
  if (access(log.c_str(), W_OK) == 0) {
    if (std::FILE* f = std::fopen((log + "/Voice Input.log").c_str(), "a")) {
      std::fprintf(f, "%llu ms: %s\n", static_cast<unsigned long long>(plat::nowMs()), what.c_str());
      std::fclose(f);
    }
  }
  InputFailureHook hook;
  {
    std::lock_guard<std::mutex> lock(g_settingsLock);
    hook = g_inputFailureHook;
  }
  if (hook)
    hook(what);
  else
    std::fprintf(stderr, "speech engine: %s\n", what.c_str());
}

// The last utterances the listener decoded, with where their reaction time went.
std::mutex g_reactionLock;
std::deque<ReactionSteps> g_reactions;
constexpr size_t kReactionsKept = 64;

void noteReaction(const DecodeResult& r, uint64_t speechEndMs, uint64_t decodeStartMs, bool atOnce) {
  ReactionSteps steps{r.text,
                      r.heard,
                      atOnce,
                      speechEndMs,
                      decodeStartMs,
                      r.conditioningSeconds * 1000,
                      r.searchSeconds * 1000,
                      (r.seconds - r.searchSeconds) * 1000,
                      plat::nowMs()};
  std::lock_guard<std::mutex> lock(g_reactionLock);
  g_reactions.push_back(std::move(steps));
  if (g_reactions.size() > kReactionsKept) g_reactions.pop_front();
}

std::string envOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// An enrolled captain's crew does not learn in flight: on his profile's model the estimate gained no
// command and fired more small talk (docs/DECISIONS.md "An enrolled captain's crew does not learn
// in flight"). The learner can start from a profile, for measuring it again.
constexpr bool kEnrolledCaptainsLearn = false;

// After how many commands heard the crew adapts to the captain's voice (0: it does not):
// setVoiceLearning, else TVX_VOICE_LEARNING ("off" or a count), else kLearnEveryCommands.
constexpr int kLearnEveryCommands = 20;
constexpr int kMostLearnEvery = 1000;
size_t learningEvery() {
  std::lock_guard<std::mutex> lock(g_settingsLock);
  if (g_learnEvery) return static_cast<size_t>(*g_learnEvery);
  std::string v = envOr("TVX_VOICE_LEARNING", "");
  if (v.empty()) return kLearnEveryCommands;
  if (strcasecmp(v.c_str(), "off") == 0) return 0;
  char* end = nullptr;
  long n = std::strtol(v.c_str(), &end, 10);
  if (*end == '\0' && n >= 0 && n <= kMostLearnEvery) return static_cast<size_t>(n);
  if (!g_badLearningReported)
    std::fprintf(stderr,
                 "speech engine: TVX_VOICE_LEARNING=\"%s\" is not \"off\" or a count of commands "
                 "from 0 to %d; the crew adapts after every %d\n",
                 v.c_str(), kMostLearnEvery, kLearnEveryCommands);
  g_badLearningReported = true;
  return kLearnEveryCommands;
}

// Guards the object graph: contexts of a recogniser, grammars of a context, event queues.
std::mutex g_engineLock;

class RecognizerImpl;
std::mutex g_liveLock;
std::vector<RecognizerImpl*> g_live;

std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class PhraseResult final : public RecoResult {
 public:
  PhraseResult(std::string text, bool available, RecoResultTimes times)
      : text_(std::move(text)), available_(available), times_(times) {}
  HResult getResultTimes(RecoResultTimes* times) override {
    if (!times) return kPointer;
    *times = times_;
    return kOk;
  }
  HResult getText(char16_t** text) override {
    if (!text) return kPointer;
    *text = nullptr;
    if (!available_) return kFail;
    std::u16string wide = widen(text_);
    auto* out = static_cast<char16_t*>(taskMemAlloc((wide.size() + 1) * sizeof(char16_t)));
    if (!out) return kOutOfMemory;
    std::copy(wide.begin(), wide.end(), out);
    out[wide.size()] = u'\0';
    *text = out;
    return kOk;
  }

 private:
  std::string text_;
  bool available_;
  RecoResultTimes times_;
};

class AudioInputImpl final : public AudioInput {
 public:
  AudioInputImpl(VoiceMode mode, std::string source) : mode_(mode), source_(std::move(source)) {}
  std::string description() const override {
    switch (mode_) {
      case VoiceMode::Mic: return "capture device " + (source_.empty() ? std::string("(default)") : source_);
      case VoiceMode::Wav: return "recording " + source_;
      case VoiceMode::Stream: return "pushed audio stream";
      case VoiceMode::Espeak: return "espeak-ng synthetic captain";
      default: return "typed phrases";
    }
  }
  VoiceMode mode() const { return mode_; }
  const std::string& source() const { return source_; }

 private:
  VoiceMode mode_;
  std::string source_;
};

class ContextImpl;

class GrammarImpl final : public RecoGrammar {
 public:
  explicit GrammarImpl(ContextImpl* context);
  ~GrammarImpl() override;
  HResult loadCmdFromResource(const ModuleResources* module, const char* type, uint32_t id, uint16_t language,
                              LoadOption option) override;
  HResult setRuleIdState(uint32_t ruleId, RuleState state) override;

  const Grammar* grammar = nullptr;  // guarded by g_engineLock
  RuleMask active = 0;

 private:
  ContextImpl* context_;
};

class ContextImpl final : public RecoContext {
 public:
  explicit ContextImpl(RecognizerImpl* recognizer);
  ~ContextImpl() override;
  HResult setNotifyCallbackFunction(NotifyCallback callback, uintptr_t wParam, intptr_t lParam) override;
  HResult setInterest(uint64_t notifyInterest, uint64_t queuedInterest) override;
  HResult createGrammar(uint64_t grammarId, RecoGrammar** grammar) override;
  HResult getEvents(uint32_t count, RecoEvent* events, uint32_t* fetched) override;

  // Under g_engineLock.
  void queueRecognition(const std::string& text, bool textAvailable, RecoResultTimes times);
  RecognizerImpl* recognizer() const { return recognizer_; }

  std::vector<GrammarImpl*> grammars;  // guarded by g_engineLock

 private:
  RecognizerImpl* recognizer_;
  plat::WindowId window_ = 0;
  uint64_t notifyInterest_ = 0, queuedInterest_ = 0;
  std::deque<RecoEvent> queue_;
  uint64_t streamPosition_ = 0;
};

class RecognizerImpl final : public Recognizer {
 public:
  explicit RecognizerImpl(VoiceMode mode) : mode_(mode) {
    std::lock_guard<std::mutex> lock(g_liveLock);
    g_live.push_back(this);
  }
  ~RecognizerImpl() override {
    {
      std::lock_guard<std::mutex> lock(g_liveLock);
      g_live.erase(std::remove(g_live.begin(), g_live.end(), this), g_live.end());
    }
    stopListening();
    if (input_) input_->release();
  }

  HResult getName(std::string& name) override {
    name = mode_ == VoiceMode::Text
               ? "Tarvex Text Recognizer (grammar-checked phrases)"
               : std::string("CMU PocketSphinx 5prealpha, US English (") + voiceModeName(mode_) + ")";
    return kOk;
  }

  HResult createRecoContext(RecoContext** context) override {
    if (!context) return kPointer;
    *context = nullptr;
    if (HResult hr = injected(EngineStep::CreateRecoContext); failed(hr)) return hr;
    auto* c = new ContextImpl(this);
    std::lock_guard<std::mutex> lock(g_engineLock);
    contexts_.push_back(c);
    *context = c;
    return kOk;
  }

  HResult setInput(AudioInput* input, bool) override {
    if (HResult hr = injected(EngineStep::SetInput); failed(hr)) return hr;
    if (!input) return kInvalidArg;
    stopListening();
    input->addRef();
    if (input_) input_->release();
    input_ = static_cast<AudioInputImpl*>(input);
    updateListener();
    return kOk;
  }

  HResult setRecoState(RecoState state) override {
    if (HResult hr = injected(EngineStep::SetRecoState); failed(hr)) return hr;
    active_ = state == RecoState::Active;
    if (!active_) stopListening();
    updateListener();
    return kOk;
  }

  void removeContext(ContextImpl* c) {  // under g_engineLock
    contexts_.erase(std::remove(contexts_.begin(), contexts_.end(), c), contexts_.end());
  }

  // The grammar to decode with: opens the decoder on the first grammar loaded (model, dictionary,
  // warm-up), then follows the union of the active rules. Text mode needs nothing.
  HResult prepareDecoder(const Grammar& grammar) {
    if (mode_ == VoiceMode::Text) return kOk;
    std::lock_guard<std::mutex> lock(decoderLock_);
    if (decoder_->isOpen()) return kOk;
    std::string error;
    // The captain's voice profile, when he enrolled; refused (and said why) when damaged or made for
    // another model, and the crew hears without it.
    ProfileOptions profile;
    DecoderConfig config;
    if (profile.load(activeVoiceProfileName(), config.modelDir, &error))
      config.searchArgs = profile.searchArgs();
    if (!error.empty()) std::fprintf(stderr, "speech engine: %s\n", error.c_str());
    if (!config.searchArgs.empty() && !decoder_->open(grammar, 0, config, &error)) {
      std::fprintf(stderr, "speech engine: voice profile refused: %s; the crew hears without it\n",
                   error.c_str());
      config.searchArgs.clear();
    }
    if (!decoder_->isOpen() && !decoder_->open(grammar, 0, config, &error)) {
      std::fprintf(stderr, "speech engine: %s\n", error.c_str());
      return kFail;
    }
    setProfileInUse(config.searchArgs.empty() ? "" : activeVoiceProfileName());
    decoderGrammar_ = &grammar;
    warmUp(*decoder_);
    g_learnedCommands = 0;
    size_t every = learningEvery();
    const bool enrolled = !config.searchArgs.empty();
    auto adopt = [this](std::unique_ptr<PhraseDecoder> adapted, size_t commands) {
      {
        std::lock_guard<std::mutex> lock(decoderLock_);
        decoder_.swap(adapted);
      }
      g_learnedCommands = commands;
      plat::trace("voice-adapted", {plat::traceInt("commands", static_cast<long long>(commands))});
    };  // the decoder it replaced goes there, outside the lock
    if (listensToSource(mode_) && every > 0 && (!enrolled || kEnrolledCaptainsLearn))
      learner_ =
          enrolled ? std::make_unique<VoiceLearner>(grammar, DecoderConfig{}, every, adopt, profile.profile())
                   : std::make_unique<VoiceLearner>(grammar, config, every, adopt);
    return kOk;
  }

  void rulesChanged() { updateListener(); }

  // Decodes one utterance (its speech ended at speechEndMs) and raises its recognition, if any.
  SayResult hear(const std::vector<int16_t>& span, uint64_t speechEndMs, bool wholeClip = false) {
    SayResult out;
    DecodeResult r = decode(span, &out.error, wholeClip);
    if (!out.error.empty()) return out;
    return raise(r, speechEndMs);
  }

  // The union of the rules active now in the grammar the decoder was opened with.
  RuleMask decoderRules() {
    RuleMask mask = 0;
    std::lock_guard<std::mutex> lock(g_engineLock);
    for (ContextImpl* c : contexts_)
      for (GrammarImpl* g : c->grammars)
        if (g->grammar == decoderGrammar_) mask |= g->active;
    return mask;
  }

  // A longer command begins with these words: the captain may not have finished. A courteous
  // "please" at the end changes no command ("gear down" and "gear down please" are one command):
  // should it come after the command was heard, it is an utterance of its own, turned away.
  bool mayGoOn(const std::string& words) {
    if (!decoderGrammar_) return true;
    RuleMask rules = decoderRules();
    std::vector<std::string> next = followingWords(*decoderGrammar_, words, rules);
    if (next.empty()) return false;
    return next != std::vector<std::string>{"please"} ||
           !followingWords(*decoderGrammar_, words + " please", rules).empty();
  }

  // Rebuilds the decoder's search for the rules active now, if they changed (the crew changes them
  // as the flight goes): done while the captain is silent, the next decode need not.
  void followRules() {
    RuleMask mask = decoderRules();
    std::lock_guard<std::mutex> lock(decoderLock_);
    std::string why;
    if (mask != 0 && decoder_->isOpen() && decoder_->activeRules() != mask)
      decoder_->setActiveRules(mask, &why);
  }

  // Decodes a span the cutter found, or a whole clip, with the union of the rules active now;
  // *error when there is nothing to decode with.
  DecodeResult decode(const std::vector<int16_t>& clip, std::string* error, bool wholeClip = false) {
    RuleMask mask = decoderRules();
    std::lock_guard<std::mutex> lock(decoderLock_);
    if (!decoder_->isOpen()) {
      *error = "no grammar is loaded";
      return {};
    }
    if (mask == 0) {
      *error = "no rule is active";
      return {};
    }
    std::string why;
    if (decoder_->activeRules() != mask) decoder_->setActiveRules(mask, &why);
    return wholeClip ? decodeClip(*decoder_, clip) : decodeSpan(*decoder_, clip);
  }

  // Raises the recognition of a decoded utterance.
  SayResult raise(const DecodeResult& r, uint64_t speechEndMs) {
    SayResult out;
    out.text = r.text;
    if (!r.heard) {
      out.error = r.rejected ? "turned away as not a command (\"" + r.text + "\": " + r.rejectedBecause +
                                   (std::isfinite(r.nearMissMargin) || r.nearMissMargin < 0
                                        ? ", margin " + std::to_string(r.nearMissMargin)
                                        : std::string()) +
                                   ")"
                             : "no command heard";
      return out;
    }
    out.heard = deliver(r.text, true, RecoResultTimes{true, speechEndMs});
    if (!out.heard) out.error = "recognition is not active";
    return out;
  }

  SayResult say(const std::string& phrase) {
    return mode_ == VoiceMode::Text ? sayText(phrase) : saySpoken(phrase);
  }

  // The words themselves, as typed.
  SayResult sayText(const std::string& phrase) {
    SayResult out;
    // The recogniser returns words separated by single blanks.
    std::string words;
    for (size_t i = 0; i < phrase.size();) {
      while (i < phrase.size() && std::isspace(static_cast<unsigned char>(phrase[i]))) ++i;
      size_t start = i;
      while (i < phrase.size() && !std::isspace(static_cast<unsigned char>(phrase[i]))) ++i;
      if (i == start) continue;
      if (!words.empty()) words += ' ';
      words.append(phrase, start, i - start);
    }
    bool inGrammar = deliver(words, true, {});
    out.heard = inGrammar || deliver(words, false, {});
    out.text = inGrammar ? words : "";
    if (!out.heard)
      out.error = "recognition is not active";
    else if (!inGrammar)
      out.error = "not a path through the command grammar";
    return out;
  }

  // The words synthesised and decoded.
  SayResult saySpoken(const std::string& phrase) {
    SayResult out;
    SynthVoice voice;
    double snr = 30;
    {
      std::lock_guard<std::mutex> lock(g_settingsLock);
      voice = g_synthVoice.value_or(SynthVoice{envOr("TVX_VOICE_ESPEAK", "en-us")});
      snr = g_snrDb.value_or(std::atof(envOr("TVX_VOICE_SNR", "30").c_str()));
    }
    // The line is spoken now, at once: its speech ends as the call is made.
    uint64_t speechEndMs = plat::nowMs();
    std::vector<int16_t> clip = synthesize(phrase, voice, &out.error);
    if (clip.empty()) return out;
    addNoiseFloor(clip, snr, static_cast<uint32_t>(std::hash<std::string>{}(phrase)));
    return hear(clip, speechEndMs, true);
  }

  // Raises a recognition in the first context whose active rules take the phrase; with
  // textAvailable false, in the first context with any active rule. False when nobody took it.
  bool deliver(const std::string& text, bool textAvailable, RecoResultTimes times) {
    std::lock_guard<std::mutex> lock(g_engineLock);
    if (!active_) return false;
    for (ContextImpl* c : contexts_)
      for (GrammarImpl* g : c->grammars) {
        if (!g->grammar || g->active == 0) continue;
        if (textAvailable && !isGrammarPath(*g->grammar, text, g->active)) continue;
        c->queueRecognition(text, textAvailable, times);
        return true;
      }
    return false;
  }

 private:
  void updateListener() {
    if (!listensToSource(mode_)) return;
    bool anyRule = false;
    {
      std::lock_guard<std::mutex> lock(g_engineLock);
      for (ContextImpl* c : contexts_)
        for (GrammarImpl* g : c->grammars) anyRule = anyRule || g->active != 0;
    }
    if (!active_ || !input_ || !anyRule || listener_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(decoderLock_);
      if (!decoder_->isOpen()) return;
    }
    stop_ = false;
    AudioInputImpl* input = input_;
    // The pushed stream listens from the moment the recogniser is started: a page that takes the talk
    // at once must not be told that nobody listens. A capture device is opened by the listener
    // itself, since that can take a while.
    std::unique_ptr<AudioSource> source;
    std::string error;
    if (input->mode() == VoiceMode::Stream) {
      source = makeSource(input->mode(), input->source());
      if (!source->open(&error)) source.reset();
    }
    listener_ = std::thread([this, input, source = std::move(source), error]() mutable {
      listen(input, std::move(source), error);
    });
  }

  void stopListening() {
    stop_ = true;
    if (listener_.joinable()) listener_.join();
  }

  // The listener thread: audio from the input's source, conditioned, cut into utterances and decoded.
  // Deaf while the crew speaks (and a moment after, for the room's echo), and, with push-to-talk,
  // while the key is up: what was heard then is dropped. `source` comes opened (the pushed stream) or
  // null, to be opened here; `error` says why it could not be opened.
  void listen(AudioInputImpl* input, std::unique_ptr<AudioSource> source, std::string error) {
    if (!source && error.empty()) {
      source = makeSource(input->mode(), input->source());
      if (!source->open(&error)) source.reset();
    }
    if (!source) {
      reportInputFailure(error);
      return;
    }
    bool live = input->mode() != VoiceMode::Wav;
    VoiceConditioner conditioner;
    UtteranceCutter cutter(live ? kLiveCutter : kRecordingCutter, &conditioner);
    std::vector<std::vector<int16_t>> done;
    std::vector<UtteranceSpan> spans;
    uint64_t fedSamples = 0, readAtMs = 0, deafUntilMs = 0;
    // The utterance under way decoded early, once its speech has paused for the tail the cutter keeps:
    // when the pause turns out to be its end, the utterance is the one decoded and the result is
    // ready then (the captain waits for the answer). When the result is a command that no longer
    // command begins with, the pause is its end: the utterance is completed and heard at once,
    // without waiting out the rest of the quiet that ends an utterance.
    struct Early {
      bool valid = false;
      uint64_t speechEnd = 0;  // the cutter's speech end it was decoded at
      uint64_t startMs = 0;    // when its decode began
      bool atOnce = false;     // a complete command: heard without waiting for the utterance's end
      DecodeResult result;
      std::string error;
    } early;
    auto hearDone = [&] {
      for (size_t i = 0; i < done.size(); ++i) {
        // The last sample fed arrived at readAtMs; the speech ended that much audio earlier.
        uint64_t behindMs = (fedSamples - spans[i].speechEnd) * 1000 / kSampleRate;
        uint64_t speechEndMs = readAtMs > behindMs ? readAtMs - behindMs : 0;
        if (!early.valid || early.speechEnd != spans[i].speechEnd) {
          early = Early{true, spans[i].speechEnd, plat::nowMs(), false, {}, {}};
          early.result = decode(done[i], &early.error);
        }
        SayResult r;
        r.error = early.error;
        if (r.error.empty()) r = raise(early.result, speechEndMs);
        noteReaction(early.result, speechEndMs, early.startMs, early.atOnce);
        early.valid = false;
        // An utterance in which the decoder found no words at all is noise the cutter opened on (a
        // cough, a click, a noise starting): nothing was said to report as not heard.
        bool nothingSaid = early.error.empty() && !early.result.rejected && early.result.text.empty();
        if (nothingSaid)
          plat::trace("no-words",
                      {plat::traceNumber("seconds", static_cast<double>(done[i].size()) / kSampleRate)});
        else if (!r.heard)
          plat::trace("not-heard", {{"phrase", r.text}, {"why", r.error}});
        if (r.heard && learner_) learner_->heard(r.text, std::move(done[i]));
      }
      done.clear();
      spans.clear();
    };
    auto decodeEarly = [&] {
      if (!live || !cutter.inSpeech() || cutter.quietFrames() * 10 < kLiveCutter.tailMs) return;
      if (early.valid && early.speechEnd == cutter.speechEnd()) return;
      early = Early{true, cutter.speechEnd(), plat::nowMs(), false, {}, {}};
      early.result = decode(cutter.current(), &early.error);
      if (early.error.empty() && early.result.heard && !mayGoOn(early.result.text)) {
        early.atOnce = true;
        cutter.finish(done, &spans);
        hearDone();
      }
    };
    AudioChunk chunk;
    bool talking = false;  // push-to-talk held during the last chunk
    while (!stop_) {
      chunk = AudioChunk{};
      if (!source->read(chunk, &error)) {
        if (!error.empty()) reportInputFailure(error);
        break;
      }
      readAtMs = plat::nowMs();
      if (live && crewSpeaking()) deafUntilMs = readAtMs + kEchoTailMs;
      bool held = !g_pushToTalk.load() || g_talkKeyHeld.load();
      if (readAtMs < deafUntilMs) {
        cutter.discard();
        talking = false;
        continue;
      }
      if (!held) {
        if (talking) cutter.finish(done, &spans);  // the key let go: the utterance is complete
        talking = false;
        hearDone();
        continue;
      }
      talking = g_pushToTalk.load();
      cutter.feed(chunk.samples.data(), chunk.samples.size(), done, &spans);
      fedSamples += chunk.samples.size();
      if (chunk.talkEnded) cutter.finish(done, &spans);
      hearDone();
      decodeEarly();
      if (!cutter.inSpeech()) followRules();
    }
    if (!stop_) {
      cutter.finish(done, &spans);
      hearDone();
    }
  }

  VoiceMode mode_;
  std::vector<ContextImpl*> contexts_;  // guarded by g_engineLock
  AudioInputImpl* input_ = nullptr;
  std::atomic<bool> active_{false};
  std::mutex decoderLock_;
  std::unique_ptr<PhraseDecoder> decoder_ = std::make_unique<PhraseDecoder>();  // under decoderLock_
  const Grammar* decoderGrammar_ = nullptr;
  std::thread listener_;
  std::atomic<bool> stop_{false};
  // Adapts the model to the captain's voice from the commands heard (listening modes; with a profile
  // only when kEnrolledCaptainsLearn);
  // gone before the decoder it hands its models to.
  std::unique_ptr<VoiceLearner> learner_;
};

// ---- context ----

ContextImpl::ContextImpl(RecognizerImpl* recognizer) : recognizer_(recognizer) { recognizer_->addRef(); }

ContextImpl::~ContextImpl() {
  if (window_) plat::unregisterWindow(window_);
  {
    std::lock_guard<std::mutex> lock(g_engineLock);
    recognizer_->removeContext(this);
    for (RecoEvent& e : queue_) clearEvent(e);
    queue_.clear();
  }
  recognizer_->release();
}

HResult ContextImpl::setNotifyCallbackFunction(NotifyCallback callback, uintptr_t wParam, intptr_t lParam) {
  if (HResult hr = injected(EngineStep::SetNotifyCallback); failed(hr)) return hr;
  if (!callback) return kPointer;
  // The notification runs on this thread, when it dispatches its window messages.
  plat::WindowId window =
      plat::registerWindow([callback, wParam, lParam](uint32_t message, uintptr_t, intptr_t) {
        if (message == kNotifyMessage) callback(wParam, lParam);
      });
  plat::WindowId old = 0;
  {
    std::lock_guard<std::mutex> lock(g_engineLock);
    old = window_;
    window_ = window;
  }
  if (old) plat::unregisterWindow(old);
  return kOk;
}

HResult ContextImpl::setInterest(uint64_t notifyInterest, uint64_t queuedInterest) {
  if (HResult hr = injected(EngineStep::SetInterest); failed(hr)) return hr;
  std::lock_guard<std::mutex> lock(g_engineLock);
  notifyInterest_ = notifyInterest;
  queuedInterest_ = queuedInterest;
  return kOk;
}

HResult ContextImpl::createGrammar(uint64_t, RecoGrammar** grammar) {
  if (!grammar) return kPointer;
  *grammar = nullptr;
  if (HResult hr = injected(EngineStep::CreateGrammar); failed(hr)) return hr;
  auto* g = new GrammarImpl(this);
  std::lock_guard<std::mutex> lock(g_engineLock);
  grammars.push_back(g);
  *grammar = g;
  return kOk;
}

HResult ContextImpl::getEvents(uint32_t count, RecoEvent* events, uint32_t* fetched) {
  if (!events) return kPointer;
  std::lock_guard<std::mutex> lock(g_engineLock);
  uint32_t n = 0;
  while (n < count && !queue_.empty()) {
    events[n++] = queue_.front();
    queue_.pop_front();
  }
  if (fetched) *fetched = n;
  return n == count ? kOk : kFalse;
}

void ContextImpl::queueRecognition(const std::string& text, bool textAvailable, RecoResultTimes times) {
  if (queuedInterest_ & eventInterest(kEventRecognition)) {
    RecoEvent e;
    e.eventId = kEventRecognition;
    e.paramType = EventParam::Object;
    e.lParam = static_cast<RecoResult*>(new PhraseResult(text, textAvailable, times));
    e.streamPosition = ++streamPosition_;
    queue_.push_back(e);
  }
  if ((notifyInterest_ & eventInterest(kEventRecognition)) && window_)
    plat::postWindowMessage(window_, kNotifyMessage, 0, 0);
}

// ---- grammar ----

GrammarImpl::GrammarImpl(ContextImpl* context) : context_(context) { context_->addRef(); }

GrammarImpl::~GrammarImpl() {
  {
    std::lock_guard<std::mutex> lock(g_engineLock);
    auto& list = context_->grammars;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  context_->recognizer()->rulesChanged();
  context_->release();
}

HResult GrammarImpl::loadCmdFromResource(const ModuleResources* module, const char* type, uint32_t id,
                                         uint16_t language, LoadOption) {
  if (HResult hr = injected(EngineStep::LoadGrammar); failed(hr)) return hr;
  if (!module || !type) return kInvalidArg;
  const ModuleResource* found = nullptr;
  bool typeSeen = false;
  for (const ModuleResource& r : module->entries) {
    if (strcasecmp(r.type, type) != 0) continue;
    typeSeen = true;
    if (r.id == id && (language == 0 || r.language == language)) {
      found = &r;
      break;
    }
  }
  if (!found) return typeSeen ? kResourceNotFound : kResourceTypeNotFound;
  if (!found->grammar || !checkGrammar(*found->grammar).empty()) return kInvalidData;
  if (HResult hr = context_->recognizer()->prepareDecoder(*found->grammar); failed(hr)) return hr;
  std::lock_guard<std::mutex> lock(g_engineLock);
  grammar = found->grammar;
  active = 0;
  return kOk;
}

HResult GrammarImpl::setRuleIdState(uint32_t ruleId, RuleState state) {
  if (HResult hr = injected(EngineStep::SetRuleState); failed(hr)) return hr;
  {
    std::lock_guard<std::mutex> lock(g_engineLock);
    if (!grammar) return kNotInitialized;
    RuleMask bits = 0;
    if (ruleId == 0) {
      for (const GrammarRule& r : grammar->rules)
        if (r.id > 0) bits |= RuleMask{1} << (r.id - 1);
    } else if (ruleId <= 32 && findRuleById(*grammar, static_cast<int32_t>(ruleId)) >= 0) {
      bits = RuleMask{1} << (ruleId - 1);
    } else {
      return kNotFound;
    }
    active = state == RuleState::Active ? (active | bits) : (active & ~bits);
  }
  context_->recognizer()->rulesChanged();
  return kOk;
}

}  // namespace

// ---- memory, objects, events ----

void* taskMemAlloc(size_t bytes) { return std::malloc(bytes); }
void taskMemFree(void* p) { std::free(p); }

void SpeechObject::addRef() { refs_.fetch_add(1); }
void SpeechObject::release() {
  if (refs_.fetch_sub(1) == 1) delete this;
}

void clearEvent(RecoEvent& event) {
  switch (event.paramType) {
    case EventParam::Object:
      if (event.lParam) static_cast<SpeechObject*>(static_cast<RecoResult*>(event.lParam))->release();
      break;
    case EventParam::Pointer:
    case EventParam::String: taskMemFree(event.lParam); break;
    case EventParam::Undefined: break;
  }
  event = RecoEvent{};
}

// ---- creation ----

HResult createInprocRecognizer(Recognizer** recognizer) {
  if (!recognizer) return kPointer;
  *recognizer = nullptr;
  if (HResult hr = injected(EngineStep::CreateRecognizer); failed(hr)) return hr;
  VoiceMode mode = voiceMode();
  if (mode == VoiceMode::Off) return kClassNotRegistered;
  if (mode != VoiceMode::Text) {
    std::string model = PhraseDecoder::defaultModelDir();
    if (access((model + "/en-us/mdef").c_str(), R_OK) != 0) {
      std::fprintf(stderr, "speech engine: no PocketSphinx model in %s\n", model.c_str());
      return kClassNotRegistered;
    }
  }
  *recognizer = new RecognizerImpl(mode);
  return kOk;
}

HResult createDefaultAudioInput(AudioInput** input) {
  if (!input) return kPointer;
  *input = nullptr;
  if (HResult hr = injected(EngineStep::CreateAudioInput); failed(hr)) return hr;
  VoiceMode mode = voiceMode();
  std::string source;
  if (mode == VoiceMode::Wav) {
    {
      std::lock_guard<std::mutex> lock(g_settingsLock);
      source = g_wavFile.value_or(envOr("TVX_VOICE_WAV", ""));
    }
    if (source.empty() || access(source.c_str(), R_OK) != 0) return kFileNotFound;
  } else if (mode == VoiceMode::Mic) {
    {
      std::lock_guard<std::mutex> lock(g_settingsLock);
      source = g_device.value_or(envOr("TVX_VOICE_DEVICE", ""));
    }
    std::string error;
    if (!makeDeviceSource(source)->open(&error)) {
      reportInputFailure(error);
      return kDeviceNotFound;
    }
  }
  *input = new AudioInputImpl(mode, source);
  return kOk;
}

// ---- voice settings and the host's spoken lines ----

bool parseVoiceMode(std::string_view text, VoiceMode& mode) {
  static constexpr std::pair<const char*, VoiceMode> kModes[] = {
      {"text", VoiceMode::Text}, {"espeak", VoiceMode::Espeak}, {"mic", VoiceMode::Mic},
      {"wav", VoiceMode::Wav},   {"stream", VoiceMode::Stream}, {"off", VoiceMode::Off}};
  for (const auto& [name, m] : kModes)
    if (text.size() == std::strlen(name) && strncasecmp(text.data(), name, text.size()) == 0) {
      mode = m;
      return true;
    }
  return false;
}

const char* voiceModeName(VoiceMode mode) {
  switch (mode) {
    case VoiceMode::Text: return "text";
    case VoiceMode::Espeak: return "espeak";
    case VoiceMode::Mic: return "mic";
    case VoiceMode::Wav: return "wav";
    case VoiceMode::Stream: return "stream";
    case VoiceMode::Off: return "off";
  }
  return "text";
}

void setVoiceMode(VoiceMode mode) {
  std::lock_guard<std::mutex> lock(g_settingsLock);
  g_mode = mode;
}

VoiceMode voiceMode() {
  std::lock_guard<std::mutex> lock(g_settingsLock);
  if (g_mode) return *g_mode;
  std::string env = envOr("TVX_VOICE", "text");
  VoiceMode mode = VoiceMode::Text;
  if (!parseVoiceMode(env, mode) && !g_badModeReported) {
    g_badModeReported = true;
    std::fprintf(stderr,
                 "TVX_VOICE: unknown voice mode \"%s\" (text, espeak, mic, wav, stream or off); using text\n",
                 env.c_str());
  }
  return mode;
}

void resetVoiceSettings() {
  std::lock_guard<std::mutex> lock(g_settingsLock);
  g_mode.reset();
  g_wavFile.reset();
  g_synthVoice.reset();
  g_snrDb.reset();
  g_device.reset();
  g_learnEvery.reset();
  g_inputFailureHook = nullptr;
  g_crewSpeakingProbe = nullptr;
  g_pushToTalk = false;
  g_talkKeyHeld = false;
}

void setVoiceLearning(int everyCommands) {
  std::lock_guard<std::mutex> lock(g_settingsLock);
  g_learnEvery = std::clamp(everyCommands, 0, kMostLearnEvery);
}

size_t voiceLearnedCommands() { return g_learnedCommands.load(); }

void setVoiceDevice(const std::string& device) {
  std::lock_guard<std::mutex> lock(g_settingsLock);
  g_device = device;
}

void setCrewSpeakingProbe(std::function<bool()> probe) {
  std::lock_guard<std::mutex> lock(g_settingsLock);
  g_crewSpeakingProbe = std::move(probe);
}

void setPushToTalk(bool enabled) {
  g_pushToTalk = enabled;
  g_talkKeyHeld = false;
}

void pushToTalk(bool held) { g_talkKeyHeld = held; }

bool pushToTalkHeld() { return g_talkKeyHeld.load(); }

void setInputFailureHook(InputFailureHook hook) {
  std::lock_guard<std::mutex> lock(g_settingsLock);
  g_inputFailureHook = std::move(hook);
}

void setVoiceWavFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_settingsLock);
  g_wavFile = path;
}

void setSynthVoice(const SynthVoice& voice) {
  std::lock_guard<std::mutex> lock(g_settingsLock);
  g_synthVoice = voice;
}

void setSynthSnrDb(double snrDb) {
  std::lock_guard<std::mutex> lock(g_settingsLock);
  g_snrDb = snrDb;
}

namespace {
SayResult sayToEvery(const std::string& phrase, SayResult (RecognizerImpl::*how)(const std::string&)) {
  // Held throughout, so that no recogniser goes away while it hears the line.
  std::lock_guard<std::mutex> lock(g_liveLock);
  SayResult result;
  result.error = "no recogniser is running";
  for (RecognizerImpl* r : g_live) {
    SayResult one = (r->*how)(phrase);
    if (one.heard || r == g_live.front()) result = one;
  }
  return result;
}
}  // namespace

SayResult say(const std::string& phrase) { return sayToEvery(phrase, &RecognizerImpl::say); }
SayResult sayText(const std::string& phrase) { return sayToEvery(phrase, &RecognizerImpl::sayText); }

std::string voiceProfileInUse() {
  std::lock_guard<std::mutex> lock(g_settingsLock);
  return g_profileInUse;
}

std::vector<ReactionSteps> takeReactionSteps() {
  std::lock_guard<std::mutex> lock(g_reactionLock);
  std::vector<ReactionSteps> out(g_reactions.begin(), g_reactions.end());
  g_reactions.clear();
  return out;
}

int liveRecognizers() {
  std::lock_guard<std::mutex> lock(g_liveLock);
  return static_cast<int>(g_live.size());
}

void failEngineStep(EngineStep step, HResult result) {
  g_stepFailure[static_cast<int>(step)] = result;
  g_stepFails[static_cast<int>(step)] = true;
}

void clearEngineFailures() {
  for (int i = 0; i < kStepCount; ++i) g_stepFails[i] = false;
}

}  // namespace tvx::speech
