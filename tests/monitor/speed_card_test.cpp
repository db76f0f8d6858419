// The speed card: weight bands, the increment grids and icing.
#include <array>

#include "tests/monitor/monitor_test_support.h"

namespace {

// Sets the card's inputs straight on the crew record and recomputes it with updateSpeedCard,
// without a monitor pass, so each case reads the card it has just built.
class SpeedCard : public MonitorTest {
 protected:
  // The weight is in hundreds of pounds, so 200 is 20000 lb; icing goes in as mainIcingAoa 1 or 0.
  void card(int32_t hundredsLb, int32_t temperatureTens, int32_t p, bool icing = false) {
    crew.weightHundredsLb = hundredsLb;
    crew.temperatureTens = temperatureTens;
    crew.pressureAltThousands = p;
    crew.mainIcingAoa = icing ? 1 : 0;
    updateSpeedCard();
  }
  // Approach speed first, then bugs 2 to 4, in the order of a case's approach list.
  std::vector<int32_t> approach() {
    return {crew.cardApproachSpeed(), crew.cardApproachBug2(), crew.cardApproachBug3(),
            crew.cardApproachBug4()};
  }
};

TEST_F(SpeedCard, WorkedExamples) {
  struct Case {
    int32_t hundredsLb, temperatureTens, p;
    int32_t v1, v2, bug4;
    std::vector<int32_t> approach;
  } cases[] = {
      // 20000 lb, 15 degrees, 2500 feet: the cell keeps the increment (0)
      {200, 1, 2, 103, 110, 125, {123, 108, 110, 125}},
      // the same at 35 degrees: increment 2
      {200, 3, 2, 105, 110, 125, {123, 108, 110, 125}},
      // 23200 lb has a higher V1 base than 23600 lb
      {232, 1, 2, 120, 121, 137, {132, 117, 121, 137}},
      {236, 1, 2, 117, 120, 135, {131, 116, 120, 135}},
      // the lightest and heaviest bands have no outer limit
      {100, 1, 2, 93, 103, 112, {115, 100, 103, 112}},
      {400, 1, 2, 117, 120, 135, {131, 116, 120, 135}},
      {166, 1, 2, 93, 103, 112, {116, 109, 111, 145}},
      {190, 1, 2, 99, 107, 141, {121, 106, 107, 121}},
  };
  for (const Case& c : cases) {
    // Cleared before each case because a cell that keeps the increment keeps whatever the card
    // last held; without this a case would inherit the previous case's value.
    crew.cardAdjustment = 0;
    card(c.hundredsLb, c.temperatureTens, c.p);
    EXPECT_EQ(crew.cardV1(), c.v1) << c.hundredsLb;
    // Vr is expected to equal V1 in every worked case.
    EXPECT_EQ(crew.cardVr(), c.v1) << c.hundredsLb;
    EXPECT_EQ(crew.cardV2(), c.v2) << c.hundredsLb;
    EXPECT_EQ(crew.cardTakeoffBug4(), c.bug4) << c.hundredsLb;
    EXPECT_EQ(approach(), c.approach) << c.hundredsLb;
  }
}

TEST_F(SpeedCard, OddAltitudesAreEvenedAndSevenThousandAtFortyDegreesIsZeroEverywhere) {
  for (int32_t w = 150; w <= 250; ++w) {
    // Seeded with 5 so that a 0 afterwards shows the cell wrote 0 rather than kept the old value.
    crew.cardAdjustment = 5;
    card(w, 4, 7);
    // 7 thousand feet is evened up to 8 before the lookup.
    EXPECT_EQ(crew.pressureAltThousands, 8);
    EXPECT_EQ(crew.cardAdjustment, 0) << w;
  }
}

TEST_F(SpeedCard, EqualsCellsKeepTheLastIncrement) {
  // 105 is the 103 base for 20000 lb plus the increment 2.
  card(200, 3, 2);  // increment 2
  EXPECT_EQ(crew.cardV1(), 105);
  struct Case {
    int32_t temperatureTens, p;
  } keeps[] = {{1, 0}, {-3, 4}, {2, 9}, {3, 14}, {0, -1}};
  for (const Case& c : keeps) {
    card(200, c.temperatureTens, c.p);
    // Each of these cells leaves the increment at the 2 set by the card before.
    EXPECT_EQ(crew.cardAdjustment, 2) << c.temperatureTens << " " << c.p;
    EXPECT_EQ(crew.cardV1(), 105);
  }
  card(200, 7, 0);  // "5 or more", column 0: 4
  // 103 plus the increment 4.
  EXPECT_EQ(crew.cardV1(), 107);
  card(200, -1, 5);  // below 0, P 5 evened to 6: 1
  // 103 plus the increment 1.
  EXPECT_EQ(crew.cardV1(), 104);
}

TEST_F(SpeedCard, IcingRaisesTheBugsButNotV1OrV2) {
  for (int32_t w = 150; w <= 250; ++w) {
    crew.cardAdjustment = 0;
    card(w, 1, 2, false);
    const int32_t v1 = crew.cardV1(), v2 = crew.cardV2();
    const std::vector<int32_t> clean = approach();
    card(w, 1, 2, true);
    EXPECT_EQ(crew.cardV1(), v1) << w;
    EXPECT_EQ(crew.cardV2(), v2) << w;
    // With icing the takeoff bug 4 is at least 145 for every weight from 15000 to 25000 lb.
    EXPECT_GE(crew.cardTakeoffBug4(), 145) << w;
    for (size_t i = 0; i < clean.size(); ++i) EXPECT_GE(approach()[i], clean[i]) << w << " bug " << i;
  }
}

TEST_F(SpeedCard, FollowsTheAircraftAtTheEndOfEveryPass) {
  // Before any pass the card is not yet worked from the fixture's 19800 lb.
  EXPECT_EQ(crew.cardV1(), 117);  // load values
  EXPECT_EQ(crew.cardApproachSpeed(), 139);
  crew.weightHundredsLb = 200;
  crew.temperatureTens = 3;
  crew.pressureAltThousands = 1;
  // A pass ends by recomputing the card; altitude 1 is evened to 2, so this matches the 20000 lb,
  // 35 degree worked case.
  pass();
  EXPECT_EQ(crew.cardV1(), 105);
  // The first takeoff and approach bug speeds take the card's V1 and approach speed.
  EXPECT_EQ(crew.takeoffBugSpeeds[0], 105);
  EXPECT_EQ(crew.approachBugSpeeds[0], 123);

  // A new flight puts both bug sets back to their starting values and the increment to 0.
  resetMonitorForNewFlight();
  EXPECT_EQ(crew.cardAdjustment, 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(crew.takeoffBugSpeeds[i], (std::array<int32_t, 4>{117, 117, 120, 148}[i]));
    EXPECT_EQ(crew.approachBugSpeeds[i], (std::array<int32_t, 4>{139, 124, 128, 148}[i]));
  }
}

}  // namespace
