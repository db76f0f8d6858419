// A fixture for the flows and the numeric commands, all in virtual time.
//
// A small simulated cockpit stands behind the crew's import table, and a recording audio library
// behind the crew's audio binding: every key event and calculator
// write is logged with the virtual time, and the knobs answer the way the aircraft does (the airspeed
// bug, heading bug, courses, altitude selector and vertical-speed wheel move one detent per event;
// the parking brake and the main exit toggle). A managed "cockpit" thread plays the update cycle at
// 18 Hz: it performs the executor's requests (logs and clears them) and, like the monitoring, moves
// the IAS knob's bug mode on at every push. Cues and flow starts and ends come from the timeline.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crew/core/crew_state.h"
#include "crew/core/workers.h"
#include "crew/flows/flows.h"
#include "tvx/clock.h"
#include "tvx/trace.h"

namespace flowtest {

namespace plat = tvx::plat;

struct Entry {
  uint64_t t;        // virtual ms
  std::string what;  // "key 66587 26801", "req GustLocks_0", "cue _standby", "calc ...", "flow start NAME"
};

// One cue as the audio library received it.
struct CueCall {
  uint64_t t;
  std::string name;
  int32_t stream;
  double angle;  // degrees, from the position
  float volume;
  char how;  // 'q' queued, 'p' played at once, 'l' part of a sentence list
};

class FlowTest : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  // The 18 Hz cockpit thread (see above). Started by most tests; stopped by TearDown.
  void startCockpit();
  void stopCockpit();
  // Lets the cockpit perform what was requested last (two cockpit passes).
  void settle() { plat::sleepMs(120); }
  // Sets stopRequested at virtual time t from a helper thread.
  void stopAt(uint64_t t);

  // What happened, in order.
  std::vector<Entry> log;
  std::vector<CueCall> cueCalls;
  std::vector<int32_t> streamsCreated;  // devices
  std::vector<Entry> entries(const std::string& prefix) const;
  std::vector<std::string> whats(const std::string& prefix) const;  // the "what" of each, prefix cut
  std::vector<std::string> cues() const { return whats("cue "); }
  std::vector<std::string> keys() const { return whats("key "); }
  std::vector<std::string> requests() const { return whats("req "); }
  bool has(const std::string& what) const;
  int count(const std::string& what) const;
  // Virtual time of the first entry that is exactly `what`; fails the test when there is none.
  uint64_t timeOf(const std::string& what) const;

  // Aircraft behaviour the tests can change.
  int altitudeStepFeet = 100;
  int iasBugStepKnots = 1;
  bool knobsAnswer = true;      // bugs and selectors move on their knob events
  bool iasKnobAdvances = true;  // a push of the IAS knob moves the bug mode on

  void record(const std::string& what);

 private:
  plat::Event cockpitDone_;
  plat::Event stopperDone_;
  bool cockpitRunning_ = false;
  bool stopperRunning_ = false;
  std::atomic<bool> cockpitQuit_{false};
};

// Runs one flows cycle on the calling (managed) thread.
inline int32_t runCycle() { return tvx::crew::flowCycle(); }

}  // namespace flowtest
