// The normal checklists, read by challenge and response. Each table lists the items of one checklist
// in order: the step at which the answer is taken, the answers, the cockpit check, the warning, what
// the first officer says (acknowledgement and next challenge) and what changes.
#include "crew/audio/cue_player.h"
#include "crew/commands/handlers.h"
#include "crew/commands/phase.h"
#include "crew/core/crew_state.h"
#include "crew/flows/flows.h"

namespace tvx::crew {
namespace {

constexpr const char* kAreYouSure = "_captain,_are_you_sure_about_that";

// Raises a request once the step has moved on, so the flow that serves it sees the new step.
void startWith(const char* cue, int32_t step, CrewFlag request = nullptr) {
  say(cue);
  crew.phaseStep = step;
  if (request) crew.*request = 1;
}

// ---- cockpit checks: true when the cockpit agrees with the captain's answer ----

bool preflightBriefAsked() { return crew.preflightBriefState > 0; }
bool clearanceBriefAsked() { return crew.clearanceBriefState > 0; }
bool signsOn() { return crew.fastenSeatbeltSigns != 0 && crew.noSmokingSigns != 0; }
bool parkingBrakeSet() { return crew.parkingBrake != 0; }
bool beaconAndNavsOn() { return crew.lightBeacon != 0 && crew.navLightSwitch != 1; }
bool batteriesOn() { return crew.rightBatSwitch != 0 && crew.leftBatSwitch != 0; }
bool mainExitOpen() { return crew.exitOpen != 0; }
// Doors: the cargo and emergency doors, and the main exit tested as the checklist's start tests it.
bool doorsClosed() {
  return crew.cargoPodDoor != 1 && crew.emergExitDoor != 1 && crew.cargoMainDoor != 1 && crew.cargoVis != 1 &&
         !mainExitOpen();
}
bool spoilersArmed() { return crew.grndSpoilersSwitch != 0; }
// The start locks matter only when the crew started the engines.
bool startLocksRemovedIfCrewStarted() { return !(crew.crewEngineStart == 1 && crew.startLocksRemoved == 0); }
bool flapsNineSet() { return crew.flapsPosition == 5898; }
bool iceAoaOff() { return crew.mainIcingAoa == 0; }
bool aprSwitchOn() { return crew.engAprSwitch == 1; }
bool arrivalBriefAsked() { return crew.arrivalBriefGiven >= 1; }

const char* afterStartCompleteCue() {
  if (crew.firstFlight == 1) return "_ice_protection_tested,_see_the_script";
  if (crew.icingConditions == 0) return "_after_start_check_complete";
  return "_ice_protection_test,_after_start_check_complete";
}

// ---- turn check (TURN) ----

void startTurnCheck(bool) {
  if (crew.firstFlight == 1) {
    startWith("_preflight_brief", 1);
  } else {
    startWith("_external_check", 2);  // the preflight brief is given once, on the first flight
  }
}

// clang-format off
constexpr ChecklistItem kTurnCheckItems[] = {
    {.step = 1, .answers = {"complete"}, .check = gate(preflightBriefAsked), .warning = kAreYouSure,
     .spoken = {"_complete,_external_check"}, .spokenOnFail = {"_external_check"}},
    {.step = 2, .answers = {"complete", "not complete"}, .spoken = {"_complete,_pressurization"}},
    {.step = 3, .answers = {"set", "not set"}, .spoken = {"_cabin_signs"}},
    {.step = 4, .answers = {"on"}, .check = after(signsOn),
     .warning = "_captain,_check_the_seatbelt_and_no_smoking_signs", .spoken = {"_oxygen"}},
    {.step = 5, .answers = {"checked", "not checked"}, .spoken = {"_checked,_cargo_smoke_and_fire"}},
    {.step = 6, .answers = {"tested", "not tested", "test", "not available"}, .spoken = {"_parking_brake"}},
    {.step = 7, .answers = {"on", "off"}, .check = gate(parkingBrakeSet),
     .warning = "_captain,_check_the_parking_brakes", .spoken = {"_clearance_brief"}},
    {.step = 8, .answers = {"complete"}, .check = gate(clearanceBriefAsked), .warning = kAreYouSure,
     .spoken = {"_complete,_fms_and_radios"}, .spokenOnFail = {"_fms_and_radios"}},
    {.step = 9, .answers = {"set", "not set"}, .spoken = {"_set,_turn_check_complete"},
     .nextPhase = BEFORE_START},
};
// clang-format on

// ---- before start check (BEFORE START) ----

void startBeforeStartCheck(bool) {
  // Checked again on a repeated start: the crew never runs the before start flow with a door open.
  if (mainExitOpen()) {
    say("_captain,_why_dont_we_wait_for_the_doors_to_be_closed_first");
    return;
  }
  startWith("_standby", 1, &CrewState::beforeStartFlowRequest);  // the flow speaks the first challenge
}

// clang-format off
constexpr ChecklistItem kBeforeStartCheckItems[] = {
    {.step = 1, .answers = {"checked", "not checked"}, .spoken = {"_gear_pins"}},
    {.step = 2, .answers = {"stowed", "not stowed"}, .spoken = {"_beacons_navs"}},
    {.step = 3, .answers = {"on"}, .check = after(beaconAndNavsOn), .warning = kAreYouSure,
     .spoken = {"_fuel"}},
    // The flows worker reads the fuel quantity back and speaks the doors challenge.
    {.step = 4,
     .answers = {"pounds fuel on board checked", "pounds fuel on board", "pounds checked", "pounds on board",
                 "kilograms fuel on board checked", "kilograms fuel on board", "kilograms checked",
                 "kilograms on board"},
     .request = &CrewState::fuelReadbackRequest},
    {.step = 5, .answers = {"closed", "open"}, .generic = kNext | kSet, .check = after(doorsClosed),
     .warning = kAreYouSure, .spoken = {"_batteries"}},
    {.step = 6, .answers = {"on"}, .check = after(batteriesOn), .warning = kAreYouSure,
     .spoken = {"_before_start_check_complete"}, .nextPhase = ENGINE_START},
};
// clang-format on

// ---- after start check (AFTER START) ----

void startAfterStartCheck(bool repeat) {
  if (repeat || crew.afterStartFlowState == 2) {
    startWith("_emergency_lights,_armed,_spoilers", 1);
    return;
  }
  // The first officer's after start flow has not finished: both engines marked started with the flow
  // state cleared make the flows worker run it (again).
  requestAfterStartFlowAgain();
  say("_hold_on,_let_me_finish_my_flow_first");
}

// clang-format off
constexpr ChecklistItem kAfterStartCheckItems[] = {
    {.step = 1, .answers = {"armed", "not armed"}, .check = after(spoilersArmed), .warning = kAreYouSure,
     .spoken = {"_apr"}},
    {.step = 2, .answers = {"armed", "off", "tested arm", "tested off"}, .spokenBy = afterStartCompleteCue,
     .nextPhase = TAXI},
};
// clang-format on

// ---- taxi check (TAXI) ----

void startTaxiCheck(bool) {
  startWith("_standby", 1, &CrewState::taxiFlowRequest);  // the flow speaks "_start_locks"
}

// clang-format off
constexpr ChecklistItem kTaxiCheckItems[] = {
    {.step = 1, .answers = {"removed", "not removed"}, .check = gate(startLocksRemovedIfCrewStarted), .warning = kAreYouSure,
     .spoken = {"_flaps"}},
    {.step = 2, .answers = {"not set", "nine set and indicating"}, .check = selects(flapsNineSet),
     .spoken = {"_nine_set_and_indicating,_trims"},
     .spokenOnFail = {"_flaps_not_set,_better_check_that,_trims"}},
    // "green and thirty two" to "green and eight", each read back with its own number.
    {.step = 3, .family = AnswerFamily::Trim},
    {.step = 4, .answers = {"understood unmuted", "understood and unmuted"},
     .spoken = {"_understood_unmuted,_instruments"}},
    // The flows worker reads the instruments back and speaks the torque challenge.
    {.step = 5, .answers = {"set", "not set"}, .request = &CrewState::instrumentReadbackRequest},
    // "torque seventy five percent set" to "torque one hundred percent set"; the value is not kept.
    {.step = 6, .family = AnswerFamily::Torque, .check = selects(iceAoaOff),
     .spoken = {"_ice_a_o_a_off_speeds_set,_takeoff_brief"},
     .spokenOnFail = {"_ice_a_o_a_on_speeds_set,_takeoff_brief"}},
    {.step = 7, .answers = {"complete", "not complete"},
     .spoken = {"_complete,_flight_attendant_advised,_taxi_check_complete"}, .nextPhase = DEPARTURE},
};
// clang-format on

// ---- departure check (DEPARTURE) ----

void startDepartureCheck(bool) {
  startWith("_standby", 1, &CrewState::departureFlowRequest);  // the flow speaks "_flight_controls"
}

// clang-format off
constexpr ChecklistItem kDepartureCheckItems[] = {
    {.step = 1, .answers = {"free", "not free"},
     .spoken = {"_free,_t_o_c_w_s,_test,_transponder_on,_the_line"}},
    {.step = 2, .answers = {"cleared for takeoff", "position and hold", "hold short"},
     .spoken = {"_ignition,_anti_ice"}},
    // The line-up flow sets the bleed flows, ignition and propeller synchroniser.
    {.step = 3, .answers = {"normal off", "continuous off", "continuous on"}, .check = selects(aprSwitchOn),
     .spoken = {"_flows_off,_see_the_script"}, .spokenOnFail = {"_flows_three,_see_the_script"},
     .request = &CrewState::lineUpRequest, .nextPhase = TAKEOFF_ROLL},
};
// clang-format on

// ---- descent and approach check (DESCENT/APP) ----

void startDescentApproachCheck(bool) {
  crew.descentStarted = 1;  // the monitoring's altitude calls switch from climb to descent
  startWith("_altimeters", 1);
}

// clang-format off
constexpr ChecklistItem kDescentApproachCheckItems[] = {
    // The flows worker reads the altimeters back and speaks the next challenge.
    {.step = 1, .answers = {"set", "not set"}, .request = &CrewState::instrumentReadbackRequest},
    {.step = 2, .answers = {"complete"}, .check = gate(arrivalBriefAsked),
     .spoken = {"_complete,_approach_brief"}, .spokenOnFail = {"_are_you_sure,_approach_brief"}},
    {.step = 3, .answers = {"complete"}, .check = gate(arrivalBriefAsked),
     .spoken = {"_complete,_descent_approach_check_complete"},
     .spokenOnFail = {"_are_you_sure,_descent_approach_check_complete"}, .nextPhase = LANDING},
};
// clang-format on

// ---- landing check (LANDING) ----

void startLandingCheck(bool) {
  startWith("_landing_gear", 1);
  if (crew.gearPosition == 0) say("_check_the_gear");
}

// clang-format off
constexpr ChecklistItem kLandingCheckItems[] = {
    // "down for runway zero one" to "down for runway three six right"; the flows worker reads the flaps
    // back, completes the landing flow and moves the phase to FINAL.
    {.step = 1, .family = AnswerFamily::Runway, .request = &CrewState::landingFlapsReadbackRequest},
};
// clang-format on

// ---- go-around and missed approach check (GO AROUND/MAP), from step 0 ----

constexpr Cues kPassengerBriefThenDivert(const char* first) {
  return {first, "_pax_brief_see_script", "_go_around_missed_approach_check_complete",
          "_do_you_want_to_divert_see_script"};
}

// clang-format off
constexpr ChecklistItem kGoAroundItems[] = {
    // The flows worker reads the altimeters back and speaks the next challenge.
    {.step = 0, .answers = {"set", "not set"}, .request = &CrewState::instrumentReadbackRequest},
    {.step = 1, .answers = {"checked", "not checked"}, .spoken = {"_checked,_arrival_brief"}},
    {.step = 2, .answers = {"complete"}, .generic = kNext | kChecked,
     .spoken = {"_complete,_approach_brief"}},
    {.step = 3, .answers = {"complete"}, .generic = kNext | kChecked,
     .spoken = kPassengerBriefThenDivert("_complete,_passenger_brief")},
    {.step = 3, .answers = {"not applicable", "not required", "set"}, .generic = kNoGeneric,
     .spoken = kPassengerBriefThenDivert("_not_applicable,_passenger_brief")},
    {.step = 4, .answers = {"we'll divert to the alternate"}, .generic = kNoGeneric, .spoken = {"_okay"},
     .nextPhase = DESCENT_APPROACH},
    {.step = 4, .answers = {"we'll try the approach again"}, .generic = kNoGeneric, .spoken = {"_okay"},
     .nextPhase = LANDING},
};
// clang-format on

}  // namespace

// Phase, calling phrases, start handler, items.
constinit const Checklist kTurnCheck = {
    TURN, {"turn check", "turn check please"}, startTurnCheck, kTurnCheckItems};
constinit const Checklist kBeforeStartCheck = {BEFORE_START,
                                               {"before start check", "before start check please"},
                                               startBeforeStartCheck,
                                               kBeforeStartCheckItems};
constinit const Checklist kAfterStartCheck = {AFTER_START,
                                              {"after start check", "after start check please"},
                                              startAfterStartCheck,
                                              kAfterStartCheckItems};
constinit const Checklist kTaxiCheck = {
    TAXI, {"taxi check", "taxi check please"}, startTaxiCheck, kTaxiCheckItems};
constinit const Checklist kDepartureCheck = {
    DEPARTURE, {"departure check", "departure check please"}, startDepartureCheck, kDepartureCheckItems};
constinit const Checklist kDescentApproachCheck = {
    DESCENT_APPROACH,
    {"descent approach check", "descent approach check please"},
    startDescentApproachCheck,
    kDescentApproachCheckItems};
constinit const Checklist kLandingCheck = {
    LANDING, {"landing check", "landing check please"}, startLandingCheck, kLandingCheckItems};
constinit const std::span<const ChecklistItem> kGoAroundCheckItems = kGoAroundItems;

bool runPhaseHandlers(Phrase p) {
  switch (crew.flightPhase) {
    case TURN: return runChecklist(kTurnCheck, p);
    case BEFORE_START: return runChecklist(kBeforeStartCheck, p);
    case ENGINE_START: return runEngineStartCommands(p);
    case AFTER_START: return runChecklist(kAfterStartCheck, p);
    case TAXI: return runChecklist(kTaxiCheck, p);
    case DEPARTURE: return runChecklist(kDepartureCheck, p);
    case TAKEOFF_ROLL: return runTakeoffCommands(p);
    case INITIAL_CLIMB: return runGearUpCommand(p);
    case CLEAN_UP:
    case AFTER_TAKEOFF: return runAfterTakeoffCommands(p);
    default: return false;
  }
}

}  // namespace tvx::crew
