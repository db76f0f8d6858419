// Cockpit commands: the engine start checks in their order, the speed limits of gear and flaps, the
// systems commands and the flight director and autopilot modes.
#include <functional>

#include "tests/commands/commands_test_support.h"
#include "tests/support/case_name.h"

namespace tvx::crew::test {
namespace {

using Flag = Relaxed<int32_t> CrewState::*;

// ---- engine start ----

// Everything in order for a start: knob off, condition levers at 54, levers at ground idle, props
// unfeathered, EGTs cool, parking brake set.
void readyToStart() {
  // Walks clear of every start check. The cases then break one value.
  crew.manualStartKnob = 0;
  crew.leftConditionLeverPos = 54;
  crew.rightConditionLeverPos = 54;
  // -700 lies inside the accepted range the cases probe: -1500 and 0 pass, while -1501, 1 and 100
  // are refused.
  crew.leftPowerLever = -700;
  crew.rightPowerLever = -700;
  crew.propLeftPctFeather = 0;
  crew.propRightPctFeather = 0;
  // Below the limit. 200 still passes and 201 is refused.
  crew.leftEgtTotal = 150;
  crew.rightEgtTotal = 150;
  crew.parkingBrake = 1;
}

// One start attempt: the phrase and one change on top of readyToStart. A non-null refusal must be
// the only cue spoken.
struct StartCase {
  const char* name;
  const char* phrase;
  std::function<void()> cockpit;  // applied on top of readyToStart
  const char* refusal;            // nullptr: the start is made
};
// A case prints as its name in test lists (gtest would dump its bytes).
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class EngineStart : public CommandsTest, public ::testing::WithParamInterface<StartCase> {};

// A refused start must leave step 0, no engine start, no crew start and no standby pump. A made
// start speaks its side, moves to step 1 and raises crewEngineStart, which the taxi check's start
// locks item depends on.
TEST_P(EngineStart, FirstFailingCheckNamesItsReason) {
  const StartCase& c = GetParam();
  readyToStart();
  c.cockpit();
  at(ENGINE_START, 0);
  // The side comes from the phrase. Any phrase containing "right" is a right start, and every
  // other phrase counts as left.
  const bool right = std::string(c.phrase).find("right") != std::string::npos;
  if (c.refusal) {
    EXPECT_EQ(say(c.phrase), Cues{c.refusal});
    EXPECT_EQ(crew.phaseStep, 0);
    EXPECT_EQ(crew.leftEngineStart + crew.rightEngineStart, 0);
    EXPECT_EQ(crew.crewEngineStart, 0);
    EXPECT_EQ(crew.LeftStbyFuelPump_1, 0);
  } else {
    EXPECT_EQ(say(c.phrase), Cues{right ? "_starting_right" : "_starting_left"});
    EXPECT_EQ(crew.phaseStep, 1);
    EXPECT_EQ(right ? crew.rightEngineStart : crew.leftEngineStart, 1);
    EXPECT_EQ(crew.crewEngineStart, 1);
    EXPECT_EQ(crew.LeftStbyFuelPump_1, 1);
    EXPECT_EQ(crew.RightStbyFuelPump_1, 1);
  }
}

// The refusal cues, one for each start check.
constexpr const char* kKnob = "_captain,_check_the_manual_start_knob";
constexpr const char* kLevers = "_captain,_check_the_condition_levers";
constexpr const char* kThrottle = "_captain,_check_the_throttle_position";
constexpr const char* kFeather = "_captain,_that_prop_isnt_unfeathered";
constexpr const char* kEgt = "_captain,_the_egt_is_over_200_degrees";
constexpr const char* kBrakes = "_captain,_check_the_parking_brakes";

// Fails every check at once, so the case shows which check is tried first. Later cases repair them
// one at a time. The left condition lever stays at 54, yet LeftLeversSecond is still refused for
// the levers, so the right lever alone fails that check for either engine.
void allWrong() {
  crew.manualStartKnob = 1;
  crew.rightConditionLeverPos = 60;
  crew.leftPowerLever = 100;
  crew.rightPowerLever = 100;
  crew.propLeftPctFeather = 1;
  crew.propRightPctFeather = 1;
  crew.leftEgtTotal = 250;
  crew.rightEgtTotal = 250;
  crew.parkingBrake = 0;
}

// clang-format off
const StartCase kStartCases[] = {
    {"RightStarts", "start right engine", [] {}, nullptr},
    {"LeftStarts", "clear and start left", [] {}, nullptr},
    {"LeverAtGroundIdleLimit", "clear and start right", [] { crew.rightPowerLever = -1500; }, nullptr},
    {"LeverAtZero", "start left engine", [] { crew.leftPowerLever = 0; }, nullptr},
    {"EgtAt200", "start right engine", [] { crew.rightEgtTotal = 200; }, nullptr},
    // Right engine: knob, condition levers, lever, feather, EGT, brake.
    {"RightKnobFirst", "start right engine", allWrong, kKnob},
    {"RightLeversSecond", "start right engine", [] { allWrong(), crew.manualStartKnob = 0; }, kLevers},
    {"RightThrottleThird", "start right engine",
     [] { allWrong(), crew.manualStartKnob = 0, crew.rightConditionLeverPos = 54; }, kThrottle},
    {"RightFeatherFourth", "start right engine",
     [] {
       // Starts clean and breaks feather, brake and EGT. The feather refusal shows that it is
       // checked before both.
       readyToStart();
       crew.propRightPctFeather = 1, crew.parkingBrake = 0, crew.rightEgtTotal = 300;
     },
     kFeather},
    {"RightEgtFifth", "start right engine", [] { crew.rightEgtTotal = 201, crew.parkingBrake = 0; }, kEgt},
    {"RightBrakeLast", "start right engine", [] { crew.parkingBrake = 0; }, kBrakes},
    {"RightLeverBelowGroundIdle", "start right engine", [] { crew.rightPowerLever = -1501; }, kThrottle},
    // The right start looks at the right power lever.
    {"RightIgnoresTheLeftLever", "start right engine", [] { crew.leftPowerLever = 500; }, nullptr},
    // Left engine: knob, condition levers, feather, lever, EGT, brake.
    {"LeftKnobFirst", "start left engine", allWrong, kKnob},
    {"LeftLeversSecond", "start left engine", [] { allWrong(), crew.manualStartKnob = 0; }, kLevers},
    {"LeftFeatherBeforeLever", "start left engine",
     [] { allWrong(), crew.manualStartKnob = 0, crew.rightConditionLeverPos = 54; }, kFeather},
    {"LeftLeverBeforeEgt", "start left engine", [] { crew.leftPowerLever = 1, crew.leftEgtTotal = 300; },
     kThrottle},
    {"LeftEgtBeforeBrake", "start left engine", [] { crew.leftEgtTotal = 201, crew.parkingBrake = 0; }, kEgt},
    {"LeftBrakeLast", "clear and start left", [] { crew.parkingBrake = 0; }, kBrakes},
    {"LeftIgnoresTheRightLever", "start left engine", [] { crew.rightPowerLever = 500; }, nullptr},
    {"BrakeWithFeatheredPropSaysFeather", "start right engine",
     [] { crew.parkingBrake = 0, crew.propRightPctFeather = 1; }, kFeather},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Checks, EngineStart, ::testing::ValuesIn(kStartCases),
                         [](const auto& info) { return std::string(info.param.name); });

using EngineStartSequence = CommandsTest;

// After the first start the step is 1, and a second start is refused until the step returns to 0.
TEST_F(EngineStartSequence, SecondStartWaitsForTheFirstEngineToStabilise) {
  readyToStart();
  at(ENGINE_START, 0);
  EXPECT_EQ(say("start right engine"), Cues{"_starting_right"});
  EXPECT_EQ(say("start left engine"), Cues{"_lets_wait_for_the_other_engine_to_stabilize_first"});
  EXPECT_EQ(crew.leftEngineStart, 0);
  crew.phaseStep = 0;  // the monitoring marks the right engine stable
  EXPECT_EQ(say("start left engine"), Cues{"_starting_left"});
}

// At step 2 a start that passes every check is silent. Only a wrong knob or wrong condition levers
// still draw their refusal, and the step stays 2.
TEST_F(EngineStartSequence, AtOtherStepsOnlyTheFirstTwoChecksAnswer) {
  readyToStart();
  at(ENGINE_START, 2);
  EXPECT_EQ(say("start right engine"), Cues{});
  crew.manualStartKnob = 1;
  EXPECT_EQ(say("start right engine"), Cues{kKnob});
  crew.manualStartKnob = 0;
  crew.leftConditionLeverPos = 0;
  EXPECT_EQ(say("start left engine"), Cues{kLevers});
  EXPECT_EQ(crew.phaseStep, 2);
}

// Each abort adds one to the step (1 to 2, then 2 to 3) and raises abortStartRequest.
TEST_F(EngineStartSequence, AbortAddsAStepAndAsksTheFlowsToStop) {
  at(ENGINE_START, 1);
  EXPECT_EQ(say("abort start"), Cues{"_aborting"});
  EXPECT_EQ(crew.phaseStep, 2);
  EXPECT_EQ(crew.abortStartRequest, 1);
  EXPECT_EQ(say("abort engine start"), Cues{"_aborting"});
  EXPECT_EQ(crew.phaseStep, 3);
}

// Neither the start nor the abort is taken before the engine start phase.
TEST_F(EngineStartSequence, OnlyInTheEngineStartPhase) {
  readyToStart();
  at(BEFORE_START, 0);
  EXPECT_EQ(say("start right engine"), Cues{});
  EXPECT_EQ(say("abort start"), Cues{});
  EXPECT_EQ(crew.rightEngineStart, 0);
}

// ---- takeoff ----

using Takeoff = CommandsTest;

// Set power is silent. It copies altitudeFeet into takeoffAltitude and moves to step 1.
TEST_F(Takeoff, SetPowerNotesTheTakeoffAltitude) {
  // Landing lights on, otherwise set power is refused, as the next test shows.
  crew.lightLanding = 1;
  crew.altitudeFeet = 1234;
  at(TAKEOFF_ROLL, 0);
  EXPECT_EQ(say("set power"), Cues{});
  EXPECT_EQ(crew.setPowerRequest, 1);
  EXPECT_EQ(crew.takeoffAltitude, 1234);
  EXPECT_EQ(crew.phaseStep, 1);
  crew.setPowerRequest = 0;
  EXPECT_EQ(say("set power"), Cues{});  // only at step 0
  EXPECT_EQ(crew.setPowerRequest, 0);
}

TEST_F(Takeoff, SetPowerWithTheLandingLightsOffAsksForTheLights) {
  crew.lightLanding = 0;
  at(TAKEOFF_ROLL, 0);
  EXPECT_EQ(say("set power"), Cues{"_check_the_exterior_lights"});
  EXPECT_EQ(crew.phaseStep, 0);
  EXPECT_EQ(crew.setPowerRequest, 0);
}

// Rejecting the takeoff moves to ROLL_OUT at step 0 and clears both engine-started marks and the
// takeoff callouts.
TEST_F(Takeoff, AbortAbortRejectsTheTakeoff) {
  at(TAKEOFF_ROLL, 1);
  crew.leftEngineStarted = 1;
  crew.rightEngineStarted = 1;
  crew.seventyKnotsCalled = 1;
  crew.v1RotateCalled = 1;
  EXPECT_EQ(say("abort abort"), Cues{});
  EXPECT_EQ(crew.rejectedTakeoff, 1);
  EXPECT_EQ(crew.flightPhase, ROLL_OUT);
  EXPECT_EQ(crew.phaseStep, 0);
  EXPECT_EQ(crew.leftEngineStarted, 0);
  EXPECT_EQ(crew.rightEngineStarted, 0);
  EXPECT_EQ(crew.seventyKnotsCalled, 0);
  EXPECT_EQ(crew.v1RotateCalled, 0);
}

// ---- speed limits, at and just above each limit ----

struct SpeedCase {
  const char* name;
  int32_t phase;
  const char* phrase;
  int32_t knots;
  int32_t flaps;
  Cues spoken;
  Flag request;   // raised when carried out
  Flag exceeded;  // raised when above the limit
  // Whether the request flag must end at 1.
  bool carriedOut;
};
void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.name; }

class SpeedLimit : public CommandsTest, public ::testing::WithParamInterface<SpeedCase> {};

// Each pair of cases sits at a limit and one knot above it, so the limit itself is allowed.
TEST_P(SpeedLimit, IsInclusive) {
  const SpeedCase& c = GetParam();
  crew.indicatedAirspeed = c.knots;
  crew.flapsPosition = c.flaps;
  at(c.phase, 0);
  EXPECT_EQ(say(c.phrase), c.spoken);
  EXPECT_EQ(crew.*c.request, c.carriedOut ? 1 : 0);
  // The exceeded flag is expected only when a warning was spoken and the command was not carried
  // out. The silent flaps in transit case leaves both flags at 0.
  EXPECT_EQ(crew.*c.exceeded, c.carriedOut || c.spoken.empty() ? 0 : 1);
}

constexpr const char* kFlapSpeed = "_captain,_we_are_above_the_max_flap_speed";
constexpr const char* kGearSpeed = "_captain,_we_are_above_the_max_gear_extension_speed";
// Pointers to members let one table row say which flag its case checks.
constexpr Flag kFlapsOver = &CrewState::flapSpeedExceeded;
constexpr Flag kGearOver = &CrewState::gearSpeedExceeded;
constexpr Flag kFlaps9 = &CrewState::flapsNineRequest;
constexpr Flag kFlaps15 = &CrewState::flapsFifteenRequest;
constexpr Flag kFlaps25 = &CrewState::flapsTwentyFiveRequest;
constexpr Flag kGearDown = &CrewState::gearDownRequest;
constexpr Flag kGearUp = &CrewState::gearUpRequest;
constexpr const char* kRetraction = "_captain,_we_are_above_the_max_gear_retraction_speed";

// clang-format off
const SpeedCase kSpeedCases[] = {
    {"FlapsNineAt200", LANDING, "flaps nine", 200, 0, {"_flaps_nine"}, kFlaps9, kFlapsOver, true},
    {"FlapsNineAt201", FINAL, "flaps nine please", 201, 0, {kFlapSpeed}, kFlaps9, kFlapsOver, false},
    {"Flaps15At160", LANDING, "flaps fifteen", 160, 5898, {"_flaps_fifteen"}, kFlaps15, kFlapsOver, true},
    {"Flaps15At161", LANDING, "flaps fifteen please", 161, 5898, {kFlapSpeed}, kFlaps15, kFlapsOver, false},
    {"Flaps25At140", FINAL, "flaps twenty five", 140, 9830, {"_flaps_twenty_five"}, kFlaps25, kFlapsOver,
     true},
    {"Flaps25At141", FINAL, "flaps twenty five please", 141, 9830, {kFlapSpeed}, kFlaps25, kFlapsOver,
     false},
    {"GearDownFlapsUpAt170", LANDING, "gear down", 170, 0, {"_gear_down"}, kGearDown, kGearOver, true},
    {"GearDownFlapsUpAt171", LANDING, "gear down please", 171, 0, {kGearSpeed}, kGearDown, kGearOver, false},
    {"GearDownFlapsUpAt175", LANDING, "gear down", 175, 0, {kGearSpeed}, kGearDown, kGearOver, false},
    {"GearDownFlapsNineAt175", LANDING, "gear down", 175, 5898, {"_gear_down"}, kGearDown, kGearOver, true},
    {"GearDownFlapsNineAt200", FINAL, "gear down", 200, 5898, {"_gear_down"}, kGearDown, kGearOver, true},
    {"GearDownFlapsNineAt201", FINAL, "gear down", 201, 5898, {kGearSpeed}, kGearDown, kGearOver, false},
    {"GearDownFlaps25At201", FINAL, "gear down", 201, 16384, {kGearSpeed}, kGearDown, kGearOver, false},
    // Flaps in transit towards 9: neither carried out nor warned about.
    {"GearDownFlapsInTransit", LANDING, "gear down", 150, 3000, {}, kGearDown, kGearOver, false},
    {"GearUpAt160", INITIAL_CLIMB, "positive rate gear up", 160, 0, {"_positive_rate_gear_up"}, kGearUp,
     kGearOver, true},
    {"GearUpAt161", INITIAL_CLIMB, "positive rate gear up", 161, 0, {kRetraction}, kGearUp, kGearOver, false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Commands, SpeedLimit, ::testing::ValuesIn(kSpeedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A gear up refused for speed keeps INITIAL_CLIMB. At 160 the gear up is taken and the phase
// becomes CLEAN_UP at step 0.
TEST_F(SpeedLimit, GearUpAboveTheLimitKeepsThePhase) {
  crew.indicatedAirspeed = 161;
  at(INITIAL_CLIMB, 0);
  say("positive rate gear up");
  EXPECT_EQ(crew.flightPhase, INITIAL_CLIMB);
  crew.indicatedAirspeed = 160;
  say("positive rate gear up");
  EXPECT_EQ(crew.flightPhase, CLEAN_UP);
  EXPECT_EQ(crew.phaseStep, 0);
}

// At 190, well above the 160 retraction limit, the go-around gear up is still taken and raises
// both requests.
TEST_F(SpeedLimit, GoAroundGearUpHasNoSpeedCheck) {
  crew.indicatedAirspeed = 190;
  at(GO_AROUND, 3);
  EXPECT_EQ(say("positive rate gear up"), Cues{"_positive_rate_gear_up"});
  EXPECT_EQ(crew.gearUpRequest, 1);
  EXPECT_EQ(crew.captainCalledPositiveRate, 1);
  EXPECT_EQ(crew.gearSpeedExceeded, 0);
}

// Flaps nine and gear down are refused in the descent phase. In FINAL at step 4, condition levers
// flight is spoken and the missed approach altitude request is silent, and both raise their flags.
TEST_F(SpeedLimit, ApproachCommandsOnlyInLandingAndFinal) {
  crew.indicatedAirspeed = 120;
  at(DESCENT_APPROACH, 0);
  EXPECT_EQ(say("flaps nine"), Cues{});
  EXPECT_EQ(say("gear down"), Cues{});
  at(FINAL, 4);  // any step
  EXPECT_EQ(say("condition levers flight"), Cues{"_condition_levers_flight"});
  EXPECT_EQ(crew.conditionLeversFlightRequest, 1);
  EXPECT_EQ(say("set missed approach altitude please"), Cues{});
  EXPECT_EQ(crew.missedApproachAltitudeRequest, 1);
}

// ---- systems commands ----

struct SystemsCase {
  const char* phrase;
  const char* spoken;  // nullptr: silent
  std::vector<Flag> requests;
};
// Prints the phrase as words in failure output. With no name generator, gtest names these
// instances by index.
void PrintTo(const SystemsCase& c, std::ostream* os) { tvx::test::printWords(os, c.phrase); }

class SystemsCommand : public CommandsTest, public ::testing::WithParamInterface<SystemsCase> {};

// Each of the five phases starts from a reset state at step 5. The command must speak, raise every
// listed request and leave the step at 5.
TEST_P(SystemsCommand, SpeaksAndRaisesItsExecutorRequestsInEveryPhase) {
  const SystemsCase& c = GetParam();
  for (int32_t phase : {TURN, TAXI, CLEAN_UP, FINAL, SHUTDOWN}) {
    resetCrewState();
    at(phase, 5);
    // A null spoken means the command must be silent.
    EXPECT_EQ(say(c.phrase), c.spoken ? Cues{c.spoken} : Cues{}) << phase;
    for (Flag f : c.requests) EXPECT_EQ(crew.*f, 1) << c.phrase;
    EXPECT_EQ(crew.phaseStep, 5);
  }
}

// clang-format off
const SystemsCase kSystemsCases[] = {
    {"wipers off", "_wipers_off", {&CrewState::WsWiperSwitch_0}},
    {"wipers slow", "_wipers_slow", {&CrewState::WsWiperSwitch_1}},
    {"wipers fast", "_wipers_fast", {&CrewState::WsWiperSwitch_2}},
    {"seatbelts on", "_seatbelts_on", {&CrewState::FastenSeatbeltSigns_1}},
    {"seatbelts off", "_seatbelts_off", {&CrewState::FastenSeatbeltSigns_0}},
    {"taxi light off", "_taxi_light_off", {&CrewState::Control72IfToken369}},
    {"engine and elevator anti ice on", "_engine_and_elevator_anti_ice_on",
     {&CrewState::LeftElevHornAntice_1, &CrewState::RightElevHornAntice_1}},
    {"engine and elevator anti ice off", "_engine_and_elevator_anti_ice_off",
     {&CrewState::LeftElevHornAntice_0, &CrewState::RightElevHornAntice_0}},
    {"set airframe deice to auto cycle", "_airframe_deice_auto_cycle", {&CrewState::AutoAnticeCycle_2}},
    {"set airframe deice to off", "_airframe_deice_auto_cycle_off", {&CrewState::AutoAnticeCycle_1}},
    {"silence the gear warning", nullptr, {&CrewState::GearWarnMute_1}},
    {"silence the gear horn", nullptr, {&CrewState::GearWarnMute_1}},
    {"set flows off", "_set", {&CrewState::FDeckFlowControl_0, &CrewState::CabinFlowControl_0}},
    {"set propeller deice to off", "_set", {&CrewState::LeftPropDeice_1, &CrewState::RightPropDeice_1}},
    {"set propeller deice to short cycle", "_prop_deice_to_short_cycle",
     {&CrewState::LeftPropDeice_2, &CrewState::RightPropDeice_2}},
    {"set propeller deice to long cycle", "_prop_deice_to_long_cycle",
     {&CrewState::LeftPropDeice_0, &CrewState::RightPropDeice_0}},
    {"set ignition to continuous", "_ignition_continuous",
     {&CrewState::LeftIgnition_1, &CrewState::RightIgnition_1}},
    {"set ignition to normal", "_ignition_normal", {&CrewState::LeftIgnition_0, &CrewState::RightIgnition_0}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Commands, SystemsCommand, ::testing::ValuesIn(kSystemsCases));

// ---- flight director and autopilot modes ----

struct ModeCase {
  const char* phrase;
  const char* spoken;
  std::vector<Flag> requests;
  std::vector<Relaxed<double> CrewState::*> annunciators;  // any one lit: nothing happens
};
void PrintTo(const ModeCase& c, std::ostream* os) { tvx::test::printWords(os, c.phrase); }

class ModeCommand : public CommandsTest, public ::testing::WithParamInterface<ModeCase> {};

// Airborne in CLEAN_UP with no annunciator lit, each mode speaks, raises its requests and leaves
// the step at 2.
TEST_P(ModeCommand, IsCarriedOutAirborneWhenTheModeIsNotShownActive) {
  const ModeCase& c = GetParam();
  crew.onGround = 0;
  at(CLEAN_UP, 2);
  EXPECT_EQ(say(c.phrase), Cues{c.spoken});
  for (Flag f : c.requests) EXPECT_EQ(crew.*f, 1);
  EXPECT_EQ(crew.phaseStep, 2);
}

// On the ground in TAXI, and in TURN even when airborne, the mode command must stay silent and
// raise nothing.
TEST_P(ModeCommand, IsSilentOnTheGroundAndInTheTurn) {
  const ModeCase& c = GetParam();
  crew.onGround = 1;
  at(TAXI, 0);
  EXPECT_EQ(say(c.phrase), Cues{});
  crew.onGround = 0;
  at(TURN, 0);
  EXPECT_EQ(say(c.phrase), Cues{});
  for (Flag f : c.requests) EXPECT_EQ(crew.*f, 0);
}

// Lights one annunciator at a time from a reset state, with the voice prefix set again after the
// reset. Cases with an empty annunciator list run no iterations here.
TEST_P(ModeCommand, IsSilentWhileTheModeIsShownActive) {
  const ModeCase& c = GetParam();
  crew.onGround = 0;
  for (auto a : c.annunciators) {
    resetCrewState();
    crew.voiceSetPrefix.set("us");
    at(DESCENT_APPROACH, 0);
    crew.*a = 1;
    EXPECT_EQ(say(c.phrase), Cues{});
    for (Flag f : c.requests) EXPECT_EQ(crew.*f, 0);
  }
}

// clang-format off
const ModeCase kModeCases[] = {
    {"heading", "_heading", {&CrewState::FdModeselHdgSwitch_1}, {&CrewState::coamingApHdg}},
    {"nav", "_nav", {&CrewState::FdModeselNavSwitch_1},
     {&CrewState::coamingApNav, &CrewState::coamingApNavCap}},
    {"approach", "_approach", {&CrewState::FdModeselAprSwitch_1},
     {&CrewState::coamingApApr, &CrewState::coamingApAprCap}},
    {"back course", "_back_course", {&CrewState::FdModeselBcSwitch_1},
     {&CrewState::coamingApBc, &CrewState::coamingApBcCap}},
    {"altitude", "_altitude", {&CrewState::FdModeselAltSwitch_1}, {&CrewState::coamingApAlt}},
    {"altitude select", "_alt_select", {&CrewState::FdModeselAltselSwitch_1b},
     {&CrewState::coamingApAltSelCap, &CrewState::coamingApAltSel}},
    {"vertical speed", "_vertical_speed", {&CrewState::FdModeselVsSwitch_1}, {&CrewState::coamingApVs}},
    {"i a s", "_i_a_s", {&CrewState::FdModeselIasSwitch_1}, {&CrewState::coamingApIas}},
    {"flight director standby", "_standby",
     {&CrewState::FdModeselSbySwitch_1, &CrewState::FdModeselSbySwitch_0}, {}},
    {"autopilot on", "_autopilot_on", {&CrewState::Control153Release}, {}},
    {"autopilot off", "_autopilot_off", {&CrewState::Control153Press2}, {}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Commands, ModeCommand, ::testing::ValuesIn(kModeCases));

}  // namespace
}  // namespace tvx::crew::test
