// The host's tables: in the order their lookups need, every name resolvable and documented.
#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "host/aircraft.h"
#include "host/names.h"
#include "host/vars.h"

using namespace tvx::host;

namespace {

// adjacent_find with greater_equal stops at the first number that is not below its successor, so a
// repeat such as 5, 5 or a drop such as 7, 3 fails the check, and reaching end() proves the table
// strictly ascending.
TEST(Tables, KeyEventsAndControlCodesAscendWithoutRepeats) {
  for (const auto& numbers : {Aircraft::keyEventNumbers(), Aircraft::controlCodeNumbers()}) {
    ASSERT_FALSE(numbers.empty());
    EXPECT_TRUE(std::adjacent_find(numbers.begin(), numbers.end(), std::greater_equal<uint32_t>()) ==
                numbers.end());
  }
  EXPECT_STREQ(Aircraft::keyEventName(66587), "cockpit control");
  EXPECT_STREQ(Aircraft::controlCodeName(26801), "IAS bug down");
  // A code absent from the table reads as an empty string rather than a null pointer, which is why
  // EXPECT_STREQ can compare it.
  EXPECT_STREQ(Aircraft::controlCodeName(5), "");
}

TEST(Tables, EveryScenarioNameResolvesAndIsDocumented) {
  std::ifstream f(HOST_DOCS_DIR "/SCENARIOS.md");
  ASSERT_TRUE(f) << "docs/SCENARIOS.md";
  std::stringstream ss;
  ss << f.rdbuf();
  std::string doc = ss.str();
  VarStore vars;
  std::set<std::string> seen;
  for (const NameInfo& n : scenarioNames()) {
    // std::set::insert reports false in .second for a name already present, so a name listed twice
    // fails here.
    EXPECT_TRUE(seen.insert(n.name).second) << "twice: " << n.name;
    ResolvedName r;
    std::string error;
    EXPECT_TRUE(resolveName(vars, n.name, &r, &error)) << n.name << ": " << error;
    // Text names only have to resolve; every other name must also reach a declared variable and a
    // unit that findUnit knows.
    if (n.type != ValueType::Text) {
      ASSERT_NE(r.var, nullptr) << n.name;
      EXPECT_TRUE(r.var->declared) << n.name << " names a variable the aircraft does not have: " << n.var;
      EXPECT_NE(findUnit(n.unit), nullptr) << n.name;
    }
    // A name counts as documented only when it appears wrapped in backticks.
    EXPECT_NE(doc.find(std::string("`") + n.name + "`"), std::string::npos) << n.name << " is not documented";
  }
}

TEST(Tables, UnitsConvertBothWays) {
  VarStore vars;
  Var* v = vars.declare('A', "TEST TEMP", "celsius", 0);
  Conversion in, out;
  ASSERT_TRUE(writeConversion(*v, findUnit("fahrenheit"), &in));
  ASSERT_TRUE(readConversion(*v, findUnit("kelvin"), &out));
  // Worked through: 212 written in fahrenheit is stored as 100 celsius, and reading it back in
  // kelvin gives 100 + 273.15 = 373.15.
  v->set(in.apply(212));
  EXPECT_NEAR(v->get(), 100.0, 1e-9);
  EXPECT_NEAR(out.apply(v->get()), 373.15, 1e-9);
  EXPECT_FALSE(readConversion(*v, findUnit("feet"), &out));
  // Unit lookup ignores case as well as leading, trailing and repeated spaces.
  EXPECT_NE(findUnit("  Feet   per  MINUTE "), nullptr);
  EXPECT_EQ(findUnit("furlongs"), nullptr);
}

}  // namespace
