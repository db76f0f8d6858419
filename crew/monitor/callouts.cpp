// The first officer's standard calls: start locks, engine start, the takeoff and climb calls, the
// altitude and transition calls, the approach calls down to minimums, the speed calls on short final
// and the touchdown. Everything here runs on the simulator thread once per update cycle and reads
// only what the sampler left in the crew record: no allocation, no waiting.
#include "crew/monitor/callouts.h"

#include "crew/audio/cue_player.h"
#include "crew/commands/phase.h"
#include "crew/core/crew_state.h"
#include "crew/core/sim.h"
#include "crew/monitor/monitor.h"
#include "crew/monitor/monitor_internal.h"

namespace tvx::crew {

void runCallouts() {
  using namespace monitor;
  startLocks();
  iasBugCapture();
  cabinAnnouncements();
  engineStart();
  keystrokes();
  takeoffAndClimb();
  altitudeCalls();
  approachCalls();
  touchdown();
  exceedanceWarnings();
  turnaroundTimeline();
  updateSpeedCard();
}

namespace monitor {

namespace {

// Calls made only while the first officer's stream exists; the guard is set all the same.
void speakIfStream(const char* literal) {
  if (crew.foStream != 0) speak(literal);
}

// ---- runway and lights in sight: height above the landing elevation, feet (from inclusive, to
// exclusive), and the visibility it needs, metres (at least) ----
struct SightBand {
  int32_t fromFeet;
  int32_t toFeet;
  int32_t minVisibilityMetres;
};

constexpr SightBand kRunwayInSightBands[] = {
    {5000, 5050, 48280}, {4500, 4550, 48280}, {4000, 4050, 48280}, {3000, 4000, 32186}, {2000, 3000, 16093},
};

constexpr SightBand kLightsBands[] = {
    {1000, 2000, 4828}, {800, 1000, 3218}, {600, 800, 1609},
    {500, 600, 1207},   {400, 500, 804},   {300, 400, 402},
};

template <size_t N>
bool inSightBand(const SightBand (&bands)[N], double height, double visibility) {
  for (const SightBand& b : bands) {
    if (height >= b.fromFeet && height < b.toFeet && visibility >= b.minVisibilityMetres) return true;
  }
  return false;
}

// ---- short-final speed calls: knots above vref and the call ----
struct SpeedCall {
  int32_t aboveVref;
  const char* cue;
};

constexpr SpeedCall kSpeedCalls[] = {
    {40, "_plus_40"}, {35, "_plus_35"}, {30, "_plus_30"}, {25, "_plus_25"}, {20, "_plus_20"},
    {15, "_plus_15"}, {10, "_plus_10"}, {5, "_plus_5"},   {0, "_plus_0"},
};

}  // namespace

// (1) Reverse power with the engine running releases its start lock; both released gives the call.
void startLocks() {
  if (!phaseIs(AFTER_START) && !phaseIs(TAXI)) return;
  if (crew.onGround == 0) return;
  if (crew.token627 > 20 && crew.leftPowerLever < -4299 && once(crew.leftStartLockCounted)) {
    crew.startLockCount += 1;
  }
  if (crew.token646 > 20 && crew.rightPowerLever < -4299 && once(crew.rightStartLockCounted)) {
    crew.startLockCount += 1;
  }
  if (crew.token627 > 20 && crew.token646 > 20 && crew.startLockCount == 2 && once(crew.startLocksRemoved)) {
    speakIfStream("_start_locks_removed");
  }
}

// (2) Each push of the IAS knob moves on to the next speed; the bug's value is kept in that speed.
void iasBugCapture() {
  if (crew.ircIasKnobPush != 0) {
    if (crew.knobPushLatch == 0) {
      crew.knobPushLatch = 1;
      crew.iasBugSlot += 1;
    }
  } else {
    crew.knobPushLatch = 0;
  }
  const int32_t bug = truncated(crew.iasBug);
  switch (crew.iasBugSlot) {
    case 0: crew.v1Speed = bug, crew.iasBugMode = 0; break;
    case 1: crew.vrefSpeed = bug, crew.iasBugMode = 1; break;
    case 2: crew.bugSpeed2 = bug, crew.iasBugMode = 2; break;
    case 3: crew.bugSpeed3 = bug, crew.iasBugMode = 3; break;
    default: crew.iasBugSlot = 0; break;  // the fourth push is back at the first speed
  }
}

// (10), (11) After the starter cuts out, the engine is stable some 140 passes later; the left one then
// takes the aircraft off ground power in three more steps.
void engineStart() {
  if (crew.leftEngineStart == START_SWITCHES_MOVED && crew.leftStart == 0 && once(crew.leftCutOutCalled)) {
    speak("_cut_out");
  }
  if (crew.leftCutOutCalled != 0) {
    crew.leftStableCount += 1;
    const int32_t n = crew.leftStableCount;
    if (n > 140 && crew.leftStableStage == 0) {
      crew.leftStableStage = 1;
      crew.leftEngineStarted = 1;
      resumeConversation();
      speak("_engine_stable");
    } else if (n > 170 && crew.leftStableStage == 1) {
      crew.leftStableStage = 2;
      crew.LeftStbyFuelPump_0 = 1;
    } else if (n > 190 && crew.leftStableStage == 2) {
      crew.leftStableStage = 3;
      crew.LeftGenSwitch_2 = 1;
    } else if (n > 210 && crew.leftStableStage == 3) {
      crew.leftEngineStart = START_IDLE;
      crew.leftCutOutCalled = 0;
      crew.leftStableCount = 0;
      crew.leftStableStage = 0;
      crew.GndPowerSwitch_1 = 1;
    }
  }

  if (crew.rightEngineStart == START_SWITCHES_MOVED && crew.rightStart == 0 && once(crew.rightCutOutCalled)) {
    speak("_cut_out");
  }
  if (crew.rightCutOutCalled != 0) {
    crew.rightStableCount += 1;
    if (crew.rightStableCount > 140) {
      crew.rightEngineStart = START_IDLE;
      crew.rightCutOutCalled = 0;
      crew.rightStableCount = 0;
      crew.rightEngineStarted = 1;
      resumeConversation();
      speak("_engine_stable");
    }
  }
}

// (13) to (16)
void takeoffAndClimb() {
  const int32_t ias = crew.indicatedAirspeed;
  const int32_t alt = crew.altitudeFeet;

  // (13) Takeoff roll.
  if (phaseIs(TAKEOFF_ROLL) && crew.onGround != 0) {
    if (ias > 70 && once(crew.seventyKnotsCalled)) speak("_seventy_knots");
    const int32_t v1 = crew.v1Speed;
    if (ias > v1 - 5 && ias >= 51 && v1 >= 76 && once(crew.v1RotateCalled)) speak("_v_one_rotate");
  }

  // (14) Positive rate, unless the captain called it himself.
  if (phaseIs(INITIAL_CLIMB) && airborne() && crew.captainCalledPositiveRate == 0 &&
      alt > crew.takeoffAltitude + 300 && once(crew.positiveRateCalled)) {
    speak("_positive_rate");
  }

  // (15) Clean-up height: the after takeoff flow may start.
  if (crew.afterTakeoffCheckRequest == 1 && alt > crew.takeoffAltitude + 1500) {
    crew.cleanUpMarker = 1;
    crew.afterTakeoffCheckRequest = 0;
  }

  // (16) Lift-off, and ten thousand feet in the climb.
  if (phaseIs(TAKEOFF_ROLL) && airborne() && crew.v1RotateCalled != 0) enterPhase(INITIAL_CLIMB);
  if (crew.flightPhase >= INITIAL_CLIMB && airborne() && within(alt, 10001, 10999) &&
      once(crew.passed10000Climb)) {
    crew.climbTenThousandRequest = 1;
  }
}

// (17) to (20)
void altitudeCalls() {
  const int32_t alt = crew.altitudeFeet;
  const double altSel = crew.altSelAlt;

  // (17) Altitude to go.
  if (!phaseIs(TURN) && airborne() && crew.token331 == 0 && altSel != 0) {
    if (crew.descentStarted == 0) {
      if (alt > 1999 && alt > altSel - 1000 && once(crew.thousandToGoClimbCalled)) {
        speakIfStream("_1000_to_go");
        crew.approachSetupAltitude = alt;
      }
    } else if (crew.descentStarted == 1) {
      if (between(alt, altSel + 700, altSel + 1000) && alt > 1999 &&
          alt < crew.approachSetupAltitude - 1200 && once(crew.thousandToGoDescentCalled)) {
        speakIfStream("_1000_to_go");
        crew.approachSetupAltitude = alt;
      }
    }
  }

  // (18) Re-arming, well clear of the selected altitude.
  if (alt + 1500 < altSel) crew.thousandToGoClimbCalled = 0;
  if (alt - 1500 > altSel) crew.thousandToGoDescentCalled = 0;

  // (19) Climb transition.
  if (crew.flightPhase >= INITIAL_CLIMB && crew.climbTransitionRequest == 1 &&
      once(crew.climbTransitionCalled)) {
    speak(crew.region == 0 ? "_transition_altitude,_altimeters_2992"
                           : "_transition_altitude,_altimeters_1013");
  }

  // (20) Descent requests for the flows.
  if (crew.flightPhase >= DESCENT_APPROACH) {
    if (crew.descentTransitionRequest == 1 && once(crew.descentTransitionDue)) {
      crew.transitionReadbackRequest = 1;
    }
    if (airborne() && crew.descentStarted != 0 && within(alt, 9001, 9999) && once(crew.passed10000Descent)) {
      crew.descendTenThousandRequest = 1;
    }
  }
}

// (21) to (23)
void approachCalls() {
  const int32_t alt = crew.altitudeFeet;
  const double elev = crew.pressLandingElev;
  const int32_t phase = crew.flightPhase;

  // (21) Runway and lights in sight.
  crew.visualConditions = (alt < crew.ipc0EA4Feet || crew.ipc0EA6 < 49153) ? 1 : 0;
  if (phase >= LANDING && phase != GO_AROUND && airborne() && crew.visualConditions != 0 &&
      crew.runwayInSightCalled == 0 && crew.lightsInSightCalled == 0) {
    const double height = alt - elev;
    const double visibility = crew.ambientVisibility;
    if (inSightBand(kRunwayInSightBands, height, visibility)) {
      crew.runwayInSightCalled = 1;
      speak("_runway_in_sight");
    } else if (inSightBand(kLightsBands, height, visibility)) {
      crew.lightsInSightCalled = 1;
      speak("_lights");
    }
  }

  const bool onApproach = (phase == LANDING || phase == FINAL) && airborne();

  // (22) Approach heights: above the landing elevation on a visual approach, else above minimums.
  if (onApproach) {
    const int32_t type = crew.approachType;
    const bool visual = type == APPROACH_VISUAL;
    const double mins = crew.minimumsAltitude;
    const double base = visual ? elev : mins;
    if (between(alt, base + 900, base + 1000) && once(crew.thousandCalled)) {
      speak("_1000");
      crew.landingLightsRequest = 1;
    }
    if (between(alt, base + 180, base + 200) && once(crew.twoHundredCalled)) speak("_200");
    if (!visual && between(alt, mins + 80, mins + 100) && once(crew.hundredCalled)) speak("_100");
    if (type == APPROACH_PRECISION && between(alt, mins - 20, mins) && once(crew.minimumsCalled))
      speak("_minimums");
    if ((type == APPROACH_NON_PRECISION || type == APPROACH_CIRCLING) && between(alt, mins - 30, mins) &&
        once(crew.minimumsCalled)) {
      speak("_mda");
    }
    if (between(alt, elev + 170, elev + 200) && once(crew.yawDamperOffCalled)) speak("_yaw_damper_off");
    if (between(alt, elev + 50, elev + 100) && once(crew.touchdownKeySent))
      sim::keyEvent(key::kYawDamperOff, 0);
  }

  // (23) Speed calls on short final, each on a whole knot above vref.
  const int32_t ias = crew.indicatedAirspeed;
  const bool shortFinal = onApproach && alt < elev + 200;
  if (shortFinal && crew.speedCallMade == 0) {
    const int32_t vref = crew.vrefSpeed;
    for (const SpeedCall& c : kSpeedCalls) {
      if (ias == vref + c.aboveVref) {
        crew.speedCallSpeed = ias;
        crew.speedCallMade = 1;
        speak(c.cue);
        break;
      }
    }
  }
  // A new call needs a change of more than 4 knots.
  const int32_t last = crew.speedCallSpeed;
  if (ias < last - 4 || (shortFinal && ias > last + 4)) crew.speedCallMade = 0;
}

// (24) Touchdown and the roll-out.
void touchdown() {
  const int32_t ias = crew.indicatedAirspeed;
  if ((phaseIs(LANDING) || phaseIs(FINAL)) && crew.onGround != 0 && ias >= 81) {
    enterPhase(ROLL_OUT);
    if (crew.verticalSpeed < -400) crew.hardLanding = 1;
  }
  if (phaseIs(ROLL_OUT) && crew.onGround != 0 && within(ias, 61, 69) &&
      once(crew.rollOutSeventyKnotsCalled)) {
    speak("_seventy_knots");
  }
}

}  // namespace monitor
}  // namespace tvx::crew
