/*
 * Implements the FlowTest fixture: a simulated cockpit behind the crew's sim import table and a
 * recording audio library behind tvxAudio, both writing into the log of the fixture that the
 * file-level current pointer names. SetUp switches to virtual time, resets the crew state, points
 * current at the fixture, installs these callbacks and routes "flow" trace events into the log.
 * TearDown waits for the cockpit and stopper threads before unhooking everything, because both
 * threads record through current. The query helpers only filter the log that all of these writers
 * fill.
 */
#include "tests/flows/flow_test.h"

#include <cmath>
#include <cstring>

#include "crew/audio/audio_library.h"
#include "crew/core/sim.h"
#include "tvx/trace.h"

namespace flowtest {

using namespace tvx::crew;  // NOLINT
namespace sdk = tvx::sdk;

namespace {

// The sim and audio callbacks take no context argument, so they reach the running fixture through
// this pointer. SetUp sets it before installing them, and TearDown clears it last.
FlowTest* current = nullptr;

// Pairs a request's name with its field in CrewState.
struct RequestRow {
  const char* name;
  tvx::crew::Relaxed<int32_t> CrewState::*field;
};
// Built by expanding the executor's request list, so each EXEC_REQUEST and EXEC_REQUEST_SPECIAL
// entry becomes a name string and a member pointer, in the order of that list.
const RequestRow kRequests[] = {
#define EXEC_REQUEST(name, ...) {#name, &CrewState::name},
#define EXEC_REQUEST_SPECIAL(name) {#name, &CrewState::name},
#include "crew/core/executor_requests.def"
#undef EXEC_REQUEST
#undef EXEC_REQUEST_SPECIAL
};

// North shows as 360 on the aircraft's heading and course selectors.
double turnDial(double v, int by) {
  // The fraction is dropped before the turn, so 359.7 turned by 1 gives 360.
  int d = static_cast<int>(v) + by;
  // Wraps past north, e.g. 360 + 1 = 361 becomes 1.
  if (d > 360) d -= 360;
  // Wraps the other way, e.g. 1 - 1 = 0 becomes 360.
  if (d < 1) d += 360;
  return d;
}

bool execCalc(const char* code, double* f, int32_t* i, const char**) {
  // Only calculator code that contains "(>" is logged.
  if (std::strstr(code, "(>")) current->record(std::string("calc ") + code);
  // Every calculation reads back as zero and reports success.
  if (f) *f = 0;
  if (i) *i = 0;
  return true;
}

void lookupVar(sdk::TokenVar* var) { var->value = 0; }
void initVarByName(sdk::TokenVar* var, const char*) { var->text = nullptr; }

void triggerKey(uint32_t event, uint32_t value) {
  FlowTest& t = *current;
  // The event value is logged as signed, so a value written as -16384 appears as "-16384" rather
  // than as its unsigned form.
  int32_t v = static_cast<int32_t>(value);
  t.record("key " + std::to_string(event) + " " + std::to_string(v));
  // Event 65752 flips the parking brake: 0 becomes 1, and any other value becomes 0.
  if (event == 65752) crew.parkingBrake = crew.parkingBrake == 0 ? 1 : 0;
  // Event 66389 flips the exit between 0 and 100.
  if (event == 66389) crew.exitOpen = crew.exitOpen == 0 ? 100.0 : 0.0;
  // Knob movements answer only to event 66587 and only while knobsAnswer is set.
  if (event != 66587 || !t.knobsAnswer) return;
  switch (v) {
    case 26801: crew.iasBug = crew.iasBug - t.iasBugStepKnots; break;
    case 26802: crew.iasBug = crew.iasBug + t.iasBugStepKnots; break;
    case 3920: crew.altSelAlt = crew.altSelAlt - t.altitudeStepFeet; break;
    case 3921: crew.altSelAlt = crew.altSelAlt + t.altitudeStepFeet; break;
    case 26901: crew.hdgBug = turnDial(crew.hdgBug, -1); break;
    case 26902: crew.hdgBug = turnDial(crew.hdgBug, 1); break;
    case 26701: crew.leftCrs = turnDial(crew.leftCrs, -1); break;
    case 26702: crew.leftCrs = turnDial(crew.leftCrs, 1); break;
    case 39601: crew.rightCrs = turnDial(crew.rightCrs, -1); break;
    case 39602: crew.rightCrs = turnDial(crew.rightCrs, 1); break;
    // The wheel sets the vertical speed in 100 ft/min steps, or the IAS target in knots.
    case 1500: crew.vsIasTarget = crew.vsIasTarget + (crew.coamingApVs != 0 ? 100 : 1); break;
    case 1501: crew.vsIasTarget = crew.vsIasTarget - (crew.coamingApVs != 0 ? 100 : 1); break;
    default: break;
  }
}

int32_t windowVisible(uint32_t) { return 0; }
bool registerKey(sdk::KeyEventHandler, void*) { return true; }
bool unregisterKey(sdk::KeyEventHandler, void*) { return true; }

// ---- the recording audio library ----

void recordCue(int32_t stream, const char* cue, float x, float z, float volume, char how) {
  // Turns the sound position into a bearing in degrees: x=1, z=0 gives 0 and x=0, z=1 gives 90.
  double angle = std::atan2(z, x) * 180.0 / 3.14159265358979323846;
  // Negative bearings wrap into 0–360, so x=0, z=-1 gives 270 rather than -90.
  if (angle < 0) angle += 360;
  // Rounding to three decimals lets tests compare the angle exactly.
  angle = std::round(angle * 1000) / 1000;
  // The how letter records which library call was used: 'q' for queued, 'p' for played, 'l' for a
  // list entry.
  current->cueCalls.push_back({plat::nowMs(), cue, stream, angle, volume, how});
  current->record(std::string("cue ") + cue);
}
int32_t addToQue(int32_t stream, const char* cue, float x, float, float z, float volume) {
  recordCue(stream, cue, x, z, volume, 'q');
  return 1;
}
int32_t playSound(int32_t stream, const char* cue, float x, float, float z, float volume) {
  recordCue(stream, cue, x, z, volume, 'p');
  return 1;
}
// Every list gets the same handle, 7, and adding or clearing lists does nothing.
int32_t createList() { return 7; }
int32_t appendList(int32_t, int32_t stream, const char* cue, float x, float, float z, float volume) {
  recordCue(stream, cue, x, z, volume, 'l');
  return 1;
}
int32_t addListToQue(int32_t) { return 1; }
void clearList(int32_t) {}
int32_t createStream(int32_t device) {
  current->streamsCreated.push_back(device);
  // Handles start at 101 and rise by one with each stream created.
  return 100 + static_cast<int32_t>(current->streamsCreated.size());
}

// Overwrites only these seven entries of tvxAudio; TearDown's unbindAudioLibrary undoes the
// binding.
void installAudio() {
  tvxAudio.ADD_TO_QUE = &addToQue;
  tvxAudio.PLAY_SOUND = &playSound;
  tvxAudio.CREATE_LIST = &createList;
  tvxAudio.APPEND_LIST = &appendList;
  tvxAudio.ADD_LIST_TO_QUE = &addListToQue;
  tvxAudio.CLEAR_LIST = &clearList;
  tvxAudio.CREATE_STREAM = &createStream;
}

// Aggregate initialisation, so the order of the functions must follow the order of the
// SimFunctions fields.
const sdk::SimFunctions kSim = {execCalc,      lookupVar,   initVarByName, triggerKey,
                                windowVisible, registerKey, unregisterKey};

}  // namespace

// Each entry is stamped with the current virtual time.
void FlowTest::record(const std::string& what) { log.push_back({plat::nowMs(), what}); }

void FlowTest::SetUp() {
  // Virtual time comes first, so everything logged from here on carries virtual milliseconds.
  plat::setTimeMode(plat::TimeMode::Virtual);
  resetCrewState();
  workers.stopRequested = 0;
  current = this;
  tvx::crew::sim::importTable().sim = &kSim;
  installAudio();
  // Only "flow" events are kept, logged as "flow <event> <flow>", e.g. "flow start power set".
  plat::setTraceSink([this](const char* kind, std::initializer_list<plat::TraceField> fields) {
    std::string k = kind;
    if (k == "flow") {
      std::string flow, event;
      for (const plat::TraceField& f : fields) {
        if (std::string(f.key) == "flow") flow = f.value;
        if (std::string(f.key) == "event") event = f.value;
      }
      record("flow " + event + " " + flow);
    }
  });
  crew.voiceSetPrefix.clear();  // cues go out as their bare literals
  // Fixed stream handles for the three voices, so tests can compare CueCall::stream with these
  // fields.
  crew.foStream = 1;
  crew.cabinStream = 2;
  crew.paStream = 3;
}

void FlowTest::TearDown() {
  // Both helper threads must be finished before current and the callbacks go away, since the
  // threads write into the log.
  stopCockpit();
  if (stopperRunning_) plat::waitForEvent(stopperDone_, plat::kInfinite);
  stopperRunning_ = false;
  plat::setTraceSink(nullptr);
  tvx::crew::sim::importTable().sim = nullptr;
  unbindAudioLibrary();
  workers.stopRequested = 0;
  current = nullptr;
}

void FlowTest::startCockpit() {
  cockpitQuit_ = false;
  cockpitDone_.reset();
  cockpitRunning_ = true;
  plat::startThread(
      [this] {
        // One pass every 55 ms, about 18 per second, until stopCockpit sets the quit flag.
        while (!cockpitQuit_) {
          for (const RequestRow& r : kRequests) {
            int32_t v = crew.*r.field;
            // Requests at 0 are idle. Any other value is performed once, then cleared and logged.
            if (v == 0) continue;
            crew.*r.field = 0;
            std::string what = std::string("req ") + r.name;
            // Only StartMasterKnob logs its value, e.g. "req StartMasterKnob=2".
            if (std::strcmp(r.name, "StartMasterKnob") == 0) what += "=" + std::to_string(v);
            record(what);
            // Each push advances the bug mode through 0–3, and 3 goes back to 0.
            if (std::strcmp(r.name, "IrcIasKnobPush_1") == 0 && iasKnobAdvances)
              crew.iasBugMode = (crew.iasBugMode + 1) % 4;
          }
          plat::sleepMs(55);
        }
        cockpitDone_.set();
      },
      "cockpit");
}

void FlowTest::stopCockpit() {
  // Returns at once when no cockpit thread was started.
  if (!cockpitRunning_) return;
  cockpitQuit_ = true;
  plat::waitForEvent(cockpitDone_, plat::kInfinite);
  cockpitRunning_ = false;
}

void FlowTest::stopAt(uint64_t t) {
  stopperDone_.reset();
  stopperRunning_ = true;
  plat::startThread(
      [this, t] {
        uint64_t now = plat::nowMs();
        // A time already passed sets the stop at once.
        if (t > now) plat::sleepMs(static_cast<uint32_t>(t - now));
        workers.stopRequested = 1;
        // Lets TearDown wait until the stop has been set before it resets stopRequested.
        stopperDone_.set();
      },
      "stopper");
}

std::vector<Entry> FlowTest::entries(const std::string& prefix) const {
  std::vector<Entry> out;
  for (const Entry& e : log)
    if (e.what.rfind(prefix, 0) == 0) out.push_back(e);
  return out;
}

std::vector<std::string> FlowTest::whats(const std::string& prefix) const {
  std::vector<std::string> out;
  // Cuts the prefix off, e.g. "key 66587 8034" with prefix "key " gives "66587 8034".
  for (const Entry& e : entries(prefix)) out.push_back(e.what.substr(prefix.size()));
  return out;
}

bool FlowTest::has(const std::string& what) const { return count(what) > 0; }

int FlowTest::count(const std::string& what) const {
  int n = 0;
  // Counts exact matches only; a prefix is not enough.
  for (const Entry& e : log) n += e.what == what;
  return n;
}

uint64_t FlowTest::timeOf(const std::string& what) const {
  for (const Entry& e : log)
    if (e.what == what) return e.t;
  // Fails the test but lets it go on, returning 0.
  ADD_FAILURE() << "never happened: " << what;
  return 0;
}

}  // namespace flowtest
