// lookup_var: every token the crew samples answers from the aircraft's state, in the crew's units.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "host/simulator.h"
#include "tvx/clock.h"

using namespace tvx::host;
namespace sdk = tvx::sdk;

namespace {

class Tokens : public ::testing::Test {
 protected:
  Simulator sim;
  // Reads a token the way a module does: only the id is set on a fresh TokenVar, lookup_var fills
  // it through the import table, and the value written back is returned.
  double token(int32_t id) {
    sdk::TokenVar v;
    v.id = id;
    sim.importTable().sim->lookup_var(&v);
    return v.value;
  }
};

struct TokenCase {
  const char* name;
  const char* value;
  int32_t token;
  double expected;
};

TEST_F(Tokens, NamesSetTheValuesTheTokensGive) {
  // Some names change units on the way to their token: 19.4384449 knots of ground speed reads
  // 10.0, gear 1 reads 16384, a set parking brake reads 32767, and 25 degrees of flap reads 16384.
  const TokenCase cases[] = {
      {"on_ground", "off", 60, 0},
      {"ias_kt", "123", 61, 123},
      {"altitude_ft", "4500", 74, 4500},
      {"altimeter_mb", "1013", 75, 1013},
      {"heading_deg", "359.6", 81, 359.6},
      {"loc_needle", "-40", 40, -40},
      {"gs_needle", "12", 41, 12},
      {"pitch_deg", "7", 78, 7},
      {"bank_deg", "-25", 80, -25},
      {"ground_speed_kt", "19.4384449", 832, 10.0},
      {"eng1_n1", "65", 627, 65},
      {"eng2_n1", "21", 646, 21},
      {"power_lever_left", "-5000", 128, -5000},
      {"power_lever_right", "16384", 163, 16384},
      {"landing_lights", "on", 14, 1},
      {"taxi_light", "1", 369, 1},
      {"fuel_lb", "3420", 791, 3420},
      {"token331", "1", 331, 1},
      {"token364", "2", 364, 2},
      {"token556", "1", 556, 1},
      {"gear", "0", 334, 0},
      {"gear", "1", 334, 16384},
      {"parking_brake", "set", 323, 32767},
      {"parking_brake", "0", 323, 0},
      {"flaps_pos", "9830", 329, 9830},
      {"flaps_pos", "5898", 329, 5898},
      {"flaps_deg", "25", 329, 16384},
      {"ap_master", "1", 45, 1},
      {"ap_heading_lock", "1", 107, 1},
      {"ap_altitude_lock", "1", 109, 1},
      {"ap_approach_hold", "1", 116, 1},
      {"ap_vertical_hold", "1", 120, 1},
      {"local_time", "13:45:30", 604, 13 * 3600 + 45 * 60 + 30},
      {"local_time", "13:45:30", 3, 13},
      {"local_time", "13:45:30", 4, 45},
      {"local_time", "13:45:30", 5, 30},
  };
  for (const TokenCase& c : cases) {
    std::string error;
    // ASSERT rather than EXPECT: a value the simulator refuses ends the test at that case, so
    // later cases never read a token that was not set.
    ASSERT_TRUE(sim.set(c.name, c.value, &error)) << c.name << ": " << error;
    EXPECT_NEAR(token(c.token), c.expected, 1e-6) << c.name << " " << c.value;
  }
}

TEST_F(Tokens, FlapDetentsTruncateToTheCrewsValues) {
  // 9 and 15 degrees read 5898.24 and 9830.4: the crew truncates them to its table's values.
  ASSERT_TRUE(sim.set("flaps_deg", 9.0));
  // static_cast truncates toward zero, so 5898.24 becomes 5898 and 9830.4 becomes 9830, matching
  // the raw cases in the table test above.
  EXPECT_EQ(static_cast<int32_t>(token(329)), 5898);
  ASSERT_TRUE(sim.set("flaps_deg", 15.0));
  EXPECT_EQ(static_cast<int32_t>(token(329)), 9830);
}

TEST_F(Tokens, AltimeterInBothUnits) {
  ASSERT_TRUE(sim.set("altimeter_inhg", 29.92));
  // Token 76 times 100 plus 0.5 turns 29.92 into 2992.5; the 0.05 tolerance on token 75 allows for
  // the inch-to-millibar conversion landing near 1013.2.
  EXPECT_NEAR(token(76) * 100 + 0.5, 2992.5, 1e-6);
  EXPECT_NEAR(token(75), 1013.2, 0.05);
}

TEST_F(Tokens, PositionInTheRawFormats) {
  ASSERT_TRUE(sim.set("lat", 40.5));
  ASSERT_TRUE(sim.set("lon", -73.75));
  // Latitude is scaled so that 40007000 units make 360 degrees (40.5 degrees is 4500787.5),
  // longitude so that 2^48 units make 360 degrees.
  EXPECT_NEAR(token(1001) / 40007000.0 * 360.0, 40.5, 1e-9);
  EXPECT_NEAR(token(1002) * std::ldexp(1.0, -48) * 360.0, -73.75, 1e-9);
}

TEST_F(Tokens, ClocksRunWithTheFrames) {
  ASSERT_TRUE(sim.set("local_time", "23:59:59"));
  sim.runSeconds(2.0);
  // 23:59:59 plus two seconds wraps to 00:00:01, so token 604 reads about 1; the tolerance covers
  // the frame step.
  EXPECT_NEAR(token(604), 1.0, 0.06);  // past midnight
  EXPECT_EQ(token(1), tvx::plat::tick18());
  EXPECT_GT(token(1), 0);
}

TEST_F(Tokens, UnknownTokenReadsZeroAndIsReportedOnce) {
  EXPECT_EQ(token(777), 0.0);
  EXPECT_EQ(token(777), 0.0);
  // The unknown token is read twice, yet the timeline holds a single "token-unknown" entry.
  EXPECT_EQ(sim.timeline().count("token-unknown"), 1u);
}

TEST_F(Tokens, NamedFlightPlanTextsBindAndFollowTheScenario) {
  sdk::TokenVar arr, nothing;
  sim.importTable().sim->initialize_var_by_name(&arr, "j41_arr_apt");
  sim.importTable().sim->initialize_var_by_name(&nothing, "j41_no_such");
  sim.importTable().sim->lookup_var(&arr);
  EXPECT_EQ(arr.value, 0.0);  // nothing published yet
  ASSERT_TRUE(sim.set("arr_apt", "KJFK"));
  sim.importTable().sim->lookup_var(&arr);
  EXPECT_EQ(arr.value, 1.0);
  ASSERT_NE(arr.text, nullptr);
  EXPECT_STREQ(arr.text, "KJFK");
  // A name with no binding leaves binding null, and the test reads that variable no further.
  EXPECT_EQ(nothing.binding, nullptr);
  std::string error;
  // 40 characters is over the limit for this text, and the refusal message mentions "longer".
  EXPECT_FALSE(sim.set("arr_apt", std::string(40, 'X'), &error));
  EXPECT_NE(error.find("longer"), std::string::npos);
}

TEST_F(Tokens, DerivedValuesFollowTheScenarioUnlessSet) {
  sim.start();
  ASSERT_TRUE(sim.set("altimeter_mb", 1003.25));
  // Ramping 1200 feet over 60000 ms gives the 1200 feet per minute checked below.
  ASSERT_TRUE(sim.ramp("altitude_ft", 1200, 60000));
  sim.runSeconds(10);
  EXPECT_NEAR(sim.get("vertical_speed_fpm"), 1200.0, 1e-6);
  // 1003.25 mb is 10 below 1013.25, and pressure altitude comes out 270 feet above altitude, 27
  // feet per millibar.
  EXPECT_NEAR(sim.get("pressure_altitude_ft"), sim.get("altitude_ft") + 270.0, 1e-6);
  ASSERT_TRUE(sim.set("vertical_speed_fpm", -800.0));
  sim.runSeconds(1);
  EXPECT_DOUBLE_EQ(sim.get("vertical_speed_fpm"), -800.0);  // set by the scenario: kept
  sim.runSeconds(60);
  // The ramp still ends at 1200 feet; the vertical speed set by the scenario does not move the
  // altitude.
  EXPECT_NEAR(sim.get("altitude_ft"), 1200.0, 1e-9);
  ASSERT_TRUE(sim.ramp("altitude_ft", 0, 60000));  // a new altitude ramp frees it again
  sim.runSeconds(1);
  EXPECT_NEAR(sim.get("vertical_speed_fpm"), -1200.0, 1e-6);
}

TEST_F(Tokens, GroundSpeedMovesThePositionAlongTheHeading) {
  ASSERT_TRUE(sim.set("lat", 50.0));
  ASSERT_TRUE(sim.set("lon", 8.0));
  ASSERT_TRUE(sim.set("heading_deg", 360.0));
  ASSERT_TRUE(sim.set("ground_speed_kt", 120.0));
  // 120 knots for 60 seconds is 2 nautical miles, one minute of latitude each, and a heading of
  // 360 leaves the longitude unchanged.
  sim.runSeconds(60);  // two nautical miles north
  EXPECT_NEAR(sim.get("lat"), 50.0 + 2.0 / 60.0, 1e-3);
  EXPECT_NEAR(sim.get("lon"), 8.0, 1e-9);
}

}  // namespace
