// The small steps the flows are written in: key events, light switches, the airspeed bug knob, digit
// read-backs and the radios' digit conversion.
#include <cstdlib>

#include "crew/audio/cue_player.h"
#include "crew/core/sim.h"
#include "crew/flows/shared_steps.h"

namespace tvx::crew {

void key(uint32_t event, int32_t value) { sim::keyEvent(event, static_cast<uint32_t>(value)); }

void lightSwitch(uint32_t toggleEvent, uint32_t soundCode, uint32_t lightCode) {
  key(toggleEvent, 0);
  key(kControlEvent, static_cast<int32_t>(soundCode));
  key(kControlEvent, static_cast<int32_t>(lightCode));
}

// ---- the airspeed bug ----

int32_t pressIasKnob() { return runSteps(kIasKnobPress); }

namespace {

constexpr int32_t kBugDown = control::kIasBugDown;
constexpr int32_t kBugUp = control::kIasBugUp;

// Fast while more than 10 knots from the target, slow for the last 10, so the bug is not overrun.
int32_t bugClickWait(int32_t target) {
  int32_t d = static_cast<int32_t>(target - crew.iasBug);
  return flowWait(d >= -10 && d <= 10 ? 500 : 63);
}

}  // namespace

int32_t stepSpeedBug(int32_t target) {
  double bug = crew.iasBug;
  if (bug == target) return 0;
  // The number of clicks is fixed when each direction starts; the aircraft only paces the waits.
  if (bug > target) {
    for (int32_t n = static_cast<int32_t>(bug) - target; n > 0; --n) {
      key(kControlEvent, kBugDown);
      if (bugClickWait(target)) return -1;
    }
  }
  // A bug that went below the target (or started there) is brought up once.
  bug = crew.iasBug;
  if (bug < target) {
    for (int32_t n = target - static_cast<int32_t>(bug); n > 0; --n) {
      key(kControlEvent, kBugUp);
      if (bugClickWait(target)) return -1;
    }
  }
  return 0;
}

int32_t bringIasKnobToModeZero() {
  struct Try {
    uint32_t before, after;
  };
  static constexpr Try kTries[] = {{1000, 3000}, {3000, 3000}, {300, 300}, {300, 300}};
  for (const Try& t : kTries) {
    if (crew.iasBugMode == 0) return 0;
    if (flowWait(t.before)) return -1;
    if (pressIasKnob()) return -1;
    if (flowWait(t.after)) return -1;
  }
  return 0;
}

int32_t setBugModesOneToThree(const Relaxed<int32_t>* speeds) {
  for (int32_t mode = 1; mode <= 3; ++mode) {
    if (flowWait(1000)) return -1;
    if (pressIasKnob()) return -1;
    if (flowWait(800)) return -1;
    if (crew.iasBugMode == mode && stepSpeedBug(speeds[mode])) return -1;
  }
  return 0;
}

// ---- read-backs ----

void speakReadback(const char* const* literals, size_t count) {
  constexpr size_t kMaxCues = 24;
  char names[kMaxCues][kCueNameSize];
  const char* composed[kMaxCues];
  size_t n = 0;
  for (size_t i = 0; i < count && n < kMaxCues; ++i, ++n) {
    if (literals[i][0] == '\0') {
      crew.voiceSetPrefix.copyTo(names[n], kCueNameSize);  // the prefix alone
    } else {
      composeCueName(names[n], literals[i]);
    }
    composed[n] = names[n];
  }
  queueComposedSentence(composed, n);
}

// ---- numbers ----

size_t appendDigitCues(const char** out, size_t room, int32_t number) {
  static const char* const kDigitCues[10] = {"_0", "_1", "_2", "_3", "_4", "_5", "_6", "_7", "_8", "_9"};
  if (number < 0) number = 0;
  char digits[12];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>(number % 10);
    number /= 10;
  } while (number > 0);
  while (n < 4) digits[n++] = 0;  // four digits at least, leading zeros spoken
  size_t written = 0;
  while (n > 0 && written < room) out[written++] = kDigitCues[static_cast<int>(digits[--n])];
  return written;
}

uint32_t toBcd(uint32_t value) {
  uint32_t d = value / 10, r = value % 10;
  if (d == 0 && r == 0) return 0;
  return r + 16 * toBcd(d);
}

}  // namespace tvx::crew
