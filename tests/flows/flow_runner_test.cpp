// The flows worker's pass and its wait: whole-second waits, the stop, the order of the table, the
// request life cycle and the descent announcement.
#include <cstring>

#include "tests/flows/flow_test.h"

namespace flowtest {
namespace {

using namespace tvx::crew;  // NOLINT

using FlowRunner = FlowTest;

// flowWait's rule, read from the table: a wait below a second is slept once as given, and a longer
// wait is cut down to whole seconds. For example, 1500 sleeps 1000 and 2500 sleeps 2000.
TEST_F(FlowRunner, WaitSleepsBelowASecondOnceAndOtherwiseWholeSeconds) {
  struct Case {
    uint32_t ms;
    uint64_t slept;
  };
  // Each row pairs a requested wait with the virtual milliseconds expected to pass. 30000 is
  // already whole seconds and 0 sleeps nothing.
  const Case cases[] = {{0, 0},       {999, 999},   {1000, 1000},  {1500, 1000},
                        {1999, 1000}, {2500, 2000}, {30000, 30000}};
  for (const Case& c : cases) {
    uint64_t start = plat::nowMs();
    // flowWait returns 0 when no stop came during the wait.
    EXPECT_EQ(flowWait(c.ms), 0) << c.ms;
    EXPECT_EQ(plat::nowMs() - start, c.slept) << c.ms;
  }
}

// With the stop already set, both waits return nonzero without sleeping, so the clock stays at 0.
TEST_F(FlowRunner, WaitWithAStopPendingReturnsAtOnce) {
  workers.stopRequested = 1;
  EXPECT_NE(flowWait(0), 0);
  EXPECT_NE(flowWait(5000), 0);
  EXPECT_EQ(plat::nowMs(), 0u);
}

// The long wait runs in one-second steps, so a stop at 5500 is noticed at the next step boundary,
// 6000, rather than at 30000.
TEST_F(FlowRunner, StopDuringALongWaitEndsItWithinOneSecond) {
  stopAt(5500);
  EXPECT_NE(flowWait(30000), 0);
  EXPECT_EQ(plat::nowMs(), 6000u);
}

// A 300 ms wait is a single sleep, so a stop at 100 is seen only when that sleep ends, at 300.
TEST_F(FlowRunner, StopDuringAShortWaitIsSeenWhenItEnds) {
  stopAt(100);
  EXPECT_NE(flowWait(300), 0);
  EXPECT_EQ(plat::nowMs(), 300u);
}

// A stop set before the cycle makes runCycle return 0 without starting any flow, and the pending
// request is left untouched.
TEST_F(FlowRunner, StopBeforeTheCycleRunsNoFlow) {
  crew.setPowerRequest = 1;
  workers.stopRequested = 1;
  EXPECT_EQ(runCycle(), 0);
  EXPECT_TRUE(keys().empty());
  EXPECT_EQ(crew.setPowerRequest, 1);
}

// The stop at 3000 lands during the before start flow. The cycle returns -1, that flow's request
// is not cleared, and no later flow in the table starts.
TEST_F(FlowRunner, StopInsideAFlowSkipsItsRestAndLeavesItsRequest) {
  startCockpit();
  crew.beforeStartFlowRequest = 1;
  crew.setPowerRequest = 1;  // a later flow of the table: not reached
  stopAt(3000);
  EXPECT_EQ(runCycle(), -1);
  EXPECT_EQ(crew.beforeStartFlowRequest, 1);
  EXPECT_EQ(crew.setPowerRequest, 1);
  EXPECT_FALSE(has("cue _aircraft_log_and_release"));
  EXPECT_TRUE(keys().empty());
  // 3000 is a whole second, so the stop is seen exactly when it is set.
  EXPECT_EQ(plat::nowMs(), 3000u);
}

// One cycle walks the whole table, so all four requests raised before it run in this pass.
TEST_F(FlowRunner, RequestsRaisedTogetherRunInTableOrderInOneCycle) {
  // Raised in the opposite order of the table.
  crew.gearDownRequest = 1;
  crew.flapsFifteenRequest = 1;
  crew.flapsUpRequest = 1;
  crew.conditionLeversTaxiRequest = 1;
  EXPECT_EQ(runCycle(), 0);
  // The keys come out in table order (flaps up, flaps 15, gear down, condition levers to taxi),
  // not in the order the requests were raised.
  EXPECT_EQ(keys(), (std::vector<std::string>{"65595 0", "65599 0", "66080 0", "65772 0"}));
  EXPECT_EQ(crew.gearDownRequest, 0);
  EXPECT_EQ(crew.flapsFifteenRequest, 0);
  EXPECT_EQ(crew.flapsUpRequest, 0);
  EXPECT_EQ(crew.conditionLeversTaxiRequest, 0);
}

// flowTable returns the rows and writes their count through the pointer. The names must match this
// list one for one and in order.
TEST_F(FlowRunner, TableHoldsEveryFlowOnceInCycleOrder) {
  size_t n = 0;
  const FlowRow* rows = flowTable(&n);
  const char* const expected[] = {"cold-and-dark set-up",
                                  "cockpit preparation",
                                  "before start flow",
                                  "fuel readback",
                                  "left engine start",
                                  "right engine start",
                                  "start abort",
                                  "after start flow",
                                  "taxi flow",
                                  "transition altimeter readback",
                                  "altimeter check readback",
                                  "before takeoff flow",
                                  "line-up flow",
                                  "power set",
                                  "gear up",
                                  "flaps up",
                                  "after takeoff flow",
                                  "climbing through ten thousand",
                                  "approach set-up",
                                  "descending through ten thousand",
                                  "condition levers to flight",
                                  "flaps 9",
                                  "flaps 15",
                                  "flaps 25",
                                  "gear down",
                                  "missed approach altitude",
                                  "landing lights on",
                                  "flap setting readback",
                                  "condition levers to taxi",
                                  "after landing flow",
                                  "shutdown flow",
                                  "debrief",
                                  "go-around clean-up",
                                  "door closing",
                                  "cabin call",
                                  "nav one frequency set",
                                  "nav two frequency set",
                                  "drinks service",
                                  "meal service"};
  ASSERT_EQ(n, sizeof expected / sizeof expected[0]);
  for (size_t i = 0; i < n; ++i) {
    EXPECT_STREQ(rows[i].name, expected[i]);
    // Only the shutdown flow carries a skipAfter of 3, and every other row carries 0.
    EXPECT_EQ(rows[i].skipAfter, std::strcmp(rows[i].name, "shutdown flow") == 0 ? 3 : 0) << rows[i].name;
  }
}

// Every request field set to a value other than 1 starts nothing.
TEST_F(FlowRunner, OnlyTheValueOneStartsAFlow) {
  // Pointers to the trigger field of each flow, written through with .* below, so that one loop
  // can set every request at once.
  Relaxed<int32_t> CrewState::*const kRequests[] = {&CrewState::coldDarkSetupRequest,
                                                    &CrewState::boardingStarted,
                                                    &CrewState::beforeStartFlowRequest,
                                                    &CrewState::fuelReadbackRequest,
                                                    &CrewState::leftEngineStart,
                                                    &CrewState::rightEngineStart,
                                                    &CrewState::abortStartRequest,
                                                    &CrewState::taxiFlowRequest,
                                                    &CrewState::transitionReadbackRequest,
                                                    &CrewState::instrumentReadbackRequest,
                                                    &CrewState::departureFlowRequest,
                                                    &CrewState::lineUpRequest,
                                                    &CrewState::setPowerRequest,
                                                    &CrewState::gearUpRequest,
                                                    &CrewState::flapsUpRequest,
                                                    &CrewState::cleanUpMarker,
                                                    &CrewState::climbTenThousandRequest,
                                                    &CrewState::approachSetupMarker,
                                                    &CrewState::descendTenThousandRequest,
                                                    &CrewState::conditionLeversFlightRequest,
                                                    &CrewState::flapsNineRequest,
                                                    &CrewState::flapsFifteenRequest,
                                                    &CrewState::flapsTwentyFiveRequest,
                                                    &CrewState::gearDownRequest,
                                                    &CrewState::missedApproachAltitudeRequest,
                                                    &CrewState::landingLightsRequest,
                                                    &CrewState::landingFlapsReadbackRequest,
                                                    &CrewState::conditionLeversTaxiRequest,
                                                    &CrewState::afterLandingFlowRequest,
                                                    &CrewState::shutdownFlowRequest,
                                                    &CrewState::debriefRequest,
                                                    &CrewState::goAroundCheckRequest,
                                                    &CrewState::atThreeMinutes,
                                                    &CrewState::cabinCallRequest,
                                                    &CrewState::navOneTuneRequest,
                                                    &CrewState::navTwoTuneRequest,
                                                    &CrewState::drinksRequest,
                                                    &CrewState::foodRequest};
  // 2 is the value an engine start leaves behind (see the ground tests), and 3 and -1 are other
  // non-one values. None of them may start a flow.
  for (int32_t value : {2, 3, -1}) {
    for (auto field : kRequests) crew.*field = value;
    // The engine-started flags get the same value, so flows that look at them see it too.
    crew.leftEngineStarted = value;
    crew.rightEngineStarted = value;
    // The log is cleared for each value, so each pass is judged on its own.
    log.clear();
    EXPECT_EQ(runCycle(), 0);
    // gtest evaluates the streamed message only on failure, and then the list is non-empty, so
    // indexing [0] names the first flow that started.
    EXPECT_TRUE(entries("flow ").empty()) << value << ": " << entries("flow ")[0].what;
    EXPECT_TRUE(keys().empty()) << value;
    // No flow waited, so the virtual clock is still at 0 after all three passes.
    EXPECT_EQ(plat::nowMs(), 0u);
    // No field was consumed: each still holds the value written above.
    for (auto field : kRequests) EXPECT_EQ(crew.*field, value);
  }
}

// The abort comes later in the table than the left start. Raised while the left start runs, it is
// therefore served in the same cycle, after the start ends.
TEST_F(FlowRunner, ARequestRaisedDuringAnEarlierFlowIsServedLaterInTheSameCycle) {
  startCockpit();
  crew.leftEngineStart = 1;
  // The helper thread runs on the same virtual clock, so its 1500 ms sleep ends while the left
  // start is under way.
  plat::startThread([] {
    plat::sleepMs(1500);  // while the left start runs
    crew.abortStartRequest = 1;
    crew.leftEngineStart = 1;  // raised again: absorbed by the running flow's end
  });
  EXPECT_EQ(runCycle(), 0);
  // The abort found the start at 2, stopped the left engine and cleared everything.
  EXPECT_TRUE(has("req StopOneToggle_1"));
  // Only the left engine is stopped, because the right start was never requested.
  EXPECT_FALSE(has("req StopTwoToggle_1"));
  EXPECT_EQ(crew.leftEngineStart, 0);
  EXPECT_EQ(crew.abortStartRequest, 0);
  // The comparison with one taken off makes this greater-or-equal: the abort starts no earlier
  // than the left start's end.
  EXPECT_GT(timeOf("flow start start abort"), timeOf("flow end left engine start") - 1);
}

// A request for a flow earlier in the table than the one running is not revisited in this cycle.
TEST_F(FlowRunner, ARequestRaisedDuringALaterFlowWaitsForTheNextCycle) {
  crew.setPowerRequest = 1;
  plat::startThread([] {
    plat::sleepMs(500);
    // Raised 500 ms into power set, which speaks 2000 ms after it starts.
    crew.beforeStartFlowRequest = 1;  // earlier in the table than the running power set
  });
  EXPECT_EQ(runCycle(), 0);
  EXPECT_EQ(crew.beforeStartFlowRequest, 1);
  EXPECT_FALSE(has("flow start before start flow"));
}

// The announcement needs the arm flag, the DESCENT_APPROACH phase and the seatbelt signs on. It is
// spoken 30 s after the pass that finds all three, and descentPaDone keeps it from coming again.
TEST_F(FlowRunner, DescentAnnouncementWaitsForTheSignsAndComesOnceThirtySecondsLater) {
  crew.descentPaArmed = 1;
  crew.flightPhase = DESCENT_APPROACH;
  crew.fastenSeatbeltSigns = 0;
  // The signs are off, so this pass neither marks the announcement done nor speaks it.
  EXPECT_EQ(runCycle(), 0);
  EXPECT_EQ(crew.descentPaDone, 0);
  EXPECT_FALSE(has("cue _descent"));

  crew.fastenSeatbeltSigns = 1;
  uint64_t start = plat::nowMs();
  EXPECT_EQ(runCycle(), 0);
  EXPECT_EQ(crew.descentPaDone, 1);
  // The cue's time, measured from the start of the pass, must be exactly the 30000 ms wait.
  EXPECT_EQ(timeOf("cue _descent") - start, 30000u);

  // With descentPaDone at 1, a third pass adds no second announcement.
  EXPECT_EQ(runCycle(), 0);
  EXPECT_EQ(count("cue _descent"), 1);
}

// Phase TURN blocks the announcement even with it armed and the signs on.
TEST_F(FlowRunner, NoDescentAnnouncementInPhaseTurn) {
  crew.descentPaArmed = 1;
  crew.fastenSeatbeltSigns = 1;
  crew.flightPhase = TURN;
  EXPECT_EQ(runCycle(), 0);
  EXPECT_EQ(crew.descentPaDone, 0);
}

// The stop at 10000 falls inside the 30 s wait. descentPaDone is already 1, so the announcement is
// lost rather than retried, and power set is never reached, leaving its request at 1.
TEST_F(FlowRunner, StopDuringTheDescentAnnouncementLosesIt) {
  crew.descentPaArmed = 1;
  crew.flightPhase = DESCENT_APPROACH;
  crew.fastenSeatbeltSigns = 1;
  crew.setPowerRequest = 1;
  stopAt(10000);
  EXPECT_EQ(runCycle(), -1);
  EXPECT_EQ(crew.descentPaDone, 1);
  EXPECT_FALSE(has("cue _descent"));
  EXPECT_EQ(crew.setPowerRequest, 1);
  EXPECT_EQ(plat::nowMs(), 10000u);
}

// The flows worker's loop on its own managed thread: a stop during a flow ends the worker within one
// second, without the 1500 ms sleep.
TEST_F(FlowRunner, AStopDuringAFlowEndsTheWorkerWithinOneSecond) {
  // Signals the main thread once the worker loop has ended.
  plat::Event done;
  uint64_t ended = 0;
  int cycles = 0;
  crew.cockpitPrepDone = 0;
  crew.boardingStarted = 1;  // about 89 s on the first flight
  plat::startThread([&] {
    for (;;) {
      runFlowCycle();
      ++cycles;
      // The loop leaves on a stop before sleeping, so no 1500 ms sleep is added after the stopped
      // pass.
      if (workers.stopRequested == 1) break;
      plat::sleepMs(1500);
    }
    ended = plat::nowMs();
    done.set();
  });
  // The stop falls inside cockpit preparation's waits. It is seen at the next whole second, 41000,
  // which is the worker's end time checked below.
  stopAt(40200);
  plat::waitForEvent(done, plat::kInfinite);
  EXPECT_EQ(ended, 41000u);
  // The stopped pass is the only one: the loop broke before a second pass.
  EXPECT_EQ(cycles, 1);
  // The stopped preparation leaves its request pending for a later pass.
  EXPECT_EQ(crew.boardingStarted, 1);
}

// The flows worker's loop as written (a pass, then 1500 ms) against the loop whose idle passes the
// scheduler makes between its sleeps: the same flows, keys, cues and voice stream renewals at the same
// instants, whatever raises the next pass's work (a request, the headset, the descent announcement).
std::string flyFlowsWorker(FlowTest& test, bool idleStepsWithoutThread) {
  // The fixture is torn down and set up again, with its records emptied, so that two flights can
  // run in one test from the same starting state.
  test.TearDown();
  test.log.clear();
  test.cueCalls.clear();
  test.streamsCreated.clear();
  test.SetUp();
  test.startCockpit();
  plat::Event done;
  plat::startThread([&] {
    for (;;) {
      runFlowCycle();
      if (workers.stopRequested == 1) break;
      // The second loop form sleeps 1500 ms in steps through plat::sleepInSteps with
      // flowCycleIsIdle, while the first sleeps it whole. The test expects both to produce
      // identical records.
      if (idleStepsWithoutThread)
        plat::sleepInSteps(1500, flowCycleIsIdle);
      else
        plat::sleepMs(1500);
    }
    done.set();
  });
  // Virtual times, in ms, at which the main thread changes the crew state, in rising order.
  const std::pair<uint64_t, void (*)()> script[] = {
      {10000, [] { crew.setPowerRequest = 1; }},
      {20000, [] { crew.headsetDeviceCopy = 2; }},
      {25000, [] { crew.headsetMode = 1; }},
      {30000, [] { crew.foStream = 1; }},  // another writer: the renewal puts the engine's answer back
      {40000,
       [] {
         crew.flightPhase = 10;
         crew.fastenSeatbeltSigns = 1;
         crew.descentPaArmed = 1;
       }},
      {80000, [] { crew.gearDownRequest = 1; }},
  };
  for (const auto& [at, raise] : script) {
    // Sleeps until the absolute virtual time at, then makes the change.
    plat::sleepMs(static_cast<uint32_t>(at - plat::nowMs()));
    raise();
  }
  // The stop at 90000 comes after the last raise at 80000, so the gear-down pass is recorded
  // before the worker ends.
  test.stopAt(90000);
  plat::waitForEvent(done, plat::kInfinite);
  std::string flown;
  // Every log entry, cue call and created stream is written one per line, so the two flights can
  // be compared as one string.
  for (const Entry& e : test.log) flown += std::to_string(e.t) + " " + e.what + "\n";
  for (const CueCall& c : test.cueCalls)
    flown += std::to_string(c.t) + " " + c.name + " on " + std::to_string(c.stream) + "\n";
  for (int32_t device : test.streamsCreated) flown += "stream on " + std::to_string(device) + "\n";
  return flown;
}

// Both flights must produce the same text, character for character.
TEST_F(FlowRunner, IdlePassesMadeBetweenSleepsChangeNothing) {
  std::string woken = flyFlowsWorker(*this, false);
  EXPECT_EQ(flyFlowsWorker(*this, true), woken);
  // The first string is the time check: worker passes fall every 1500 ms, so the raise at 10000 is
  // first seen by the pass at 10500, which is 7 × 1500. The others show the headset stream, the
  // descent announcement and gear down happened at all.
  for (const char* seen :
       {"10500 flow start power set", "stream on 2\n", "_descent on", "flow start gear down"})
    EXPECT_NE(woken.find(seen), std::string::npos) << seen << " in\n" << woken;
}

// Each flow run adds a start and an end trace event, which SetUp's sink logs with the "flow "
// prefix.
TEST_F(FlowRunner, EveryFlowRunIsOnTheTimeline) {
  crew.setPowerRequest = 1;
  EXPECT_EQ(runCycle(), 0);
  EXPECT_EQ(whats("flow "), (std::vector<std::string>{"start power set", "end power set"}));
}

}  // namespace
}  // namespace flowtest
