// The speech engine: an in-process command recogniser shaped like the operating system's speech
// interface that the crew was built against. One recogniser, its recognition contexts, an audio
// input, grammars loaded from a module's resources, rule activation, recognition events delivered
// to a notification callback through the message queue of the thread that registered it.
//
// Every call returns a signed result code: 0 or more is success, negative is failure. Objects are
// reference counted; release() gives up the caller's reference.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "speech/grammar.h"

namespace tvx::speech {

using HResult = int32_t;

constexpr HResult kOk = 0;
constexpr HResult kFalse = 1;  // success, but less than asked for (no more events)
constexpr HResult kFail = static_cast<HResult>(0x80004005);
constexpr HResult kOutOfMemory = static_cast<HResult>(0x8007000E);
constexpr HResult kInvalidArg = static_cast<HResult>(0x80070057);
constexpr HResult kPointer = static_cast<HResult>(0x80004003);
constexpr HResult kClassNotRegistered = static_cast<HResult>(0x80040154);  // no recogniser installed
constexpr HResult kDeviceNotFound = static_cast<HResult>(0x80070037);      // no such audio device
constexpr HResult kFileNotFound = static_cast<HResult>(0x80070002);
constexpr HResult kInvalidData = static_cast<HResult>(0x8007000D);  // a broken grammar
constexpr HResult kResourceTypeNotFound = static_cast<HResult>(0x80070715);
constexpr HResult kResourceNotFound = static_cast<HResult>(0x80070716);
constexpr HResult kNotFound = static_cast<HResult>(0x80070490);        // no rule with that id
constexpr HResult kNotInitialized = static_cast<HResult>(0x8007139F);  // call out of order

inline bool succeeded(HResult hr) { return hr >= 0; }
inline bool failed(HResult hr) { return hr < 0; }

constexpr uint32_t kEventRecognition = 38;
// Interest bit of one event id (flags for setInterest).
constexpr uint64_t eventInterest(uint32_t eventId) { return uint64_t{1} << eventId; }

enum class RecoState { Inactive = 0, Active = 1 };
enum class RuleState { Inactive = 0, Active = 1 };
enum class LoadOption { Static = 0, Dynamic = 1 };

// Registered with setNotifyCallbackFunction; called on the registering thread.
using NotifyCallback = void (*)(uintptr_t wParam, intptr_t lParam);

// Memory handed across the interface (phrase texts, event data).
void* taskMemAlloc(size_t bytes);
void taskMemFree(void* p);

class SpeechObject {
 public:
  void addRef();
  void release();

 protected:
  SpeechObject() = default;
  virtual ~SpeechObject() = default;
  SpeechObject(const SpeechObject&) = delete;
  SpeechObject& operator=(const SpeechObject&) = delete;

 private:
  std::atomic<int> refs_{1};
};

// When a result's words were spoken, on the process clock (tvx/clock.h).
struct RecoResultTimes {
  bool acoustic = false;     // heard from audio (not typed): speechEndMs is known
  uint64_t speechEndMs = 0;  // the end of the speech, milliseconds since the clock started
};

// A recognition result: the words of the path through the grammar.
class RecoResult : public SpeechObject {
 public:
  // The whole phrase (all elements, display text) as a wide string the caller frees with taskMemFree.
  // Fails when the engine could not produce a text for what it heard.
  virtual HResult getText(char16_t** text) = 0;
  virtual HResult getResultTimes(RecoResultTimes* times) = 0;
};

enum class EventParam { Undefined, Object, Pointer, String };

struct RecoEvent {
  uint32_t eventId = 0;
  EventParam paramType = EventParam::Undefined;
  void* lParam = nullptr;  // for a recognition: the RecoResult (an object)
  uint64_t streamPosition = 0;
};
// Frees what an event carries (an object is released, a pointer or string freed) and empties it.
void clearEvent(RecoEvent& event);

class AudioInput : public SpeechObject {
 public:
  virtual std::string description() const = 0;
};

class RecoGrammar : public SpeechObject {
 public:
  // Loads the grammar resource of the given type and id from a module; language 0 takes any.
  virtual HResult loadCmdFromResource(const ModuleResources* module, const char* type, uint32_t id,
                                      uint16_t language, LoadOption option) = 0;
  // Activates or deactivates one top-level rule by id (0: all of them).
  virtual HResult setRuleIdState(uint32_t ruleId, RuleState state) = 0;
};

class RecoContext : public SpeechObject {
 public:
  virtual HResult setNotifyCallbackFunction(NotifyCallback callback, uintptr_t wParam, intptr_t lParam) = 0;
  // Which events notify, and which are queued for getEvents.
  virtual HResult setInterest(uint64_t notifyInterest, uint64_t queuedInterest) = 0;
  virtual HResult createGrammar(uint64_t grammarId, RecoGrammar** grammar) = 0;
  // Takes up to count queued events; kOk when count were taken, kFalse when fewer (none left).
  virtual HResult getEvents(uint32_t count, RecoEvent* events, uint32_t* fetched) = 0;
};

class Recognizer : public SpeechObject {
 public:
  // The recogniser's name (the default value of its object token).
  virtual HResult getName(std::string& name) = 0;
  virtual HResult createRecoContext(RecoContext** context) = 0;
  virtual HResult setInput(AudioInput* input, bool allowFormatChanges) = 0;
  virtual HResult setRecoState(RecoState state) = 0;
};

// The in-process recogniser of the voice mode in force (see voice.h).
HResult createInprocRecognizer(Recognizer** recognizer);
// The default token of the audio-input category, instantiated.
HResult createDefaultAudioInput(AudioInput** input);

}  // namespace tvx::speech
