// The checklists from their calling phrase to their phase change, item by item; the item machine's
// rules (answers at the wrong item, gate and after checks, repeat, restart); the cockpit warnings.
#include <functional>

#include "crew/commands/phase.h"
#include "tests/commands/commands_test_support.h"

namespace tvx::crew::test {
namespace {

using Flag = Relaxed<int32_t> CrewState::*;

// One scripted exchange of a checklist walk: the phrase the crew says, the cues the test expects
// in reply, and optionally a request flag that must read 1 afterwards.
struct Exchange {
  const char* phrase;
  Cues spoken;
  // A pointer to a CrewState field. nullptr skips the check. The check only looks for 1 after the
  // answer, so the flag may already have been 1 before.
  Flag raised = nullptr;  // a request the answer must raise
};

// One whole checklist run. It starts at phase at step 0, sets up the cockpit, plays the exchanges
// in order, and then expects the flight phase endPhase and the phase names in phaseTrace.
struct Walk {
  const char* name;
  int32_t phase;
  // Runs before at() places the checklist, so each gate and after check passes and no warning cue
  // mixes into the expected replies.
  std::function<void()> cockpit;  // a cockpit that agrees with every answer
  std::vector<Exchange> exchanges;
  int32_t endPhase;
  // The phase names phaseChanges() reports, in the order the phases were entered. For example,
  // GearUpAndAfterTakeoff passes "CLEAN UP" and then "AFTER TAKEOFF". An empty trace means the
  // walk must end in its starting phase.
  std::vector<std::string> phaseTrace;
};
// A case prints as its name in test lists (gtest would dump its bytes).
void PrintTo(const Walk& c, std::ostream* os) { *os << c.name; }

// Sets every cockpit value the checklists read to a state that satisfies them. The warning and
// repeat cases call this first and then break one field, so exactly one check fails.
void allInOrder() {
  // With 1 the turn check starts at the preflight brief. With 0 it skips to the external check, as
  // TurnCheckAfterTheFirstFlight shows.
  crew.firstFlight = 1;
  // 2 is taken as "given". The warning case PreflightBriefNotAsked sets 0 to get the "are you
  // sure" cue.
  crew.preflightBriefState = 2;
  crew.clearanceBriefState = 2;
  crew.parkingBrake = 1;
  crew.fastenSeatbeltSigns = 1;
  crew.noSmokingSigns = 1;
  crew.lightBeacon = 1;
  // 2 passes the beacons and navs item. The NavLightsHalfway case shows that 1 draws a warning.
  crew.navLightSwitch = 2;
  crew.leftBatSwitch = 1;
  crew.rightBatSwitch = 1;
  crew.grndSpoilersSwitch = 1;
  // 2 lets the after start check begin. A 1 makes the calling phrase ask for the flow to be
  // finished first, and a 0 still lets the start handler run as a gate in the repeat case.
  crew.afterStartFlowState = 2;
  // With 1 the taxi check's start locks item checks startLocksRemoved. With 0 that check is
  // skipped.
  crew.crewEngineStart = 1;
  crew.startLocksRemoved = 1;
  // The value the taxi check accepts for "nine set and indicating". FlapsNotAtNine sets 0 to get
  // the flaps-not-set cue.
  crew.flapsPosition = 5898;
  crew.engAprSwitch = 1;
  crew.arrivalBriefGiven = 1;
  // Gear down, so the landing check's first cue comes without "_check_the_gear".
  crew.gearPosition = 1.0f;
  crew.lightLanding = 1;
  crew.indicatedAirspeed = 150;
  crew.onGround = 0;
}

// Kept in a function-local static so ValuesIn gets a vector that lives for the whole run. Each
// answer speaks the acknowledgement of its item joined with the next item's cue. For example,
// TurnCheck's "complete" at step 1 gives "_complete,_external_check". The last answer speaks the
// completion cue and moves the phase on. For example, "set" at the final turn item gives
// "_set,_turn_check_complete" and the phase becomes BEFORE START.
const std::vector<Walk>& walks() {
  // clang-format off
  static const std::vector<Walk> w = {
      {"TurnCheck", TURN, allInOrder,
       {{"turn check", {"_preflight_brief"}},
        {"complete", {"_complete,_external_check"}},
        {"complete", {"_complete,_pressurization"}},
        {"set", {"_cabin_signs"}},
        {"on", {"_oxygen"}},
        {"checked", {"_checked,_cargo_smoke_and_fire"}},
        {"tested", {"_parking_brake"}},
        {"on", {"_clearance_brief"}},
        {"complete", {"_complete,_fms_and_radios"}},
        {"set", {"_set,_turn_check_complete"}}},
       BEFORE_START, {"BEFORE START"}},
      {"TurnCheckAfterTheFirstFlight", TURN, [] { allInOrder(), crew.firstFlight = 0; },
       {{"turn check please", {"_external_check"}},
        {"not complete", {"_complete,_pressurization"}},
        {"not set", {"_cabin_signs"}},
        {"next", {"_oxygen"}},
        {"not checked", {"_checked,_cargo_smoke_and_fire"}},
        {"not available", {"_parking_brake"}},
        {"off", {"_clearance_brief"}},
        {"checked", {"_complete,_fms_and_radios"}},
        {"not set", {"_set,_turn_check_complete"}}},
       BEFORE_START, {"BEFORE START"}},
      {"BeforeStartCheck", BEFORE_START, allInOrder,
       {{"before start check", {"_standby"}, &CrewState::beforeStartFlowRequest},
        {"checked", {"_gear_pins"}},
        {"stowed", {"_beacons_navs"}},
        {"on", {"_fuel"}},
        {"pounds fuel on board checked", {}, &CrewState::fuelReadbackRequest},
        {"closed", {"_batteries"}},
        {"on", {"_before_start_check_complete"}}},
       ENGINE_START, {"ENGINE START"}},
      {"AfterStartCheck", AFTER_START, allInOrder,
       {{"after start check", {"_emergency_lights,_armed,_spoilers"}},
        {"armed", {"_apr"}},
        {"armed", {"_ice_protection_tested,_see_the_script"}}},
       TAXI, {"TAXI"}},
      {"TaxiCheck", TAXI, allInOrder,
       {{"taxi check", {"_standby"}, &CrewState::taxiFlowRequest},
        {"removed", {"_flaps"}},
        {"nine set and indicating", {"_nine_set_and_indicating,_trims"}},
        {"green and twenty six", {"_green_and_twenty_six,_c_a_p"}},
        {"understood and unmuted", {"_understood_unmuted,_instruments"}},
        {"set", {}, &CrewState::instrumentReadbackRequest},
        {"torque ninety percent set", {"_ice_a_o_a_off_speeds_set,_takeoff_brief"}},
        {"complete", {"_complete,_flight_attendant_advised,_taxi_check_complete"}}},
       DEPARTURE, {"DEPARTURE"}},
      {"DepartureCheck", DEPARTURE, allInOrder,
       {{"departure check please", {"_standby"}, &CrewState::departureFlowRequest},
        {"free", {"_free,_t_o_c_w_s,_test,_transponder_on,_the_line"}},
        {"position and hold", {"_ignition,_anti_ice"}},
        {"continuous on", {"_flows_off,_see_the_script"}, &CrewState::lineUpRequest}},
       TAKEOFF_ROLL, {"TAKEOFF ROLL"}},
      {"TakeoffAndRejectedTakeoff", TAKEOFF_ROLL, allInOrder,
       {{"set power", {}, &CrewState::setPowerRequest},
        {"my column", {"_your_column"}},
        {"abort abort", {}, &CrewState::rejectedTakeoff}},
       ROLL_OUT, {"ROLL OUT"}},
      {"GearUpAndAfterTakeoff", INITIAL_CLIMB, allInOrder,
       {{"positive rate gear up", {"_positive_rate_gear_up"}, &CrewState::gearUpRequest},
        {"flaps up", {"_flaps_up"}, &CrewState::flapsUpRequest},
        {"after takeoff check", {"_standby"}, &CrewState::afterTakeoffCheckRequest}},
       AFTER_TAKEOFF, {"CLEAN UP", "AFTER TAKEOFF"}},
      {"DescentApproachCheck", DESCENT_APPROACH, allInOrder,
       {{"descent approach check", {"_altimeters"}, &CrewState::descentStarted},
        {"set", {}, &CrewState::instrumentReadbackRequest},
        {"complete", {"_complete,_approach_brief"}},
        {"complete", {"_complete,_descent_approach_check_complete"}}},
       LANDING, {"LANDING"}},
      {"LandingCheckLeavesThePhaseToTheFlows", LANDING, allInOrder,
       {{"landing check please", {"_landing_gear"}},
        {"down for runway two seven left", {"_down_for_runway_27_left"},
         &CrewState::landingFlapsReadbackRequest}},
       LANDING, {}},
      {"MissedApproachThenTryAgain", FINAL, allInOrder,
       {{"missed approach", {"_missed_approach"}},
        {"set power flaps nine", {"_power_set,_flaps_nine"}, &CrewState::flapsNineRequest},
        {"positive rate gear up", {"_positive_rate_gear_up"}, &CrewState::captainCalledPositiveRate},
        {"flaps up go around missed approach check", {"_flaps_up_and_standby_for_the_checklist"},
         &CrewState::goAroundCheckRequest},
        {"not set", {}, &CrewState::instrumentReadbackRequest},
        {"checked", {"_checked,_arrival_brief"}},
        {"complete", {"_complete,_approach_brief"}},
        {"complete",
         {"_complete,_passenger_brief", "_pax_brief_see_script", "_go_around_missed_approach_check_complete",
          "_do_you_want_to_divert_see_script"}},
        {"we'll try the approach again", {"_okay"}}},
       LANDING, {"GO AROUND/MAP", "LANDING"}},
      {"MissedApproachThenDivert", LANDING, allInOrder,
       {{"missed approach", {"_missed_approach"}},
        {"set", {}},
        {"next", {"_checked,_arrival_brief"}},
        {"next", {"_complete,_approach_brief"}},
        {"not applicable",
         {"_not_applicable,_passenger_brief", "_pax_brief_see_script",
          "_go_around_missed_approach_check_complete", "_do_you_want_to_divert_see_script"}},
        {"we'll divert to the alternate", {"_okay"}}},
       DESCENT_APPROACH, {"GO AROUND/MAP", "DESCENT/APP"}},
      {"AfterLanding", ROLL_OUT, allInOrder,
       {{"out of reverse condition levers taxi", {"_condition_levers_taxi"},
         &CrewState::conditionLeversTaxiRequest},
        {"after landing check please", {"_standby"}, &CrewState::afterLandingFlowRequest}},
       AFTER_LANDING, {"AFTER LANDING"}},
  };
  // clang-format on
  return w;
}

// Joins the command test support (at, say, phaseChanges) with the gtest parameter, so each Walk
// runs on its own fresh fixture.
class ChecklistWalk : public CommandsTest, public ::testing::WithParamInterface<Walk> {};

// Plays one walk exchange by exchange and then checks where the phase ended.
TEST_P(ChecklistWalk, EveryItemFromTheCallToThePhaseChange) {
  const Walk& w = GetParam();
  w.cockpit();
  // Step 0 is the only step at which a calling phrase is accepted.
  at(w.phase, 0);
  for (const Exchange& e : w.exchanges) {
    // Tags every failure with the phrase. This narrows a failure down even though phrases such as
    // "complete" recur within one walk.
    SCOPED_TRACE(e.phrase);
    EXPECT_EQ(say(e.phrase), e.spoken);
    if (e.raised) {
      // Reads the flag through the pointer to member that the exchange names.
      EXPECT_EQ(crew.*e.raised, 1);
    }
  }
  EXPECT_EQ(crew.flightPhase, w.endPhase);
  // Checks both the order and the number of phase changes. MissedApproachThenTryAgain must pass
  // "GO AROUND/MAP" and then "LANDING", no more and no fewer.
  EXPECT_EQ(phaseChanges(), w.phaseTrace);
  // A phase change starts the steps again at 0. When no change was expected, the step stays where
  // the last item left it, so it is not checked.
  if (!w.phaseTrace.empty()) {
    EXPECT_EQ(crew.phaseStep, 0);
  }
}

// Names each instance after Walk::name instead of gtest's index. These names must stay unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Checklists, ChecklistWalk, ::testing::ValuesIn(walks()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the item machine ----

using ItemMachine = CommandsTest;

// At step 1 the pending item answers to "checked". "stowed" belongs to step 2, so at step 1 it is
// ignored and the step stays 1. After "checked" moves to step 2, the same word is accepted and the
// step reaches 3.
TEST_F(ItemMachine, AnAnswerIsTakenOnlyAtItsOwnItem) {
  allInOrder();
  at(BEFORE_START, 1);
  EXPECT_EQ(say("stowed"), Cues{});
  EXPECT_EQ(crew.phaseStep, 1);
  EXPECT_EQ(say("checked"), Cues{"_gear_pins"});
  EXPECT_EQ(say("stowed"), Cues{"_beacons_navs"});
  EXPECT_EQ(crew.phaseStep, 3);
}

// A calling phrase needs both its own phase and step 0. Mid-checklist at TURN step 3 it is
// refused. At TAXI step 0 the turn check is refused because the phase is wrong. Neither refusal
// moves the step.
TEST_F(ItemMachine, ACallingPhraseIsRefusedWhileAnItemIsPendingOrInAnotherPhase) {
  allInOrder();
  at(TURN, 3);
  EXPECT_EQ(say("turn check"), Cues{});
  EXPECT_EQ(crew.phaseStep, 3);
  at(TAXI, 0);
  EXPECT_EQ(say("turn check"), Cues{});
  EXPECT_EQ(crew.phaseStep, 0);
}

// Each item has its own row of accepted generic words, so one word is an answer at one item and
// ignored at another.
TEST_F(ItemMachine, GenericAnswersFollowTheItemsRow) {
  allInOrder();
  at(BEFORE_START, 5);  // doors: "next" and "set", not "checked"
  EXPECT_EQ(say("checked"), Cues{});
  EXPECT_EQ(say("set"), Cues{"_batteries"});
  at(GO_AROUND, 2);  // approach brief: "next" and "checked", not "set"
  EXPECT_EQ(say("set"), Cues{});
  EXPECT_EQ(say("checked"), Cues{"_complete,_approach_brief"});
  // With no generic answer at this item, "next" neither advances nor ends the go-around check. The
  // choice needs its own phrase.
  at(GO_AROUND, 4);  // divert or try again: no generic answers
  EXPECT_EQ(say("next"), Cues{});
  EXPECT_EQ(crew.flightPhase, GO_AROUND);
}

// Restart works mid-checklist. It returns the step to 0 and keeps the phase, and then the calling
// phrase is accepted again from the first item.
TEST_F(ItemMachine, RestartSpeaksOkayAndCallsTheChecklistAgainFromItsFirstItem) {
  allInOrder();
  at(TURN, 5);
  EXPECT_EQ(say("let's restart the checklist"), Cues{"_okay"});
  EXPECT_EQ(crew.phaseStep, 0);
  EXPECT_EQ(crew.flightPhase, TURN);
  EXPECT_EQ(say("turn check"), Cues{"_preflight_brief"});
  EXPECT_EQ(crew.phaseStep, 1);
}

// Each of these seven phases is placed at step 3 before "start again". Every one must answer
// "_okay", return to step 0 and keep its phase.
TEST_F(ItemMachine, RestartIsAcceptedInEveryPhase) {
  for (int32_t phase : {TURN, ENGINE_START, TAKEOFF_ROLL, CLEAN_UP, FINAL, SHUTDOWN, GO_AROUND}) {
    at(phase, 3);
    // Streams the phase number so a failure shows which phase refused.
    EXPECT_EQ(say("start again"), Cues{"_okay"}) << phase;
    EXPECT_EQ(crew.phaseStep, 0);
    EXPECT_EQ(crew.flightPhase, phase);
  }
}

// ---- repeat ----

struct RepeatCase {
  const char* name;
  int32_t phase;
  // The item repeated is the one answered just before this step. At TURN step 4 the repeat speaks
  // "_cabin_signs", the cue the answer at step 3 gave in the turn check walk.
  int32_t step;  // phaseStep when "repeat last" is said
  std::function<void()> cockpit;
  Cues spoken;
  // Usually equals step. A start handler that refuses returns to 0 (the door open case), and with
  // nothing pending the step falls to -1.
  int32_t stepAfter;
};
void PrintTo(const RepeatCase& c, std::ostream* os) { *os << c.name; }

class Repeat : public CommandsTest, public ::testing::WithParamInterface<RepeatCase> {};

// Besides the cues and the step, the test requires repeatRequested to be cleared, so the handler
// that took the repeat consumes it.
TEST_P(Repeat, RunsThePreviousItemAgain) {
  const RepeatCase& c = GetParam();
  allInOrder();
  // Applied after allInOrder so it breaks exactly one cockpit value.
  c.cockpit();
  at(c.phase, c.step);
  EXPECT_EQ(say("repeat last"), c.spoken);
  EXPECT_EQ(crew.phaseStep, c.stepAfter);
  EXPECT_EQ(crew.repeatRequested, 0);
}

// clang-format off
const RepeatCase kRepeatCases[] = {
    {"PlainItem", TURN, 4, [] {}, {"_cabin_signs"}, 4},
    // A gate takes its passing branch: no parking brake warning.
    {"GateTakesThePassingBranch", TURN, 8, [] { crew.parkingBrake = 0; }, {"_clearance_brief"}, 8},
    {"GateWithTwoCuesTakesThePassingCue", TURN, 2, [] { crew.preflightBriefState = 0; },
     {"_complete,_external_check"}, 2},
    {"DescentGate", DESCENT_APPROACH, 3, [] { crew.arrivalBriefGiven = 0; }, {"_complete,_approach_brief"},
     3},
    {"TaxiStartLocksGate", TAXI, 2, [] { crew.startLocksRemoved = 0; }, {"_flaps"}, 2},
    // An after check is made again.
    {"AfterCheckIsMadeAgain", TURN, 5, [] { crew.noSmokingSigns = 0; },
     {"_captain,_check_the_seatbelt_and_no_smoking_signs", "_oxygen"}, 5},
    {"AfterCheckPassesWhenTheCockpitAgrees", BEFORE_START, 4, [] {}, {"_fuel"}, 4},
    {"SelectingCheckIsMadeAgain", TAXI, 7, [] { crew.mainIcingAoa = 1; },
     {"_ice_a_o_a_on_speeds_set,_takeoff_brief"}, 7},
    // Family answers: a repeat belongs to the family's first entry.
    {"TrimReadsBackThirtyTwo", TAXI, 4, [] {}, {"_green_and_thirty_two,_c_a_p"}, 4},
    {"RunwayReadsBackZeroOne", LANDING, 2, [] {}, {"_down_for_runway_01"}, 2},
    {"GoAroundPassengerBrief", GO_AROUND, 4, [] {},
     {"_complete,_passenger_brief", "_pax_brief_see_script", "_go_around_missed_approach_check_complete",
      "_do_you_want_to_divert_see_script"},
     4},
    // The start handlers: a repeated start runs the start again.
    {"StartOfTheTurnCheck", TURN, 1, [] {}, {"_preflight_brief"}, 1},
    {"StartOfTheBeforeStartCheckWithTheDoorOpen", BEFORE_START, 1, [] { crew.exitOpen = 100; },
     {"_captain,_why_dont_we_wait_for_the_doors_to_be_closed_first"}, 0},
    {"StartOfTheAfterStartCheckIsAGate", AFTER_START, 1, [] { crew.afterStartFlowState = 0; },
     {"_emergency_lights,_armed,_spoilers"}, 1},
    {"StartOfTheLandingCheck", LANDING, 1, [] { crew.gearPosition = 0.0f; },
     {"_landing_gear", "_check_the_gear"}, 1},
    // Nothing pending: the step falls to -1 and nothing answers.
    {"NothingPending", TURN, 0, [] {}, {}, -1},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Items, Repeat, ::testing::ValuesIn(kRepeatCases),
                         [](const auto& info) { return std::string(info.param.name); });

// "say last" behaves as "repeat last": same cue and the step is unchanged.
TEST_F(ItemMachine, SayLastIsARepeat) {
  allInOrder();
  at(TURN, 4);
  EXPECT_EQ(say("say last"), Cues{"_cabin_signs"});
  EXPECT_EQ(crew.phaseStep, 4);
}

// A repeat at step 0 leaves the step at -1. The calling phrase then needs step 0, so it is refused
// until a restart sets 0 again.
TEST_F(ItemMachine, AfterARepeatWithNothingPendingTheChecklistWaitsForARestart) {
  allInOrder();
  at(TURN, 0);
  say("repeat last");
  EXPECT_EQ(crew.phaseStep, -1);
  EXPECT_EQ(say("turn check"), Cues{});
  EXPECT_EQ(say("restart the checklist"), Cues{"_okay"});
  EXPECT_EQ(say("turn check"), Cues{"_preflight_brief"});
}

// Even when no checklist takes the repeat, repeatRequested must read 0. At TURN step 1 the systems
// command "wipers off" then speaks only its own cue, and the step stays 1 instead of the phrase
// being taken as an item's answer.
TEST_F(ItemMachine, ARepeatNoHandlerTookDoesNotTurnALaterPhraseIntoAnAnswer) {
  allInOrder();
  at(TAKEOFF_ROLL, 2);  // no checklist in this phase takes a repeat
  say("repeat last");
  EXPECT_EQ(crew.repeatRequested, 0);
  at(TURN, 1);
  EXPECT_EQ(say("wipers off"), Cues{"_wipers_off"});
  EXPECT_EQ(crew.phaseStep, 1);
}

// ---- cockpit warnings: the checklist warns and goes on ----

struct WarningCase {
  // The warning cases: a phase and step to place the checklist, one cockpit fault, the answer
  // said, and the cues expected with the warning first.
  const char* name;
  int32_t phase;
  int32_t step;
  std::function<void()> cockpit;
  const char* phrase;
  Cues spoken;
};
void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

class Warning : public CommandsTest, public ::testing::WithParamInterface<WarningCase> {};

// The fault draws a warning, but the answer is still taken. Either the step goes up by one, or, at
// a checklist's last item, the phase moves on. LeftBatteryOff at BEFORE_START step 6 ends in
// ENGINE_START.
TEST_P(Warning, IsSpokenBeforeTheAcknowledgementAndTheChecklistGoesOn) {
  const WarningCase& c = GetParam();
  allInOrder();
  c.cockpit();
  at(c.phase, c.step);
  EXPECT_EQ(say(c.phrase), c.spoken);
  EXPECT_TRUE(crew.phaseStep == c.step + 1 || crew.flightPhase != c.phase);
}

// The shared warning cue. Some items instead fold their warning into a single cue, such as the
// flaps, torque, APR and arrival brief cases.
constexpr const char* kSure = "_captain,_are_you_sure_about_that";

// clang-format off
const WarningCase kWarningCases[] = {
    {"PreflightBriefNotAsked", TURN, 1, [] { crew.preflightBriefState = 0; }, "complete",
     {kSure, "_external_check"}},
    {"SeatbeltSignsOff", TURN, 4, [] { crew.fastenSeatbeltSigns = 0; }, "on",
     {"_captain,_check_the_seatbelt_and_no_smoking_signs", "_oxygen"}},
    {"ParkingBrakeReleased", TURN, 7, [] { crew.parkingBrake = 0; }, "on",
     {"_captain,_check_the_parking_brakes", "_clearance_brief"}},
    {"ClearanceBriefNotAsked", TURN, 8, [] { crew.clearanceBriefState = 0; }, "complete",
     {kSure, "_fms_and_radios"}},
    {"BeaconOff", BEFORE_START, 3, [] { crew.lightBeacon = 0; }, "on", {kSure, "_fuel"}},
    {"NavLightsHalfway", BEFORE_START, 3, [] { crew.navLightSwitch = 1; }, "on", {kSure, "_fuel"}},
    {"CargoDoorOpen", BEFORE_START, 5, [] { crew.cargoMainDoor = 1; }, "closed", {kSure, "_batteries"}},
    {"EmergencyExitOpen", BEFORE_START, 5, [] { crew.emergExitDoor = 1; }, "next", {kSure, "_batteries"}},
    {"MainExitOpen", BEFORE_START, 5, [] { crew.exitOpen = 35; }, "closed", {kSure, "_batteries"}},
    {"LeftBatteryOff", BEFORE_START, 6, [] { crew.leftBatSwitch = 0; }, "on",
     {kSure, "_before_start_check_complete"}},
    {"SpoilersNotArmed", AFTER_START, 1, [] { crew.grndSpoilersSwitch = 0; }, "armed", {kSure, "_apr"}},
    {"StartLocksNotRemoved", TAXI, 1, [] { crew.startLocksRemoved = 0; }, "removed", {kSure, "_flaps"}},
    {"FlapsNotAtNine", TAXI, 2, [] { crew.flapsPosition = 0; }, "nine set and indicating",
     {"_flaps_not_set,_better_check_that,_trims"}},
    {"IceAoaOn", TAXI, 6, [] { crew.mainIcingAoa = 1; }, "torque seventy five percent set",
     {"_ice_a_o_a_on_speeds_set,_takeoff_brief"}},
    {"AprSwitchOff", DEPARTURE, 3, [] { crew.engAprSwitch = 0; }, "normal off",
     {"_flows_three,_see_the_script"}},
    {"ArrivalBriefNotGiven", DESCENT_APPROACH, 2, [] { crew.arrivalBriefGiven = 0; }, "complete",
     {"_are_you_sure,_approach_brief"}},
    {"ArrivalBriefNotGivenAtTheEnd", DESCENT_APPROACH, 3, [] { crew.arrivalBriefGiven = 0; }, "complete",
     {"_are_you_sure,_descent_approach_check_complete"}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Checklists, Warning, ::testing::ValuesIn(kWarningCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same fault that warns in StartLocksNotRemoved passes here, because crewEngineStart is 0.
TEST_F(ItemMachine, StartLocksMatterOnlyWhenTheCrewStartedTheEngines) {
  allInOrder();
  crew.crewEngineStart = 0;
  crew.startLocksRemoved = 0;
  at(TAXI, 1);
  EXPECT_EQ(say("removed"), Cues{"_flaps"});
}

// Without a first flight, "off" ends the after start check with no ice protection cue. With icing
// conditions, "tested off" adds "_ice_protection_test".
TEST_F(ItemMachine, AfterStartCompletionDependsOnFirstFlightAndIcing) {
  allInOrder();
  crew.firstFlight = 0;
  at(AFTER_START, 2);
  EXPECT_EQ(say("off"), Cues{"_after_start_check_complete"});
  crew.icingConditions = 1;
  // The first answer ended the checklist, so at() places it at step 2 again.
  at(AFTER_START, 2);
  EXPECT_EQ(say("tested off"), Cues{"_ice_protection_test,_after_start_check_complete"});
}

// ---- starts that refuse ----

TEST_F(ItemMachine, BeforeStartCheckWaitsForTheDoors) {
  allInOrder();
  // The cases here and in the repeat table show 1 and 100 both refusing the start, and the warning
  // case shows 35 warning at the doors item.
  crew.exitOpen = 1;
  at(BEFORE_START, 0);
  // The refusal leaves the step at 0 and raises no flow request, so the calling phrase can be said
  // again once the doors close.
  EXPECT_EQ(say("before start check"), Cues{"_captain,_why_dont_we_wait_for_the_doors_to_be_closed_first"});
  EXPECT_EQ(crew.phaseStep, 0);
  EXPECT_EQ(crew.beforeStartFlowRequest, 0);
}

TEST_F(ItemMachine, AfterStartCheckBeforeTheFlowFinishedAsksForTheFlowAgain) {
  allInOrder();
  // 1 instead of the 2 allInOrder sets.
  crew.afterStartFlowState = 1;
  at(AFTER_START, 0);
  EXPECT_EQ(say("after start check please"), Cues{"_hold_on,_let_me_finish_my_flow_first"});
  EXPECT_EQ(crew.phaseStep, 0);
  // The refusal sets the flow state to 0 and marks both engines started.
  EXPECT_EQ(crew.afterStartFlowState, 0);
  EXPECT_EQ(crew.leftEngineStarted, 1);
  EXPECT_EQ(crew.rightEngineStarted, 1);
}

TEST_F(ItemMachine, LandingCheckWithTheGearUpAsksToCheckTheGear) {
  allInOrder();
  crew.gearPosition = 0.0f;
  at(LANDING, 0);
  // The extra parentheses keep the two-element braced list as one macro argument.
  EXPECT_EQ(say("landing check"), (Cues{"_landing_gear", "_check_the_gear"}));
}

// ---- trim and torque answers ----

TEST_F(ItemMachine, EveryTrimAnswerIsReadBackWithItsOwnNumber) {
  // The twenty-five trim answers, eight to thirty two. Each must come back with its own number.
  const char* const words[] = {"eight",        "nine",        "ten",         "eleven",     "twelve",
                               "thirteen",     "fourteen",    "fifteen",     "sixteen",    "seventeen",
                               "eighteen",     "nineteen",    "twenty",      "twenty one", "twenty two",
                               "twenty three", "twenty four", "twenty five", "twenty six", "twenty seven",
                               "twenty eight", "twenty nine", "thirty",      "thirty one", "thirty two"};
  for (const char* w : words) {
    // An accepted answer moves on to step 4, so each word starts again at step 3.
    at(TAXI, 3);
    std::string phrase = std::string("green and ") + w;
    // substr(10) drops "green and " (ten characters). "twenty one" then becomes
    // "_green_and_twenty_one,_c_a_p" once the next line turns spaces into underscores.
    std::string cue = "_green_and_" + phrase.substr(10) + ",_c_a_p";
    for (char& c : cue) c = c == ' ' ? '_' : c;
    EXPECT_EQ(say(phrase.c_str()), Cues{cue});
    EXPECT_EQ(crew.phaseStep, 4) << phrase;
  }
}

// A generic "checked" is read back as the family's first entry, thirty two. Seven and thirty three
// lie outside the family and leave the step at 3.
TEST_F(ItemMachine, GenericAnswerAtTheTrimItemIsReadBackAsThirtyTwo) {
  at(TAXI, 3);
  EXPECT_EQ(say("checked"), Cues{"_green_and_thirty_two,_c_a_p"});
  at(TAXI, 3);
  EXPECT_EQ(say("green and seven"), Cues{});
  EXPECT_EQ(say("green and thirty three"), Cues{});
  EXPECT_EQ(crew.phaseStep, 3);
}

// Builds every torque from seventy five to one hundred percent. With mainIcingAoa 1, each must
// give the "on" variant of the speeds cue.
TEST_F(ItemMachine, EveryTorqueAnswerIsAccepted) {
  crew.mainIcingAoa = 1;
  const char* const tens[] = {"seventy", "eighty", "ninety"};
  const char* const units[] = {"",      " one", " two",   " three", " four",
                               " five", " six", " seven", " eight", " nine"};
  std::vector<std::string> phrases = {"torque one hundred percent set"};
  for (int t = 0; t < 3; ++t) {
    // Seventy starts at five (75 to 79), and eighty and ninety run through all ten units: 5 + 10 +
    // 10, plus one hundred, makes 26.
    for (int u = (t == 0 ? 5 : 0); u < 10; ++u) {
      phrases.push_back(std::string("torque ") + tens[t] + units[u] + " percent set");
    }
  }
  // Stops the test if the phrase list is built wrong, before any phrase is tried.
  ASSERT_EQ(phrases.size(), 26u);
  for (const auto& p : phrases) {
    at(TAXI, 6);
    EXPECT_EQ(say(p.c_str()), Cues{"_ice_a_o_a_on_speeds_set,_takeoff_brief"}) << p;
  }
  at(TAXI, 6);
  // Seventy four is refused. This item also has no generic "complete", so the step stays 6.
  EXPECT_EQ(say("torque seventy four percent set"), Cues{});
  EXPECT_EQ(say("complete"), Cues{});
  EXPECT_EQ(crew.phaseStep, 6);
}

// ---- fuel answers ----

TEST_F(ItemMachine, FuelAnswersInPoundsAndKilograms) {
  // Each wording, including the generic "next", is silent, moves to step 5, and raises the fuel
  // readback request.
  for (const char* p : {"pounds fuel on board checked", "pounds fuel on board", "pounds checked",
                        "pounds on board", "kilograms fuel on board checked", "kilograms fuel on board",
                        "kilograms checked", "kilograms on board", "next"}) {
    at(BEFORE_START, 4);
    // Cleared per phrase so each wording must raise the flag itself.
    crew.fuelReadbackRequest = 0;
    EXPECT_EQ(say(p), Cues{}) << p;
    EXPECT_EQ(crew.phaseStep, 5) << p;
    EXPECT_EQ(crew.fuelReadbackRequest, 1) << p;
  }
}

// ---- after takeoff, after landing, shutdown ----

TEST_F(ItemMachine, FlapsUpAfterTakeoffCheckArmsTheCheck) {
  // The combined phrase raises both requests and moves to step 1 without leaving CLEAN_UP. At step
  // 1 a plain "flaps up" is then refused.
  at(CLEAN_UP, 0);
  EXPECT_EQ(say("flaps up after takeoff check"), Cues{"_flaps_up_and_standby_for_the_checklist"});
  EXPECT_EQ(crew.afterTakeoffCheckRequest, 1);
  EXPECT_EQ(crew.flapsUpRequest, 1);
  EXPECT_EQ(crew.phaseStep, 1);
  EXPECT_EQ(crew.flightPhase, CLEAN_UP);
  EXPECT_EQ(say("flaps up"), Cues{});  // only at step 0
}

// Unlike the step-0 phrases tried first, the plain "after landing check" is taken at step 3. It
// keeps the step, clears rejectedTakeoff, raises the flow request and starts the cooldown at 1.
TEST_F(ItemMachine, AfterLandingCheckIsTakenAtAnyStepAndStartsTheCooldown) {
  crew.rejectedTakeoff = 1;
  at(ROLL_OUT, 3);
  EXPECT_EQ(say("out of reverse condition levers taxi"), Cues{});  // step 0 only
  EXPECT_EQ(say("after landing check please"), Cues{});            // step 0 only
  EXPECT_EQ(say("after landing check"), Cues{"_standby"});
  EXPECT_EQ(crew.phaseStep, 3);
  EXPECT_EQ(crew.rejectedTakeoff, 0);
  EXPECT_EQ(crew.afterLandingFlowRequest, 1);
  EXPECT_EQ(crew.cooldownTiming, 1);
  // With the timer already at 2, another after landing check must not set it back to 1.
  crew.cooldownTiming = 2;  // a running timer is left alone
  say("after landing check");
  EXPECT_EQ(crew.cooldownTiming, 2);
}

// Counts of 2999 and 3299 are refused and 3300 is accepted, so the limit lies between 3299 and
// 3300. Acceptance raises the flow request, moves to step 1 and resets both cooldown fields to 0.
TEST_F(ItemMachine, ShutdownCheckWaitsForThreeMinutesOfCooldown) {
  at(SHUTDOWN, 0);
  crew.cooldownTiming = 1;
  crew.cooldownCount = 2999;
  EXPECT_EQ(say("shut down check"), Cues{"_captain,_the_engines_havent_had_three_minutes_to_cooldown"});
  crew.cooldownCount = 3299;
  EXPECT_EQ(say("parking brake on shut down check"),
            Cues{"_captain,_the_engines_havent_had_three_minutes_to_cooldown"});
  EXPECT_EQ(crew.phaseStep, 0);
  EXPECT_EQ(crew.shutdownFlowRequest, 0);
  crew.cooldownCount = 3300;
  EXPECT_EQ(say("shut down check please"), Cues{"_standby"});
  EXPECT_EQ(crew.phaseStep, 1);
  EXPECT_EQ(crew.shutdownFlowRequest, 1);
  EXPECT_EQ(crew.cooldownTiming, 0);
  EXPECT_EQ(crew.cooldownCount, 0);
}

// A fresh state has no cooldown running, so the check is refused with the same cue as a short
// cooldown.
TEST_F(ItemMachine, ShutdownCheckWithoutAnAfterLandingCheckIsRefused) {
  at(SHUTDOWN, 0);
  EXPECT_EQ(say("shut down check"), Cues{"_captain,_the_engines_havent_had_three_minutes_to_cooldown"});
}

// Going from LANDING to GO_AROUND at step 0 clears each approach callout flag, so the next
// approach can call them again.
TEST_F(ItemMachine, MissedApproachRearmsTheApproachCallouts) {
  at(LANDING, 1);
  crew.thousandCalled = 1;
  crew.minimumsCalled = 1;
  crew.runwayInSightCalled = 1;
  crew.glideslopeLowWarned = 1;
  crew.descentTransitionRequest = 1;
  crew.passed10000Descent = 1;
  say("missed approach");
  EXPECT_EQ(crew.flightPhase, GO_AROUND);
  EXPECT_EQ(crew.phaseStep, 0);
  EXPECT_EQ(crew.thousandCalled, 0);
  EXPECT_EQ(crew.minimumsCalled, 0);
  EXPECT_EQ(crew.runwayInSightCalled, 0);
  EXPECT_EQ(crew.glideslopeLowWarned, 0);
  EXPECT_EQ(crew.descentTransitionRequest, 0);
  EXPECT_EQ(crew.passed10000Descent, 0);
}

// Refused one phase earlier: the phase stays DESCENT_APPROACH.
TEST_F(ItemMachine, MissedApproachOnlyOnTheApproach) {
  at(DESCENT_APPROACH, 0);
  EXPECT_EQ(say("missed approach"), Cues{});
  EXPECT_EQ(crew.flightPhase, DESCENT_APPROACH);
}

// A plain TEST with no fixture, so it resets the crew state itself. A phase number without a name
// yields an empty string, not a null pointer.
TEST(FlightPhase, SetFlightPhaseStartsTheStepsAgainAndNamesThePhase) {
  resetCrewState();
  crew.phaseStep = 5;
  setFlightPhase(GO_AROUND);
  EXPECT_EQ(crew.flightPhase, GO_AROUND);
  EXPECT_EQ(crew.phaseStep, 0);
  EXPECT_STREQ(flightPhaseName(GO_AROUND), "GO AROUND/MAP");
  EXPECT_STREQ(flightPhaseName(16), "");
}

}  // namespace
}  // namespace tvx::crew::test
