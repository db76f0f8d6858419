/*
 * Runs the crew module's life: moduleInit opens SimConnect and the inter-process module, starts
 * audio and drawing, registers the key handler, creates streams and loads settings, and
 * moduleDeinit undoes these and saves settings. The simulator drives voiceMainCallback, whose
 * pre-initialize probes the simulator version and whose pre-update runs runUpdateCycle. Each cycle
 * samples first, then runs callouts, the action executor and the recogniser switch, and last
 * prints any line posted to crew.simTextLine. Drawing is shared by module instances through
 * moduleInitCount, so only the first init starts it and only the last deinit stops it.
 */
#include "crew/core/module.h"

#include "crew/audio/audio.h"
#include "crew/audio/cue_player.h"
#include "crew/core/action_executor.h"
#include "crew/core/crew_state.h"
#include "crew/core/key_events.h"
#include "crew/core/region.h"
#include "crew/core/sampler.h"
#include "crew/core/settings.h"
#include "crew/core/sim.h"
#include "crew/core/tokens.h"
#include "crew/core/workers.h"
#include "crew/monitor/callouts.h"
#include "crew/monitor/monitor.h"
#include "crew/panels/panels.h"
#include "crew/speech/recognizer.h"
#include "tvx/system.h"

namespace tvx::crew {
namespace {

// Set by moduleInit's open and cleared in moduleDeinit; showPendingSimText prints only while it is
// non-null.
sdk::SimConnectHandle gSimConnectHandle = nullptr;

constexpr uint32_t kSimConnectTextType = 0x103;  // green printed text
constexpr float kSimTextSeconds = 2.0f;

// ipcOpened becomes 1 only after a successful open, so a later call returns at once, while a
// failed open leaves it 0 and lets a later call try again.
void openIpc() {
  const sdk::IpcFunctions* ipc = sim::ipc();
  if (crew.ipcOpened == 1 || !ipc || !ipc->open) return;
  uint32_t result = 0;
  if (ipc->open(0, &result)) crew.ipcOpened = 1;
}

// The line is cleared even when SimConnect is missing, so a text is dropped rather than printed
// late; text longer than 259 characters is cut to fit the 260-byte buffer.
void showPendingSimText() {
  if (crew.showSimText != 1 || crew.simTextLine.empty()) return;
  const sdk::SimConnectFunctions* sc = sim::simConnect();
  if (gSimConnectHandle && sc && sc->text) {
    char line[260];
    crew.simTextLine.copyTo(line, sizeof line);
    sc->text(gSimConnectHandle, kSimConnectTextType, kSimTextSeconds, 1, sizeof line, line);
  }
  clearSimText();
}

// Compares the wanted state (voiceRecognitionEnabled) with the running one
// (voiceRecognitionActive). On a failed start it turns the wanted state back to 0, so the next
// cycle does not retry, and still calls stopRecognizer.
void recognizerSwitch() {
  if (crew.voiceRecognitionEnabled == 1 && crew.voiceRecognitionActive == 0) {
    if (startRecognizer() < 0) {
      crew.voiceRecognitionEnabled = 0;
      stopRecognizer();
    } else {
      postSimText(kVoiceStartedText);
    }
  } else if (crew.voiceRecognitionEnabled == 0 && crew.voiceRecognitionActive == 1) {
    stopRecognizer();
    postSimText(kVoiceStoppedText);
  }
}

// Which simulator generation hosts us, from its window library.
void probeSimulatorVersion() {
  // The probed flag is set only once WINDOW.DLL is found, so a call made before the library is
  // loaded tries again at the next pre-initialize. If neither test matches, simVersion keeps its
  // value.
  if (crew.simVersionProbed == 1) return;
  const plat::LoadedModule* window = plat::getModuleHandle("WINDOW.DLL");
  if (!window) return;
  crew.simVersionProbed = 1;
  if (plat::moduleExportsOrdinal(window, 24)) {
    crew.simVersion = 2;
    return;
  }
  if (void* linkage = plat::moduleExport(window, "Linkage")) {
    void* const* at200 = reinterpret_cast<void* const*>(static_cast<const char*>(linkage) + 200);
    if (*at200 != nullptr) crew.simVersion = 1;
  }
}

// Window 1002 is not in the list; 2777 is closed here and twice more later in moduleDeinit.
constexpr uint32_t kPanelWindowsClosedAtShutdown[] = {1000, 1001, 2777, 1003, 1004, 1005};

}  // namespace

void moduleInit() {
  // 1. SimConnect, for on-screen text.
  if (const sdk::SimConnectFunctions* sc = sim::simConnect(); sc && sc->open)
    crew.simConnectResult = sc->open(&gSimConnectHandle, "Request Data", nullptr, 0, nullptr, 0);
  // 2. The inter-process data module.
  openIpc();
  // 3. Audio.
  audioStartup();
  // 4. Drawing, with the first module instance.
  ++crew.moduleInitCount;
  // A failed startDrawing leaves gdiplusStarted at 0, so the next instance's init tries again.
  if (crew.gdiplusStarted == 0 && startDrawing()) {
    createPanelResources();
    crew.gdiplusStarted = 1;
  }
  // 5. Key events.
  sim::registerKeyHandler(onKeyEvent);
  // 6. Audio again.
  audioStartup();
  // 7. Streams.
  createStreams();
  // 8.-9. Position and region.
  updatePositionAndRegion();
  // 10. Settings.
  loadSettings();
}

void moduleDeinit() {
  // 1. SimConnect.
  if (const sdk::SimConnectFunctions* sc = sim::simConnect(); sc && sc->close && gSimConnectHandle)
    crew.simConnectResult = sc->close(gSimConnectHandle);
  // Cleared even when close is unavailable, so no text is printed through the old handle.
  gSimConnectHandle = nullptr;
  // 2. Headset.
  headsetModeOff();
  // 3. Panel windows (1002 stays).
  for (uint32_t window : kPanelWindowsClosedAtShutdown) sim::closeWindow(window);
  // 4. Recogniser and workers.
  stopRecognizer();
  // 5. Audio.
  shutdownAudio();
  // 6. Key events.
  sim::unregisterKeyHandler(onKeyEvent);
  // 7. Drawing, with the last module instance.
  --crew.moduleInitCount;
  // With two instances, the first deinit drops the count to 1 and keeps drawing; the second drops
  // it to 0 and releases it.
  if (crew.gdiplusStarted == 1 && crew.moduleInitCount == 0) {
    releasePanelResources();
    stopDrawing();
    crew.gdiplusStarted = 0;
  }
  // 8. Window 2777, twice.
  sim::closeWindow(2777);
  sim::closeWindow(2777);
  // 9. The inter-process data module.
  if (const sdk::IpcFunctions* ipc = sim::ipc(); ipc && ipc->close) ipc->close();
  // 10. Worker stop again: nothing is registered any more.
  stopWorkers();
  // 11. Settings.
  saveSettings();
}

// more may be null; the line is then text alone.
void postSimText(const char* text, const char* more) { crew.simTextLine.set(text, more); }
void clearSimText() { crew.simTextLine.clear(); }
// This only flips the wanted state; recognizerSwitch starts or stops the recogniser on the next
// update cycle.
void toggleVoiceRecognition() {
  crew.voiceRecognitionEnabled = static_cast<uint8_t>(crew.voiceRecognitionEnabled == 0 ? 1 : 0);
}

// Sampling comes first so every later step sees this frame's values. The text line is shown after
// callouts and the executor, so a line they post appears in the same pass.
void runUpdateCycle() {
  sampleForUpdateCycle();       // 1.
  updateApproachMinimums();     // 1a. the pass's own inputs, from this sample
  endMomentaryMuteAfterHold();  // 1b.
  updateWeatherAndPosition();   // 1c. weather, position and region; the next sample follows them
  runCallouts();                // 2.
  runActionExecutor();          // 3.
  checkAutopilotClick();        // 4.
  recognizerSwitch();           // 5.
  showPendingSimText();         // 6.
  refreshVoicePrefix();         // 7.
}

// Any other service id is ignored.
void voiceMainCallback(sdk::Gauge*, int32_t serviceId, uintptr_t) {
  if (serviceId == sdk::kPreInitialize) probeSimulatorVersion();
  if (serviceId == sdk::kPreUpdate) runUpdateCycle();
}

}  // namespace tvx::crew
