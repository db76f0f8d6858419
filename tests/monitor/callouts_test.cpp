// The first officer's standard calls, pass by pass.
#include "tests/monitor/monitor_test_support.h"

namespace {

class Callouts : public MonitorTest {};

// ---- takeoff ----

TEST_F(Callouts, V1RotateNeedsAV1Above75AndComesFiveKnotsEarly) {
  struct Case {
    int32_t v1;
    int32_t firstCallKnots;  // 0: never
  } cases[] = {{75, 0}, {76, 72}, {100, 96}};
  for (const Case& c : cases) {
    SetUp();
    crew.flightPhase = TAKEOFF_ROLL;
    crew.iasBug = c.v1;  // slot 0: the bug is v1
    int32_t calledAt = 0;
    // The loop stops at the first rotate call, so calledAt holds the speed it came at.
    for (int32_t ias = 40; ias <= 140 && calledAt == 0; ++ias) {
      crew.indicatedAirspeed = ias;
      pass();
      if (count("_v_one_rotate") > 0) calledAt = ias;
    }
    EXPECT_EQ(calledAt, c.firstCallKnots) << "v1 " << c.v1;
    // Seventy knots is called once, whether or not v1 is ever called.
    EXPECT_EQ(count("_seventy_knots"), 1) << "v1 " << c.v1;

    // Airborne: the lift-off moves the phase on only after the rotate call.
    crew.onGround = 0;
    pass();
    // Lift-off moves the phase to initial climb only after the rotate call; without it the phase
    // stays at the takeoff roll.
    EXPECT_EQ(crew.flightPhase, c.firstCallKnots ? INITIAL_CLIMB : TAKEOFF_ROLL) << "v1 " << c.v1;
  }
}

TEST_F(Callouts, PositiveRateUnlessTheCaptainCalledIt) {
  for (int captain : {0, 1}) {
    SetUp();
    crew.flightPhase = INITIAL_CLIMB;
    crew.onGround = 0;
    crew.takeoffAltitude = 500;
    crew.captainCalledPositiveRate = captain;
    // 800 is exactly 300 feet above the takeoff altitude of 500 and gets no call; 801 does, unless
    // the captain called it.
    crew.altitudeFeet = 800;
    pass();
    EXPECT_EQ(count("_positive_rate"), 0);
    crew.altitudeFeet = 801;
    pass(3);
    EXPECT_EQ(count("_positive_rate"), captain ? 0 : 1);
  }
}

TEST_F(Callouts, CleanUpHeightRaisesTheAfterTakeoffFlow) {
  crew.onGround = 0;
  crew.takeoffAltitude = 500;
  crew.altitudeFeet = 2500;
  // 2000 feet above takeoff is not enough without the captain's request.
  pass();
  EXPECT_EQ(crew.cleanUpMarker, 0);  // not armed by the captain yet
  crew.afterTakeoffCheckRequest = 1;
  crew.altitudeFeet = 2000;
  pass();
  EXPECT_EQ(crew.cleanUpMarker, 0);
  // With the request made, 1500 above takeoff (2000) is still too low, 2001 is high enough, and
  // the request is consumed.
  crew.altitudeFeet = 2001;
  pass();
  EXPECT_EQ(crew.cleanUpMarker, 1);
  EXPECT_EQ(crew.afterTakeoffCheckRequest, 0);
}

// ---- climb and descent ----

TEST_F(Callouts, TenThousandFeetRequestsOncePerDirection) {
  crew.onGround = 0;
  crew.flightPhase = AFTER_TAKEOFF;
  crew.altitudeFeet = 10000;
  // In the climb, 10000 itself does not raise the request, but anything up to 10999 does.
  pass();
  EXPECT_EQ(crew.climbTenThousandRequest, 0);
  crew.altitudeFeet = 10999;  // inclusive
  pass();
  EXPECT_EQ(crew.climbTenThousandRequest, 1);
  crew.climbTenThousandRequest = 0;  // the flow serves it
  crew.altitudeFeet = 10500;
  pass();
  EXPECT_EQ(crew.climbTenThousandRequest, 0);  // once

  crew.flightPhase = DESCENT_APPROACH;
  crew.descentStarted = 1;
  crew.altitudeFeet = 10000;
  pass();
  EXPECT_EQ(crew.descendTenThousandRequest, 0);
  // In the descent the request comes only below 10000; 9999 is the first altitude that raises it.
  crew.altitudeFeet = 9999;
  pass();
  EXPECT_EQ(crew.descendTenThousandRequest, 1);
  crew.descendTenThousandRequest = 0;
  crew.altitudeFeet = 9001;
  pass();
  EXPECT_EQ(crew.descendTenThousandRequest, 0);
}

TEST_F(Callouts, ThousandToGoInTheClimbReArmsWellBelowTheNextLevel) {
  crew.onGround = 0;
  crew.flightPhase = AFTER_TAKEOFF;
  crew.altitudeFeet = 5000;
  crew.altSelAlt = 5800;  // 800 feet above: due at once
  // The altitude of the call is kept as approachSetupAltitude, and the next five passes do not
  // repeat it.
  pass();
  EXPECT_EQ(take(), Cues{"_1000_to_go"});
  EXPECT_EQ(crew.approachSetupAltitude, 5000);
  pass(5);
  EXPECT_EQ(take(), Cues{});

  // A selected level 1400 feet above is too close to re-arm the call; 9000 is far enough.
  crew.altSelAlt = 6400;  // 1400 above: not far enough to re-arm
  pass();
  EXPECT_EQ(take(), Cues{});
  crew.altSelAlt = 9000;  // re-armed
  pass();
  crew.altitudeFeet = 8000;
  pass();
  EXPECT_EQ(take(), Cues{});
  // The re-armed call comes within 1000 feet of the level: 8001 is 999 below 9000, while 8000 is
  // exactly 1000 and stays silent.
  crew.altitudeFeet = 8001;
  pass();
  EXPECT_EQ(take(), Cues{"_1000_to_go"});
}

TEST_F(Callouts, ThousandToGoInTheDescentNeedsThe700To1000Window) {
  crew.onGround = 0;
  crew.flightPhase = DESCENT_APPROACH;
  crew.descentStarted = 1;
  crew.approachSetupAltitude = 20000;  // noted by the approach preparation
  crew.altSelAlt = 6000;
  Cues heard;
  auto descend = [&](int32_t from, int32_t to) {
    // 50-foot steps: 7000, exactly 1000 above the level, stays silent, so the first call is at
    // 6950.
    for (int32_t alt = from; alt >= to; alt -= 50) {
      crew.altitudeFeet = alt;
      pass();
      for (const auto& c : take()) {
        if (c == "_1000_to_go") heard.push_back(c + "@" + std::to_string(alt));
      }
    }
  };
  descend(12000, 6000);
  EXPECT_EQ(heard, Cues{"_1000_to_go@6950"});
  EXPECT_EQ(crew.approachSetupAltitude, 6950);

  // Next level 3000: re-armed above 4500, called within 700 to 1000 above it.
  crew.altSelAlt = 3000;
  descend(6000, 3000);
  EXPECT_EQ(heard, (Cues{"_1000_to_go@6950", "_1000_to_go@3950"}));

  // Below 2000 feet nothing is called.
  crew.altSelAlt = 1000;
  // For a level of 1000, the passes from 2900 down to 1700 call nothing and leave the guard clear.
  descend(2900, 1700);
  EXPECT_EQ(heard.size(), 2u);
  EXPECT_EQ(crew.thousandToGoDescentCalled, 0);

  // Without the first officer's stream the call is skipped and its guard set all the same.
  crew.foStream = 0;
  crew.altSelAlt = 1200;
  // 2050 is 850 above 1200 and inside the window, so without a first officer's stream the guard is
  // set and the altitude noted, but nothing is heard.
  descend(2050, 2050);
  EXPECT_EQ(heard.size(), 2u);
  EXPECT_EQ(crew.thousandToGoDescentCalled, 1);
  EXPECT_EQ(crew.approachSetupAltitude, 2050);
}

TEST_F(Callouts, TransitionCallByRegionOnce) {
  struct Case {
    int32_t region;
    const char* cue;
  } cases[] = {{0, "_transition_altitude,_altimeters_2992"}, {2, "_transition_altitude,_altimeters_1013"}};
  for (const Case& c : cases) {
    SetUp();
    crew.region = c.region;
    crew.onGround = 0;
    crew.flightPhase = AFTER_TAKEOFF;
    crew.climbTransitionRequest = 1;
    pass(3);
    EXPECT_EQ(take(), Cues{c.cue});
  }
}

TEST_F(Callouts, DescentTransitionRaisesTheReadbackOnceFromPhase10) {
  crew.onGround = 0;
  crew.flightPhase = AFTER_TAKEOFF;
  crew.descentTransitionRequest = 1;
  // The readback is not raised in the after-takeoff phase.
  pass();
  EXPECT_EQ(crew.transitionReadbackRequest, 0);
  crew.flightPhase = DESCENT_APPROACH;
  pass();
  // From the descent phase the readback is raised once; cleared, it stays clear.
  EXPECT_EQ(crew.transitionReadbackRequest, 1);
  crew.transitionReadbackRequest = 0;
  pass();
  EXPECT_EQ(crew.transitionReadbackRequest, 0);
}

// ---- approach ----

// Flies down from 3500 feet in 10-foot steps and lists the calls with the altitude they came at.
Cues flyDown(MonitorTest& t, int32_t from, int32_t to) {
  Cues heard;
  // 10-foot steps, so each call is tagged with the first step past its threshold.
  for (int32_t alt = from; alt >= to; alt -= 10) {
    crew.altitudeFeet = alt;
    t.pass();
    for (const auto& c : t.take()) heard.push_back(c + "@" + std::to_string(alt));
  }
  return heard;
}

TEST_F(Callouts, ApproachHeightsByApproachType) {
  struct Case {
    int32_t type;
    Cues expected;
  } cases[] = {
      // precision: minimums 700 (elevation 500, decision height 200)
      {0, {"_1000@1690", "_200@890", "_100@790", "_minimums@690", "_yaw_damper_off@690"}},
      // visual: everything relative to the elevation
      {1, {"_1000@1490", "_200@690", "_yaw_damper_off@690"}},
      // non-precision and circling: minimum descent altitude
      {2, {"_1000@1690", "_200@890", "_100@790", "_mda@690", "_yaw_damper_off@690"}},
      {3, {"_1000@1690", "_200@890", "_100@790", "_mda@690", "_yaw_damper_off@690"}},
  };
  for (const Case& c : cases) {
    SetUp();
    crew.onGround = 0;
    crew.flightPhase = FINAL;
    crew.approachType = c.type;
    crew.pressLandingElev = 500;
    crew.minimumsAltitude = 700;
    crew.indicatedAirspeed = 200;
    crew.vrefSpeed = 100;
    EXPECT_EQ(flyDown(*this, 3500, 520), c.expected) << "type " << c.type;
    // Every approach type raises the landing-lights request and sends exactly one key event.
    EXPECT_EQ(crew.landingLightsRequest, 1);
    EXPECT_EQ(keyEvents(), std::vector<std::string>{"key 66070 0"});
  }
}

TEST_F(Callouts, RunwayOrLightsInSightByVisibilityOnce) {
  struct Case {
    double visibility;
    Cues expected;
  } cases[] = {
      {60000, {"_runway_in_sight@5540"}},  // 5000 to 5050 above the elevation
      {20000, {"_runway_in_sight@3490"}},  // 2000 to 3000 needs 16093 m
      {5000, {"_lights@2490"}},            // 1000 to 2000 needs 4828 m
      {1000, {"_lights@990"}},             // 400 to 500 needs 804 m
      {300, {}},                           // 300 to 400 needs 402 m
  };
  for (const Case& c : cases) {
    SetUp();
    crew.onGround = 0;
    crew.flightPhase = LANDING;
    crew.approachType = 1;
    crew.pressLandingElev = 500;
    crew.ambientVisibility = c.visibility;
    crew.ipc0EA6 = 100;  // little low cloud: visual conditions
    Cues heard;
    // Only the runway and lights calls are kept from a descent of 6000 to 520, so each visibility
    // band gives at most one of them.
    for (const auto& s : flyDown(*this, 6000, 520)) {
      if (s.rfind("_runway", 0) == 0 || s.rfind("_lights", 0) == 0) heard.push_back(s);
    }
    EXPECT_EQ(heard, c.expected) << "visibility " << c.visibility;
  }
}

TEST_F(Callouts, NoSightCallsInCloudOrInTheGoAround) {
  crew.onGround = 0;
  crew.flightPhase = LANDING;
  crew.pressLandingElev = 0;
  crew.ambientVisibility = 60000;
  crew.ipc0EA6 = 60000;
  crew.ipc0EA4Feet = 2000;  // cloud base 2000 feet: visual below it
  crew.altitudeFeet = 2990;
  pass();
  // At 2990, above the 2000-foot cloud base, conditions are not visual and no runway call comes.
  EXPECT_EQ(crew.visualConditions, 0);
  EXPECT_EQ(count("_runway_in_sight"), 0);
  crew.altitudeFeet = 1990;
  crew.flightPhase = GO_AROUND;
  // At 1990 conditions are visual, but the go-around phase holds back the lights call.
  pass();
  EXPECT_EQ(crew.visualConditions, 1);
  EXPECT_EQ(count("_lights"), 0);
  crew.flightPhase = FINAL;
  // Back on final, the lights call comes once.
  pass();
  EXPECT_EQ(count("_lights"), 1);
}

TEST_F(Callouts, SpeedCallsOnShortFinalWithFourKnotHysteresis) {
  crew.onGround = 0;
  crew.flightPhase = FINAL;
  crew.pressLandingElev = 0;
  crew.minimumsAltitude = 2000;  // keep the height calls out of the way
  crew.approachType = 1;
  crew.altitudeFeet = 150;
  crew.vrefSpeed = 110;
  crew.iasBug = 110;
  crew.iasBugSlot = 1;  // the bug holds vref
  Cues heard;
  auto fly = [&](std::initializer_list<int32_t> speeds) {
    for (int32_t ias : speeds) {
      crew.indicatedAirspeed = ias;
      pass(3);  // a few update cycles at each knot
      for (const auto& c : take()) heard.push_back(c + "@" + std::to_string(ias));
    }
  };
  // A steady 12 knots above vref calls nothing.
  fly({122, 122});  // steady at +12: nothing
  EXPECT_EQ(heard, Cues{});
  fly({121, 120, 119, 118, 117, 116, 115, 114});
  // Slowing through the bands calls +10 at 120 and +5 at 115.
  EXPECT_EQ(heard, (Cues{"_plus_10@120", "_plus_5@115"}));
  heard.clear();
  fly({116, 117, 118, 119, 120, 121});  // back up: a change of more than 4 knots first
  // Rising again from 114, 120 is the first speed more than 4 knots away from it, so the +10 call
  // returns there.
  EXPECT_EQ(heard, (Cues{"_plus_10@120"}));
}

TEST_F(Callouts, TouchdownNeeds81KnotsAndNotesAHardLanding) {
  struct Case {
    int32_t ias;
    double verticalSpeed;
    int32_t phase;
    int32_t hard;
  } cases[] = {
      {80, -100, FINAL, 0},
      {81, -100, ROLL_OUT, 0},
      {95, -401, ROLL_OUT, 1},
      {95, -400, ROLL_OUT, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    crew.flightPhase = FINAL;
    crew.onGround = 1;
    crew.indicatedAirspeed = c.ias;
    crew.verticalSpeed = c.verticalSpeed;
    // One pass on the ground decides both the phase change and the hard-landing note.
    pass();
    // Touchdown at 80 knots leaves the phase at final; 81 moves it to the roll-out.
    EXPECT_EQ(crew.flightPhase, c.phase) << c.ias;
    // A hard landing is noted below -400 feet per minute: -401 counts, -400 does not.
    EXPECT_EQ(crew.hardLanding, c.hard) << c.verticalSpeed;
  }
  // The roll-out's seventy knots, once.
  for (int32_t ias = 95; ias >= 40; --ias) {
    crew.indicatedAirspeed = ias;
    pass();
  }
  EXPECT_EQ(take(), Cues{"_seventy_knots"});
}

// ---- IAS bug and engine start ----

TEST_F(Callouts, IasKnobPushesCycleThroughTheFourSpeeds) {
  auto push = [&] {
    crew.ircIasKnobPush = 1;
    // Held down for five passes, a push counts once; the release pass arms the next push.
    pass(5);  // held: counts once
    crew.ircIasKnobPush = 0;
    pass();
  };
  crew.iasBug = 105.7;
  pass();
  // Before any push the bug is captured as v1 and truncated, so 105.7 becomes 105.
  EXPECT_EQ(crew.v1Speed, 105);
  EXPECT_EQ(crew.iasBugMode, 0);
  struct Step {
    double bug;
    int32_t slot, mode;
    Relaxed<int32_t>* captured;
  } steps[] = {
      {112, 1, 1, &crew.vrefSpeed}, {120, 2, 2, &crew.bugSpeed2},
      {148, 3, 3, &crew.bugSpeed3}, {109, 0, 0, &crew.v1Speed},  // the fourth push is back at v1
      {131, 1, 1, &crew.vrefSpeed},
  };
  for (const Step& s : steps) {
    crew.iasBug = s.bug;
    push();
    EXPECT_EQ(crew.iasBugSlot, s.slot);
    EXPECT_EQ(crew.iasBugMode, s.mode);
    EXPECT_EQ(*s.captured, static_cast<int32_t>(s.bug));
  }
  EXPECT_EQ(crew.v1Speed, 109);  // kept while the knob sets the others
}

TEST_F(Callouts, EngineStartCutOutStableAndGroundPowerOff) {
  crew.flightPhase = ENGINE_START;
  crew.leftEngineStart = 2;
  crew.rightEngineStart = 2;
  crew.leftStart = 1;
  crew.rightStart = 1;
  pass(10);
  EXPECT_EQ(take(), Cues{});
  crew.leftStart = 0;
  pass();
  // Only the start switch going off brings the cut-out call.
  EXPECT_EQ(take(), Cues{"_cut_out"});
  crew.phaseStep = 4;
  // At phase step 4 the stable call needs 140 passes: none after 139, the call on the 140th.
  pass(139);  // 140 passes counted
  EXPECT_EQ(take(), Cues{});
  pass();
  EXPECT_EQ(take(), Cues{"_engine_stable"});
  EXPECT_EQ(crew.leftEngineStarted, 1);
  EXPECT_EQ(crew.phaseStep, 0);
  // After stable come 30 passes to the standby fuel pump, 20 more to the generator and 20 more to
  // ground power, with the start state cleared at the end.
  pass(30);
  EXPECT_EQ(crew.LeftStbyFuelPump_0, 1);
  EXPECT_EQ(crew.LeftGenSwitch_2, 0);
  pass(20);
  EXPECT_EQ(crew.LeftGenSwitch_2, 1);
  EXPECT_EQ(crew.GndPowerSwitch_1, 0);
  pass(20);
  EXPECT_EQ(crew.GndPowerSwitch_1, 1);
  EXPECT_EQ(crew.leftEngineStart, 0);
  EXPECT_EQ(crew.leftStableCount, 0);

  crew.rightStart = 0;
  // The right engine needs one pass for its cut-out and 140 for stable: 141 in all.
  pass(141);
  EXPECT_EQ(take(), (Cues{"_cut_out", "_engine_stable"}));
  EXPECT_EQ(crew.rightEngineStarted, 1);
  EXPECT_EQ(crew.rightEngineStart, 0);
}

TEST_F(Callouts, StartLocksRemovedWithBothEnginesInReverse) {
  crew.flightPhase = AFTER_START;
  crew.token627 = 60;
  crew.token646 = 60;
  crew.leftPowerLever = -4300;
  pass(3);
  // A power lever at -4300 on one engine counts once, and one engine alone brings no call.
  EXPECT_EQ(crew.startLockCount, 1);
  EXPECT_EQ(take(), Cues{});
  crew.leftPowerLever = 0;
  crew.rightPowerLever = -5000;
  pass(3);
  EXPECT_EQ(crew.startLockCount, 2);
  // With the second engine's lever in reverse the count reaches 2, the call is made, and the locks
  // are marked removed.
  EXPECT_EQ(take(), Cues{"_start_locks_removed"});
  EXPECT_EQ(crew.startLocksRemoved, 1);
}

// ---- guards cleared from outside the pass ----

TEST_F(Callouts, MissedApproachGivesTheSecondApproachItsCalls) {
  crew.onGround = 0;
  crew.flightPhase = FINAL;
  crew.approachType = 0;
  crew.pressLandingElev = 500;
  crew.minimumsAltitude = 700;
  crew.indicatedAirspeed = 200;
  crew.descentTransitionRequest = 1;
  Cues first = flyDown(*this, 2000, 560);
  // The first approach makes five calls and raises the readback.
  ASSERT_EQ(first.size(), 5u);
  EXPECT_EQ(crew.transitionReadbackRequest, 1);

  crew.transitionReadbackRequest = 0;
  clearMonitorGuardsForMissedApproach();
  // Clearing the guards also clears the descent transition request.
  EXPECT_EQ(crew.descentTransitionRequest, 0);
  crew.flightPhase = LANDING;
  // The second approach repeats the same five calls, and each approach sends one key event, two in
  // all.
  EXPECT_EQ(flyDown(*this, 2000, 560), first);
  EXPECT_EQ(keyEvents().size(), 2u);
}

}  // namespace
