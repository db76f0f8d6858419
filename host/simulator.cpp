/*
 * Hosts gauge modules as the simulator they expect. The import table's plain functions reach the
 * one current Simulator through an atomic pointer, and each forwards to a member that answers from
 * the shared variables, the token table, the panel windows, the key handlers or the timeline. The
 * constructor registers the object as current, start() installs the hooks and initialises the
 * gauges, and frame() then runs ramps, the aircraft, queued keys, window messages and the gauges
 * at a fixed period. Key events from other threads, or nested too deeply, are queued and
 * dispatched later on the simulator thread. shutdown() and the destructor undo this in reverse
 * order.
 */
#include "host/simulator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include <strings.h>

#include "panel-art/live_view.h"
#include "tvx/message_pump.h"
#include "tvx/system.h"
#include "tvx/trace.h"

namespace tvx::host {
namespace {

// The Simulator the import functions reach. The destructor clears it only while it still points at
// that object, so a newer Simulator that took its place stays current.
std::atomic<Simulator*> currentSimulator{nullptr};

// ---- the import table's plain functions: each reaches the current simulator ----

bool simCalc(const char* code, double* f, int32_t* i, const char** s) {
  // Every forwarder checks for null, so a module calling when no Simulator exists gets its failure
  // value (false, 0 or kEFail) instead of a member call through null.
  Simulator* sim = Simulator::current();
  return sim ? sim->executeCalculatorCode(code, f, i, s) : false;
}
void simLookupVar(sdk::TokenVar* var) {
  if (Simulator* sim = Simulator::current()) sim->lookupVar(var);
}
void simInitVarByName(sdk::TokenVar* var, const char* name) {
  if (Simulator* sim = Simulator::current()) sim->initializeVarByName(var, name);
}
void simTriggerKey(uint32_t event, uint32_t value) {
  if (Simulator* sim = Simulator::current()) sim->triggerKeyEvent(event, value);
}
int32_t simWindowVisible(uint32_t ident) {
  Simulator* sim = Simulator::current();
  return sim ? sim->isPanelWindowVisible(ident) : 0;
}
bool simRegisterKey(sdk::KeyEventHandler handler, void* user) {
  Simulator* sim = Simulator::current();
  return sim && sim->registerKeyHandler(handler, user);
}
bool simUnregisterKey(sdk::KeyEventHandler handler, void* user) {
  Simulator* sim = Simulator::current();
  return sim && sim->unregisterKeyHandler(handler, user);
}

// The trailing arguments are ignored; with no simulator *handle is cleared as well as the call
// failing.
int32_t scOpen(sdk::SimConnectHandle* handle, const char* appName, void*, uint32_t, void*, uint32_t) {
  Simulator* sim = Simulator::current();
  if (!sim) {
    if (handle) *handle = nullptr;
    return sdk::kEFail;
  }
  return sim->simConnectOpen(handle, appName);
}
int32_t scText(sdk::SimConnectHandle handle, uint32_t type, float seconds, uint32_t, uint32_t size,
               const char* text) {
  Simulator* sim = Simulator::current();
  return sim ? sim->simConnectText(handle, type, seconds, size, text) : sdk::kEFail;
}
int32_t scClose(sdk::SimConnectHandle handle) {
  Simulator* sim = Simulator::current();
  return sim ? sim->simConnectClose(handle) : sdk::kEFail;
}

// With no simulator the result is 2, the same code ipcOpen reports when IPC is not available.
bool ipcOpenFn(uint32_t, uint32_t* result) {
  Simulator* sim = Simulator::current();
  if (!sim) {
    if (result) *result = 2;
    return false;
  }
  return sim->ipcOpen(result);
}
bool ipcReadFn(uint32_t offset, uint32_t size, void* destination, uint32_t* result) {
  Simulator* sim = Simulator::current();
  return sim && sim->ipcRead(offset, size, destination, result);
}
bool ipcProcessFn(uint32_t* result) {
  Simulator* sim = Simulator::current();
  return sim && sim->ipcProcess(result);
}
void ipcCloseFn() {
  if (Simulator* sim = Simulator::current()) sim->ipcClose();
}

// Aggregate initialisation fills the sdk structs by position, so these entries must stay in the
// order of their fields.
constexpr sdk::SimFunctions kSimFunctions = {simCalc,         simLookupVar,     simInitVarByName,
                                             simTriggerKey,   simWindowVisible, simRegisterKey,
                                             simUnregisterKey};
constexpr sdk::SimConnectFunctions kSimConnectFunctions = {scOpen, scText, scClose};
constexpr sdk::IpcFunctions kIpcFunctions = {ipcOpenFn, ipcReadFn, ipcProcessFn, ipcCloseFn};

// The FS2004 window library's "Linkage" export, as the crew probes it: a pointer at byte 200.
alignas(void*) unsigned char fs9WindowLinkage[256];

// One row of tokens.def, expanded by the TOKEN macro below; how is stored narrow and cast back to
// TokenSlot::How.
struct TokenRow {
  int32_t id;
  uint8_t how;
  const char* var;
  const char* unit;
  double times, over;
};

constexpr uint32_t kIpcErrNotOpen = 9;
constexpr uint32_t kIpcErrOpen = 2;
// ipcRead refuses further reads once this many wait for ipcProcess.
constexpr size_t kIpcMaxQueued = 64;

// Letters and digits stand for themselves, Control is CTRL, any other key is its hex code, e.g.
// 0x1B becomes "VK1B".
std::string keyName(int vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return std::string(1, static_cast<char>(vk));
  if (vk == plat::kVkControl) return "CTRL";
  char buf[16];
  std::snprintf(buf, sizeof buf, "VK%02X", vk);
  return buf;
}

}  // namespace

// The acquire load pairs with the constructor's release store, so a thread that sees the pointer
// also sees the constructed members.
Simulator* Simulator::current() { return currentSimulator.load(std::memory_order_acquire); }

Simulator::Simulator(SimOptions options)
    : options_(std::move(options)),
      calc_(vars_, &timeline_),
      aircraft_(vars_, &timeline_),
      gauges_(&timeline_, &windows_) {
  if (options_.setTimeMode) plat::setTimeMode(options_.timeMode);
  // Recorded here and again in start(); only key events raised on this thread are dispatched at
  // once.
  simThread_ = plat::currentThreadId();
  timeline_.setEcho(options_.echo);
  imports_ = {1, &kSimFunctions, &kSimConnectFunctions, &kIpcFunctions};

  using How = TokenSlot::How;
  static const TokenRow kTokens[] = {
#define TOKEN(id, name, how, var, unit, times, over) {id, How::how, var, unit, times, over},
#include "tvx/tokens.def"
#undef TOKEN
  };
  for (const TokenRow& r : kTokens) {
    // Ids may come in any order and with gaps; the vector grows to the largest id seen plus one.
    if (static_cast<size_t>(r.id) >= tokens_.size()) tokens_.resize(r.id + 1);
    TokenSlot& slot = tokens_[r.id];
    slot.how = static_cast<How>(r.how);
    slot.times = r.times;
    slot.over = r.over;
    if (*r.var) {
      // The first character of the row's variable is its kind letter and the name starts two
      // characters in, past one separator. A row with an empty variable gets no variable or
      // conversion.
      slot.var = vars_.get(r.var[0], r.var + 2);
      readConversion(*slot.var, findUnit(r.unit), &slot.conv);
    }
  }
  // Looked up once so noteDriven, stepRamps, the key-state hook and the IPC reads compare and read
  // pointers instead of resolving names.
  altitudeVar_ = vars_.get('A', "PLANE ALTITUDE");
  verticalSpeedVar_ = vars_.get('A', "VERTICAL SPEED");
  pressureAltitudeVar_ = vars_.get('A', "PRESSURE ALTITUDE");
  controlKeyVar_ = vars_.get('H', "CONTROL KEY");
  simConnectAvailable_ = vars_.get('H', "SIMCONNECT AVAILABLE");
  ipcAvailable_ = vars_.get('H', "IPC AVAILABLE");
  ipc04cb_ = vars_.get('H', "IPC 04CB");
  ipc0ea4_ = vars_.get('H', "IPC 0EA4");
  ipc0ea6_ = vars_.get('H', "IPC 0EA6");

  // Published as current only after every member above is ready.
  currentSimulator.store(this, std::memory_order_release);
  if (options_.installTraceSink) {
    // Platform trace events become timeline entries; a null key becomes "" and a null kind
    // "trace".
    plat::setTraceSink([this](const char* kind, std::initializer_list<plat::TraceField> fields) {
      std::vector<TimelineField> out;
      out.reserve(fields.size());
      for (const plat::TraceField& f : fields) out.push_back({f.key ? f.key : "", f.value, f.number});
      timeline_.add(kind ? kind : "trace", std::move(out));
    });
  }
}

// Gauges shut down while the hooks still stand; the current pointer is cleared only if it is still
// this, and the timeline closes last so every step before it can still add to it.
Simulator::~Simulator() {
  if (started_) shutdown();
  removeHooks();
  if (options_.installTraceSink) plat::setTraceSink(nullptr);
  Simulator* self = this;
  currentSimulator.compare_exchange_strong(self, nullptr);
  timeline_.close();
}

// ---- modules and lifecycle ----

bool Simulator::loadModule(const std::string& path, std::string* error) {
  // A failed load goes to the timeline; a module that loads after start() is initialised here,
  // since start() does nothing a second time.
  bool ok = gauges_.loadModule(path, error);
  if (!ok) timeline_.add("module", {tlText("path", path), tlText("state", "load failed")});
  if (ok && started_) gauges_.initialise(imports_);
  return ok;
}

void Simulator::attachModule(sdk::ImportTable* imports, sdk::Linkage* linkage, const std::string& name) {
  gauges_.attachModule(imports, linkage, name);
  if (started_) gauges_.initialise(imports_);
}

// Runs once per install (hooksInstalled_). Generation 10 registers WINDOW.DLL with ordinal 24,
// generation 9 exports a "Linkage" block whose byte 200 holds the block's own address, and other
// generations register no module.
void Simulator::installHooks() {
  if (hooksInstalled_) return;
  hooksInstalled_ = true;
  plat::LoadedModule window;
  window.name = "WINDOW.DLL";
  if (options_.simGeneration == 10) {
    window.ordinals = {24};
    plat::registerLoadedModule(window);
  } else if (options_.simGeneration == 9) {
    void* self = fs9WindowLinkage;
    std::memcpy(fs9WindowLinkage + 200, &self, sizeof self);
    window.exports = {{"Linkage", fs9WindowLinkage}};
    plat::registerLoadedModule(window);
  }
  if (!options_.installUserHooks) return;
  plat::setMessageBoxHook([this](const std::string& caption, const std::string& text, uint32_t flags) {
    timeline_.add("message-box", {tlText("caption", caption), tlText("text", text), tlInt("flags", flags)});
    // One raised while the modules shut down (settings that could not be saved) may be the user's
    // only word that something was lost, and nothing follows it: with the timeline not printed
    // (--quiet, --show, --hide) it goes to standard error. Earlier ones are in the timeline file, and
    // what they would say of missing parts the program warned of before the flight.
    if (shuttingDown_ && !timeline_.echoes("message-box"))
      std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return plat::kIdOk;  // the user answers OK at once
  });
  // Control reads as held (top bit set) only while CONTROL KEY is nonzero; every other key always
  // reads as up.
  plat::setKeyStateHook([this](int vk) -> int16_t {
    if (vk == plat::kVkControl && controlKeyVar_->get() != 0) return static_cast<int16_t>(0x8000);
    return 0;
  });
  // Keystrokes a module sends are recorded, not delivered, e.g. "+CTRL +A -A -CTRL".
  plat::setSendInputHook([this](const std::vector<plat::KeyInput>& inputs) {
    std::string keys;
    for (const plat::KeyInput& k : inputs) {
      if (!keys.empty()) keys.push_back(' ');
      keys.push_back(k.keyUp ? '-' : '+');
      keys += keyName(k.virtualKey);
    }
    timeline_.add("input", {tlText("keys", keys)});
  });
}

void Simulator::removeHooks() {
  if (!hooksInstalled_) return;
  hooksInstalled_ = false;
  // Only the generations that registered a module in installHooks clear the loaded modules.
  if (options_.simGeneration == 9 || options_.simGeneration == 10) plat::clearLoadedModules();
  if (!options_.installUserHooks) return;
  plat::setMessageBoxHook(nullptr);
  plat::setKeyStateHook(nullptr);
  plat::setSendInputHook(nullptr);
}

// Hooks go in before the gauges initialise so modules see them from their first call; keys queued
// during initialisation are dispatched right after, and the frame clock restarts so the first
// frame is not counted late.
void Simulator::start() {
  if (started_) return;
  installHooks();
  started_ = true;
  simThread_ = plat::currentThreadId();
  timeline_.add("sim", {tlText("state", "start")});
  gauges_.initialise(imports_);
  drainKeyQueue();
  lastFrameMs_ = nextFrameMs_ = plat::nowMs();
}

// The queue is drained before and after the gauges' shutdown so no key waits past it;
// shuttingDown_ covers only gauges_.shutdown(), the window in which the message-box hook may print
// to standard error.
void Simulator::shutdown() {
  if (!started_) return;
  stopLiveView();  // no clicks for gauges that are going
  drainKeyQueue();
  shuttingDown_ = true;
  gauges_.shutdown();
  shuttingDown_ = false;
  drainKeyQueue();
  started_ = false;
  timeline_.add("sim", {tlText("state", "end"), tlInt("frames", static_cast<long long>(frames_))});
}

// ---- frames ----

void Simulator::frame() {
  if (!started_) start();
  uint64_t now = plat::nowMs();
  // The first frame's dt is zero, so the time between start() and the first frame is not flown.
  double dt = frames_ == 0 ? 0.0 : static_cast<double>(now - lastFrameMs_) / 1000.0;
  lastFrameMs_ = now;
  if (serviceFrameHook_) serviceFrameHook_(now);
  if (frameHook_) frameHook_(now);
  // Ramps run before the aircraft update so the altitude rate it receives belongs to this frame;
  // queued keys and window messages are handled before the gauges draw.
  stepRamps(now);
  aircraft_.update(dt);
  drainKeyQueue();
  plat::dispatchWindowMessages();
  gauges_.frame(options_.drawPanels || liveView_);
  if (options_.samples && now >= nextSampleMs_) addSample(now);
  if (liveView_) serveLiveView();
  ++frames_;
  // The next target grows from the previous target, not from now, keeping a steady period; when
  // that target has already passed it is moved to now and the sleep below is zero.
  nextFrameMs_ += kFrameMs;
  uint64_t after = plat::nowMs();
  if (nextFrameMs_ < after) nextFrameMs_ = after;  // running late (real time): no catching up in bursts
  // Between frames the gauges' window messages run as they come (the captain's recognitions reach
  // the crew at once, as a real message loop would deliver them).
  plat::sleepDispatchingMessages(static_cast<uint32_t>(nextFrameMs_ - after));
}

// The aircraft's state once a simulated second, for tools that draw the flight (flight-report).
void Simulator::addSample(uint64_t now) {
  // The next sample falls on the next whole simulated second: now 12345 ms gives 13000.
  nextSampleMs_ = (now / 1000 + 1) * 1000;
  // The names are resolved once per flight: resolving them each second cost more than the sample.
  static constexpr const char* kSampled[] = {
      "altitude_ft", "ias_kt",          "on_ground", "vertical_speed_fpm",
      "heading_deg", "ground_speed_kt", "lat",       "lon"};
  // Names that do not resolve keep a null var; value() gives NaN for them and rounded() turns that
  // into 0.
  if (sampled_.empty()) {
    for (const char* name : kSampled) {
      ResolvedName r;
      resolveName(vars_, name, &r, nullptr);
      sampled_.push_back(r);
    }
  }
  auto value = [&](size_t i) {
    const ResolvedName& r = sampled_[i];
    return r.var ? r.givenFrom(r.var->get()) : std::numeric_limits<double>::quiet_NaN();
  };
  // Rounds to the given step: an airspeed of 123.456 with step 0.1 gives 123.5.
  auto rounded = [&](size_t i, double unit) {
    const double v = value(i);
    return std::isnan(v) ? 0.0 : std::round(v / unit) * unit;
  };
  timeline_.add("sample",
                {tlNumber("altitude_ft", rounded(0, 1)), tlNumber("ias_kt", rounded(1, 0.1)),
                 tlInt("on_ground", value(2) != 0 ? 1 : 0), tlNumber("vs_fpm", rounded(3, 1)),
                 tlNumber("heading_deg", rounded(4, 0.1)), tlNumber("ground_speed_kt", rounded(5, 0.1)),
                 tlNumber("lat", rounded(6, 0.00001)), tlNumber("lon", rounded(7, 0.00001))});
}

void Simulator::runFrames(uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) frame();
}

// ms is an absolute platform time; frames run until the clock reaches it, so at least zero frames
// run.
void Simulator::runUntilMs(uint64_t ms) {
  if (!started_) start();
  while (plat::nowMs() < ms) frame();
}

void Simulator::runSeconds(double seconds) {
  if (!started_) start();
  // The span is rounded to whole milliseconds: 1.5 seconds becomes 1500 ms.
  runUntilMs(plat::nowMs() + static_cast<uint64_t>(std::llround(seconds * 1000.0)));
}

// ---- state by name ----

void Simulator::noteDriven(const ResolvedName& name) {
  // Setting or ramping altitude, vertical speed or pressure altitude tells the aircraft model that
  // the scenario holds that value.
  if (name.var == altitudeVar_) aircraft_.altitudeDrivenByScenario();
  if (name.var == verticalSpeedVar_) aircraft_.pinVerticalSpeed();
  if (name.var == pressureAltitudeVar_) aircraft_.pinPressureAltitude();
  // A new value replaces any ramp of the same variable.
  ramps_.erase(
      std::remove_if(ramps_.begin(), ramps_.end(), [&](const Ramp& r) { return r.name.var == name.var; }),
      ramps_.end());
}

Simulator::PublishedText* Simulator::findText(const std::string& name) {
  for (PublishedText& t : texts_)
    if (strcasecmp(t.name, name.c_str()) == 0) return &t;
  return nullptr;
}

// A text name copies into its published buffer, which needs room for the terminating zero: a
// 32-byte buffer takes at most 31 characters. The buffer is zeroed first so no tail of a longer
// old text remains.
bool Simulator::set(const std::string& name, const std::string& value, std::string* error) {
  ResolvedName r;
  if (!resolveName(vars_, name, &r, error)) return false;
  if (r.type == ValueType::Text) {
    PublishedText* t = findText(r.textName);
    if (!t) return false;
    if (value.size() >= sizeof t->text) {
      if (error)
        *error = "'" + value + "' is longer than " + std::to_string(sizeof t->text - 1) + " characters";
      return false;
    }
    std::memset(t->text, 0, sizeof t->text);
    std::memcpy(t->text, value.data(), value.size());
    timeline_.add("set", {tlText("name", name), tlText("value", value)});
    return true;
  }
  double v = 0;
  // The value is parsed in the name's given unit and storedFrom converts it to the stored one;
  // noteDriven drops any ramp of the same variable so the next frame does not overwrite the new
  // value.
  if (!parseValue(r.type, value, &v, error)) return false;
  noteDriven(r);
  r.var->set(r.storedFrom(v));
  timeline_.add("set", {tlText("name", name), tlNumber("value", v)});
  return true;
}

bool Simulator::set(const std::string& name, double value, std::string* error) {
  ResolvedName r;
  if (!resolveName(vars_, name, &r, error)) return false;
  if (r.type == ValueType::Text) {
    if (error) *error = name + " takes a text";
    return false;
  }
  noteDriven(r);
  r.var->set(r.storedFrom(value));
  timeline_.add("set", {tlText("name", name), tlNumber("value", value)});
  return true;
}

double Simulator::get(const std::string& name) {
  ResolvedName r;
  // NaN for a name that does not resolve or has no variable.
  if (!resolveName(vars_, name, &r, nullptr) || !r.var) return std::numeric_limits<double>::quiet_NaN();
  return r.givenFrom(r.var->get());
}

std::string Simulator::publishedText(const std::string& name) const {
  for (const PublishedText& t : texts_)
    if (strcasecmp(t.name, name.c_str()) == 0) return t.text;
  return "";
}

bool Simulator::ramp(const std::string& name, double target, uint64_t durationMs, std::string* error) {
  ResolvedName r;
  if (!resolveName(vars_, name, &r, error)) return false;
  if (r.type == ValueType::Text) {
    if (error) *error = name + " is a text and cannot be ramped";
    return false;
  }
  noteDriven(r);
  // Interpolation happens in stored units: from is read as stored and the target is converted; the
  // ramp starts now and moves each frame in stepRamps.
  double from = r.var->get();
  double to = r.storedFrom(target);
  timeline_.add("ramp", {tlText("name", name), tlNumber("from", r.givenFrom(from)), tlNumber("to", target),
                         tlNumber("seconds", durationMs / 1000.0)});
  ramps_.push_back({r, from, to, plat::nowMs(), durationMs});
  return true;
}

// Linear in time: from 1000 to 3000 over 40000 ms, at 10000 ms frac is 0.25 and the value 1500.
// For altitude the rate is 2000 ft over 40000/60000 min, i.e. 3000 ft/min; it is passed every
// frame and is 0 with no altitude ramp.
void Simulator::stepRamps(uint64_t now) {
  double altitudeRate = 0;
  for (size_t i = 0; i < ramps_.size();) {
    Ramp& r = ramps_[i];
    double frac =
        r.durationMs == 0 ? 1.0 : std::min(1.0, static_cast<double>(now - r.startMs) / r.durationMs);
    r.name.var->set(r.from + (r.to - r.from) * frac);
    if (r.name.var == altitudeVar_ && r.durationMs > 0)  // the altitude's native unit is feet
      altitudeRate = (r.to - r.from) / (r.durationMs / 60000.0);
    // Erasing keeps i on the next ramp; a ramp with zero duration reaches its target on its first
    // step and goes at once.
    if (frac >= 1.0)
      ramps_.erase(ramps_.begin() + static_cast<std::ptrdiff_t>(i));
    else
      ++i;
  }
  aircraft_.setAltitudeRate(altitudeRate);
}

// ---- the captain ----

std::string Simulator::click(const std::string& gauge, int area, MouseButton button) {
  return gauges_.click(gauge, area, button);
}

std::string Simulator::clickAt(const std::string& gauge, int x, int y, MouseButton button) {
  return gauges_.clickAt(gauge, x, y, button);
}

// With a hook the phrase is recorded here unless the hook records it itself; without one the
// timeline notes there was no voice input.
void Simulator::say(const std::string& phrase) {
  if (sayHook_) {
    if (!sayHookRecords_) timeline_.add("say", {tlText("phrase", phrase)});
    sayHook_(phrase);
  } else {
    timeline_.add("say", {tlText("phrase", phrase), tlText("heard", "no voice input")});
  }
}

void Simulator::snapshot(const std::string& label) {
  // The counter numbers each snapshot's files with a three-digit prefix: the first is "001".
  ++snapshots_;
  std::vector<TimelineField> fields{tlInt("n", snapshots_)};
  if (!label.empty()) fields.push_back(tlText("label", label));
  if (!options_.panelsDir.empty()) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%03d", snapshots_);
    std::string error;
    std::vector<std::string> files =
        writePanelSnapshots(gauges_, windows_, options_.panelsDir, prefix, &error);
    fields.push_back(tlInt("files", static_cast<long long>(files.size())));
    if (!error.empty()) fields.push_back(tlText("error", error));
  }
  timeline_.add("snapshot", std::move(fields));
  if (snapshotHook_) snapshotHook_(*this, label);
}

// ---- the simulator's functions ----

bool Simulator::executeCalculatorCode(const char* code, double* f, int32_t* i, const char** s) {
  return calc_.execute(code, f, i, s);
}

double Simulator::token(int32_t id) {
  // An unknown id is recorded once only; the mutex guards the list because worker threads read
  // tokens, and the timeline entry is added after the lock is released. Unknown ids read as 0.
  if (id < 0 || static_cast<size_t>(id) >= tokens_.size() || tokens_[id].how == TokenSlot::Unknown) {
    bool first;
    {
      std::lock_guard<std::mutex> lock(unknownTokensMutex_);  // workers read tokens too
      first = std::find(unknownTokens_.begin(), unknownTokens_.end(), id) == unknownTokens_.end();
      if (first) unknownTokens_.push_back(id);
    }
    if (first) timeline_.add("token-unknown", {tlInt("token", id)});
    return 0.0;
  }
  const TokenSlot& t = tokens_[id];
  switch (t.how) {
    case TokenSlot::Tick18: return plat::tick18();
    // From a count of seconds: 45296 gives hour 12, minute 34 (2096 s into the hour) and second
    // 56.
    case TokenSlot::Hour: return std::floor(t.var->get() / 3600.0);
    case TokenSlot::Minute: return std::floor(std::fmod(t.var->get(), 3600.0) / 60.0);
    case TokenSlot::Second: return std::floor(std::fmod(t.var->get(), 60.0));
    case TokenSlot::LatitudeRaw: return t.var->get() / 360.0 * 40007000.0;
    case TokenSlot::LongitudeRaw: return t.var->get() / 360.0 * 281474976710656.0;
    // The converted value is scaled by the row's times/over.
    case TokenSlot::Value: return t.conv.apply(t.var->get()) * t.times / t.over;
    case TokenSlot::Unknown: break;
  }
  return 0.0;
}

void Simulator::lookupVar(sdk::TokenVar* var) {
  if (!var) return;
  // A variable bound to published text reads 1 while the text is not empty, 0 when it is.
  if (var->binding) {
    auto* t = static_cast<PublishedText*>(var->binding);
    var->text = t->text;
    var->value = t->text[0] ? 1.0 : 0.0;
    return;
  }
  var->value = token(var->id);
}

void Simulator::initializeVarByName(sdk::TokenVar* var, const char* name) {
  if (!var) return;
  // An unknown or null name clears the binding, so lookupVar falls back to the token id.
  PublishedText* t = name ? findText(name) : nullptr;
  var->binding = t;
  var->text = t ? t->text : nullptr;
  var->value = t && t->text[0] ? 1.0 : 0.0;
}

bool Simulator::onSimulatorThread() const { return plat::currentThreadId() == simThread_; }

void Simulator::triggerKeyEvent(uint32_t event, uint32_t value) {
  std::vector<TimelineField> fields{tlInt("event", event), tlInt("value", static_cast<int32_t>(value))};
  if (const char* name = Aircraft::keyEventName(event); *name) fields.push_back(tlText("name", name));
  if (event == kControlEvent)
    if (const char* control = Aircraft::controlCodeName(value); *control)
      fields.push_back(tlText("control", control));
  // Dispatch is immediate only on the simulator thread and with fewer than 8 nested dispatches;
  // anything else is queued for drainKeyQueue. Both are recorded first, so the timeline keeps the
  // order events were raised.
  bool now = onSimulatorThread() && keyDepth_ < 8;
  if (!now) fields.push_back(tlText("queued", "yes"));
  timeline_.add("key", std::move(fields));
  if (now) {
    dispatchKey(event, value);
  } else {
    std::lock_guard<std::mutex> lock(keyQueueMutex_);
    keyQueue_.emplace_back(event, value);
    keyQueued_.store(true, std::memory_order_release);
  }
}

void Simulator::drainKeyQueue() {
  // The flag lets frames skip the lock when nothing waits. Each event is popped under the lock and
  // dispatched outside it, so handlers may raise more; the flag is cleared only under the lock
  // with the queue empty.
  if (!keyQueued_.load(std::memory_order_acquire)) return;
  for (;;) {
    std::pair<uint32_t, uint32_t> e;
    {
      std::lock_guard<std::mutex> lock(keyQueueMutex_);
      if (keyQueue_.empty()) {
        keyQueued_.store(false, std::memory_order_release);
        return;
      }
      e = keyQueue_.front();
      keyQueue_.pop_front();
    }
    dispatchKey(e.first, e.second);
  }
}

void Simulator::dispatchKey(uint32_t event, uint32_t value) {
  // keyDepth_ counts nested dispatches for triggerKeyEvent's limit; open and close are recorded
  // only when windows_ reports a change.
  ++keyDepth_;
  if (event == kOpenWindowEvent && windows_.open(value))
    timeline_.add("window", {tlInt("id", value), tlText("state", "open")});
  if (event == kCloseWindowEvent && windows_.close(value))
    timeline_.add("window", {tlInt("id", value), tlText("state", "closed")});
  aircraft_.keyEvent(event, value);
  // A copy: a handler may unregister itself (or another) while it runs.
  std::vector<KeyHandler> handlers = keyHandlers_;
  for (const KeyHandler& h : handlers) h.fn(event, value, h.user);
  --keyDepth_;
}

int32_t Simulator::isPanelWindowVisible(uint32_t ident) { return windows_.isOpen(ident) ? 1 : 0; }

bool Simulator::registerKeyHandler(sdk::KeyEventHandler handler, void* userData) {
  // A null handler, or a handler and user pair already registered, is refused.
  if (!handler) return false;
  for (const KeyHandler& h : keyHandlers_)
    if (h.fn == handler && h.user == userData) return false;
  keyHandlers_.push_back({handler, userData});
  return true;
}

bool Simulator::unregisterKeyHandler(sdk::KeyEventHandler handler, void* userData) {
  for (auto it = keyHandlers_.begin(); it != keyHandlers_.end(); ++it) {
    if (it->fn == handler && it->user == userData) {
      keyHandlers_.erase(it);
      return true;
    }
  }
  return false;
}

// ---- SimConnect ----

int32_t Simulator::simConnectOpen(sdk::SimConnectHandle* handle, const char* appName) {
  if (!handle) return sdk::kEFail;
  // Every open hands out the address of the one simConnectToken_, and only while SIMCONNECT
  // AVAILABLE is nonzero.
  bool ok = simConnectAvailable_->get() != 0;
  *handle = ok ? static_cast<sdk::SimConnectHandle>(&simConnectToken_) : nullptr;
  timeline_.add("simconnect",
                {tlText("app", appName ? appName : ""), tlText("state", ok ? "open" : "failed")});
  return ok ? sdk::kSOk : sdk::kEFail;
}

int32_t Simulator::simConnectText(sdk::SimConnectHandle handle, uint32_t type, float seconds, uint32_t size,
                                  const char* text) {
  if (handle != &simConnectToken_ || !text) return sdk::kEFail;
  // The text need not end in a zero within size; strnlen keeps the copy within size bytes.
  std::string line(text, strnlen(text, size));
  timeline_.add("text", {tlText("text", line), tlNumber("seconds", seconds), tlInt("type", type)});
  return sdk::kSOk;
}

int32_t Simulator::simConnectClose(sdk::SimConnectHandle handle) {
  if (handle != &simConnectToken_) return sdk::kEFail;
  timeline_.add("simconnect", {tlText("state", "closed")});
  return sdk::kSOk;
}

// ---- the IPC module ----

bool Simulator::ipcOpen(uint32_t* result) {
  // ipcRead queues requests, ipcProcess fills them all at once, and ipcClose drops any still
  // pending.
  if (ipcAvailable_->get() == 0) {
    if (result) *result = kIpcErrOpen;
    return false;
  }
  ipcOpen_ = true;
  ipcQueue_.clear();
  if (result) *result = 0;
  return true;
}

bool Simulator::ipcRead(uint32_t offset, uint32_t size, void* destination, uint32_t* result) {
  // A read takes 1 to 8 bytes, the width of the 64-bit value copied from; a closed module or a
  // full queue refuses it.
  if (!ipcOpen_ || !destination || size == 0 || size > 8 || ipcQueue_.size() >= kIpcMaxQueued) {
    if (result) *result = kIpcErrNotOpen;
    return false;
  }
  ipcQueue_.push_back({offset, size, destination});
  if (result) *result = 0;
  return true;
}

bool Simulator::ipcProcess(uint32_t* result) {
  if (!ipcOpen_) {
    ipcQueue_.clear();
    if (result) *result = kIpcErrNotOpen;
    return false;
  }
  for (const IpcRead& r : ipcQueue_) {
    uint64_t value = 0;
    // Only three offsets have variables; any other reads as 0. Values are clamped at 0 and
    // rounded, and the low size bytes are copied: 300.6 at 0x0EA4 with size 2 gives 301, bytes 2D
    // 01.
    const Var* var = r.offset == 0x04CB   ? ipc04cb_
                     : r.offset == 0x0EA4 ? ipc0ea4_
                     : r.offset == 0x0EA6 ? ipc0ea6_
                                          : nullptr;
    if (var) value = static_cast<uint64_t>(std::llround(std::max(0.0, var->get())));
    std::memcpy(r.destination, &value, r.size);  // little-endian, as the simulator's memory
  }
  ipcQueue_.clear();
  if (result) *result = 0;
  return true;
}

void Simulator::ipcClose() {
  // Closing drops the pending reads; a later ipcProcess fails until ipcOpen succeeds again.
  ipcOpen_ = false;
  ipcQueue_.clear();
}

}  // namespace tvx::host
