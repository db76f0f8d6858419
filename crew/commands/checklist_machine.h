// The checklist item machine: every checklist is a table of items over phaseStep. A start handler takes
// the calling phrases at step 0; the item of step N takes its answers (and the generic "next", "set",
// "checked") only at step N, checks the cockpit, speaks the acknowledgement with the next challenge and
// moves on. A repeat request ("repeat last") has lowered phaseStep by one, so the previous item runs
// again without a phrase.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "crew/commands/phrase.h"
#include "crew/core/crew_state.h"

namespace tvx::crew {

// A one-shot flag of the crew record (a flow or executor request, a progress flag).
using CrewFlag = Relaxed<int32_t> CrewState::*;

// Up to four cues spoken one after the other; unused slots are nullptr.
using Cues = std::array<const char*, 4>;

inline constexpr int32_t kSamePhase = -1;

enum class CheckKind : uint8_t {
  None,
  Gate,    // part of the acceptance test: a repeat takes the passing branch
  After,   // made after acceptance (again on a repeat); a failure speaks the warning first
  Select,  // made after acceptance; only chooses between the two acknowledgements
};

struct CockpitCheck {
  CheckKind kind = CheckKind::None;
  bool (*agrees)() = nullptr;  // true when the cockpit matches the answer
};
constexpr CockpitCheck gate(bool (*agrees)()) { return {CheckKind::Gate, agrees}; }
constexpr CockpitCheck after(bool (*agrees)()) { return {CheckKind::After, agrees}; }
constexpr CockpitCheck selects(bool (*agrees)()) { return {CheckKind::Select, agrees}; }

// Answers that come from a generated family instead of the item's own list.
enum class AnswerFamily : uint8_t { None, Trim, Torque, Runway };

struct ChecklistItem {
  int32_t step;
  std::string_view answers[8] = {};  // the item's own answers
  uint8_t generic = kAllGeneric;     // which generic answers it also takes
  AnswerFamily family = AnswerFamily::None;
  CockpitCheck check = {};
  const char* warning = nullptr;        // spoken first when the check fails
  Cues spoken = {};                     // acknowledgement and next challenge
  Cues spokenOnFail = {};               // instead of spoken when the check fails (empty: spoken)
  const char* (*spokenBy)() = nullptr;  // acknowledgement chosen by crew state, instead of spoken
  CrewFlag request = nullptr;           // raised after the step has moved on
  int32_t nextPhase = kSamePhase;       // kSamePhase: step + 1; otherwise the phase (step 0)
};

struct Checklist {
  int32_t phase;
  std::string_view calls[2];
  // Runs when a calling phrase (or a repeat request) is accepted at step 0; `repeat` tells a
  // repeated start, which takes the passing branch of a gate.
  void (*start)(bool repeat);
  std::span<const ChecklistItem> items;
};

// The start handler and the items of one checklist, tested in that order. True if one ran.
bool runChecklist(const Checklist& list, Phrase p);
// The items alone (a checklist with no calling phrase of its own, the go-around check).
bool runChecklistItems(std::span<const ChecklistItem> items, Phrase p);

// A crew line on foStream; clears the repeat request first, as every speaking handler does.
void say(const char* cue);
void say(const Cues& cues);

}  // namespace tvx::crew
