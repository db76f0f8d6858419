// The exceedance warnings, their re-arm rules and the debrief items they leave.
#include "tests/monitor/monitor_test_support.h"

namespace {

// The cases drive the crew record directly, run real callout passes, then read the spoken cues and
// the warned and debrief flags.
class Warnings : public MonitorTest {
 protected:
  // Takes the aircraft off the ground and leaves every other fixture value as set, so a test
  // overrides only what it needs.
  void airborneIn(FlightPhase phase, int32_t altitude, int32_t ias) {
    crew.flightPhase = phase;
    crew.onGround = 0;
    crew.altitudeFeet = altitude;
    crew.indicatedAirspeed = ias;
  }
};

constexpr const char* kVmo = "_captain,_we_are_above_the_max_operating_speed";

// The limit depends on altitude: 255 knots warns at 16000 and 18000 feet but not at 17400, 251
// warns at 24999 and 260 is quiet at 25000; only the 16000 feet case leaves a debrief item.
TEST_F(Warnings, MaxOperatingSpeedByAltitudeBand) {
  struct Case {
    int32_t altitude, ias;
    int warnings, debrief;
  } cases[] = {
      {16000, 255, 1, 1}, {18000, 255, 1, 0}, {17400, 255, 0, 0},
      {24999, 251, 1, 0}, {25000, 260, 0, 0}, {16000, 250, 0, 0},
  };
  for (const Case& c : cases) {
    // SetUp runs again for each case so the crew record, the cue list and the warned flags start
    // afresh.
    SetUp();
    crew.descentStarted = 1;  // keep the cabin's cruise announcements out of it
    airborneIn(AFTER_TAKEOFF, c.altitude, c.ias);
    // Three passes with a count of one show the warning is spoken once, not on every pass.
    pass(3);
    EXPECT_EQ(count(kVmo), c.warnings) << c.altitude << " ft " << c.ias << " kt";
    EXPECT_EQ(crew.debriefVmo, c.debrief) << c.altitude << " ft " << c.ias << " kt";
  }
}

TEST_F(Warnings, MaxOperatingSpeedReArmsOnlyOnTheGround) {
  crew.descentStarted = 1;
  airborneIn(DESCENT_APPROACH, 16000, 255);
  pass();
  // Dropping below the limit in flight does not re-arm, so the return to 255 stays silent.
  crew.indicatedAirspeed = 200;  // slowing down in flight
  pass();
  crew.indicatedAirspeed = 255;
  pass();
  EXPECT_EQ(count(kVmo), 1);

  // On the ground at 120 knots the guard re-arms, and the next airborne exceedance is spoken
  // again.
  crew.onGround = 1;  // landed
  crew.altitudeFeet = 500;
  crew.indicatedAirspeed = 120;
  pass();
  airborneIn(AFTER_TAKEOFF, 16000, 255);
  pass();
  EXPECT_EQ(count(kVmo), 2);

  // A field in the upper band needs 214 knots or less on the ground.
  airborneIn(AFTER_TAKEOFF, 18000, 255);
  crew.onGround = 1;
  crew.indicatedAirspeed = 215;
  pass();
  // At 215 knots this 18000 feet field keeps vmoWarned set.
  EXPECT_EQ(crew.vmoWarned, 1);
  crew.indicatedAirspeed = 214;
  pass();
  EXPECT_EQ(crew.vmoWarned, 0);
}

// In the descent 165 knots is quiet and 150 warns; after takeoff 141 and 159 warn while 140 is
// quiet; LANDING at 150 stays quiet.
TEST_F(Warnings, MinimumSpeedAfterTakeoffAndInTheDescent) {
  constexpr const char* kMinSpeed = "_captain,_check_speed,_minimum_speed_is_170_knots";
  struct Case {
    int32_t phase, ias;
    int warnings;
  } cases[] = {{DESCENT_APPROACH, 165, 0}, {DESCENT_APPROACH, 150, 1}, {AFTER_TAKEOFF, 141, 1},
               {AFTER_TAKEOFF, 159, 1},    {AFTER_TAKEOFF, 140, 0},    {LANDING, 150, 0}};
  for (const Case& c : cases) {
    SetUp();
    airborneIn(static_cast<FlightPhase>(c.phase), 5000, c.ias);
    pass(3);
    EXPECT_EQ(count(kMinSpeed), c.warnings) << c.phase << " " << c.ias;
  }
  // Re-armed on the ground below 30 knots from phase 9 on.
  airborneIn(DESCENT_APPROACH, 5000, 150);
  pass();
  crew.onGround = 1;
  // 30 knots keeps minimumSpeedWarned set; 29 is the first value that clears it.
  crew.flightPhase = AFTER_LANDING;
  crew.indicatedAirspeed = 30;
  pass();
  EXPECT_EQ(crew.minimumSpeedWarned, 1);
  crew.indicatedAirspeed = 29;
  pass();
  EXPECT_EQ(crew.minimumSpeedWarned, 0);
}

TEST_F(Warnings, TaxiSpeedOncePerTaxiOutAndTaxiIn) {
  constexpr const char* kTaxi = "_captain,_check_the_taxi_speed";
  // Each call sets the phase and ground speed on the ground and runs one pass.
  auto taxi = [&](FlightPhase phase, int32_t knots) {
    crew.flightPhase = phase;
    crew.onGround = 1;
    crew.groundSpeedKnots = knots;
    pass();
  };
  // 30 knots is quiet; 35 is over the limit.
  taxi(TAXI, 30);
  EXPECT_EQ(count(kTaxi), 0);
  taxi(TAXI, 35);
  // Still taxiing out: the warning is not repeated and the debrief item stays set.
  taxi(DEPARTURE, 35);
  EXPECT_EQ(count(kTaxi), 1);
  EXPECT_EQ(crew.debriefTaxiSpeed, 1);
  taxi(SHUTDOWN, 35);  // no CLEAN UP or TURN in between
  EXPECT_EQ(count(kTaxi), 1);
  taxi(CLEAN_UP, 0);
  taxi(AFTER_LANDING, 35);  // not a taxi phase of the warning
  EXPECT_EQ(count(kTaxi), 1);
  taxi(SHUTDOWN, 35);
  // After CLEAN_UP, SHUTDOWN at 35 knots warns again.
  EXPECT_EQ(count(kTaxi), 2);
  taxi(TURN, 0);
  // TURN re-arms it, and GO_AROUND at 40 knots warns a third time.
  taxi(GO_AROUND, 40);
  EXPECT_EQ(count(kTaxi), 3);
}

// Level 5 or 4 gives the heavy-precipitation cue in TAKEOFF_ROLL or FINAL unless the left ignition
// is on; levels 3 and 1 ask for the wipers, in TAXI too; level 5 in TAXI, level 2 in AFTER_START
// and level 0 stay silent.
TEST_F(Warnings, PrecipitationHeavyOrWipers) {
  constexpr const char* kHeavy = "_captain,_the_precip_is_pretty_heavy,_see_script";
  constexpr const char* kWipers = "_captain,_you_want_the_wipers_on";
  struct Case {
    int32_t level, phase, ignition;
    Cues expected;
  } cases[] = {
      {5, TAKEOFF_ROLL, 0, {kHeavy}}, {5, TAKEOFF_ROLL, 1, {}},        {5, TAXI, 0, {}},
      {4, FINAL, 0, {kHeavy}},        {3, TAKEOFF_ROLL, 0, {kWipers}}, {1, TAXI, 0, {kWipers}},
      {2, AFTER_START, 0, {}},        {0, TAKEOFF_ROLL, 0, {}},
  };
  for (const Case& c : cases) {
    SetUp();
    crew.flightPhase = c.phase;
    crew.ipc04CB = c.level;
    crew.leftIgnition = c.ignition;
    pass(3);
    EXPECT_EQ(take(), c.expected) << "level " << c.level << " phase " << c.phase;
  }
}

// Each limit is exclusive: bank 45 either way, pitch 20 and vertical speed -3000 are quiet, while
// 46, -21 and -3001 warn; bank and pitch together give both cues, bank first.
TEST_F(Warnings, BankPitchAndVerticalSpeedBeyondTheirLimits) {
  struct Case {
    int32_t bank, pitch;
    double verticalSpeed;
    Cues expected;
  } cases[] = {
      {-46, 0, 0, {"_captain,_watch_the_bank_angle"}},
      {45, 0, 0, {}},
      {-45, 20, -3000, {}},
      {46, -21, 0, {"_captain,_watch_the_bank_angle", "_captain,_watch_the_pitch"}},
      {0, 0, -3001, {"_captain,_watch_the_vertical_speed"}},
  };
  for (const Case& c : cases) {
    SetUp();
    airborneIn(CLEAN_UP, 3000, 160);
    crew.bankDeg = c.bank;
    crew.pitchDeg = c.pitch;
    crew.verticalSpeed = c.verticalSpeed;
    pass(3);
    EXPECT_EQ(take(), c.expected) << "bank " << c.bank << " pitch " << c.pitch;
    // The bank debrief item follows the same beyond-45 rule on either side.
    EXPECT_EQ(crew.debriefBank, c.bank > 45 || c.bank < -45 ? 1 : 0);
  }
}

// The right engine's total is compared with the left engine's limit: 700 + 20 = 720 is quiet, 721
// warns.
TEST_F(Warnings, EngineTemperatureAgainstTheOtherSidesLimitWithReArm) {
  crew.leftEgtLimit = 700;
  crew.rightEgtTotal = 720;
  pass();
  EXPECT_EQ(take(), Cues{});
  crew.rightEgtTotal = 721;
  // Two passes give one cue: the warning is not repeated while the total stays over.
  pass(2);
  EXPECT_EQ(take(), Cues{"_captain,_watch_that_egt"});
  EXPECT_EQ(crew.debriefEgt, 1);
  crew.rightEgtTotal = 679;  // 21 below: re-armed
  pass();
  // After the re-arm the same 721 is spoken again.
  crew.rightEgtTotal = 721;
  pass();
  EXPECT_EQ(take(), Cues{"_captain,_watch_that_egt"});
}

TEST_F(Warnings, ApproachDeviationsOnlyOnAPrecisionApproach) {
  // Each flight resets the fixture and flies FINAL at 1400 feet with both needles at 40 either
  // way, keeping only the deviation, alive and stabilisation cues.
  auto fly = [&](int32_t type, double heading, double course) {
    SetUp();
    airborneIn(FINAL, 1400, 150);
    crew.pressLandingElev = 0;
    crew.minimumsAltitude = 500;
    crew.approachType = type;
    crew.headingDeg = static_cast<float>(heading);
    crew.leftCrs = course;
    crew.navHasLocalizer = 1;
    crew.glideslopeNeedle = 40;
    crew.localiserNeedle = -40;
    crew.gearPosition = 0.0f;  // gear still up, 150 knots against the card's 123
    pass(3);
    Cues heard;
    for (const auto& c : take()) {
      if (c.find("slope") != std::string::npos || c.find("localiser") != std::string::npos ||
          c.find("stabilized") != std::string::npos)
        heard.push_back(c);
    }
    return heard;
  };
  const Cues all = {"_captain,_glideslope_deviation", "_glideslope_alive", "_localiser_alive",
                    "_captain,_localiser_deviation", "_captain,_were_not_stabilized"};
  // Approach type 0 gives all five cues in this order; types 2 and 3 give none of them.
  EXPECT_EQ(fly(0, 90, 85), all);
  EXPECT_EQ(fly(2, 90, 85), Cues{});
  EXPECT_EQ(fly(3, 90, 85), Cues{});
  // Near the course on either side of it, across north.
  EXPECT_EQ(fly(0, 355, 5), all);
  // Heading 355 less course 5 gives 350; 360 against 0 gives 0, so the offset wraps at 360.
  EXPECT_EQ(crew.courseOffset, 350);
  EXPECT_EQ(fly(0, 360, 0), all);
  EXPECT_EQ(crew.courseOffset, 0);
  // Turned away from it: only the stabilisation check is left.
  EXPECT_EQ(fly(0, 180, 0), Cues{"_captain,_were_not_stabilized"});
}

// The needle swings -31, 0, -40, 31, 50: one deviation call for the negative swings and one for
// the positive, and glideslope alive is spoken once.
TEST_F(Warnings, GlideslopeDeviationEachSideOnceAndClearedByTheMissedApproach) {
  airborneIn(LANDING, 1000, 123);
  // cardApproachSpeed() is assignable; it is set to the speed flown.
  crew.cardApproachSpeed() = 123;
  crew.approachType = 0;
  crew.headingDeg = 90.0f;
  crew.leftCrs = 90;
  crew.minimumsAltitude = 200;
  for (int32_t needle : {-31, 0, -40, 31, 50}) {
    crew.glideslopeNeedle = needle;
    pass();
  }
  EXPECT_EQ(count("_captain,_glideslope_deviation"), 2);
  EXPECT_EQ(count("_glideslope_alive"), 1);
  // Clearing the guards for a missed approach lets the next pass at needle 50 call the deviation
  // again.
  clearMonitorGuardsForMissedApproach();
  pass();
  EXPECT_EQ(count("_captain,_glideslope_deviation"), 3);
}

TEST_F(Warnings, FireIceAndOverweight) {
  crew.flightPhase = BEFORE_START;
  crew.fireLightLeft = 1;
  // Fire lights are silent before ENGINE_START; the left light still on then is announced along
  // with the right one, left first.
  pass(2);
  EXPECT_EQ(take(), Cues{});  // before engine start
  crew.flightPhase = ENGINE_START;
  crew.fireLightRight = 1;
  pass(2);
  EXPECT_EQ(take(), (Cues{"_captain,_engine_fire_left", "_captain,_engine_fire_right"}));

  airborneIn(AFTER_TAKEOFF, 5000, 180);
  crew.gearPosition = 0.0f;
  // Ice detection is called while airborne with the gear up.
  crew.capIceDetect = 1;
  pass(2);
  EXPECT_EQ(take(), Cues{"_captain,_looks_like_were_picking_up_some_ice"});

  SetUp();
  crew.turnaroundStep = 8;  // the timeline's lines are done
  crew.totalWeight = 10887;
  // The overweight call waits until 14 minutes or less to departure, so 15 is quiet.
  crew.minutesToDeparture = 15;
  pass();
  EXPECT_EQ(take(), Cues{});
  crew.minutesToDeparture = 14;
  pass(2);
  EXPECT_EQ(take(), Cues{"_captain,_were_over_our_maximum_takeoff_weight"});
}

// The cases run without SetUp between them: 9 degrees on surface 1 is icing and 10 is not, and at
// 25 degrees visibility 299 is icing while 300 is not.
TEST_F(Warnings, IcingConditionsAndTheCooldownCount) {
  struct Case {
    double temperature, surface, visibility;
    int32_t icing;
  } cases[] = {{9, 1, 20000, 1}, {10, 1, 20000, 0}, {-5, 0, 20000, 0}, {25, 0, 299, 1}, {25, 0, 300, 0}};
  for (const Case& c : cases) {
    crew.ambientTemperature = c.temperature;
    crew.surfaceCondition = c.surface;
    crew.ambientVisibility = c.visibility;
    pass();
    EXPECT_EQ(crew.icingConditions, c.icing) << c.temperature << " " << c.surface << " " << c.visibility;
  }
  crew.cooldownTiming = 1;
  // cooldownCount grows by one on each pass while cooldownTiming is set, so 3300 passes give 3300.
  pass(3300);
  EXPECT_EQ(crew.cooldownCount, 3300);
}

}  // namespace
