// The first officer's exceedance warnings and the debrief items they leave: speed, altitude,
// engine temperature, weather, fire, taxi speed, approach deviations, attitude, ice and weight.
// Part of the callouts pass (simulator thread, once per update cycle).
#include "crew/audio/cue_player.h"
#include "crew/core/crew_state.h"
#include "crew/monitor/monitor_internal.h"

namespace tvx::crew::monitor {

namespace {

// (25) Maximum operating speed: once per flight, re-armed only on the ground.
void maxOperatingSpeed() {
  const int32_t ias = crew.indicatedAirspeed;
  const int32_t alt = crew.altitudeFeet;
  const bool lowBand = alt < 17400;
  const bool highBand = within(alt, 17401, 24999);
  if (!phaseIs(TURN) && airborne() && ias > 250 && (lowBand || highBand) && once(crew.vmoWarned)) {
    if (lowBand) crew.debriefVmo = 1;
    speak("_captain,_we_are_above_the_max_operating_speed");
  }
  if (crew.onGround == 1 && ((ias <= 250 && lowBand) || (ias <= 214 && highBand))) crew.vmoWarned = 0;
}

// (26) Minimum speed after takeoff and in the descent; maximum altitude.
void minimumSpeedAndMaxAltitude() {
  const int32_t ias = crew.indicatedAirspeed;
  const int32_t phase = crew.flightPhase;
  if ((phase == AFTER_TAKEOFF || phase == DESCENT_APPROACH) && airborne() && within(ias, 141, 159) &&
      once(crew.minimumSpeedWarned)) {
    speak("_captain,_check_speed,_minimum_speed_is_170_knots");
  }
  if (phase >= AFTER_TAKEOFF && crew.onGround != 0 && ias < 30) crew.minimumSpeedWarned = 0;

  if (phase != TURN && crew.altitudeFeet > 25000 && once(crew.maxAltitudeWarned)) {
    speak("_captain,_check_the_altitude,_max_altitude_is_25000_feet");
  }
  if (crew.altitudeFeet <= 25000) crew.maxAltitudeWarned = 0;
}

// (27) Engine temperature: each engine's total against the other side's limit, as the gauges pair them.
void engineTemperature() {
  const double leftLimit = crew.leftEgtLimit, rightLimit = crew.rightEgtLimit;
  const double leftTotal = crew.leftEgtTotal, rightTotal = crew.rightEgtTotal;
  if ((leftLimit + 20 < rightTotal || rightLimit + 20 < leftTotal) && once(crew.egtWarned)) {
    crew.debriefEgt = 1;
    speak("_captain,_watch_that_egt");
  }
  if (rightLimit - 20 > leftTotal && leftLimit - 20 > rightTotal) crew.egtWarned = 0;
}

// (28) The shutdown check's cool-down timer, and the icing conditions the flows read.
void cooldownAndIcing() {
  if (crew.cooldownTiming == 1) crew.cooldownCount += 1;
  const bool wetAndCold = crew.ambientTemperature < 10 && crew.surfaceCondition != 0;
  crew.icingConditions = (wetAndCold || crew.ambientVisibility < 300) ? 1 : 0;
}

// (29) Precipitation: heavy means ignition, lighter means wipers.
void precipitation() {
  const int32_t level = crew.ipc04CB;
  const int32_t phase = crew.flightPhase;
  if (level > 3) {
    if (within(phase, TAKEOFF_ROLL, FINAL) && crew.leftIgnition == 0 && once(crew.heavyPrecipWarned)) {
      speak("_captain,_the_precip_is_pretty_heavy,_see_script");
    }
  } else if (level >= 1 && within(phase, TAXI, SHUTDOWN) && once(crew.wipersAsked)) {
    speak("_captain,_you_want_the_wipers_on");
  }
}

// (30) Engine fire.
void engineFire() {
  if (crew.flightPhase < ENGINE_START) return;
  if (crew.fireLightLeft != 0 && once(crew.fireLeftWarned)) speak("_captain,_engine_fire_left");
  if (crew.fireLightRight != 0 && once(crew.fireRightWarned)) speak("_captain,_engine_fire_right");
}

// (31) Taxi speed: one warning per taxi-out and one per taxi-in.
void taxiSpeed() {
  const int32_t phase = crew.flightPhase;
  const bool taxiPhase = within(phase, BEFORE_START, DEPARTURE) || phase == SHUTDOWN || phase == GO_AROUND;
  if (crew.onGround != 0 && taxiPhase && crew.groundSpeedKnots > 30 && once(crew.taxiSpeedWarned)) {
    crew.debriefTaxiSpeed = 1;
    speak("_captain,_check_the_taxi_speed");
  }
  if (phase == CLEAN_UP || phase == TURN) crew.taxiSpeedWarned = 0;
}

// (32) Approach deviations on a precision approach.
void approachDeviations() {
  // The left course as a heading offset, 0 to 359. Near the course means within 80 degrees of it on
  // either side: a wind correction to the left is as common as one to the right.
  int32_t offset = truncated(crew.headingDeg - crew.leftCrs) % 360;  // heading 360 on course 0: 0
  if (offset < 0) offset += 360;
  crew.courseOffset = offset;
  crew.nearCourse = (offset < 80 || offset > 280) ? 1 : 0;

  if (!phaseIs(LANDING) && !phaseIs(FINAL)) return;
  if (!airborne() || crew.approachType != APPROACH_PRECISION) return;

  const bool near = crew.nearCourse != 0;
  const int32_t alt = crew.altitudeFeet;
  const double elev = crew.pressLandingElev;
  const bool closeIn = between(alt, elev + 100, elev + 1500);
  const bool inRange = between(alt, elev + 100, elev + 6500);
  const bool localizer = crew.navHasLocalizer == 1;
  const int32_t gs = crew.glideslopeNeedle;
  const int32_t loc = crew.localiserNeedle;

  if (near && closeIn) {
    if (gs < -30 && once(crew.glideslopeLowWarned)) speak("_captain,_glideslope_deviation");
    if (gs > 30 && once(crew.glideslopeHighWarned)) speak("_captain,_glideslope_deviation");
  }
  if (gs != 0 && within(gs, -117, 117) && near && inRange && once(crew.glideslopeAliveCalled)) {
    speak("_glideslope_alive");
  }
  if (loc != 0 && within(loc, -119, 119) && localizer && near && inRange && once(crew.localiserAliveCalled)) {
    speak("_localiser_alive");
  }
  if (localizer && near && closeIn) {
    if (loc < -30 && once(crew.localiserLeftWarned)) speak("_captain,_localiser_deviation");
    if (loc > 30 && once(crew.localiserRightWarned)) speak("_captain,_localiser_deviation");
  }
  const int32_t speedError = crew.indicatedAirspeed - crew.cardApproachSpeed();
  if (crew.gearPosition == 0 && (speedError > 5 || speedError < -5) && alt < crew.minimumsAltitude + 1000 &&
      once(crew.notStabilisedWarned)) {
    speak("_captain,_were_not_stabilized");
  }
}

// (33) Attitude, vertical speed and ice.
void attitudeAndIce() {
  if (phaseIs(TURN) || !airborne()) return;
  if (crew.verticalSpeed < -3000 && once(crew.verticalSpeedWarned)) {
    crew.debriefVerticalSpeed = 1;
    speak("_captain,_watch_the_vertical_speed");
  }
  const int32_t bank = crew.bankDeg;
  if ((bank > 45 || bank < -45) && once(crew.bankWarned)) {
    crew.debriefBank = 1;
    speak("_captain,_watch_the_bank_angle");
  }
  const int32_t pitch = crew.pitchDeg;
  if ((pitch > 20 || pitch < -20) && once(crew.pitchWarned)) {
    crew.debriefPitch = 1;
    speak("_captain,_watch_the_pitch");
  }
  if (crew.gearPosition == 0 && crew.capIceDetect == 1 && once(crew.iceWarned)) {
    speak("_captain,_looks_like_were_picking_up_some_ice");
  }
}

// (34) Takeoff weight, in the last quarter hour of the turnaround.
void takeoffWeight() {
  if (phaseIs(TURN) && crew.onGround != 0 && within(crew.minutesToDeparture, 0, 14) &&
      crew.totalWeight > 10886 && once(crew.overweightWarned)) {
    speak("_captain,_were_over_our_maximum_takeoff_weight");
  }
}

}  // namespace

void exceedanceWarnings() {
  maxOperatingSpeed();
  minimumSpeedAndMaxAltitude();
  engineTemperature();
  cooldownAndIcing();
  precipitation();
  engineFire();
  taxiSpeed();
  approachDeviations();
  attitudeAndIce();
  takeoffWeight();
}

}  // namespace tvx::crew::monitor
