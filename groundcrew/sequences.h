// The ground crew's seven sequences: what each does, counted in gauge updates after its button.
#pragma once

#include <cstdint>

namespace tvx::ground {

// In the order they run in every update.
enum SequenceId : int32_t {
  ENG_2,
  ENG_1,
  WAVE_OFF,
  CHOCKS_IN,
  CHOCKS_OUT,
  GPU_CON,
  GPU_DISC,
  kSequenceCount
};

enum class Op : uint8_t {
  Play,              // send the time-of-day clip of the sequence to the player
  Set,               // "<value> (>L:<variable>, <unit>)"
  KeyIfExitOpen,     // key event with value 0 when the main exit is open
  KeyIfWeight12590,  // key event with value 0 when the maximum gross weight is exactly 12590 lb
  End,               // flag, count and state back to 0
};

struct Action {
  Op op;
  const char* variable;  // Set
  const char* unit;      // Set: "bool" or "number"
  int32_t value;         // Set: the value written
  uint32_t keyEvent;     // KeyIf...
};

// All actions of a step run in the update in which the count passes `count`. A step without actions
// only advances the state.
struct Step {
  int32_t count;
  const Action* actions;
  int32_t actionCount;
};

struct Sequence {
  const char* label;  // the button
  const char* clip;   // "chocks_in": played as "<day|dusk|night>_chocks_in.wmv"
  bool indicator;     // has a five-frame icon on the panel
  const Step* steps;
  int32_t stepCount;
};

extern const Sequence kSequences[kSequenceCount];

// Indicator frames: the frame shown once the count passes `count` (frame 0 returns with the clip).
struct IndicatorStep {
  int32_t count;
  int32_t frame;
};
extern const IndicatorStep kIndicatorSteps[4];

constexpr uint32_t kToggleExitEvent = 66389;
constexpr uint32_t kWeightVariantEvent = 66390;
constexpr double kWeightVariantLb = 12590.0;

}  // namespace tvx::ground
