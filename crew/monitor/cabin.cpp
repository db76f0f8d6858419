// The cabin crew's announcements, the keyboard shortcuts the flows ask for, and the turnaround
// timeline of walk-around, boarding, ramp and pushback. Part of the callouts pass (simulator thread).
#include <cstdint>
#include <vector>

#include "crew/audio/cue_player.h"
#include "crew/core/crew_state.h"
#include "crew/flows/flows.h"
#include "crew/monitor/monitor_internal.h"
#include "tvx/system.h"

namespace tvx::crew::monitor {

namespace {

// ---- keyboard shortcuts: each press is Control down, the letter down, the letter up, Control up ----
constexpr uint16_t kVkM = 'M';
constexpr uint16_t kVkW = 'W';

struct Presses {
  uint16_t letter;
  int count;
};

std::vector<plat::KeyInput> controlPresses(std::initializer_list<Presses> presses) {
  std::vector<plat::KeyInput> inputs;
  for (const Presses& p : presses) {
    for (int i = 0; i < p.count; ++i) {
      const auto control = static_cast<uint16_t>(plat::kVkControl);
      inputs.push_back({control, false});
      inputs.push_back({p.letter, false});
      inputs.push_back({p.letter, true});
      inputs.push_back({control, true});
    }
  }
  return inputs;
}

// Built once at load, so that the pass that types them allocates nothing.
const std::vector<plat::KeyInput> kSequence1 = controlPresses({{kVkM, 4}, {kVkW, 2}});
const std::vector<plat::KeyInput> kSequence2 = controlPresses({{kVkM, 1}});
const std::vector<plat::KeyInput> kSequenceB = controlPresses({{kVkM, 4}});

// ---- turnaround timeline ----
void walkAround() { speakCockpitVoice("_captain,_i_am_heading_out_to_do_the_walk_around_now"); }
void pitotCoversOff() { crew.PitotcoverVis_0 = 1; }
void intakeCoversOff() { crew.EngIntCoversVis_0 = 1; }
void backFromWalkAround() { speakCockpitVoice("_captain,_i_am_back,_everything_looks_good"); }
void boarding() { speakCockpitVoice("_boarding"); }
void startBoarding() { crew.boardingStarted = 1; }
void ramp() { speakCockpitVoice("_ramp"); }
void threeMinutes() { crew.atThreeMinutes = 1; }
void cabinReady() { speakCockpitVoice("_cabin_ready_pushback"); }

constexpr int32_t kAnyStepOnce = -1;

struct TimelineRow {
  int32_t minutesBelow;  // minutesToDeparture below this
  int32_t atStep;        // turnaroundStep this row moves on from (kAnyStepOnce: any step, once)
  void (*action)();
};

constexpr TimelineRow kTimeline[] = {
    {25, 0, walkAround},
    {24, 1, pitotCoversOff},
    {23, 2, intakeCoversOff},
    {20, 3, backFromWalkAround},
    {19, 4, boarding},
    {18, kAnyStepOnce, startBoarding},
    {9, 5, ramp},
    {3, 6, threeMinutes},
    {2, 7, cabinReady},
};

}  // namespace

// (3) to (9)
void cabinAnnouncements() {
  const int32_t phase = crew.flightPhase;
  const int32_t alt = crew.altitudeFeet;
  const bool climbOrCruise = phase != TURN && crew.descentStarted == 0;

  // (3)
  if (within(crew.minutesToDeparture, 1, 3) && once(crew.boardingPaAnnounced)) {
    playAnnouncement("_boarding_pa");
  }
  // (4)
  if (crew.leftEngineStart == START_REQUESTED && once(crew.safetyDemoAnnounced))
    playAnnouncement("_safety_demo");
  // (5)
  if (climbOrCruise && between(alt, 11000, 21000) && once(crew.pedOkAnnounced)) {
    playAnnouncement("_ped_ok");
  }
  // (6) The signs going off and on in cruise, one announcement for each change, off first.
  if (climbOrCruise && between(alt, 12000, 30000)) {
    if (crew.fastenSeatbeltSigns == 0) {
      if (crew.seatbeltOffAnnounced == 0) {
        crew.seatbeltOffAnnounced = 1;
        crew.seatbeltOnAnnounced = 0;
        playAnnouncement("_seatbelt_off");
      }
    } else if (crew.seatbeltOffAnnounced == 1 && crew.seatbeltOnAnnounced == 0) {
      crew.seatbeltOnAnnounced = 1;
      crew.seatbeltOffAnnounced = 0;
      playAnnouncement("_seatbelt_on");
    }
  }
  // (7)
  if (climbOrCruise && crew.token556 == 0 && alt > 13000 && alt <= 39999 && once(crew.cruiseAnnounced)) {
    playAnnouncement("_cruise");
  }
  // (8)
  const double elev = crew.pressLandingElev;
  if (crew.descentStarted == 1 && between(alt, elev + 4700, elev + 5000) && once(crew.arrivalAnnounced)) {
    playAnnouncement("_arrival");
  }
  // (9) Every time the after landing flow asks.
  if (crew.taxiToGateRequest == 1) {
    crew.taxiToGateRequest = 0;
    playAnnouncement("_taxigate");
  }
}

// (12)
void keystrokes() {
  const int32_t request = crew.keystrokeRequest;
  if (request == 1 || request == 2) {
    plat::sendInput(request == 1 ? kSequence1 : kSequence2);
    crew.keystrokeRequest = 0;
  }
  if (crew.keystrokeRequestB == 1) {
    plat::sendInput(kSequenceB);
    crew.keystrokeRequestB = 0;
  }
}

// (35)
void turnaroundTimeline() {
  if (crew.turnaroundTimerRunning == 1) {
    if (crew.firstFlight == 0 && once(crew.secondLegSpoken)) {
      queueCue(crew.foStream, "_second_leg_see_script", 0, crew.volume);  // at 0 even with the headset
    }
    const int32_t now = crew.simClockSeconds;
    crew.secondsSinceMinute = now - crew.turnaroundMinuteStart;
    if (crew.secondsSinceMinute > 60) {
      crew.turnaroundMinuteStart = now;
      crew.minutesToDeparture -= 1;
    }
    if (crew.minutesToDeparture < 1) {
      crew.turnaroundTimerRunning = 0;
      crew.secondsSinceMinute = 0;
      crew.turnaroundMinuteStart = 0;
      cockpitPreparationDue();
      stopAllSounds();
    }
  }

  // Each row sees the step the rows above it have just set: a count set low runs several at once.
  if (crew.minutesToDeparture < 0) return;
  for (const TimelineRow& row : kTimeline) {
    if (crew.minutesToDeparture >= row.minutesBelow) continue;
    if (row.atStep == kAnyStepOnce) {
      if (once(crew.boardingStartedSet)) row.action();
    } else if (crew.turnaroundStep == row.atStep) {
      crew.turnaroundStep = row.atStep + 1;
      row.action();
    }
  }
}

}  // namespace tvx::crew::monitor
