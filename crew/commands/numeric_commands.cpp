// Numeric commands. A set command has the first officer turn a bug or selector himself, one detent
// per knob event, and read it back with "set"; a check command has him watch the selector the
// captain turns until it shows the spoken value, and read it back with "checked". The poster runs in
// the recognition callback; the handler runs on the numeric worker, one message at a time.
#include "crew/commands/numeric_commands.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crew/audio/spoken_numbers.h"
#include "crew/core/crew_state.h"
#include "crew/core/sim.h"
#include "crew/core/workers.h"
#include "crew/flows/flow_runner.h"
#include "tvx/clock.h"

namespace tvx::crew {

namespace {

// Message numbers.
enum : uint32_t {
  kSetLeftCourse = 65716,
  kSetRightCourse = 65717,
  kSetVerticalSpeed = 66036,
  kSetIasBug = 66037,
  kSetHeadingBug = 66042,
  kSetAltitude = 66124,
  kCheckIasBug = 69633,
  kCheckHeadingBug = 69634,
  kCheckLeftCourse = 69635,
  kCheckAltitude = 69636,
  kCheckVerticalSpeedUp = 69637,
  kCheckVerticalSpeedDown = 69638,
  kSetIasTarget = 69639,
};

// The leading words, tested on every phrase in this order.
const NumericPhrase kPhrases[] = {
    {"bug speed ", 10, nullptr, kSetIasBug, 0, NumericMode::None},
    {"set speed ", 10, nullptr, kSetIasTarget, 0, NumericMode::Ias},
    {"speed ", 6, "bug", kCheckIasBug, 0, NumericMode::None},
    {"set vertical speed up ", 22, nullptr, kSetVerticalSpeed, 1, NumericMode::VerticalSpeed},
    {"set vertical speed down ", 24, nullptr, kSetVerticalSpeed, 0, NumericMode::VerticalSpeed},
    {"bug altitude ", 13, nullptr, kSetAltitude, 0, NumericMode::None},
    {"bug flight level ", 17, nullptr, kSetAltitude, 1, NumericMode::None},
    {"altitude ", 9, "bug ", kCheckAltitude, 0, NumericMode::None},
    {"flight level", 13, "bug ", kCheckAltitude, 1, NumericMode::None},
    {"vertical speed up ", 18, "set ", kCheckVerticalSpeedUp, 0, NumericMode::None},
    {"vertical speed down", 20, "set ", kCheckVerticalSpeedDown, 1, NumericMode::None},
    {"set course on my side", 22, nullptr, kSetLeftCourse, 0, NumericMode::None},
    {"set course on your side", 24, nullptr, kSetRightCourse, 0, NumericMode::None},
    {"course ", 7, "set ", kCheckLeftCourse, 0, NumericMode::None},
    {"bug heading ", 12, nullptr, kSetHeadingBug, 0, NumericMode::None},
    {"heading ", 8, "bug ", kCheckHeadingBug, 0, NumericMode::None},
    // The grammar's other ways of asking the first officer to set a selector ("set", "bug" or "bug
    // set" before it), answered as the sibling above that sets the same selector.
    {"set heading ", 12, nullptr, kSetHeadingBug, 0, NumericMode::None},
    {"bug set heading ", 16, nullptr, kSetHeadingBug, 0, NumericMode::None},
    {"bug set speed ", 14, nullptr, kSetIasBug, 0, NumericMode::None},
    {"bug course on my side", 22, nullptr, kSetLeftCourse, 0, NumericMode::None},
    {"bug course on your side", 24, nullptr, kSetRightCourse, 0, NumericMode::None},
    {"bug set course on my side", 26, nullptr, kSetLeftCourse, 0, NumericMode::None},
    {"bug set course on your side", 28, nullptr, kSetRightCourse, 0, NumericMode::None},
    {"bug vertical speed up ", 22, nullptr, kSetVerticalSpeed, 1, NumericMode::VerticalSpeed},
    {"bug vertical speed down ", 24, nullptr, kSetVerticalSpeed, 0, NumericMode::VerticalSpeed},
    {"bug set vertical speed up ", 26, nullptr, kSetVerticalSpeed, 1, NumericMode::VerticalSpeed},
    {"bug set vertical speed down ", 28, nullptr, kSetVerticalSpeed, 0, NumericMode::VerticalSpeed},
};

constexpr const char* kOnMySide = "on my side ";
constexpr const char* kOnYourSide = "on your side ";

bool startsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool stopping() { return workers.stopRequested == 1; }

// ---- set commands ----

// A selector stepped "until it shows the target" is given up when it has not moved for this many
// clicks in a row, when it has gone past the target, or after this many clicks: a selector that never
// answers (or cannot show the target) must not keep the numeric worker turning.
constexpr int kMaxClicks = 1000;
constexpr int kMaxClicksWithoutMovement = 20;

int32_t readInt(double selector) { return static_cast<int32_t>(std::lround(selector)); }

// Headings and courses: the aircraft shows north as 360; 0 and 360 are the same direction.
int32_t north0(int32_t degrees) { return ((degrees % 360) + 360) % 360; }
int32_t circularDistance(int32_t a, int32_t b) {
  int32_t d = north0(a - b);
  return d > 180 ? 360 - d : d;
}
// The shorter way round: a difference of 180 or more turns the other way.
bool turnUp(int32_t target, int32_t selector) {
  int32_t diff = target - selector;
  return (diff > 0 && diff < 180) || diff <= -180;
}

bool autopilotMasterReadsBool() {
  double ap = crew.autopilotMaster;
  return ap == 0.0 || ap == 1.0;
}

void click(int32_t code) { sim::keyEvent(sim::kControlEvent, static_cast<uint32_t>(code)); }

void readBackWords(const char* first, const char* words, const char* last) {
  char text[320];
  std::snprintf(text, sizeof text, "%s%s%s", first, words, last);
  readBack(text);
}

// A fixed number of clicks in one direction. Each click's wait is chosen from the latest reading
// before the click: fast far from the target, slow near it.
template <class Pacing>
bool clickTimes(int32_t count, int32_t code, Pacing pacing) {
  for (int32_t i = 0; i < count; ++i) {
    if (stopping()) return false;
    uint32_t wait = pacing();
    click(code);
    if (flowWait(wait)) return false;
  }
  return true;
}

enum class Turned { Reached, Stopped, GaveUp };

// Clicks one way until the selector shows the target. `remaining` gives the distance still to go in
// the chosen direction; a reading that grows means the selector went past the target.
template <class Remaining, class Pacing>
Turned clickUntil(int32_t code, Remaining remaining, Pacing pacing, int waitsPerClick = 1) {
  int still = 0;
  for (int clicks = 0; clicks < kMaxClicks; ++clicks) {
    int32_t before = remaining();
    if (before == 0) return Turned::Reached;
    if (before < 0) return Turned::GaveUp;
    if (stopping()) return Turned::Stopped;
    uint32_t wait = pacing();
    click(code);
    for (int w = 0; w < waitsPerClick; ++w) {
      if (flowWait(wait)) return Turned::Stopped;
    }
    int32_t after = remaining();
    if (after == 0) return Turned::Reached;
    if (after > before) return Turned::GaveUp;
    still = after == before ? still + 1 : 0;
    if (still >= kMaxClicksWithoutMovement) return Turned::GaveUp;
  }
  return Turned::GaveUp;
}

void setCourse(const char* words, Relaxed<double>& selector, int32_t upCode, int32_t downCode,
               uint32_t finalEvent) {
  int32_t target = wordsToNumber(words);
  if (target > 359) target = 359;
  if (!autopilotMasterReadsBool()) return;
  int32_t start = readInt(selector);
  bool up = turnUp(target, start);
  // Counted through 360: from 350 up to 010 is 20 clicks.
  int32_t count = up ? north0(target - start) : north0(start - target);
  auto pacing = [&] { return circularDistance(readInt(selector), target) <= 45 ? 250u : 63u; };
  if (!clickTimes(count, up ? upCode : downCode, pacing)) return;
  sim::keyEvent(finalEvent, static_cast<uint32_t>(target == 0 ? 360 : target));
  readBackWords("course ", words, " set");
}

void setHeadingBug(const char* words) {
  int32_t target = wordsToNumber(words);
  if (target >= 360) target = 359;
  if (!autopilotMasterReadsBool()) return;
  bool up = turnUp(target, readInt(crew.hdgBug));
  auto remaining = [&] {
    int32_t bug = readInt(crew.hdgBug);
    return up ? north0(target - bug) : north0(bug - target);
  };
  auto pacing = [&] { return circularDistance(readInt(crew.hdgBug), target) <= 10 ? 500u : 63u; };
  if (clickUntil(up ? control::kHeadingBugUp : control::kHeadingBugDown, remaining, pacing) !=
      Turned::Reached)
    return;
  readBackWords("heading ", words, " set");
}

// Airspeed bug and IAS target: one click a knot, slow for the last 10.
void setSpeed(const char* words, Relaxed<double>& selector, int32_t upCode, int32_t downCode,
              bool needsAutopilotMaster) {
  int32_t target = wordsToNumber(words);
  if (needsAutopilotMaster && !autopilotMasterReadsBool()) return;
  int32_t start = static_cast<int32_t>(selector);
  bool up = target > start;
  auto pacing = [&] { return std::abs(target - readInt(selector)) <= 10 ? 500u : 63u; };
  if (!clickTimes(std::abs(target - start), up ? upCode : downCode, pacing)) return;
  readBackWords("speed ", words, " set");
}

void setVerticalSpeed(const char* words, int32_t variant) {
  int32_t magnitude = wordsToNumber(words) / 100 * 100;
  int32_t target = variant == 1 ? magnitude : -magnitude;
  if (!autopilotMasterReadsBool()) return;
  bool up = target > readInt(crew.vsIasTarget);
  auto remaining = [&] {
    int32_t d = up ? target - readInt(crew.vsIasTarget) : readInt(crew.vsIasTarget) - target;
    return d;
  };
  auto pacing = [&] {
    int32_t d = std::abs(target - readInt(crew.vsIasTarget));
    if (d > 2000) return 63u;
    if (d > 400) return up ? 100u : 150u;
    return 600u;
  };
  // Each step down waits twice.
  if (clickUntil(up ? control::kVsIasWheelUp : control::kVsIasWheelDown, remaining, pacing, up ? 1 : 2) !=
      Turned::Reached)
    return;
  readBackWords(variant == 1 ? "vertical speed up " : "vertical speed down ", words, " set");
}

int32_t altitudeValue(const char* words, int32_t variant, int32_t ceiling) {
  int32_t n = wordsToNumber(words);
  int32_t feet = variant == 1 ? n * 100 : n / 100 * 100;
  if (feet > ceiling) feet = ceiling;
  if (feet < 100) feet = 100;
  return feet;
}

void setAltitude(const char* words, int32_t variant) {
  int32_t target = altitudeValue(words, variant, 30000);
  if (!autopilotMasterReadsBool()) return;
  bool up = target > readInt(crew.altSelAlt);
  auto remaining = [&] {
    int32_t sel = readInt(crew.altSelAlt);
    return up ? target - sel : sel - target;
  };
  auto pacing = [&] {
    int32_t d = std::abs(target - readInt(crew.altSelAlt));
    if (d > 2000) return 63u;
    if (d > 400) return 250u;
    return 1000u;
  };
  if (clickUntil(up ? control::kAltitudeSelectUp : control::kAltitudeSelectDown, remaining, pacing) !=
      Turned::Reached)
    return;
  readBackWords(variant == 1 ? "flight level " : "altitude ", words, " set");
}

// ---- check commands ----

// A message that arrived while a check command polled: it ends the polling and is handled next.
plat::ThreadMessage gOvertaking;
bool gOvertaken = false;

bool newerCommandWaiting() {
  if (!gOvertaken) gOvertaken = plat::peekThreadMessage(gOvertaking);
  return gOvertaken;
}

// Polls once a second, at most 90 times, until the selector shows the value; reads back on a match.
template <class Shows>
void check(Shows shows, const char* first, const char* words) {
  for (int poll = 0; poll < 90 && !shows(); ++poll) {
    if (newerCommandWaiting()) break;
    if (flowWait(1000)) return;
  }
  if (shows()) readBackWords(first, words, " checked");
}

void handle(uint32_t message, const char* words, int32_t variant) {
  switch (message) {
    case kSetLeftCourse:
      return setCourse(words, crew.leftCrs, control::kLeftCourseUp, control::kLeftCourseDown, kSetLeftCourse);
    case kSetRightCourse:
      return setCourse(words, crew.rightCrs, control::kRightCourseUp, control::kRightCourseDown,
                       kSetRightCourse);
    case kSetHeadingBug: return setHeadingBug(words);
    case kSetIasBug: return setSpeed(words, crew.iasBug, control::kIasBugUp, control::kIasBugDown, true);
    case kSetIasTarget:
      return setSpeed(words, crew.vsIasTarget, control::kVsIasWheelUp, control::kVsIasWheelDown, false);
    case kSetVerticalSpeed: return setVerticalSpeed(words, variant);
    case kSetAltitude: return setAltitude(words, variant);
    case kCheckIasBug: {
      int32_t value = wordsToNumber(words);
      if (value > 280) value = 280;
      return check([&] { return readInt(crew.iasBug) == value; }, "speed ", words);
    }
    case kCheckHeadingBug: {
      // North shows as 360 on the bug: a check of heading zero zero zero is met by it.
      int32_t value = wordsToNumber(words);
      return check([&] { return north0(readInt(crew.hdgBug)) == north0(value); }, "heading ", words);
    }
    case kCheckLeftCourse: {
      // The grammar's "course on your side" arrives here too: it is the first officer's own course,
      // and the side is not read back (the voice bank says only the number).
      const bool firstOfficers = startsWith(words, kOnYourSide);
      if (firstOfficers) words += std::strlen(kOnYourSide);
      if (startsWith(words, kOnMySide)) words += std::strlen(kOnMySide);
      Relaxed<double>& course = firstOfficers ? crew.rightCrs : crew.leftCrs;
      int32_t value = wordsToNumber(words);
      return check([&] { return north0(readInt(course)) == north0(value); }, "course ", words);
    }
    case kCheckAltitude: {
      int32_t value = altitudeValue(words, variant, variant == 1 ? 50000 : 30000);
      return check([&] { return readInt(crew.altSelAlt) == value; },
                   variant == 1 ? "flight level " : "altitude ", words);
    }
    case kCheckVerticalSpeedUp:
    case kCheckVerticalSpeedDown: {
      // The captain has set the vertical speed himself: watched like the other selectors.
      int32_t magnitude = wordsToNumber(words) / 100 * 100;
      int32_t value = message == kCheckVerticalSpeedUp ? magnitude : -magnitude;
      return check([&] { return readInt(crew.vsIasTarget) == value; },
                   message == kCheckVerticalSpeedUp ? "vertical speed up " : "vertical speed down ", words);
    }
    default: return;  // no handler: discarded
  }
}

void handleOne(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  char* text = reinterpret_cast<char*>(wParam);
  if (!stopping()) handle(message, text ? text : "", static_cast<int32_t>(lParam));
  std::free(text);
}

}  // namespace

const NumericPhrase* numericPhraseTable(size_t* count) {
  *count = sizeof kPhrases / sizeof kPhrases[0];
  return kPhrases;
}

void postNumericCommand(const char* phrase) {
  if (workers.numericRunning != 1) return;
  plat::ThreadId worker = numericWorkerThreadId();
  if (worker != 0) postNumericCommandTo(worker, phrase);
}

void postNumericCommandTo(uint32_t worker, const char* phrase) {
  if (!phrase) return;
  if (crew.onGround != 0 || crew.momentaryMute != 0 || crew.latchedMute != 0) return;
  size_t length = std::strlen(phrase);
  for (const NumericPhrase& row : kPhrases) {
    if (!startsWith(phrase, row.leadingWords)) continue;
    if (row.mustNotContain && std::strstr(phrase, row.mustNotContain)) continue;
    if (row.modeRequest == NumericMode::Ias && crew.coamingApIas == 0) crew.FdModeselIasSwitch_1 = 1;
    if (row.modeRequest == NumericMode::VerticalSpeed && crew.coamingApVs == 0) crew.FdModeselVsSwitch_1 = 1;
    // A phrase that is only the leading words hands on an empty text.
    const char* rest = phrase + (row.textOffset < length ? row.textOffset : length);
    size_t restLength = std::strlen(rest);
    auto* text = static_cast<char*>(std::calloc(restLength + 2, 1));
    if (!text) continue;  // dropped
    std::memcpy(text, rest, restLength);
    if (!plat::postThreadMessage(worker, row.message, reinterpret_cast<uintptr_t>(text), row.variant))
      std::free(text);
  }
}

void handleNumericMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  handleOne(message, wParam, lParam);
  // A command that overtook a check command's polling is handled right after it, in queue order.
  while (gOvertaken) {
    gOvertaken = false;
    plat::ThreadMessage next = gOvertaking;
    handleOne(next.message, next.wParam, next.lParam);
  }
}

}  // namespace tvx::crew
