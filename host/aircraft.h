// The simulated J41: how the aircraft and the simulator answer key events and control codes, and
// what moves on its own from frame to frame (flaps, gear, doors, engines, the clock, the position).
// Plausible, not a flight model: the scenario flies the aircraft (altitude, speeds, attitude); this
// class moves the things the crew's hands move. Simulator thread only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "host/vars.h"

namespace tvx::host {

class Timeline;

// Rates of the moving parts.
constexpr double kFlapsDegPerSecond = 2.0;      // 0 to 25 degrees in 12.5 s
constexpr double kGearPercentPerSecond = 14.0;  // about 7 s up or down
constexpr double kExitPercentPerSecond = 25.0;  // a door opens in 4 s
constexpr double kEngineIdlePercent = 70.0;
constexpr double kStarterCutOutPercent = 60.0;
constexpr double kEngineSpoolSeconds = 30.0;    // 0 to idle on the starter
constexpr double kEngineRunDownSeconds = 20.0;  // idle to 0 after a stop

class Aircraft {
 public:
  Aircraft(VarStore& vars, Timeline* timeline);

  // The aircraft's reaction to a key event (the modules' handlers hear it afterwards).
  void keyEvent(uint32_t event, uint32_t value);
  // One frame of dtSeconds: movements, engines, clock, position, derived values.
  void update(double dtSeconds);

  // The scenario drives altitude: vertical speed follows this rate (feet per minute) unless the
  // scenario set the vertical speed itself; a new altitude ramp or set frees it again.
  void setAltitudeRate(double feetPerMinute) { altitudeRateFpm_ = feetPerMinute; }
  void altitudeDrivenByScenario();
  void pinVerticalSpeed() { vsPinned_ = true; }
  void pinPressureAltitude() { pressureAltPinned_ = true; }

  // Names for the timeline ("" when unknown).
  static const char* keyEventName(uint32_t event);
  static const char* controlCodeName(uint32_t code);
  // The numbers of the two tables, in table order (looked up by binary search: must ascend).
  static std::vector<uint32_t> keyEventNumbers();
  static std::vector<uint32_t> controlCodeNumbers();

  // Reactions (the key-event and control-code tables name them).
  void none(uint32_t, int) {}
  void flaps(uint32_t value, int degrees);
  void takeoffPower(uint32_t value, int);
  void elevator(uint32_t value, int);
  void navFrequency(uint32_t value, int receiver);
  void course(uint32_t value, int receiver);
  void lightToggle(uint32_t value, int light);
  void parkingBrake(uint32_t value, int);
  void conditionLevers(uint32_t value, int percent);
  void conditionLeversStep(uint32_t value, int step);
  void conditionLeverAxis(uint32_t value, int engine);
  void yawDamper(uint32_t value, int on);
  void gear(uint32_t value, int down);
  void exitToggle(uint32_t value, int exit);
  void control(uint32_t code, int);
  // Control-code reactions.
  void knob(uint32_t code, int signedRow);
  void apMode(uint32_t code, int mode);
  void apStandby(uint32_t code, int);
  void engineStop(uint32_t code, int engine);
  void navLights(uint32_t code, int);
  void vsIasWheel(uint32_t code, int direction);
  void iasKnobPush(uint32_t code, int);

 private:
  // A part that travels to a target at a fixed rate.
  struct Mover {
    Var* var = nullptr;
    const char* what = "";
    double rate = 0;  // stored units per second
    double target = 0;
    double last = 0;  // value this mover last wrote; anything else was set from outside
    bool moving = false;
  };
  struct Engine {
    int number = 0;
    Var* n1 = nullptr;
    Var* start = nullptr;       // L:LeftStart / L:RightStart
    Var* startTimer = nullptr;  // L:LeftStartTimer / L:RightStartTimer
    enum State { Idle, Starting, Stopping } state = Idle;
  };

  void startMove(Mover& m, double target);
  void stepMover(Mover& m, double dt);
  void stepEngine(Engine& e, double dt);
  void event(const char* what, std::initializer_list<std::pair<const char*, double>> numbers,
             const char* state = nullptr);

  VarStore& vars_;
  Timeline* timeline_;
  Mover flaps_, gear_, exits_[2];
  Engine engines_[2];
  Var* onGround_;
  Var* altitude_;
  Var* verticalSpeed_;
  Var* pressureAltitude_;
  Var* kohlsman_;
  Var* heading_;
  Var* groundSpeed_;
  Var* latitude_;
  Var* longitude_;
  Var* localTime_;
  Var* parkingBrake_;
  Var* gearHandle_;
  Var* lights_[4];  // landing, beacon, taxi, strobe
  Var* conditionLever_[2];
  // The airspeed indicator's four bugs; L:IASBug shows (and its knob turns) the selected one.
  double iasBugs_[4] = {};
  int iasBugMode_ = 0;
  bool iasBugsKnown_ = false;
  double altitudeRateFpm_ = 0;
  bool vsPinned_ = false;
  bool pressureAltPinned_ = false;
};

}  // namespace tvx::host
