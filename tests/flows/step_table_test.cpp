// The flows' step tables: the interpreter (conditions, else branches, repeated sub-sequences, the
// stop), the duration read from a table against the virtual time it takes, and the listing.
#include <fstream>
#include <sstream>

#include "crew/flows/flow_tables.h"
#include "tests/flows/flow_test.h"

namespace flowtest {
namespace {

using namespace tvx::crew;  // NOLINT

using StepTable = FlowTest;

bool holdsA = false;
bool holdsB = false;
bool a() { return holdsA; }
bool b() { return holdsB; }
constexpr Condition kA{"A", a};
constexpr Condition kB{"B", b};

constexpr Step kTwoKeysSteps[] = {keyStep(1, 1), waitMs(1500), keyStep(1, 2)};
constexpr StepSequence kTwoKeys{"two keys", kTwoKeysSteps};

constexpr Step kFixtureSteps[] = {
    keyStep(10),
    waitMs(300),
    onlyIf(kA, keyStep(11)),
    orElseIf(kB, keyStep(12)),
    orElse(keyStep(13)),
    onlyIf(kA, sequenceStep(kTwoKeys, 2)),
    waitMs(2500),
    SET(phaseStep, 5),
    keyStep(14),
};
constexpr StepSequence kFixture{"fixture", kFixtureSteps};

TEST_F(StepTable, RunsItsStepsWithTheirConditionsAndLastsWhatItsTableSays) {
  struct Case {
    bool a, b;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {false, false, {"10 0", "13 0", "14 0"}},
      {false, true, {"10 0", "12 0", "14 0"}},
      {true, true, {"10 0", "11 0", "1 1", "1 2", "1 1", "1 2", "14 0"}},
  };
  const FlowDuration d = flowDuration(kFixture);
  EXPECT_EQ(d.shortestMs, 2300u);  // 300 + 2500 as whole seconds
  EXPECT_EQ(d.longestMs, 4300u);   // and twice 1500 as one second each
  EXPECT_FALSE(d.open);
  for (const Case& c : cases) {
    log.clear();
    holdsA = c.a;
    holdsB = c.b;
    crew.phaseStep = 0;
    uint64_t start = plat::nowMs();
    EXPECT_EQ(runSteps(kFixture), 0);
    EXPECT_EQ(keys(), c.keys) << c.a << c.b;
    EXPECT_EQ(plat::nowMs() - start, c.a ? d.longestMs : d.shortestMs) << c.a << c.b;
    EXPECT_EQ(crew.phaseStep, 5);
  }
}

TEST_F(StepTable, StopInsideASubSequenceEndsTheWholeTableAtThatWait) {
  holdsA = true;
  crew.phaseStep = 0;
  stopAt(1000);
  EXPECT_EQ(runSteps(kFixture), -1);
  EXPECT_EQ(plat::nowMs(), 1300u);
  EXPECT_EQ(keys(), (std::vector<std::string>{"10 0", "11 0", "1 1"}));
  EXPECT_EQ(crew.phaseStep, 0);  // the steps after the stop are not made
}

TEST_F(StepTable, EveryFlowRowRunsTheTableOfItsName) {
  size_t n = 0;
  const FlowRow* rows = flowTable(&n);
  for (size_t i = 0; i < n; ++i) {
    ASSERT_NE(rows[i].steps, nullptr) << rows[i].name;
    EXPECT_STREQ(rows[i].steps->name, rows[i].name);
    EXPECT_GT(rows[i].steps->count, 0u) << rows[i].name;
  }
}

// The durations the flows are known by, read from their tables (shortest: no conditional step made).
TEST_F(StepTable, FlowDurationsFromTheTables) {
  struct Case {
    const StepSequence* flow;
    uint32_t shortestMs, longestMs;
  };
  const Case cases[] = {
      {&kColdDarkSetupFlow, 40600, 58600},  // 18 s less with the engines stopped
      {&kAfterStartFlow, 10200, 76200},     // both tests on the first flight
      {&kAfterLandingFlow, 16700, 25700},   // 9 s more without icing
      {&kAfterTakeoffFlow, 13000, 13000},  {&kGoAroundCleanUpFlow, 11000, 11000},
      {&kDoorClosingFlow, 8000, 8000},
  };
  for (const Case& c : cases) {
    FlowDuration d = flowDuration(*c.flow);
    EXPECT_EQ(d.shortestMs, c.shortestMs) << c.flow->name;
    EXPECT_EQ(d.longestMs, c.longestMs) << c.flow->name;
  }
  EXPECT_TRUE(flowDuration(kTaxiFlow).open);  // the bug stepping waits as long as the bug moves
}

// docs/flows.txt is the listing printed from the tables (tvx-flows > docs/flows.txt).
TEST_F(StepTable, TheFlowsDocumentIsTheListingOfTheTables) {
  std::ifstream file(TVX_SOURCE_DIR "/docs/flows.txt");
  ASSERT_TRUE(file) << "docs/flows.txt is missing";
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(), flowListing()) << "regenerate it: build-release/bin/tvx-flows > docs/flows.txt";
}

}  // namespace
}  // namespace flowtest
