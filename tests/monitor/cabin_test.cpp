// The cabin announcements, the keyboard shortcuts, the turnaround timeline and the crew reset.
#include "tests/monitor/monitor_test_support.h"

namespace {

class Cabin : public MonitorTest {
 protected:
  // Runs the countdown one simulator second per update cycle until it stops, and lists what
  // happened with the minutes left at that moment.
  Cues runCountdown() {
    Cues events;
    // Starts the timer and anchors the first minute at the current clock, so the countdown
    // measures from here.
    crew.turnaroundTimerRunning = 1;
    crew.turnaroundMinuteStart = crew.simClockSeconds;
    int32_t pitot = 0, intake = 0, boarding = 0, doors = 0;
    // The 3000-pass limit ends the loop even if the timer never stops; in that case no "stopped"
    // entry is added.
    for (int i = 0; i < 3000 && crew.turnaroundTimerRunning == 1; ++i) {
      crew.simClockSeconds += 1;
      pass();
      // The minutes are read after the pass, so each entry carries the count left once that pass
      // has run.
      const std::string at = "@" + std::to_string(crew.minutesToDeparture);
      for (const auto& c : take()) events.push_back(c + at);
      // A flag is logged only when it differs from the previous pass; seen starts at 0, so a flag
      // already at 1 before the first pass is logged at once.
      auto edge = [&](int32_t now, int32_t& seen, const char* name) {
        if (now != seen) events.push_back(name + at);
        seen = now;
      };
      edge(crew.PitotcoverVis_0, pitot, "pitot covers");
      edge(crew.EngIntCoversVis_0, intake, "intake covers");
      edge(crew.boardingStarted, boarding, "boardingStarted");
      edge(crew.atThreeMinutes, doors, "atThreeMinutes");
    }
    if (crew.turnaroundTimerRunning == 0) {
      events.push_back("stopped@" + std::to_string(crew.minutesToDeparture));
    }
    return events;
  }
};

TEST_F(Cabin, TurnaroundTimelineFromThirtyMinutes) {
  crew.cockpitPrepDone = 1;
  const Cues expected = {
      "_captain,_i_am_heading_out_to_do_the_walk_around_now@24",
      "pitot covers@23",
      "intake covers@22",
      "_captain,_i_am_back,_everything_looks_good@19",
      "_boarding@18",
      "boardingStarted@17",
      "_ramp@8",
      "_boarding_pa@3",
      "atThreeMinutes@2",
      "_cabin_ready_pushback@1",
      "stopped@0",
  };
  EXPECT_EQ(runCountdown(), expected);
  // When the countdown ends, the timeline rests at step 8 and the preparation flag and minute
  // bookkeeping are back at zero.
  EXPECT_EQ(crew.turnaroundStep, 8);
  EXPECT_EQ(crew.cockpitPrepDone, 0);
  EXPECT_EQ(crew.secondsSinceMinute, 0);
  EXPECT_EQ(crew.turnaroundMinuteStart, 0);
  EXPECT_EQ(stops, 1);  // the countdown's end silences what plays
  // Every delivery is checked: the boarding announcement is played on stream 3, and the rest are
  // queued on stream 2.
  for (const Delivery& d : deliveries) {
    if (d.cue == "_boarding_pa") {
      EXPECT_EQ(d.call + std::to_string(d.stream), "play3");  // an announcement on paStream
    } else {
      EXPECT_EQ(d.call + std::to_string(d.stream), "queue2") << d.cue;  // cockpit voices on cabinStream
    }
  }
}

TEST_F(Cabin, AMinuteOfTheCountdownEndsAfterSixtySeconds) {
  crew.simClockSeconds = 1000;
  crew.turnaroundTimerRunning = 1;
  crew.turnaroundMinuteStart = 1000;
  crew.simClockSeconds = 1060;
  // Exactly 60 seconds does not yet end the minute; the count is still 30 here.
  pass();
  EXPECT_EQ(crew.minutesToDeparture, 30);
  EXPECT_EQ(crew.secondsSinceMinute, 60);
  crew.simClockSeconds = 1061;
  pass();
  // One second later the minute ends, the count drops to 29, and the next minute starts at the
  // current clock.
  EXPECT_EQ(crew.minutesToDeparture, 29);
  EXPECT_EQ(crew.turnaroundMinuteStart, 1061);
}

TEST_F(Cabin, FiveMinutesAtStepZeroRunsSixStepsInOnePass) {
  crew.minutesToDeparture = 5;
  // With five minutes left at step 0, one pass runs every step already due, four cues in order,
  // and stops at step 6, short of the three-minute step.
  pass();
  EXPECT_EQ(take(), (Cues{"_captain,_i_am_heading_out_to_do_the_walk_around_now",
                          "_captain,_i_am_back,_everything_looks_good", "_boarding", "_ramp"}));
  EXPECT_EQ(crew.turnaroundStep, 6);
  EXPECT_EQ(crew.PitotcoverVis_0, 1);
  EXPECT_EQ(crew.EngIntCoversVis_0, 1);
  EXPECT_EQ(crew.boardingStarted, 1);
  EXPECT_EQ(crew.atThreeMinutes, 0);

  // The steps reached stay; the cockpit preparation's clearing of boardingStarted is not undone.
  crew.boardingStarted = 0;
  pass(5);
  // Later passes repeat no step and restore no flag, so nothing new is heard.
  EXPECT_EQ(take(), Cues{});
  EXPECT_EQ(crew.boardingStarted, 0);

  // A negative count stops the timeline.
  resetMonitorForNewFlight();
  crew.minutesToDeparture = -1;
  pass();
  EXPECT_EQ(crew.turnaroundStep, 0);
}

TEST_F(Cabin, SecondLegScriptOnlyOnATurnaround) {
  for (int32_t first : {1, 0}) {
    // SetUp() is called again so each value of firstFlight starts from a fresh fixture.
    SetUp();
    crew.firstFlight = first;
    crew.headsetMode = 1;
    crew.turnaroundTimerRunning = 1;
    pass(5);
    EXPECT_EQ(count("_second_leg_see_script"), first ? 0 : 1);
  }
  // Only the turnaround leg, firstFlight 0, produces the script, so exactly one delivery remains.
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0].stream, 1);  // foStream, ahead even with the headset on
  EXPECT_FLOAT_EQ(deliveries[0].x, 6.0f);
  EXPECT_NEAR(deliveries[0].z, 0.0f, 1e-6);
}

TEST_F(Cabin, SeatbeltAnnouncementsAlternateStartingWithOff) {
  // Each sign state is held for three passes, and only cues starting with "_seatbelt" are kept.
  auto cruise = [&](std::initializer_list<int> signs) {
    Cues heard;
    for (int on : signs) {
      crew.fastenSeatbeltSigns = on;
      pass(3);
      for (const auto& c : take()) {
        if (c.rfind("_seatbelt", 0) == 0) heard.push_back(c);
      }
    }
    return heard;
  };
  crew.flightPhase = AFTER_TAKEOFF;
  crew.onGround = 0;
  crew.altitudeFeet = 12500;
  // Starting with the signs off, every change in the cruise band is announced, beginning with the
  // off call.
  EXPECT_EQ(cruise({0, 1, 0, 1}), (Cues{"_seatbelt_off", "_seatbelt_on", "_seatbelt_off", "_seatbelt_on"}));

  SetUp();
  crew.flightPhase = AFTER_TAKEOFF;
  crew.onGround = 0;
  crew.altitudeFeet = 12500;
  // Signs left on from the start say nothing; the first call comes with the first switch to off.
  EXPECT_EQ(cruise({1, 1, 1}), Cues{});
  EXPECT_EQ(cruise({0}), Cues{"_seatbelt_off"});
  crew.altitudeFeet = 11000;  // below the cruise band
  EXPECT_EQ(cruise({1, 0, 1}), Cues{});
}

TEST_F(Cabin, AnnouncementsThroughTheFlight) {
  struct Step {
    int32_t phase, altitude, descent;
    int32_t token556;
    Cues expected;
  } steps[] = {
      {AFTER_TAKEOFF, 10999, 0, 1, {}},
      {AFTER_TAKEOFF, 11001, 0, 1, {"_ped_ok"}},
      {AFTER_TAKEOFF, 13001, 0, 1, {"_seatbelt_off"}},  // signs off since the ten thousand feet flow
      {AFTER_TAKEOFF, 13001, 0, 0, {"_cruise"}},
      {DESCENT_APPROACH, 20000, 0, 0, {}},
      {DESCENT_APPROACH, 5500, 1, 0, {}},
      {DESCENT_APPROACH, 5499, 1, 0, {"_arrival"}},  // elevation 500: 4700 to 5000 above it
      {LANDING, 5300, 1, 0, {}},
  };
  crew.onGround = 0;
  crew.fastenSeatbeltSigns = 0;
  crew.pressLandingElev = 500;
  // Each step is held for three passes and compared with what it alone should produce, so a cue
  // carried over from an earlier step fails the test.
  for (const Step& s : steps) {
    crew.flightPhase = s.phase;
    crew.altitudeFeet = s.altitude;
    crew.descentStarted = s.descent;
    crew.token556 = s.token556;
    pass(3);
    EXPECT_EQ(take(), s.expected) << s.altitude;
  }

  crew.onGround = 1;
  crew.flightPhase = ENGINE_START;
  crew.leftEngineStart = 1;
  pass(3);
  // On the ground at engine start, with the left start under way, the safety demonstration is
  // given.
  EXPECT_EQ(take(), Cues{"_safety_demo"});
  // The taxi-to-gate request is consumed each time and answered each time, so a second request is
  // served as well.
  for (int i = 0; i < 2; ++i) {
    crew.taxiToGateRequest = 1;
    pass(2);
    EXPECT_EQ(take(), Cues{"_taxigate"});
    EXPECT_EQ(crew.taxiToGateRequest, 0);
  }
}

TEST_F(Cabin, KeystrokeSequencesAreTypedOnceAndCleared) {
  auto letters = [&] {
    std::string out;
    // A keystroke is four events: Ctrl down, key down, the same key up, then Ctrl up. A group of
    // another shape writes '?', and a leftover partial group appends '!'.
    for (size_t i = 0; i + 3 < typed.size(); i += 4) {
      const bool pressShape = typed[i].virtualKey == plat::kVkControl && !typed[i].keyUp &&
                              !typed[i + 1].keyUp && typed[i + 2].keyUp &&
                              typed[i + 2].virtualKey == typed[i + 1].virtualKey &&
                              typed[i + 3].virtualKey == plat::kVkControl && typed[i + 3].keyUp;
      out += pressShape ? static_cast<char>(typed[i + 1].virtualKey) : '?';
    }
    if (typed.size() % 4) out += '!';
    typed.clear();
    return out;
  };
  struct Case {
    int32_t request, requestB;
    const char* letters;
  } cases[] = {{1, 0, "MMMMWW"}, {2, 0, "M"}, {0, 1, "MMMM"}, {3, 0, ""}};
  for (const Case& c : cases) {
    crew.keystrokeRequest = c.request;
    crew.keystrokeRequestB = c.requestB;
    pass(3);
    EXPECT_EQ(letters(), c.letters) << c.request << " " << c.requestB;
    // Request 3 is left set, so the clearing is checked only for the other requests; request B is
    // cleared in every case.
    if (c.request != 3) {
      EXPECT_EQ(crew.keystrokeRequest, 0);
    }
    EXPECT_EQ(crew.keystrokeRequestB, 0);
  }
}

TEST_F(Cabin, CrewResetClearsTheFlightAndKeepsTheKnobAndPendingKeystrokes) {
  crew.minutesToDeparture = 4;
  crew.turnaroundStep = 6;
  crew.turnaroundTimerRunning = 1;
  crew.seatbeltOffAnnounced = 1;
  crew.vmoWarned = 1;
  crew.debriefVmo = 1;
  crew.hardLanding = 1;
  crew.startLocksRemoved = 1;
  crew.cooldownCount = 1234;
  crew.v1Speed = 107;
  crew.iasBugMode = 2;
  crew.iasBugSlot = 2;
  crew.keystrokeRequest = 1;
  crew.climbTransitionRequest = 1;
  crew.cardApproachSpeed() = 131;
  // The reset clears flight progress, warnings, debrief notes and speeds, and sets the card's
  // approach speed back to 139, while the IAS bug slot and a pending keystroke request survive.
  resetMonitorForNewFlight();
  EXPECT_EQ(crew.minutesToDeparture, 30);
  EXPECT_EQ(crew.turnaroundStep, 0);
  EXPECT_EQ(crew.turnaroundTimerRunning, 0);
  EXPECT_EQ(crew.seatbeltOffAnnounced, 0);
  EXPECT_EQ(crew.vmoWarned, 0);
  EXPECT_EQ(crew.debriefVmo, 0);
  EXPECT_EQ(crew.hardLanding, 0);
  EXPECT_EQ(crew.startLocksRemoved, 0);
  EXPECT_EQ(crew.cooldownCount, 0);
  EXPECT_EQ(crew.v1Speed, 0);
  EXPECT_EQ(crew.iasBugMode, 0);
  EXPECT_EQ(crew.climbTransitionRequest, 0);
  EXPECT_EQ(crew.cardApproachSpeed(), 139);
  EXPECT_EQ(crew.iasBugSlot, 2);
  EXPECT_EQ(crew.keystrokeRequest, 1);
}

}  // namespace
