/*
 * Simulates how the aircraft answers key events and control codes, moving its parts and engines
 * and advancing its clock, position and derived readings. Two tables, built from the key event and
 * control code lists, map each number to a name, a member reaction and an argument; keyEvent and
 * control look a number up by binary search and call that reaction. The constructor caches Var
 * pointers from the VarStore once, and every reaction and update works on those pointers.
 * Reactions mostly set targets or start states, and update(dt) then steps the flaps, gear, exits
 * and engines toward them. Each change worth reporting goes to the timeline when one was given.
 */
#include "host/aircraft.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <vector>

#include "host/timeline.h"

namespace tvx::host {
namespace {

// react is a pointer to an Aircraft member; keyEvent calls it with the event's value and control
// calls it with the code itself, and arg is the row's fixed argument in both cases.
struct KeyRow {
  uint32_t event;
  const char* name;
  void (Aircraft::*react)(uint32_t, int);
  int arg;
};

// findRow binary-searches this table, so the rows the list expands to must stay in ascending event
// number.
constexpr KeyRow kKeyEvents[] = {
#define KEY_EVENT(number, id, name, reaction, arg) {number, name, &Aircraft::reaction, arg},
#include "tvx/key_events.def"
#undef KEY_EVENT
};

constexpr KeyRow kControlCodes[] = {
#define CONTROL(code, id, name, reaction, arg) {code, name, &Aircraft::reaction, arg},
#include "tvx/control_codes.def"
#undef CONTROL
};

// Lower-bound binary search. For events {10, 20, 30} and number 20: mid 1 gives hi 1, then mid 0
// gives lo 1, and rows[1] matches. A missing number returns null, and with duplicate numbers the
// first one is returned.
template <size_t N>
const KeyRow* findRow(const KeyRow (&rows)[N], uint32_t number) {
  // Rows are in number order.
  size_t lo = 0, hi = N;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (rows[mid].event < number)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < N && rows[lo].event == number ? &rows[lo] : nullptr;
}

// The knobs and selectors that move one detent per control code (rows 1 to 5 of the table).
struct Knob {
  // Kept with its one-letter prefix; knob() passes var[0] as the kind and var + 2 as the name.
  const char* var;
  double step;
  double min, max;
  bool wrap;  // 1 .. 360 round the compass
};
// Row 0 is empty so that the real knobs sit at rows 1 to 5, where knob() takes the absolute value
// of its signed argument as the row.
constexpr Knob kKnobs[] = {
    {"", 0, 0, 0, false},          {"L:LeftCRS", 1, 1, 360, true},  {"L:IASBug", 1, 40, 300, false},
    {"L:HDGBug", 1, 1, 360, true}, {"L:RightCRS", 1, 1, 360, true}, {"L:AltSelAlt", 100, 0, 50000, false},
};

// Flight director modes: the coaming annunciator each lights and the autopilot variable it holds.
struct Mode {
  const char* light;
  const char* hold;  // A: variable, or ""
  bool lateral;      // lateral modes exclude one another; so do the vertical ones
};
// Rows 0 to 3 are lateral and 4 to 7 vertical; the kMode constants below index into this table,
// and an empty hold means the mode sets no A: variable.
constexpr Mode kModes[] = {
    {"L:CoamingAPHDG", "A:AUTOPILOT HEADING LOCK", true},   {"L:CoamingAPNAV", "A:AUTOPILOT NAV1 LOCK", true},
    {"L:CoamingAPAPR", "A:AUTOPILOT APPROACH HOLD", true},  {"L:CoamingAPBC", "", true},
    {"L:CoamingAPALT", "A:AUTOPILOT ALTITUDE LOCK", false}, {"L:CoamingAPALTSEL", "", false},
    {"L:CoamingAPVS", "A:AUTOPILOT VERTICAL HOLD", false},  {"L:CoamingAPIAS", "", false},
};
constexpr int kModeAltSel = 5;
constexpr int kModeVs = 6;
constexpr int kModeIas = 7;
// Captured-mode lights that go out with their armed mode.
constexpr const char* kCaptureLights[] = {"L:CoamingAPNAVCAP", "L:CoamingAPAPRCAP", "L:CoamingAPBCCAP",
                                          "L:CoamingAPALTSELCAP"};

// Same order as kLightNames and lights_, whose index is lightToggle's argument; the constructor
// skips the "A:" prefix with + 2.
const char* kLightVars[] = {"A:LIGHT LANDING", "A:LIGHT BEACON", "A:LIGHT TAXI", "A:LIGHT STROBE"};
const char* kLightNames[] = {"landing lights", "beacon", "taxi light", "strobes"};

}  // namespace

// Unknown numbers give an empty name, never null.
const char* Aircraft::keyEventName(uint32_t event) {
  const KeyRow* r = findRow(kKeyEvents, event);
  return r ? r->name : "";
}

const char* Aircraft::controlCodeName(uint32_t code) {
  const KeyRow* r = findRow(kControlCodes, code);
  return r ? r->name : "";
}

std::vector<uint32_t> Aircraft::keyEventNumbers() {
  std::vector<uint32_t> out;
  for (const KeyRow& r : kKeyEvents) out.push_back(r.event);
  return out;
}

std::vector<uint32_t> Aircraft::controlCodeNumbers() {
  std::vector<uint32_t> out;
  for (const KeyRow& r : kControlCodes) out.push_back(r.event);
  return out;
}

// Each Mover starts with last and target equal to its variable, so the first update sees neither
// an outside change nor any movement.
Aircraft::Aircraft(VarStore& vars, Timeline* timeline) : vars_(vars), timeline_(timeline) {
  flaps_ = {vars.get('A', "TRAILING EDGE FLAPS LEFT ANGLE"), "flaps", kFlapsDegPerSecond};
  gear_ = {vars.get('A', "GEAR POSITION"), "gear", kGearPercentPerSecond};
  exits_[0] = {vars.get('A', "EXIT OPEN:0"), "main exit", kExitPercentPerSecond};
  exits_[1] = {vars.get('A', "EXIT OPEN:1"), "second exit", kExitPercentPerSecond};
  for (Mover* m : {&flaps_, &gear_, &exits_[0], &exits_[1]}) m->last = m->target = m->var->get();
  engines_[0] = {1, vars.get('A', "TURB ENG N1:1"), vars.get('L', "LeftStart"),
                 vars.get('L', "LeftStartTimer")};
  engines_[1] = {2, vars.get('A', "TURB ENG N1:2"), vars.get('L', "RightStart"),
                 vars.get('L', "RightStartTimer")};
  onGround_ = vars.get('A', "SIM ON GROUND");
  altitude_ = vars.get('A', "PLANE ALTITUDE");
  verticalSpeed_ = vars.get('A', "VERTICAL SPEED");
  pressureAltitude_ = vars.get('A', "PRESSURE ALTITUDE");
  kohlsman_ = vars.get('A', "KOHLSMAN SETTING MB");
  heading_ = vars.get('A', "PLANE HEADING DEGREES MAGNETIC");
  groundSpeed_ = vars.get('A', "GROUND VELOCITY");
  latitude_ = vars.get('A', "PLANE LATITUDE");
  longitude_ = vars.get('A', "PLANE LONGITUDE");
  localTime_ = vars.get('E', "LOCAL TIME");
  parkingBrake_ = vars.get('A', "BRAKE PARKING POSITION");
  gearHandle_ = vars.get('A', "GEAR HANDLE POSITION");
  for (int i = 0; i < 4; ++i) lights_[i] = vars.get('A', kLightVars[i] + 2);
  conditionLever_[0] = vars.get('L', "LeftConditionLeverPos");
  conditionLever_[1] = vars.get('L', "RightConditionLeverPos");
}

// Does nothing without a timeline; the fields go in as what, then state if given, then the numbers
// in order.
void Aircraft::event(const char* what, std::initializer_list<std::pair<const char*, double>> numbers,
                     const char* state) {
  if (!timeline_) return;
  std::vector<TimelineField> fields{tlText("what", what)};
  if (state) fields.push_back(tlText("state", state));
  for (const auto& [key, value] : numbers) fields.push_back(tlNumber(key, value));
  timeline_->add("aircraft", std::move(fields));
}

// Numbers with no row are ignored.
void Aircraft::keyEvent(uint32_t event, uint32_t value) {
  if (const KeyRow* r = findRow(kKeyEvents, event)) (this->*(r->react))(value, r->arg);
}

// The reaction receives the control code in place of a value; the second parameter is unused.
void Aircraft::control(uint32_t code, int) {
  if (const KeyRow* r = findRow(kControlCodes, code)) (this->*(r->react))(code, r->arg);
}

// ---- moving parts ----

void Aircraft::startMove(Mover& m, double target) {
  double now = m.var->get();
  m.target = target;
  if (now == target) {
    m.moving = false;
    return;
  }
  if (!m.moving) event(m.what, {{"from", now}, {"to", target}}, "moving");
  m.moving = true;
  m.last = now;
}

// With rate 10 and dt 0.5 the step is 5: from 20 toward 40 the part goes to 25, and within 5 of
// the target it lands exactly on it and records "stopped".
void Aircraft::stepMover(Mover& m, double dt) {
  double now = m.var->get();
  if (now != m.last) {  // set from outside (a scenario line): that is where it is now
    m.moving = false;
    m.target = m.last = now;
  }
  if (!m.moving) return;
  double step = m.rate * dt;
  double next = std::fabs(m.target - now) <= step ? m.target : now + (m.target > now ? step : -step);
  m.var->set(next);
  m.last = next;
  if (next == m.target) {
    m.moving = false;
    event(m.what, {{"at", next}}, "stopped");
  }
}

void Aircraft::flaps(uint32_t, int degrees) { startMove(flaps_, degrees); }

// Raising the gear is refused while on the ground; otherwise the handle is set first and the gear
// then travels to 100 (down) or 0 (up).
void Aircraft::gear(uint32_t, int down) {
  if (!down && onGround_->get() != 0) {
    event("gear", {}, "refused on the ground");
    return;
  }
  gearHandle_->set(down);
  startMove(gear_, down ? 100.0 : 0.0);
}

// While moving, the direction comes from the target, so a closing exit reverses to open; at rest
// any nonzero position counts as open, so a half-open exit closes.
void Aircraft::exitToggle(uint32_t, int exit) {
  Mover& m = exits_[exit];
  bool opening = m.moving ? m.target == 0.0 : m.var->get() == 0.0;
  startMove(m, opening ? 100.0 : 0.0);
}

// ---- switches, levers and radios ----

void Aircraft::takeoffPower(uint32_t, int) {
  for (int i = 1; i <= 2; ++i) {
    char key[64];
    std::snprintf(key, sizeof key, "A:GENERAL ENG THROTTLE LEVER POSITION:%d", i);
    vars_.write(key, 85.0);
  }
}

// The value is read as a signed 32-bit axis: 16383 maps to 100 and -8192 to about -50, and the
// result is clamped to plus or minus 100.
void Aircraft::elevator(uint32_t value, int) {
  double v = static_cast<int32_t>(value);
  vars_.write("A:ELEVATOR POSITION", std::clamp(v / 16383.0 * 100.0, -100.0, 100.0));
}

// Worked case: 0x1795 gives digits 1, 7, 9, 5 and 100 + 10 + 7 + 0.9 + 0.05 = 117.95. Any digit
// above 9, or any bit at 16 or higher, rejects the whole value.
void Aircraft::navFrequency(uint32_t value, int receiver) {
  // Four BCD digits after the leading 1: 0x0805 is 108.05 MHz.
  int digits[4];
  for (int i = 0; i < 4; ++i) {
    digits[i] = (value >> (12 - 4 * i)) & 0xF;
    if (digits[i] > 9 || (value >> 16) != 0) {
      event("nav frequency", {{"receiver", receiver}, {"value", value}}, "not BCD, ignored");
      return;
    }
  }
  double mhz = 100 + digits[0] * 10 + digits[1] + digits[2] / 10.0 + digits[3] / 100.0;
  vars_.write(receiver == 1 ? "A:NAV ACTIVE FREQUENCY:1" : "A:NAV ACTIVE FREQUENCY:2", mhz);
  event("nav frequency", {{"receiver", receiver}, {"mhz", mhz}});
}

// The value is taken as signed, modulo 360, with 0 and negatives moved up one turn: 720 gives 360
// and -90 gives 270.
void Aircraft::course(uint32_t value, int receiver) {
  double deg = static_cast<int32_t>(value) % 360;
  if (deg <= 0) deg += 360;
  vars_.write(receiver == 1 ? "A:NAV OBS:1" : "A:NAV OBS:2", deg);
}

void Aircraft::lightToggle(uint32_t, int light) {
  Var* v = lights_[light];
  v->set(v->get() != 0 ? 0.0 : 1.0);
  event(kLightNames[light], {{"on", v->get()}});
}

void Aircraft::parkingBrake(uint32_t, int) {
  parkingBrake_->set(parkingBrake_->get() != 0 ? 0.0 : 1.0);
  event("parking brake", {{"set", parkingBrake_->get()}});
}

void Aircraft::conditionLevers(uint32_t, int percent) {
  for (Var* v : conditionLever_) v->set(percent);
}

void Aircraft::conditionLeversStep(uint32_t, int step) {
  for (Var* v : conditionLever_) v->set(std::clamp(v->get() + step, 0.0, 100.0));
}

// The axis runs from -16384 (0 percent) through 0 (50 percent) to 16384 (100 percent); engine is 1
// or 2.
void Aircraft::conditionLeverAxis(uint32_t value, int engine) {
  double axis = std::clamp(static_cast<double>(static_cast<int32_t>(value)), -16384.0, 16384.0);
  conditionLever_[engine - 1]->set((axis + 16384.0) / 32768.0 * 100.0);
}

void Aircraft::yawDamper(uint32_t, int on) { vars_.write("A:AUTOPILOT YAW DAMPER", on); }

// The nav light simply follows L:NavLightSwitch at the moment of the event.
void Aircraft::navLights(uint32_t, int) {
  vars_.write("A:LIGHT NAV", vars_.read("L:NavLightSwitch") != 0 ? 1.0 : 0.0);
}

// The sign of signedRow sets the direction. Wrapping knobs go from 360 + 1 to 1 and from 1 - 1 to
// 360; the others clamp, so an altitude selector at 50000 stays there.
void Aircraft::knob(uint32_t, int signedRow) {
  const Knob& k = kKnobs[std::abs(signedRow)];
  Var* v = vars_.get(k.var[0], k.var + 2);
  double next = v->get() + (signedRow > 0 ? k.step : -k.step);
  if (k.wrap) {
    if (next > k.max) next -= 360;
    if (next < k.min) next += 360;
  } else {
    next = std::clamp(next, k.min, k.max);
  }
  v->set(next);
}

// The target is clamped to 80 to 280 in IAS mode and to plus or minus 6000 otherwise.
void Aircraft::vsIasWheel(uint32_t, int direction) {
  // One detent: a knot in IAS mode, 100 feet per minute otherwise.
  Var* v = vars_.get('L', "VSIASTarget");
  bool ias = vars_.read("L:CoamingAPIAS") != 0;
  double next = v->get() + direction * (ias ? 1.0 : 100.0);
  v->set(ias ? std::clamp(next, 80.0, 280.0) : std::clamp(next, -6000.0, 6000.0));
}

// A push of the airspeed bug knob selects the next of the four bugs (0 -> 1 -> 2 -> 3 -> 0): the one
// shown keeps its speed and L:IASBug shows the next. Bugs never selected start where the first stood.
void Aircraft::iasKnobPush(uint32_t, int) {
  Var* bug = vars_.get('L', "IASBug");
  // On the first push all four bugs take the bug's present speed, so every bug not yet visited
  // reads the same value.
  if (!iasBugsKnown_) {
    for (double& b : iasBugs_) b = bug->get();
    iasBugsKnown_ = true;
  }
  iasBugs_[iasBugMode_] = bug->get();
  iasBugMode_ = (iasBugMode_ + 1) % 4;
  bug->set(iasBugs_[iasBugMode_]);
  event("IAS bug", {{"mode", double(iasBugMode_)}, {"speed", iasBugs_[iasBugMode_]}});
}

// A press toggles the mode by its light. Engaging clears the other modes of the same axis, except
// that ALT SEL is never cleared and never clears another mode; disengaging touches only this mode.
void Aircraft::apMode(uint32_t, int mode) {
  const Mode& m = kModes[mode];
  bool on = vars_.read(m.light) == 0;
  if (on) {
    for (int i = 0; i < static_cast<int>(std::size(kModes)); ++i) {
      if (i == mode || kModes[i].lateral != m.lateral || i == kModeAltSel || mode == kModeAltSel) continue;
      vars_.write(kModes[i].light, 0);
      if (*kModes[i].hold) vars_.write(kModes[i].hold, 0);
    }
    // The wheel takes up the present value when its mode engages.
    if (mode == kModeVs) vars_.write("L:VSIASTarget", std::round(verticalSpeed_->get() / 100.0) * 100.0);
    if (mode == kModeIas)
      vars_.write("L:VSIASTarget", std::round(vars_.read("A:AIRSPEED INDICATED", "knots")));
  }
  vars_.write(m.light, on ? 1 : 0);
  if (*m.hold) vars_.write(m.hold, on ? 1 : 0);
  // The event name is the light without its "L:" prefix.
  event(m.light + 2, {{"on", on ? 1.0 : 0.0}});
}

// Turns off every mode, its hold variable and every capture light, whatever was engaged.
void Aircraft::apStandby(uint32_t, int) {
  for (const Mode& m : kModes) {
    vars_.write(m.light, 0);
    if (*m.hold) vars_.write(m.hold, 0);
  }
  for (const char* light : kCaptureLights) vars_.write(light, 0);
  event("flight director", {}, "standby");
}

// ---- engines ----

void Aircraft::engineStop(uint32_t, int engine) {
  // An engine already at rest is left alone; otherwise it runs down and its starter switch is
  // released.
  Engine& e = engines_[engine - 1];
  if (e.n1->get() <= 0 && e.state == Engine::Idle) return;
  e.state = Engine::Stopping;
  e.start->set(0);
  event(engine == 1 ? "engine 1" : "engine 2", {{"n1", e.n1->get()}}, "stopping");
}

// A nonzero start switch on an engine not already starting either drops out at once when N1 is
// already at the cut-out, or begins Starting, even from Stopping. Starting raises N1 at a rate
// that reaches idle from 0 in kEngineSpoolSeconds, capped at idle, and releases the starter as it
// crosses the cut-out.
void Aircraft::stepEngine(Engine& e, double dt) {
  const char* name = e.number == 1 ? "engine 1" : "engine 2";
  double n1 = e.n1->get();
  if (e.start->get() != 0 && e.state != Engine::Starting) {
    if (n1 >= kStarterCutOutPercent) {
      e.start->set(0);  // already turning fast enough: the starter drops out at once
      e.startTimer->set(0);
      event(name, {{"n1", n1}}, "starter cut out");
    } else {
      e.state = Engine::Starting;
      event(name, {{"n1", n1}}, "starting");
    }
  }
  switch (e.state) {
    case Engine::Starting: {
      double next = std::min(kEngineIdlePercent, n1 + kEngineIdlePercent / kEngineSpoolSeconds * dt);
      e.n1->set(next);
      if (n1 < kStarterCutOutPercent && next >= kStarterCutOutPercent) {
        e.start->set(0);
        e.startTimer->set(0);
        event(name, {{"n1", next}}, "starter cut out");
      }
      if (next >= kEngineIdlePercent) {
        e.state = Engine::Idle;
        event(name, {{"n1", next}}, "running");
      }
      break;
    }
    case Engine::Stopping: {
      // Running down takes kEngineRunDownSeconds from idle to 0 at this rate.
      double next = std::max(0.0, n1 - kEngineIdlePercent / kEngineRunDownSeconds * dt);
      e.n1->set(next);
      if (next <= 0) {
        e.state = Engine::Idle;
        event(name, {}, "stopped");
      }
      break;
    }
    case Engine::Idle: break;
  }
}

// ---- the frame ----

void Aircraft::altitudeDrivenByScenario() {
  vsPinned_ = false;
  pressureAltPinned_ = false;
}

void Aircraft::update(double dt) {
  // A negative dt is treated as 0, so nothing moves backwards.
  if (dt < 0) dt = 0;
  for (Mover* m : {&flaps_, &gear_, &exits_[0], &exits_[1]}) stepMover(*m, dt);
  for (Engine& e : engines_) stepEngine(e, dt);

  // The clock.
  double t = localTime_->get() + dt;
  // Local time wraps once a day at 86400 seconds.
  if (t >= 86400) t -= 86400;
  localTime_->set(t);

  // Derived values the scenario did not set itself.
  if (!vsPinned_) verticalSpeed_->set(altitudeRateFpm_);
  // 27 feet per hectopascal below standard: a setting of 1003.25 adds 270 feet.
  if (!pressureAltPinned_) pressureAltitude_->set(altitude_->get() + (1013.25 - kohlsman_->get()) * 27.0);

  // Position along the heading at the ground speed.
  double gs = groundSpeed_->get();
  // Dead reckoning at 60 nautical miles per degree. At 360 knots for 10 seconds on heading 90 at
  // the equator that is 1 nm, or about 0.0167 degrees of longitude. Longitude is scaled by the old
  // latitude's cosine, held at no less than 0.01.
  if (gs > 0 && dt > 0) {
    constexpr double kDegToRad = 3.14159265358979323846 / 180.0;
    double nm = gs * dt / 3600.0;
    double hdg = heading_->get() * kDegToRad;
    double lat = latitude_->get();
    double newLat = std::clamp(lat + nm * std::cos(hdg) / 60.0, -89.9, 89.9);
    double coslat = std::max(0.01, std::cos(lat * kDegToRad));
    double lon = longitude_->get() + nm * std::sin(hdg) / 60.0 / coslat;
    if (lon > 180) lon -= 360;
    if (lon < -180) lon += 360;
    latitude_->set(newLat);
    longitude_->set(lon);
  }
}

}  // namespace tvx::host
