// The captain's cockpit commands: engine start, takeoff, gear and flaps within their speed limits,
// systems switches and the flight director and autopilot modes. The first officer never moves a switch
// here: each command raises requests that the action executor or the flows worker carry out.
#include <climits>

#include "crew/audio/cue_player.h"
#include "crew/commands/handlers.h"
#include "crew/commands/phase.h"
#include "crew/core/crew_state.h"

namespace tvx::crew {

namespace {

inline constexpr int32_t kAnyStep = INT32_MIN;
inline constexpr int32_t kKeepStep = INT32_MIN;

// A command taken at one step (or any), speaking one cue and raising up to two flags.
struct Command {
  std::string_view phrases[2];
  int32_t step = kAnyStep;
  const char* spoken = nullptr;  // nullptr: the first officer says nothing
  CrewFlag raises[2] = {};
  int32_t stepAfter = kKeepStep;
  int32_t phaseAfter = kSamePhase;
};

void raiseAll(const CrewFlag (&flags)[2]) {
  for (CrewFlag f : flags) {
    if (f) crew.*f = 1;
  }
}

template <size_t N>
bool runCommands(const Command (&table)[N], Phrase p) {
  for (const Command& c : table) {
    if (c.step != kAnyStep && c.step != crew.phaseStep) continue;
    if (!oneOf(p, c.phrases)) continue;
    if (c.spoken) say(c.spoken);
    if (c.phaseAfter != kSamePhase) setFlightPhase(c.phaseAfter);
    if (c.stepAfter != kKeepStep) crew.phaseStep = c.stepAfter;
    raiseAll(c.raises);
    return true;
  }
  return false;
}

// ---- engine start (ENGINE START) ----

// A reason not to start, in the order the first officer looks; the first that holds is said.
struct StartCheck {
  bool (*refuses)();
  const char* cue;
};

bool manualStartKnobOn() { return crew.manualStartKnob != 0; }
bool conditionLeversNotAt54() {
  return crew.leftConditionLeverPos != 54 || crew.rightConditionLeverPos != 54;
}
bool otherEngineStarting() { return crew.phaseStep == 1; }
bool leverOutOfGroundIdle(int32_t lever) { return lever > 0 || lever < -1500; }
bool leftLeverOutOfGroundIdle() { return leverOutOfGroundIdle(crew.leftPowerLever); }
bool rightLeverOutOfGroundIdle() { return leverOutOfGroundIdle(crew.rightPowerLever); }
bool leftPropFeathered() { return crew.propLeftPctFeather != 0; }
bool rightPropFeathered() { return crew.propRightPctFeather != 0; }
bool leftEgtHot() { return crew.leftEgtTotal > 200; }
bool rightEgtHot() { return crew.rightEgtTotal > 200; }
bool parkingBrakeOff() { return crew.parkingBrake == 0; }

constexpr const char* kCheckThrottle = "_captain,_check_the_throttle_position";
constexpr const char* kPropFeathered = "_captain,_that_prop_isnt_unfeathered";
constexpr const char* kEgtHot = "_captain,_the_egt_is_over_200_degrees";
constexpr const char* kCheckBrakes = "_captain,_check_the_parking_brakes";

// Made for either engine at any step.
// clang-format off
constexpr StartCheck kCommonStartChecks[] = {
    {manualStartKnobOn, "_captain,_check_the_manual_start_knob"},
    {conditionLeversNotAt54, "_captain,_check_the_condition_levers"},
    {otherEngineStarting, "_lets_wait_for_the_other_engine_to_stabilize_first"},
};
// clang-format on

struct EngineStart {
  std::string_view phrases[2];
  StartCheck checks[4];  // the engine's own checks, made at step 0
  Relaxed<int32_t> CrewState::*startRequest;
  const char* spoken;
};

// clang-format off
constexpr EngineStart kEngineStarts[] = {
    {{"clear and start right", "start right engine"},
     {{rightLeverOutOfGroundIdle, kCheckThrottle},
      {rightPropFeathered, kPropFeathered},
      {rightEgtHot, kEgtHot},
      {parkingBrakeOff, kCheckBrakes}},
     &CrewState::rightEngineStart,
     "_starting_right"},
    {{"clear and start left", "start left engine"},
     {{leftPropFeathered, kPropFeathered},
      {leftLeverOutOfGroundIdle, kCheckThrottle},
      {leftEgtHot, kEgtHot},
      {parkingBrakeOff, kCheckBrakes}},
     &CrewState::leftEngineStart,
     "_starting_left"},
};
// clang-format on

template <size_t N>
bool refused(const StartCheck (&checks)[N]) {
  for (const StartCheck& c : checks) {
    if (c.refuses()) {
      say(c.cue);
      return true;
    }
  }
  return false;
}

bool startEngine(const EngineStart& e) {
  if (refused(kCommonStartChecks)) return true;
  if (crew.phaseStep != 0) return true;  // a start or abort is still being worked: nothing to say
  if (refused(e.checks)) return true;
  // Both standby fuel pumps on; the flows worker runs the start sequence.
  crew.LeftStbyFuelPump_1 = 1;
  crew.RightStbyFuelPump_1 = 1;
  crew.crewEngineStart = 1;
  crew.phaseStep = 1;
  crew.*e.startRequest = START_REQUESTED;
  say(e.spoken);
  return true;
}

}  // namespace

bool runEngineStartCommands(Phrase p) {
  for (const EngineStart& e : kEngineStarts) {
    if (oneOf(p, e.phrases)) return startEngine(e);
  }
  if (p == "abort start" || p == "abort engine start") {
    crew.phaseStep += 1;  // the flows worker sets it back to 0 when the starts are stopped
    crew.abortStartRequest = 1;
    say("_aborting");
    return true;
  }
  return false;
}

// ---- takeoff (TAKEOFF ROLL) ----

namespace {

// clang-format off
constexpr Command kTakeoffCommands[] = {
    {{"my column", "my controls"}, kAnyStep, "_your_column"},
};
// clang-format on

bool setTakeoffPower() {
  if (crew.phaseStep != 0) return false;
  if (crew.lightLanding == 0) {
    say("_check_the_exterior_lights");
    return true;
  }
  crew.takeoffAltitude = crew.altitudeFeet.load();
  crew.phaseStep = 1;
  crew.setPowerRequest = 1;  // the flows worker sets the power and says "_power_set"
  return true;
}

// The monitoring calls "_seventy_knots" and "_v_one_rotate" again on the next takeoff roll.
void rearmTakeoffRollCallouts() {
  crew.seventyKnotsCalled = 0;
  crew.v1RotateCalled = 0;
}

void rejectTakeoff() {
  crew.rejectedTakeoff = 1;
  setFlightPhase(ROLL_OUT);
  crew.leftEngineStarted = 0;
  crew.rightEngineStarted = 0;
  rearmTakeoffRollCallouts();
}

}  // namespace

bool runTakeoffCommands(Phrase p) {
  if (p == "set power") return setTakeoffPower();
  if (runCommands(kTakeoffCommands, p)) return true;
  if (p == "abort abort") {
    rejectTakeoff();
    return true;
  }
  return false;
}

// ---- gear up after takeoff (INITIAL CLIMB) ----

bool runGearUpCommand(Phrase p) {
  if (p != "positive rate gear up" || crew.phaseStep != 0) return false;
  if (crew.indicatedAirspeed > 160) {
    crew.gearSpeedExceeded = 1;
    say("_captain,_we_are_above_the_max_gear_retraction_speed");
    return true;
  }
  say("_positive_rate_gear_up");
  setFlightPhase(CLEAN_UP);
  crew.gearUpRequest = 1;
  return true;
}

// ---- after takeoff check (CLEAN UP, AFTER TAKEOFF) ----

namespace {

// The first officer runs the after takeoff check alone, 1500 feet above the takeoff altitude.
// clang-format off
constexpr Command kAfterTakeoffCommands[] = {
    {{"flaps up after takeoff check"}, 0, "_flaps_up_and_standby_for_the_checklist",
     {&CrewState::afterTakeoffCheckRequest, &CrewState::flapsUpRequest}, 1},
    {{"flaps up", "flaps up please"}, 0, "_flaps_up", {&CrewState::flapsUpRequest}, 1},
    {{"after takeoff check"}, 1, "_standby", {&CrewState::afterTakeoffCheckRequest}, kKeepStep,
     AFTER_TAKEOFF},
};
// clang-format on

}  // namespace

bool runAfterTakeoffCommands(Phrase p) { return runCommands(kAfterTakeoffCommands, p); }

// ---- approach configuration (LANDING, FINAL) ----

namespace {

inline constexpr int32_t kNoLimit = INT32_MAX;
inline constexpr int32_t kNotNow = -1;  // neither carried out nor warned about

int32_t noLimit() { return kNoLimit; }
template <int32_t Knots>
int32_t upTo() {
  return Knots;
}
// Gear down: 170 knots with the flaps up, 200 with the flaps at 9 degrees or more.
int32_t gearDownLimit() {
  if (crew.flapsPosition == 0) return 170;
  if (crew.flapsPosition >= 5898) return 200;
  return kNotNow;
}

constexpr const char* kAboveFlapSpeed = "_captain,_we_are_above_the_max_flap_speed";

struct ApproachCommand {
  std::string_view phrases[3];
  int32_t (*limit)();      // highest indicated airspeed, inclusive
  const char* spoken;      // within the limit; nullptr: nothing said
  CrewFlag request;        // within the limit
  CrewFlag exceeded;       // above the limit: the debrief marker
  const char* aboveLimit;  // above the limit: the warning
};

// clang-format off
constexpr ApproachCommand kApproachCommands[] = {
    {{"condition levers flight"}, noLimit, "_condition_levers_flight",
     &CrewState::conditionLeversFlightRequest, nullptr, nullptr},
    {{"flaps nine", "flaps nine please"}, upTo<200>, "_flaps_nine", &CrewState::flapsNineRequest,
     &CrewState::flapSpeedExceeded, kAboveFlapSpeed},
    {{"flaps fifteen", "flaps fifteen please"}, upTo<160>, "_flaps_fifteen", &CrewState::flapsFifteenRequest,
     &CrewState::flapSpeedExceeded, kAboveFlapSpeed},
    {{"flaps twenty five", "flaps twenty five please"}, upTo<140>, "_flaps_twenty_five",
     &CrewState::flapsTwentyFiveRequest, &CrewState::flapSpeedExceeded, kAboveFlapSpeed},
    {{"gear down", "gear down please"}, gearDownLimit, "_gear_down", &CrewState::gearDownRequest,
     &CrewState::gearSpeedExceeded, "_captain,_we_are_above_the_max_gear_extension_speed"},
    // The flows worker sets the altitude selector to the missed approach altitude, the only next
    // altitude the first officer knows on an approach (another one is set with "bug altitude").
    {{"set missed approach altitude", "set missed approach altitude please", "set next altitude"}, noLimit, nullptr,
     &CrewState::missedApproachAltitudeRequest, nullptr, nullptr},
};
// clang-format on

}  // namespace

bool configureForApproach(Phrase p) {
  if (crew.flightPhase != LANDING && crew.flightPhase != FINAL) return false;
  for (const ApproachCommand& c : kApproachCommands) {
    if (!oneOf(p, c.phrases)) continue;
    const int32_t limit = c.limit();
    if (limit == kNotNow) return true;
    if (crew.indicatedAirspeed > limit) {
      crew.*c.exceeded = 1;
      say(c.aboveLimit);
      return true;
    }
    if (c.spoken) say(c.spoken);
    crew.*c.request = 1;
    return true;
  }
  return false;
}

// ---- systems commands (every phase, any step) ----

namespace {

// Each speaks its cue and raises action executor requests, which write the switches on the next
// update cycle.
struct SystemsCommand {
  std::string_view phrases[2];
  const char* spoken;  // nullptr: done without a word
  CrewFlag requests[2];
};

// clang-format off
constexpr SystemsCommand kSystemsCommands[] = {
    {{"wipers off"}, "_wipers_off", {&CrewState::WsWiperSwitch_0}},
    {{"wipers slow"}, "_wipers_slow", {&CrewState::WsWiperSwitch_1}},
    {{"wipers fast"}, "_wipers_fast", {&CrewState::WsWiperSwitch_2}},
    {{"seatbelts on"}, "_seatbelts_on", {&CrewState::FastenSeatbeltSigns_1}},
    {{"seatbelts off"}, "_seatbelts_off", {&CrewState::FastenSeatbeltSigns_0}},
    {{"taxi light off"}, "_taxi_light_off", {&CrewState::Control72IfToken369}},
    {{"engine and elevator anti ice on"}, "_engine_and_elevator_anti_ice_on",
     {&CrewState::LeftElevHornAntice_1, &CrewState::RightElevHornAntice_1}},
    {{"engine and elevator anti ice off"}, "_engine_and_elevator_anti_ice_off",
     {&CrewState::LeftElevHornAntice_0, &CrewState::RightElevHornAntice_0}},
    {{"set airframe deice to auto cycle"}, "_airframe_deice_auto_cycle", {&CrewState::AutoAnticeCycle_2}},
    // The wording the command grammar offers for switching the auto cycle off.
    {{"set airframe deice to off"}, "_airframe_deice_auto_cycle_off", {&CrewState::AutoAnticeCycle_1}},
    {{"silence the gear warning", "silence the gear horn"}, nullptr, {&CrewState::GearWarnMute_1}},
    {{"set flows off"}, "_set", {&CrewState::FDeckFlowControl_0, &CrewState::CabinFlowControl_0}},
    {{"set propeller deice to off"}, "_set", {&CrewState::LeftPropDeice_1, &CrewState::RightPropDeice_1}},
    {{"set propeller deice to short cycle"}, "_prop_deice_to_short_cycle",
     {&CrewState::LeftPropDeice_2, &CrewState::RightPropDeice_2}},
    {{"set propeller deice to long cycle"}, "_prop_deice_to_long_cycle",
     {&CrewState::LeftPropDeice_0, &CrewState::RightPropDeice_0}},
    {{"set ignition to continuous"}, "_ignition_continuous",
     {&CrewState::LeftIgnition_1, &CrewState::RightIgnition_1}},
    {{"set ignition to normal"}, "_ignition_normal",
     {&CrewState::LeftIgnition_0, &CrewState::RightIgnition_0}},
};
// clang-format on

bool runSystemsCommand(Phrase p) {
  for (const SystemsCommand& c : kSystemsCommands) {
    if (!oneOf(p, c.phrases)) continue;
    if (c.spoken) say(c.spoken);
    raiseAll(c.requests);
    return true;
  }
  return false;
}

// ---- flight director and autopilot modes (airborne, every phase but TURN, any step) ----

using Annunciator = Relaxed<double> CrewState::*;

struct ModeCommand {
  std::string_view phrase;
  Annunciator shownActive[2];  // carried out only while none of these is lit; none: always
  const char* spoken;
  CrewFlag requests[2];
};

// clang-format off
constexpr ModeCommand kModeCommands[] = {
    {"heading", {&CrewState::coamingApHdg}, "_heading", {&CrewState::FdModeselHdgSwitch_1}},
    {"nav", {&CrewState::coamingApNav, &CrewState::coamingApNavCap}, "_nav",
     {&CrewState::FdModeselNavSwitch_1}},
    {"approach", {&CrewState::coamingApApr, &CrewState::coamingApAprCap}, "_approach",
     {&CrewState::FdModeselAprSwitch_1}},
    {"back course", {&CrewState::coamingApBc, &CrewState::coamingApBcCap}, "_back_course",
     {&CrewState::FdModeselBcSwitch_1}},
    {"altitude", {&CrewState::coamingApAlt}, "_altitude", {&CrewState::FdModeselAltSwitch_1}},
    {"altitude select", {&CrewState::coamingApAltSelCap, &CrewState::coamingApAltSel}, "_alt_select",
     {&CrewState::FdModeselAltselSwitch_1b}},
    {"vertical speed", {&CrewState::coamingApVs}, "_vertical_speed", {&CrewState::FdModeselVsSwitch_1}},
    {"i a s", {&CrewState::coamingApIas}, "_i_a_s", {&CrewState::FdModeselIasSwitch_1}},
    // Press and release of the standby button, in one executor pass.
    {"flight director standby", {}, "_standby",
     {&CrewState::FdModeselSbySwitch_1, &CrewState::FdModeselSbySwitch_0}},
    // The standby button by its bare name, as the other buttons are called.
    {"standby", {}, "_standby", {&CrewState::FdModeselSbySwitch_1, &CrewState::FdModeselSbySwitch_0}},
    // Standby is how the mode selector takes the flight director's modes off.
    {"flight director off", {}, "_standby",
     {&CrewState::FdModeselSbySwitch_1, &CrewState::FdModeselSbySwitch_0}},
    // The flight director comes on with a lateral mode: heading, as the first officer would pick.
    {"flight director on", {&CrewState::coamingApHdg}, "_heading", {&CrewState::FdModeselHdgSwitch_1}},
    {"autopilot on", {}, "_autopilot_on", {&CrewState::Control153Release}},
    {"autopilot off", {}, "_autopilot_off", {&CrewState::Control153Press2}},
};
// clang-format on

bool modeShownActive(const ModeCommand& m) {
  for (Annunciator a : m.shownActive) {
    if (a && crew.*a != 0) return true;
  }
  return false;
}

bool selectMode(Phrase p) {
  if (crew.flightPhase == TURN || crew.onGround != 0) return false;
  for (const ModeCommand& m : kModeCommands) {
    if (p != m.phrase) continue;
    if (modeShownActive(m)) return true;  // already active: nothing to do, nothing said
    say(m.spoken);
    raiseAll(m.requests);
    return true;
  }
  return false;
}

}  // namespace

bool runCockpitCommands(Phrase p) { return runSystemsCommand(p) || selectMode(p); }

}  // namespace tvx::crew
