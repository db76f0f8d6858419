// The simulator's stand-in: one aircraft, its variables and calculator, the gauge host, the panel
// windows, SimConnect text and the IPC module, on one frame loop driven by the platform clock.
//
// The thread that creates the Simulator is the simulator thread (in virtual time the clock adopts
// it). Each frame: scenario lines due, ramps, the aircraft's own movements, key events queued by
// other threads, the thread's window messages, then every gauge's pre-update and pre-draw; between
// frames the thread sleeps on the clock, so the modules' workers run then. One frame every 55 ms.
//
// Only one Simulator exists at a time: the import table's plain C functions reach it through
// Simulator::current().
//
// In a test, with the crew linked in (tvx_crew exports Linkage and ImportTable):
//
//   tvx::host::Simulator sim;                      // virtual time, clock at 0
//   sim.attachModule(&ImportTable, &Linkage, "TarvexJ41");
//   sim.set("lat", 51.47);                         // before start: what module init sees
//   sim.setSayHook([](const std::string& p) { tvx::speech::say(p); });
//   sim.start();
//   sim.runSeconds(5);
//   sim.say("before start check");
//   sim.runSeconds(20);
//   EXPECT_EQ(sim.timeline().count("calc"), ...);  // or events("key"), get("flaps_deg"), ...
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/aircraft.h"
#include "host/calc.h"
#include "host/gauge_host.h"
#include "host/names.h"
#include "host/timeline.h"
#include "host/vars.h"
#include "tvx/clock.h"
#include "tvx/gauges.h"

namespace tvx::panelart {
class LiveView;
}  // namespace tvx::panelart

namespace tvx::host {

constexpr uint32_t kFrameMs = 55;  // the gauge rate, 18 Hz
constexpr uint32_t kOpenWindowEvent = 66507;
constexpr uint32_t kCloseWindowEvent = 66508;
constexpr uint32_t kControlEvent = 66587;

struct SimOptions {
  plat::TimeMode timeMode = plat::TimeMode::Virtual;
  bool setTimeMode = true;       // choose the clock's mode (and reset it to 0) in the constructor
  int simGeneration = 10;        // 10: FSX ("WINDOW.DLL" exports ordinal 24); 9: FS2004; 0: neither
  std::FILE* echo = nullptr;     // human-readable timeline lines
  bool installTraceSink = true;  // every plat::trace event goes to the timeline
  bool installUserHooks = true;  // message boxes, keyboard state, synthesised input
  std::string panelsDir;         // where snapshots write the panel pictures (empty: nowhere)
  bool samples = false;          // a "sample" event (altitude, speeds, position) every simulated second
  // The gauges draw every frame. Off when nobody looks at the panels (a headless flight without
  // snapshots): drawing is then most of a frame's cost. A live view draws regardless.
  bool drawPanels = true;
};

class Simulator {
 public:
  using SayHook = std::function<void(const std::string& phrase)>;
  using SnapshotHook = std::function<void(Simulator& sim, const std::string& label)>;
  using FrameHook = std::function<void(uint64_t nowMs)>;

  explicit Simulator(SimOptions options = {});
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  static Simulator* current();

  VarStore& vars() { return vars_; }
  Timeline& timeline() { return timeline_; }
  CalcEngine& calc() { return calc_; }
  Aircraft& aircraft() { return aircraft_; }
  GaugeHost& gauges() { return gauges_; }
  PanelWindows& windows() { return windows_; }
  const SimOptions& options() const { return options_; }

  // ---- modules ----
  bool loadModule(const std::string& path, std::string* error);
  void attachModule(sdk::ImportTable* imports, sdk::Linkage* linkage, const std::string& name);
  // Registers the simulator's window library, installs the hooks, initialises the modules and
  // pre-initialises their gauges. frame() starts the simulator when nobody did.
  void start();
  // Gauges disconnected, modules shut down (their workers stopped), key events drained.
  void shutdown();
  bool started() const { return started_; }

  // ---- the frame loop ----
  void frame();
  void runFrames(uint64_t count);
  void runUntilMs(uint64_t ms);  // frames until the clock reaches ms
  void runSeconds(double seconds);
  uint64_t frameCount() const { return frames_; }

  // ---- the aircraft's state by name (friendly names, A:NAME[,unit], L:Name, E:NAME) ----
  bool set(const std::string& name, const std::string& value, std::string* error = nullptr);
  bool set(const std::string& name, double value, std::string* error = nullptr);
  // The value in the name's unit; NaN for an unknown name or a text.
  double get(const std::string& name);
  // Moves the value linearly to target over the duration, one step per frame.
  bool ramp(const std::string& name, double target, uint64_t durationMs, std::string* error = nullptr);
  std::string publishedText(const std::string& name) const;

  // ---- the captain ----
  void key(uint32_t event, uint32_t value) { triggerKeyEvent(event, value); }
  std::string click(const std::string& gauge, int area, MouseButton button = MouseButton::Left);
  std::string clickAt(const std::string& gauge, int x, int y, MouseButton button = MouseButton::Left);
  void say(const std::string& phrase);
  void snapshot(const std::string& label = "");
  // Waits on the wall clock (also in virtual time, where the simulated clock stands still meanwhile)
  // until a window with this title exists or realMs have passed; true when it was found.
  bool waitForWindow(const std::string& title, uint64_t realMs);
  // The hook hears the scenario's `say` lines; a "say" event is recorded first, unless the hook
  // records the line itself (as the captain's prompt: nobody has said it yet).
  void setSayHook(SayHook hook, bool hookRecordsTheLine = false) {
    sayHook_ = std::move(hook);
    sayHookRecords_ = hookRecordsTheLine;
  }
  void setSnapshotHook(SnapshotHook hook) { snapshotHook_ = std::move(hook); }
  // Called at the start of every frame with the clock (the scenario runner applies its lines).
  void setFrameHook(FrameHook hook) { frameHook_ = std::move(hook); }
  // A second frame hook for the host's own services (the captain's prompts), beside the scenario's.
  void setServiceFrameHook(FrameHook hook) { serviceFrameHook_ = std::move(hook); }

  // ---- the live view: the cockpit as a web page on 127.0.0.1, clicks and commands back ----
  // Listens on bindAddress:port (0: any free port); false with *error when it cannot. From then on
  // every frame refreshes the pictures and runs what came from the page (clicks, the captain's
  // controls, typed phrases) on the simulator thread, and the page sees every timeline event.
  bool startLiveView(uint16_t port, std::string* error, const std::string& bindAddress = "127.0.0.1");
  uint16_t liveViewPort() const;  // 0 when not serving
  void stopLiveView();
  panelart::LiveView* liveView() { return liveView_.get(); }
  // Phrases typed on the page (set by the host, which knows the command grammar): check says whether
  // one may be said ("" yes, else why not), say has it heard as typed, as a line typed on the
  // terminal is. Without both, typed phrases are refused.
  struct TypedPhrases {
    std::function<std::string(const std::string& phrase)> check;
    std::function<void(const std::string& phrase)> say;
  };
  void setTypedPhrases(TypedPhrases phrases) { typedPhrases_ = std::move(phrases); }

  // Ends a run early: the scenario runner stops at the next frame. Safe from a signal handler.
  // A line of text on the simulator's screen, from the host (a prompt, a failure).
  void showText(const std::string& line) {
    timeline_.add("text", {tlText("text", line), tlText("from", "host")});
  }
  // While held, a running scenario's lines wait (the captain has a line to speak); its later lines
  // keep their spacing. Any thread.
  void holdScenario(bool held) { scenarioHeld_.store(held, std::memory_order_relaxed); }
  bool scenarioHeld() const { return scenarioHeld_.load(std::memory_order_relaxed); }
  void requestStop() { stopRequested_.store(true, std::memory_order_relaxed); }
  bool stopRequested() const { return stopRequested_.load(std::memory_order_relaxed); }

  // ---- the simulator's functions, as the import table hands them to the modules ----
  const sdk::ImportTable& importTable() const { return imports_; }
  bool executeCalculatorCode(const char* code, double* f, int32_t* i, const char** s);
  void lookupVar(sdk::TokenVar* var);
  void initializeVarByName(sdk::TokenVar* var, const char* name);
  // From the simulator thread the event acts at once; from any other thread it is queued for the
  // next frame (the simulator's own event queue). Either way it is in the timeline at once.
  void triggerKeyEvent(uint32_t event, uint32_t value);
  int32_t isPanelWindowVisible(uint32_t ident);
  bool registerKeyHandler(sdk::KeyEventHandler handler, void* userData);
  bool unregisterKeyHandler(sdk::KeyEventHandler handler, void* userData);
  double token(int32_t id);
  size_t keyHandlerCount() const { return keyHandlers_.size(); }

  // SimConnect and the IPC module (the import table's other two tables call these).
  int32_t simConnectOpen(sdk::SimConnectHandle* handle, const char* appName);
  int32_t simConnectText(sdk::SimConnectHandle handle, uint32_t type, float seconds, uint32_t size,
                         const char* text);
  int32_t simConnectClose(sdk::SimConnectHandle handle);
  bool ipcOpen(uint32_t* result);
  bool ipcRead(uint32_t offset, uint32_t size, void* destination, uint32_t* result);
  bool ipcProcess(uint32_t* result);
  void ipcClose();

 private:
  struct KeyHandler {
    sdk::KeyEventHandler fn;
    void* user;
  };
  struct Ramp {
    ResolvedName name;
    double from, to;  // stored units
    uint64_t startMs, durationMs;
  };
  struct PublishedText {
    const char* name;
    char text[32];
  };
  struct TokenSlot {
    enum How : uint8_t {
      Unknown,
      Value,
      Tick18,
      Hour,
      Minute,
      Second,
      LatitudeRaw,
      LongitudeRaw
    } how = Unknown;
    Var* var = nullptr;
    Conversion conv;
    double times = 1, over = 1;
  };
  struct IpcRead {
    uint32_t offset, size;
    void* destination;
  };

  void dispatchKey(uint32_t event, uint32_t value);
  void addSample(uint64_t now);
  void serveLiveView();
  std::string runPageCommand(const std::map<std::string, std::string>& fields);
  std::string moveCaptainControl(const std::string& control, const std::string& value);
  void tapCrewAudio();
  void drainKeyQueue();
  void stepRamps(uint64_t now);
  void noteDriven(const ResolvedName& name);
  bool onSimulatorThread() const;
  void installHooks();
  void removeHooks();
  PublishedText* findText(const std::string& name);

  SimOptions options_;
  Timeline timeline_;
  VarStore vars_;
  CalcEngine calc_;
  Aircraft aircraft_;
  PanelWindows windows_;
  GaugeHost gauges_;
  sdk::ImportTable imports_{};

  plat::ThreadId simThread_ = 0;
  bool started_ = false;
  bool hooksInstalled_ = false;
  std::atomic<bool> shuttingDown_{false};  // the modules are being shut down (read by the hooks)
  uint64_t frames_ = 0;
  uint64_t lastFrameMs_ = 0;
  uint64_t nextFrameMs_ = 0;
  uint64_t nextSampleMs_ = 0;
  std::vector<ResolvedName> sampled_;  // what a sample reads, resolved at the first
  int keyDepth_ = 0;

  std::vector<KeyHandler> keyHandlers_;
  std::mutex keyQueueMutex_;
  std::deque<std::pair<uint32_t, uint32_t>> keyQueue_;
  std::atomic<bool> keyQueued_{false};

  std::vector<Ramp> ramps_;
  PublishedText texts_[2] = {{"j41_dep_apt", {}}, {"j41_arr_apt", {}}};
  std::vector<TokenSlot> tokens_;
  std::mutex unknownTokensMutex_;
  std::vector<int32_t> unknownTokens_;

  bool ipcOpen_ = false;
  std::vector<IpcRead> ipcQueue_;
  int simConnectToken_ = 0;  // its address is the SimConnect handle
  int snapshots_ = 0;

  SayHook sayHook_;
  bool sayHookRecords_ = false;
  SnapshotHook snapshotHook_;
  FrameHook frameHook_;
  FrameHook serviceFrameHook_;
  std::unique_ptr<panelart::LiveView> liveView_;
  TypedPhrases typedPhrases_;
  void* audioEngine_ = nullptr;  // the audio engine while its mix goes to the live view
  uint64_t nextAudioLookMs_ = 0;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> scenarioHeld_{false};

  Var* altitudeVar_;
  Var* verticalSpeedVar_;
  Var* pressureAltitudeVar_;
  Var* controlKeyVar_;
  Var* simConnectAvailable_;
  Var* ipcAvailable_;
  // The IPC offsets the crew reads: 0x04CB, 0x0EA4 (low cloud base), 0x0EA6 (low cloud cover).
  Var* ipc04cb_;
  Var* ipc0ea4_;
  Var* ipc0ea6_;
};

// Writes every gauge of the open panel windows, composed as the simulator shows it, as a PNG file
// DIR/PREFIX-GAUGE.png; returns the files written. Used by snapshot().
std::vector<std::string> writePanelSnapshots(GaugeHost& gauges, PanelWindows& windows, const std::string& dir,
                                             const std::string& prefix, std::string* error);

}  // namespace tvx::host
