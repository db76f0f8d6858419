// The virtual clock: sleeps, waits and threads in virtual time, and the determinism they promise.
#include "tvx/clock.h"

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tvx/message_pump.h"

using namespace tvx::plat;

namespace {

class VirtualClock : public ::testing::Test {
 protected:
  void SetUp() override { setTimeMode(TimeMode::Virtual); }
};

TEST_F(VirtualClock, SleepAdvancesTimeWithoutWaiting) {
  EXPECT_EQ(nowMs(), 0u);
  sleepMs(1500);
  EXPECT_EQ(nowMs(), 1500u);
  sleepMs(3600000);  // an hour of virtual time costs nothing
  EXPECT_EQ(nowMs(), 3601500u);
  EXPECT_EQ(tick18(), static_cast<uint32_t>(3601500ull * 65536 / 3600000));
}

TEST_F(VirtualClock, ThreadsInterleaveByDeadlineThenBySleepOrder) {
  std::vector<std::string> order;
  Event done;
  startThread([&] {
    for (int i = 0; i < 3; ++i) {
      order.push_back("A" + std::to_string(nowMs()));
      sleepMs(1000);
    }
  });
  startThread([&] {
    for (int i = 0; i < 2; ++i) {
      order.push_back("B" + std::to_string(nowMs()));
      sleepMs(1500);
    }
    done.set();
  });
  EXPECT_EQ(waitForEvent(done, kInfinite), 0u);
  sleepMs(10000);
  // A sleeps first at 0, so at 3000 (A's and B's deadlines tie) A runs first.
  EXPECT_EQ(order, (std::vector<std::string>{"A0", "B0", "A1000", "B1500", "A2000"}));
}

TEST_F(VirtualClock, WaitForAllTimesOutOnTheVirtualClock) {
  Event a, b;
  Event* both[] = {&a, &b};
  startThread([&] {
    sleepMs(200);
    a.set();
  });
  EXPECT_EQ(waitForEvents(both, 2, true, 25000), kWaitTimeout);
  EXPECT_EQ(nowMs(), 25000u);
  b.set();
  EXPECT_EQ(waitForEvents(both, 2, true, 25000), 0u);
  EXPECT_EQ(nowMs(), 25000u);
}

TEST_F(VirtualClock, WaitForAnyReturnsTheSignalledIndexAtItsTime) {
  Event a, b;
  Event* either[] = {&a, &b};
  startThread([&] {
    sleepMs(700);
    b.set();
  });
  EXPECT_EQ(waitForEvents(either, 2, false, kInfinite), 1u);
  EXPECT_EQ(nowMs(), 700u);
}

TEST_F(VirtualClock, ThreadMessagesArriveInOrder) {
  ThreadId worker = 0;
  std::vector<uint32_t> got;
  Event done;
  worker = startThread([&] {
    while (got.size() < 3) {
      ThreadMessage m;
      if (peekThreadMessage(m))
        got.push_back(m.message);
      else
        sleepMs(1500);
    }
    done.set();
  });
  for (uint32_t i = 1; i <= 3; ++i) EXPECT_TRUE(postThreadMessage(worker, 0x400 + i, i, -1));
  waitForEvent(done, kInfinite);
  EXPECT_EQ(got, (std::vector<uint32_t>{0x401, 0x402, 0x403}));
  EXPECT_EQ(nowMs(), 1500u);  // the worker slept once before the messages were there
  EXPECT_FALSE(postThreadMessage(999999, 1, 0, 0));
}

TEST_F(VirtualClock, WindowMessagesRunOnTheOwningThread) {
  ThreadId owner = currentThreadId();
  ThreadId ranOn = 0;
  WindowId w = registerWindow([&](uint32_t msg, uintptr_t, intptr_t) { ranOn = currentThreadId(); });
  startThread([&] { postWindowMessage(w, 0x8001, 0, 0); });
  EXPECT_EQ(dispatchWindowMessages(), 1);
  EXPECT_EQ(ranOn, owner);
  unregisterWindow(w);
  EXPECT_FALSE(postWindowMessage(w, 0x8001, 0, 0));
}

// The same program gives the same interleaving, run after run.
TEST_F(VirtualClock, RunsAreRepeatable) {
  auto run = [] {
    setTimeMode(TimeMode::Virtual);
    std::string trace;
    Event stop;
    for (int t = 0; t < 3; ++t) {
      startThread([&trace, &stop, t] {
        while (!stop.isSet()) {
          trace += char('a' + t);
          trace += std::to_string(nowMs()) + ",";
          sleepMs(static_cast<uint32_t>(300 + 170 * t));
        }
      });
    }
    for (int frame = 0; frame < 100; ++frame) {
      trace += "F";
      sleepMs(55);
    }
    stop.set();
    sleepMs(1000);  // let every thread see the stop and end
    return trace;
  };
  std::string first = run();
  EXPECT_EQ(first, run());
  EXPECT_EQ(managedThreadCount(), 1);
}

// A worker that looks for messages every 1500 ms: sleeping in idle steps gives the same instants and
// the same interleaving with the other threads (ties at 1500, 3000, ... broken by when each went to
// sleep) as waking to look each time.
std::atomic<bool> gStopping{false};

std::string runLookingWorker(bool idleSteps) {
  setTimeMode(TimeMode::Virtual);
  gStopping = false;
  std::string trace;
  Event ended;
  auto mark = [&trace](const std::string& what) { trace += what + "@" + std::to_string(nowMs()) + ","; };
  ThreadId worker = startThread([&] {
    for (;;) {
      ThreadMessage m;
      bool took = peekThreadMessage(m);
      if (took) mark("w" + std::to_string(m.message));
      if (gStopping) break;
      if (took) continue;
      if (idleSteps)
        sleepUntilMessage(1500, [] { return !gStopping.load(); });
      else
        sleepMs(1500);
    }
    mark("end");
    ended.set();
  });
  for (uint32_t periodMs : {500u, 3000u}) {
    startThread([&mark, periodMs] {
      while (!gStopping) {
        mark("o" + std::to_string(periodMs));
        sleepMs(periodMs);
      }
    });
  }
  for (int frame = 1; frame <= 200; ++frame) {
    if (frame == 40 || frame == 41 || frame == 120) postThreadMessage(worker, frame, 0, 0);
    sleepMs(55);
  }
  gStopping = true;
  waitForEvent(ended, kInfinite);
  sleepMs(3000);  // the other threads see the stop and end
  return trace;
}

TEST_F(VirtualClock, IdleStepsWakeWhereLookingEveryStepWould) {
  std::string looking = runLookingWorker(false);
  EXPECT_EQ(runLookingWorker(true), looking);
  // Posted at 2145 and 2200 ms, seen at the worker's look at 3000; posted at 6545, seen at 7500; the
  // stop at 11000, seen at 12000.
  for (const char* seen : {"w40@3000,w41@3000,", "w120@7500,", "end@12000,"})
    EXPECT_NE(looking.find(seen), std::string::npos) << seen << " in " << looking;
  EXPECT_EQ(managedThreadCount(), 1);
}

// A worker whose pass at each step either needs its thread (a request that runs a timed sequence, the
// stop) or not (a line like a position report): the passes the scheduler makes between its sleeps give
// the same lines at the same instants, in the same order among ties, as a worker woken for every pass.
std::atomic<int> gRequest{0};
std::string* gLines = nullptr;

void markLine(const std::string& what) { *gLines += what + "@" + std::to_string(nowMs()) + ","; }

bool passWithoutThread() {
  if (gStopping || gRequest) return false;
  markLine("p");
  return true;
}

std::string runPassingWorker(bool steps) {
  setTimeMode(TimeMode::Virtual);
  gStopping = false;
  gRequest = 0;
  std::string lines;
  gLines = &lines;
  Event ended;
  startThread([&] {
    for (;;) {
      if (gRequest) {
        gRequest = 0;
        markLine("run");
        sleepMs(700);
        markLine("ran");
      }
      markLine("p");
      if (gStopping) break;
      if (steps)
        sleepInSteps(1500, passWithoutThread);
      else
        sleepMs(1500);
    }
    ended.set();
  });
  for (uint32_t periodMs : {500u, 3000u}) {
    startThread([periodMs] {
      while (!gStopping) {
        markLine("o" + std::to_string(periodMs));
        sleepMs(periodMs);
      }
    });
  }
  for (int frame = 1; frame <= 200; ++frame) {
    if (frame == 40 || frame == 120) gRequest = 1;
    sleepMs(55);
  }
  gStopping = true;
  waitForEvent(ended, kInfinite);
  sleepMs(3000);
  gLines = nullptr;
  return lines;
}

TEST_F(VirtualClock, PassesMadeWithoutTheThreadKeepInstantsAndTies) {
  std::string woken = runPassingWorker(false);
  EXPECT_EQ(runPassingWorker(true), woken);
  // Raised at 2200 ms, run at the pass at 3000 (after the thread that went to sleep at 0, before the
  // one that went at 2500); raised at 6600, run at the pass at 6700 (3700 + 2 x 1500); the stop at
  // 11000, seen at the pass at 11900, the last.
  for (const char* seen :
       {"o3000@3000,run@3000,o500@3000,", "ran@3700,p@3700,", "p@5200,", "run@6700,", "p@11900,"})
    EXPECT_NE(woken.find(seen), std::string::npos) << seen << " in " << woken;
  EXPECT_EQ(woken.find("p@13400"), std::string::npos) << woken;
  EXPECT_EQ(managedThreadCount(), 1);
}

TEST(RealClock, SleepAndWaitUseTheWallClock) {
  setTimeMode(TimeMode::Real);
  Event e;
  uint64_t t0 = nowMs();
  EXPECT_EQ(waitForEvent(e, 20), kWaitTimeout);
  EXPECT_GE(nowMs() - t0, 19u);
  startThread([&] { e.set(); });
  EXPECT_EQ(waitForEvent(e, 5000), 0u);
}

// A real-time loop's sleep between frames runs its window messages as they are posted: a message
// posted at the start of a second's sleep has run on the sleeping thread well before the second is
// over, and the sleep still lasts its second.
TEST(RealClock, SleepDispatchingMessagesRunsThemAsTheyCome) {
  setTimeMode(TimeMode::Real);
  ThreadId owner = currentThreadId();
  std::atomic<ThreadId> ranOn{0};
  std::atomic<uint64_t> ranAtMs{0};
  WindowId w = registerWindow([&](uint32_t, uintptr_t, intptr_t) {
    ranOn = currentThreadId();
    ranAtMs = nowMs();
  });
  uint64_t t0 = nowMs();
  startThread([&] { postWindowMessage(w, 0x8001, 0, 0); });
  sleepDispatchingMessages(1000);
  EXPECT_GE(nowMs() - t0, 999u);
  EXPECT_EQ(ranOn.load(), owner);
  EXPECT_LT(ranAtMs.load(), t0 + 1000) << "run only when the sleep was over";
  unregisterWindow(w);
}

}  // namespace
