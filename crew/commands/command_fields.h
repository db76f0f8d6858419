// CrewState section of the voice command interpreter: the conversation state it owns and the flags
// its handlers leave for the flows, the monitoring and the panels.
#pragma once

#include <cstdint>

#include "crew/core/relaxed.h"

namespace tvx::crew {

// The conversation of the flight in progress: the crew reset puts it all back to its load values.
struct CommandFlightFields {
  // ---- conversation ----
  Relaxed<int32_t> repeatRequested;  // 1 after "repeat last" until a handler takes it

  // ---- briefings ----
  Relaxed<int32_t> preflightBriefState;       // 0 not asked, 1 asked, 2 questions answered
  Relaxed<int32_t> clearanceBriefState;       // the same for the clearance brief
  Relaxed<int32_t> arrivalBriefGiven;         // 1 once the arrival and approach brief was asked for
  Relaxed<int32_t> arrivalQuestionsAnswered;  // 1 once "any questions" was answered in the descent
  Relaxed<int32_t> approachSetupStarted;      // 1 once the approach preparation was called

  // ---- answers to the cabin crew's reports ----
  Relaxed<int32_t> boardingAnswered;
  Relaxed<int32_t> rampAnswered;
  Relaxed<int32_t> cabinReadyAnswered;

  // ---- cockpit commands ----
  Relaxed<int32_t> crewEngineStart;    // 1 once an engine start was commanded by voice
  Relaxed<int32_t> rejectedTakeoff;    // 1 after "abort abort"; cleared by the after landing check
  Relaxed<int32_t> flapSpeedExceeded;  // debrief: flaps asked for above their speed
  Relaxed<int32_t> gearSpeedExceeded;  // debrief: gear asked for above its speed
};

struct CommandFields : CommandFlightFields {
  // ---- navigation frequencies, MHz, written before navOneTuneRequest / navTwoTuneRequest ----
  Relaxed<float> navOneFrequency;
  Relaxed<float> navTwoFrequency;
};

}  // namespace tvx::crew
