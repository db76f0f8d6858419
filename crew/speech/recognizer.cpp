#include "crew/speech/recognizer.h"

#include "crew/core/crew_state.h"
#include "crew/core/module.h"
#include "crew/core/workers.h"
#include "crew/cvr/cvr_log.h"
#include "crew/resources/command_grammar.h"
#include "crew/speech/recognition_events.h"
#include "crew/speech/speech_log.h"
#include "speech/engine.h"

namespace tvx::crew {
namespace {

using speech::HResult;

// The recogniser's objects: they live from start-up to teardown.
speech::Recognizer* gRecognizer = nullptr;
speech::RecoContext* gRecoContext = nullptr;
speech::AudioInput* gAudioInput = nullptr;
speech::RecoGrammar* gRecoGrammar = nullptr;

const speech::ModuleResources* gGrammarModule = &kCrewModuleResources;

constexpr uint32_t kTopLevelRules[] = {1, 2, 3, 4, 5};

template <class T>
void releaseObject(T*& object) {
  if (!object) return;
  T* held = object;
  object = nullptr;  // cleared before the release
  held->release();
}

}  // namespace

speech::RecoContext* recognitionContext() { return gRecoContext; }

std::string currentRecognizerName() {
  std::string name;
  if (gRecognizer && speech::failed(gRecognizer->getName(name))) name.clear();
  return name;
}

void setGrammarModule(const speech::ModuleResources* module) {
  gGrammarModule = module ? module : &kCrewModuleResources;
}

int32_t startRecognizer() {
  // 1. A new recorder log and a new engine log for every run.
  deleteCvrLog();
  deleteSpeechLog();
  // 2.
  clearSimText();
  // 3. The worker registry's lock.
  speechLog(0, kTaskCriticalSection);
  createWorkerLock();
  // 4. Operating system and simulator.
  speechLog(0, kTaskSystemInfo);
  // 5. The in-process recogniser.
  HResult hr = speech::createInprocRecognizer(&gRecognizer);
  speechLog(hr, kTaskCreateRecognizer);
  if (speech::failed(hr)) return hr;
  // 6.
  speechLog(0, kTaskRecognizerName);
  // 7.
  hr = gRecognizer->createRecoContext(&gRecoContext);
  speechLog(hr, kTaskCreateContext);
  if (speech::failed(hr)) return hr;
  // 8. Notifications arrive on this thread, through its window messages.
  hr = gRecoContext->setNotifyCallbackFunction(onRecognition, 0, 0);
  speechLog(hr, kTaskSetCallback);
  if (speech::failed(hr)) return hr;
  // 9. Recognitions only, notified and queued.
  const uint64_t interest = speech::eventInterest(speech::kEventRecognition);
  hr = gRecoContext->setInterest(interest, interest);
  speechLog(hr, kTaskSetInterest);
  if (speech::failed(hr)) return hr;
  // 10.-11. The default audio input; a missing microphone does not stop the start.
  hr = speech::createDefaultAudioInput(&gAudioInput);
  speechLog(hr, kTaskCreateAudio);
  hr = gRecognizer->setInput(gAudioInput, true);
  speechLog(hr, kTaskSetInput);
  // 12.
  hr = gRecognizer->setRecoState(speech::RecoState::Active);
  speechLog(hr, kTaskSetRecoState);
  if (speech::failed(hr)) return hr;
  // 13.
  hr = gRecoContext->createGrammar(0, &gRecoGrammar);
  speechLog(hr, kTaskCreateGrammar);
  if (speech::failed(hr)) return hr;
  // 14. The command grammar from the module's resources.
  hr = gRecoGrammar->loadCmdFromResource(gGrammarModule, "SRGRAMMAR", kCommandGrammarResourceId, 0,
                                         speech::LoadOption::Dynamic);
  speechLog(hr, kTaskLoadGrammar);
  if (speech::failed(hr)) return hr;
  // 15. The five top-level rules; only the last one's result counts.
  for (uint32_t rule : kTopLevelRules) hr = gRecoGrammar->setRuleIdState(rule, speech::RuleState::Active);
  speechLog(hr, kTaskActivateRules);
  if (speech::failed(hr)) return hr;
  // 16.-17. The workers; their start marks voice recognition active.
  startWorkers();
  return hr;
}

void stopRecognizer() {
  // 1. The recogniser's objects.
  releaseObject(gRecoGrammar);
  releaseObject(gAudioInput);
  releaseObject(gRecoContext);
  releaseObject(gRecognizer);
  // 2. The workers; their stop marks voice recognition inactive (4.).
  stopWorkers();
  // 3.
  destroyWorkerLock();
}

}  // namespace tvx::crew
