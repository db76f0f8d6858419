// The missed approach altitude: the airport table, the default, and the selector stepping.
#include <cctype>
#include <cstring>
#include <set>

#include "tests/flows/flow_test.h"
#include "tests/support/case_name.h"

namespace flowtest {
namespace {

using namespace tvx::crew;  // NOLINT

using MissedApproach = FlowTest;

// Checks the missed approach altitude lookup and the flow that walks the altitude selector to that
// altitude. The table test pins the row count, unique four-capital-letter idents, a 1000 to 17000
// ft range and rows in non-decreasing altitude order. The parameterized cases call
// missedApproachAltitudeFor with an arrival ident and an elevation. The fixture tests raise
// missedApproachAltitudeRequest, run one cycle, and then read the logged clicks, the cue time and
// the crew fields that are left behind.
TEST(AirportTable, HoldsEveryAirportOnceWithFourCapitalLetters) {
  size_t n = 0;
  const AirportAltitude* rows = airportTable(&n);
  EXPECT_EQ(n, 368u);
  std::set<std::string> seen;
  for (size_t i = 0; i < n; ++i) {
    // The set catches a repeated ident. The streamed ident names the failing row.
    EXPECT_TRUE(seen.insert(rows[i].ident).second) << rows[i].ident;
    // ASSERT rather than EXPECT, because the character loop below reads four characters and must
    // not run past a shorter ident.
    ASSERT_EQ(std::strlen(rows[i].ident), 4u) << rows[i].ident;
    for (int k = 0; k < 4; ++k)
      EXPECT_TRUE(std::isupper(static_cast<unsigned char>(rows[i].ident[k]))) << rows[i].ident;
    EXPECT_GE(rows[i].altitudeFeet, 1000);
    EXPECT_LE(rows[i].altitudeFeet, 17000);
    if (i > 0) {
      // Each row is compared with the one before it, so the table must be sorted by altitude, not
      // by ident.
      EXPECT_GE(rows[i].altitudeFeet, rows[i - 1].altitudeFeet) << "grouped by altitude";
    }
  }
}

struct AltitudeCase {
  const char* arrival;
  double elevation;
  int32_t expected;
};
// Gives each case a readable name in test output, built from the arrival words and the elevation.
void PrintTo(const AltitudeCase& c, std::ostream* os) {
  tvx::test::printWords(os, c.arrival);
  *os << "_elevation" << c.elevation;
}

class MissedApproachAltitude : public ::testing::TestWithParam<AltitudeCase> {};

// The expected values show two cases. A matched ident returns its table altitude whatever the
// elevation. Any other arrival falls back to the elevation plus 3000, cut down to the hundred
// below.
TEST_P(MissedApproachAltitude, TableOrElevationPlus3000) {
  EXPECT_EQ(missedApproachAltitudeFor(GetParam().arrival, GetParam().elevation), GetParam().expected);
}

// Worked numbers: KJFK gives 4000 at both 13 and 5000 ft. ZZZZ at 1399 gives 1399 + 3000 = 4399,
// which is cut down to 4300. A null arrival at 250 gives 3250, cut to 3200. Matching is exact, so
// "kjfk" and "KJFK " with a trailing blank get the default.
INSTANTIATE_TEST_SUITE_P(Flows, MissedApproachAltitude,
                         ::testing::Values(AltitudeCase{"KJFK", 13, 4000}, AltitudeCase{"KJFK", 5000, 4000},
                                           AltitudeCase{"EFHK", 179, 3000}, AltitudeCase{"LSGS", 1581, 17000},
                                           AltitudeCase{"LCRA", 76, 2080}, AltitudeCase{"ROAH", 10, 1000},
                                           AltitudeCase{"KPVD", 55, 2500}, AltitudeCase{"ZZZZ", 13, 3000},
                                           AltitudeCase{"ZZZZ", 1399, 4300}, AltitudeCase{"ZZZZ", 0, 3000},
                                           AltitudeCase{"kjfk", 13, 3000}, AltitudeCase{"KJFK ", 13, 3000},
                                           // No arrival airport published: the default.
                                           AltitudeCase{"", 13, 3000}, AltitudeCase{nullptr, 250, 3200}));

// ZZZZ has no row, so an elevation of 0 makes the target 3000. That is 6000 ft below the selector,
// one click per 100 ft.
TEST_F(MissedApproach, SelectorStepsFastThenSlowerThenEverySecond) {
  crew.arrAirport.set("ZZZZ");
  crew.pressLandingElev = 0;
  crew.altSelAlt = 9000;
  crew.missedApproachAltitudeRequest = 1;
  runCycle();
  // Sixty clicks are logged, and each one is an entry with its time.
  std::vector<Entry> clicks = entries("key 66587 3920");
  ASSERT_EQ(clicks.size(), 60u);
  // 9000 down to 5100 at 63 ms, 5000 down to 3500 at 250 ms, 3400 down to 3100 every second.
  for (size_t i = 0; i + 1 < clicks.size(); ++i) {
    uint64_t gap = clicks[i + 1].t - clicks[i].t;
    EXPECT_EQ(gap, i < 40 ? 63u : i < 56 ? 250u : 1000u) << i;
  }
  // The cue's time counts 60 waits: the 59 gaps checked above plus one more second. So when the
  // first click is at zero, the cue comes one wait after the last click.
  EXPECT_EQ(timeOf("cue _missed_approach_altitude_set"), 40u * 63 + 16 * 250 + 4 * 1000);
  EXPECT_EQ(crew.missedApproachAltitude, 3000);
  EXPECT_EQ(crew.altSelAlt, 3000);
  EXPECT_EQ(crew.missedApproachAltitudeRequest, 0);
}

// The KJFK row gives 4000, which the selector already shows. No click is sent, and the cue comes
// at time zero.
TEST_F(MissedApproach, SelectorAlreadyThereIsReportedAtOnce) {
  crew.arrAirport.set("KJFK");
  crew.altSelAlt = 4000;
  crew.missedApproachAltitudeRequest = 1;
  runCycle();
  EXPECT_TRUE(keys().empty());
  EXPECT_EQ(timeOf("cue _missed_approach_altitude_set"), 0u);
}

TEST_F(MissedApproach, TargetBetweenDetentsEndsOnTheDetentAbove) {
  crew.arrAirport.set("LCRA");  // 2080 ft on a selector in hundreds
  crew.altSelAlt = 3000;
  crew.missedApproachAltitudeRequest = 1;
  runCycle();
  // Coming down from 3000, ten clicks reach 2000, which is below 2080. One click on the other key
  // then lands on 2100, the first detent at or above the target.
  EXPECT_EQ(crew.altSelAlt, 2100);
  EXPECT_EQ(count("key 66587 3920"), 10);
  EXPECT_EQ(count("key 66587 3921"), 1);
  EXPECT_TRUE(has("cue _missed_approach_altitude_set"));

  // Clearing the log restarts the counts. From 1000, eleven up clicks reach 2100, the same detent
  // as from above.
  log.clear();
  crew.altSelAlt = 1000;
  crew.missedApproachAltitudeRequest = 1;
  runCycle();
  EXPECT_EQ(crew.altSelAlt, 2100);
  EXPECT_EQ(count("key 66587 3921"), 11);
  EXPECT_TRUE(has("cue _missed_approach_altitude_set"));
}

// With knobsAnswer false, the fake selector does not follow the clicks. After ten clicks the flow
// clears the request without the cue, all before one second has passed.
TEST_F(MissedApproach, ASelectorThatNeverMovesIsGivenUpSilently) {
  knobsAnswer = false;
  crew.arrAirport.set("KJFK");
  crew.altSelAlt = 9000;
  crew.missedApproachAltitudeRequest = 1;
  runCycle();
  EXPECT_EQ(count("key 66587 3920"), 10);
  EXPECT_FALSE(has("cue _missed_approach_altitude_set"));
  EXPECT_EQ(crew.missedApproachAltitudeRequest, 0);
  EXPECT_LT(plat::nowMs(), 1000u);
}

// A stop requested at 1000 ms makes runCycle return -1 mid-stepping. The request stays raised and
// no cue is given.
TEST_F(MissedApproach, StopDuringTheSteppingLeavesTheRequest) {
  crew.arrAirport.set("KJFK");
  crew.altSelAlt = 9000;
  crew.missedApproachAltitudeRequest = 1;
  stopAt(1000);
  EXPECT_EQ(runCycle(), -1);
  EXPECT_EQ(crew.missedApproachAltitudeRequest, 1);
  EXPECT_FALSE(has("cue _missed_approach_altitude_set"));
}

}  // namespace
}  // namespace flowtest
