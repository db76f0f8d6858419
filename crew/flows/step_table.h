// Flows as tables of steps. A flow is a StepSequence: say a cue, request a cockpit switch, set a crew
// field, send a key event, wait, run a shared sub-sequence, or call a piece of code for what a table
// cannot say (loops that run until a knob shows its target, read-backs composed from numbers). Any
// step may carry a condition tested when the step is reached. One interpreter (runSteps) runs every
// table and owns the abort check: a wait cut short by the stop ends the flow at once.
//
//   constexpr Step kExample[] = {
//       say("_standby"), waitMs(1000),
//       onlyIf(kBeaconOn,
//              lightSwitchStep(key::kBeaconToggle, control::kSwitchOnSound, control::kBeaconSwitch)),
//       REQUEST(GustLocks_0), waitMs(1000),
//       SET(exampleRequest, 0),
//   };
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "crew/core/crew_state.h"

namespace tvx::crew {

// A test made when a step is reached, with the words the listing prints for it.
struct Condition {
  const char* text;
  bool (*holds)();
};

enum class StepKind : uint8_t {
  Say,               // crew line on foStream at the headset angle
  SayInPerson,       // the first officer in person, or a cockpit sound, on cabinStream
  SayFacingCaptain,  // foStream at angle 0 whatever headsetMode says
  Announce,          // cabin announcement on paStream
  Request,           // an executor request set to 1
  Set,               // a crew field set to a value
  Key,               // a key event with a value
  LightSwitch,       // an exterior light with its switch sound: three key events, no waits
  Phase,             // the conversation moves to a flight phase (phaseStep 0)
  Wait,              // flowWait; the stop ends the flow
  Sequence,          // a shared sub-sequence, run `value` times
  Call,              // code without waits
  Run,               // code with waits of its own; non-zero (the stop) ends the flow
};

struct StepSequence;

struct Step {
  StepKind kind;
  const char* text = nullptr;  // cue literal, field name, or what the code does
  int32_t value = 0;           // ms, key value, field value, phase, light code, repetitions
  uint32_t event = 0;          // key event; the light's toggle event
  uint32_t soundCode = 0;      // the light's switch sound
  Relaxed<int32_t> CrewState::*field = nullptr;
  const StepSequence* sequence = nullptr;
  void (*call)() = nullptr;
  int32_t (*run)() = nullptr;
  Condition when{nullptr, nullptr};  // no test: always made
  bool otherwise = false;            // made only when the conditional step before it was not
};

struct StepSequence {
  const char* name;
  const Step* steps;
  size_t count;
  template <size_t N>
  constexpr StepSequence(const char* sequenceName, const Step (&table)[N])
      : name(sequenceName), steps(table), count(N) {}
};

// ---- building steps ----

constexpr Step say(const char* cue) { return {StepKind::Say, cue}; }
constexpr Step sayInPerson(const char* cue) { return {StepKind::SayInPerson, cue}; }
constexpr Step sayFacingCaptain(const char* cue) { return {StepKind::SayFacingCaptain, cue}; }
constexpr Step announce(const char* cue) { return {StepKind::Announce, cue}; }
constexpr Step waitMs(int32_t ms) { return {StepKind::Wait, nullptr, ms}; }
constexpr Step keyStep(uint32_t event, int32_t value = 0) { return {StepKind::Key, nullptr, value, event}; }
constexpr Step lightSwitchStep(uint32_t toggleEvent, uint32_t soundCode, uint32_t lightCode) {
  return {StepKind::LightSwitch, nullptr, static_cast<int32_t>(lightCode), toggleEvent, soundCode};
}
constexpr Step enterPhase(FlightPhase phase) { return {StepKind::Phase, nullptr, phase}; }
constexpr Step sequenceStep(const StepSequence& sequence, int32_t times = 1) {
  Step s{StepKind::Sequence, sequence.name, times};
  s.sequence = &sequence;
  return s;
}
constexpr Step callStep(const char* what, void (*code)()) {
  Step s{StepKind::Call, what};
  s.call = code;
  return s;
}
constexpr Step runStep(const char* what, int32_t (*code)()) {
  Step s{StepKind::Run, what};
  s.run = code;
  return s;
}
constexpr Step requestStep(Relaxed<int32_t> ExecutorRequestFields::*request, const char* name) {
  Step s{StepKind::Request, name, 1};
  s.field = request;
  return s;
}
constexpr Step setStep(Relaxed<int32_t> CrewState::*field, const char* name, int32_t value) {
  Step s{StepKind::Set, name, value};
  s.field = field;
  return s;
}
// The step only when the condition holds.
constexpr Step onlyIf(Condition condition, Step step) {
  step.when = condition;
  return step;
}
// The step only when the conditional step before it was not made and the condition holds.
constexpr Step orElseIf(Condition condition, Step step) {
  step.when = condition;
  step.otherwise = true;
  return step;
}
// The step only when the conditional step before it was not made.
constexpr Step orElse(Step step) {
  step.otherwise = true;
  return step;
}

// An executor request by its name in executor_requests.def; a crew field set to a value.
#define REQUEST(name) ::tvx::crew::requestStep(&::tvx::crew::CrewState::name, #name)
#define SET(field, value) ::tvx::crew::setStep(&::tvx::crew::CrewState::field, #field, value)

// ---- running and reading tables ----

// Runs the steps in order; returns 0 at the end, -1 as soon as a wait or a code step reports the stop
// (the remaining steps, the request's final clear included, are then not made).
int32_t runSteps(const StepSequence& sequence);

// How long a table waits: the shortest when no conditional step is made, the longest when every one
// is; `open` when code steps wait as long as the aircraft makes them (bug and selector stepping).
struct FlowDuration {
  uint32_t shortestMs = 0;
  uint32_t longestMs = 0;
  bool open = false;
};
FlowDuration flowDuration(const StepSequence& sequence);

// Every flow of the flows cycle in cycle order, with its trigger, its duration and its steps.
std::string flowListing();

}  // namespace tvx::crew
