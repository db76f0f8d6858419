// The live view of the cockpit (a web page on 127.0.0.1: panels, the captain's controls, typed
// phrases), and the wait for an outside program's window.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <thread>

#include <dlfcn.h>

#include "host/simulator.h"
#include "panel-art/live_view.h"
#include "tvx/copydata.h"
#include "tvxaudio/tvxaudio.h"

namespace tvx::host {

namespace {

// The captain's controls on the page: each moves the aircraft as a scenario line would (set, ramp or
// key), within the range a person at the controls could reach.
struct CaptainControl {
  const char* name;  // as the page sends it
  enum How { Set, Ramp } how;
  const char* variable;
  double min, max;
  double perSecond;  // ramp: how fast the target is reached
};
constexpr CaptainControl kCaptainControls[] = {
    {"parking_brake", CaptainControl::Set, "parking_brake", 0, 1, 0},
    {"power_lever_left", CaptainControl::Set, "power_lever_left", -16384, 16384, 0},
    {"power_lever_right", CaptainControl::Set, "power_lever_right", -16384, 16384, 0},
    {"ias_kt", CaptainControl::Ramp, "ias_kt", 0, 300, 3},
    {"ground_speed_kt", CaptainControl::Ramp, "ground_speed_kt", 0, 300, 3},
    {"altitude_ft", CaptainControl::Ramp, "altitude_ft", -1000, 30000, 25},
    {"heading_deg", CaptainControl::Ramp, "heading_deg", 0, 360, 3},
};

// The controls that are the aircraft's own key events: one event per position.
struct CaptainKey {
  const char* name;
  const char* value;
  uint32_t event;
};
constexpr CaptainKey kCaptainKeys[] = {
    {"gear", "up", 66079},          {"gear", "down", 66080},          {"flaps", "0", 65595},
    {"flaps", "9", 65597},          {"flaps", "15", 65599},           {"flaps", "25", 65601},
    {"main_exit", "toggle", 66389}, {"second_exit", "toggle", 66390},
};

// What the page's strip shows (web/app.js, showEvent): kept for a page that connects late. The
// frequent rest (samples, the tracker's reports) is only sent to the pages there at the time.
constexpr const char* kStripKinds[] = {
    "phase", "heard",    "not-heard", "voice-adapted", "cue",  "cue-missing",    "flow",
    "key",   "aircraft", "text",      "click",         "page", "scenario-error", "calc-error"};

bool onTheStrip(const std::string& kind) {
  return std::any_of(std::begin(kStripKinds), std::end(kStripKinds),
                     [&](const char* k) { return kind == k; });
}

// The crew's voice on the page: the audio engine's mix at this rate, once the crew has loaded the engine.
constexpr uint32_t kPageAudioRate = 24000;
constexpr uint64_t kAudioEngineLookMs = 1000;

void mixToPage(const int16_t* stereo, uint32_t frames, void* view) {
  static_cast<panelart::LiveView*>(view)->broadcastAudio(stereo, frames);
}

bool parseNumber(const std::string& text, double* out) {
  if (text.empty() || text.size() > 32) return false;
  char* end = nullptr;
  *out = std::strtod(text.c_str(), &end);
  return *end == '\0' && std::isfinite(*out);
}

std::string formatNumber(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

std::string fieldOf(const std::map<std::string, std::string>& fields, const char* key) {
  auto it = fields.find(key);
  return it == fields.end() ? "" : it->second;
}

}  // namespace

bool Simulator::startLiveView(uint16_t port, std::string* error, const std::string& bindAddress) {
  if (liveView_) {
    if (port == 0 || port == liveView_->port()) return true;
    if (error) *error = "the live view already listens on port " + std::to_string(liveView_->port());
    return false;
  }
  auto view = std::make_unique<panelart::LiveView>();
  panelart::LiveView::Options options;
  options.bindAddress = bindAddress;
  options.port = port;
  view->setAudioFormat(kPageAudioRate);
  if (!view->start(options, error)) return false;
  liveView_ = std::move(view);
  timeline_.setPageObserver([view = liveView_.get()](const TimelineEvent& e) {
    const std::string json = Timeline::jsonLine(e);
    view->broadcastEvent(json, onTheStrip(e.kind));
    if (e.kind == "phase") view->setPageState("phase", json);
  });
  return true;
}

uint16_t Simulator::liveViewPort() const { return liveView_ ? liveView_->port() : 0; }

void Simulator::stopLiveView() {
  timeline_.setPageObserver(nullptr);
  if (audioEngine_) {
    if (auto tap =
            reinterpret_cast<decltype(&TVX_AUDIO_SET_MIX_TAP)>(dlsym(audioEngine_, "TVX_AUDIO_SET_MIX_TAP")))
      tap(0, nullptr, nullptr);  // returns once the tap has stopped
    dlclose(audioEngine_);
    audioEngine_ = nullptr;
  }
  liveView_.reset();
}

// The audio engine is the crew's (it loads it by name); we only look whether it is in the process and
// hold it there while its mix goes to the page.
void Simulator::tapCrewAudio() {
  const uint64_t now = plat::nowMs();
  if (audioEngine_ || now < nextAudioLookMs_) return;
  nextAudioLookMs_ = now + kAudioEngineLookMs;
  void* engine = dlopen("libtvxaudio.so", RTLD_NOW | RTLD_NOLOAD);
  if (!engine) return;
  auto tap = reinterpret_cast<decltype(&TVX_AUDIO_SET_MIX_TAP)>(dlsym(engine, "TVX_AUDIO_SET_MIX_TAP"));
  if (!tap || !tap(kPageAudioRate, mixToPage, liveView_.get())) {
    dlclose(engine);
    return;
  }
  audioEngine_ = engine;
  timeline_.add("page",
                {tlText("audio", "the crew's voice goes to the page"), tlInt("rate", kPageAudioRate)});
}

// Every gauge with a size is listed, those of closed windows too (the page shows them greyed); the
// clicks that came in since the last frame go through the same path as a scenario's clicks.
void Simulator::serveLiveView() {
  std::vector<panelart::LiveView::GaugeView> views;
  views.reserve(gauges_.gauges().size());
  for (const GaugeHost::GaugeSlot& slot : gauges_.gauges())
    if (slot.gauge && slot.gauge->width > 0 && slot.gauge->height > 0)
      views.push_back({slot.gauge, windows_.isOpen(slot.window)});
  auto click = [this](const std::string& gauge, int x, int y, const std::string& button) {
    MouseButton b;
    if (!parseMouseButton(button, &b)) {
      std::string why = "no mouse button '" + button + "'";
      timeline_.add("click", {tlText("gauge", gauge), tlText("button", button), tlText("ignored", why)});
      return why;
    }
    return clickAt(gauge, x, y, b);
  };
  liveView_->frame(views, click, [this](const auto& fields) { return runPageCommand(fields); });
  tapCrewAudio();
}

// A command from the page, on the simulator thread; every one is a "page" event on the timeline.
std::string Simulator::runPageCommand(const std::map<std::string, std::string>& fields) {
  const std::string what = fieldOf(fields, "do");
  std::string why;
  if (what == "say") {
    const std::string phrase = fieldOf(fields, "phrase");
    why = typedPhrases_.check && typedPhrases_.say ? typedPhrases_.check(phrase)
                                                   : "this run takes no typed phrases";
    std::vector<TimelineField> event{tlText("do", "say"), tlText("phrase", phrase)};
    if (!why.empty()) event.push_back(tlText("refused", why));
    timeline_.add("page", std::move(event));
    if (why.empty()) typedPhrases_.say(phrase);
  } else if (what == "hand") {
    why = moveCaptainControl(fieldOf(fields, "control"), fieldOf(fields, "value"));
  } else if (what == "talk") {
    timeline_.add("page", {tlText("do", "talk"), tlText("state", fieldOf(fields, "state"))});
  } else {
    why = "unknown command do=" + what + " (click, say, hand, talk, report)";
    timeline_.add("page", {tlText("do", what), tlText("refused", why)});
  }
  return why;
}

// The captain's hand on a control: recorded as the scenario line it amounts to, then made as one.
std::string Simulator::moveCaptainControl(const std::string& control, const std::string& value) {
  std::string line, error;
  for (const CaptainKey& k : kCaptainKeys) {
    if (control != k.name || value != k.value) continue;
    line = "key " + std::to_string(k.event) + " 0";
    timeline_.add("page", {tlText("do", "hand"), tlText("line", line)});
    key(k.event, 0);
    return "";
  }
  for (const CaptainControl& c : kCaptainControls) {
    if (control != c.name) continue;
    double target;
    if (!parseNumber(value, &target) || target < c.min || target > c.max) {
      error =
          control + " takes " + formatNumber(c.min) + " to " + formatNumber(c.max) + ", not '" + value + "'";
      break;
    }
    if (c.how == CaptainControl::Set) {
      line = std::string("set ") + c.variable + " " + formatNumber(target);
      timeline_.add("page", {tlText("do", "hand"), tlText("line", line)});
      set(c.variable, formatNumber(target), &error);
    } else {
      double now = get(c.variable);
      double seconds =
          std::isnan(now) ? 1.0 : std::max(1.0, std::ceil(std::fabs(target - now) / c.perSecond));
      line = std::string("ramp ") + c.variable + " " + formatNumber(target) + " over " +
             formatNumber(seconds) + "s";
      timeline_.add("page", {tlText("do", "hand"), tlText("line", line)});
      ramp(c.variable, target, static_cast<uint64_t>(seconds * 1000), &error);
    }
    return error;
  }
  if (error.empty()) error = "no captain's control '" + control + "' with value '" + value + "'";
  timeline_.add("page", {tlText("do", "hand"), tlText("control", control), tlText("refused", error)});
  return error;
}

bool Simulator::waitForWindow(const std::string& title, uint64_t realMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(realMs);
  bool found = false;
  while (!(found = static_cast<bool>(plat::findWindow(title))) && Clock::now() < deadline && !stopRequested())
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  timeline_.add("wait", {tlText("window", title), tlInt("found", found ? 1 : 0)});
  return found;
}

}  // namespace tvx::host
