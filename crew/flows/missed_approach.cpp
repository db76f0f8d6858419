// "set missed approach altitude": the altitude for the arrival airport, turned into the altitude
// selector one click at a time.
#include <cstdlib>
#include <cstring>

#include "crew/audio/cue_player.h"
#include "crew/flows/flow_tables.h"

namespace tvx::crew {

namespace {

const AirportAltitude kAirports[] = {
#define AIRPORT(ident, feet) {ident, feet},
#include "crew/flows/airports.def"
#undef AIRPORT
};

constexpr int32_t kSelectorDown = control::kAltitudeSelectDown;
constexpr int32_t kSelectorUp = control::kAltitudeSelectUp;
// The selector gets at most this many clicks (30000 ft in 100 ft detents and some), and the flow
// gives up when the selector has not moved for this many clicks in a row: a selector that never
// answers must not keep the flows worker turning until the module stops.
constexpr int kMaxClicks = 400;
constexpr int kMaxClicksWithoutMovement = 10;

enum class Stepping { Reached, Stopped, GaveUp };

uint32_t selectorWait(double target, double selector) {
  int32_t d = std::abs(static_cast<int32_t>(target - selector));
  if (d >= 2001) return 63;
  if (d >= 401) return 250;
  return 1000;
}

// Turns the selector to the target; the direction is chosen once. A target between two detents
// (2080 ft with a selector in hundreds) ends on the first detent above it: a missed approach
// altitude is never set lower than published.
Stepping stepAltitudeSelector(int32_t target) {
  double selector = crew.altSelAlt;
  if (selector == target) return Stepping::Reached;
  const bool down = selector > target;
  int still = 0;
  for (int clicks = 0; clicks < kMaxClicks; ++clicks) {
    selector = crew.altSelAlt;
    if (selector == target) return Stepping::Reached;
    if (down && selector < target) {  // went past a target the selector cannot show: one back up
      key(kControlEvent, kSelectorUp);
      return flowWait(1000) ? Stepping::Stopped : Stepping::Reached;
    }
    if (!down && selector > target) return Stepping::Reached;
    uint32_t wait = selectorWait(target, selector);
    key(kControlEvent, down ? kSelectorDown : kSelectorUp);
    if (flowWait(wait)) return Stepping::Stopped;
    still = crew.altSelAlt == selector ? still + 1 : 0;
    if (still >= kMaxClicksWithoutMovement) return Stepping::GaveUp;
  }
  return Stepping::GaveUp;
}

}  // namespace

const AirportAltitude* airportTable(size_t* count) {
  *count = sizeof kAirports / sizeof kAirports[0];
  return kAirports;
}

int32_t missedApproachAltitudeFor(const char* arrival, double landingElevationFeet) {
  // The landing elevation rounded down to the hundred feet, plus 3000 ft.
  int32_t altitude = static_cast<int32_t>(landingElevationFeet / 100) * 100 + 3000;
  // Without a published arrival airport the default stands.
  if (arrival && arrival[0]) {
    for (const AirportAltitude& a : kAirports) {
      if (std::strcmp(arrival, a.ident) == 0) altitude = a.altitudeFeet;
    }
  }
  return altitude;
}

namespace {

int32_t setMissedApproachAltitude() {
  char arrival[16];
  crew.arrAirport.copyTo(arrival, sizeof arrival);
  crew.missedApproachAltitude = missedApproachAltitudeFor(arrival, crew.pressLandingElev);
  Stepping result = stepAltitudeSelector(crew.missedApproachAltitude);
  if (result == Stepping::Stopped) return -1;
  crew.missedApproachAltitudeRequest = 0;
  // A selector that does not answer is not reported as set.
  if (result == Stepping::Reached) speak("_missed_approach_altitude_set");
  return 0;
}

constexpr Step kMissedApproachAltitudeSteps[] = {
    runStep("missedApproachAltitude for arrAirport, the selector turned to it click by click, "
            "missedApproachAltitudeRequest 0, \"_missed_approach_altitude_set\" once it shows it",
            setMissedApproachAltitude),
};

}  // namespace

const StepSequence kMissedApproachAltitudeFlow{"missed approach altitude", kMissedApproachAltitudeSteps};

}  // namespace tvx::crew
