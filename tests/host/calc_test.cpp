// The calculator-code evaluator: reads, writes, units, the cache, and texts it must refuse.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "host/simulator.h"

using namespace tvx::host;

namespace {

// Fixture with a fresh Simulator that is never started; read() evaluates a text that must succeed
// and returns the floating result.
class Calc : public ::testing::Test {
 protected:
  Simulator sim;
  double read(const char* text) {
    // The sentinel stays in v if execute succeeds without writing a result, so the comparison then
    // fails visibly.
    double v = -12345;
    EXPECT_TRUE(sim.calc().execute(text, &v, nullptr, nullptr)) << text;
    return v;
  }
};

TEST_F(Calc, ReadsAircraftVariablesInTheUnitNamed) {
  sim.vars().write("A:PLANE ALTITUDE", 1000.0, "feet");
  sim.vars().write("A:AMBIENT TEMPERATURE", -5.0, "celsius");
  sim.vars().write("A:TOTAL WEIGHT", 10886.0, "kg");
  sim.vars().write("A:VERTICAL SPEED", -600.0, "feet per minute");
  EXPECT_DOUBLE_EQ(read("(A:PLANE ALTITUDE, feet)"), 1000.0);
  EXPECT_NEAR(read("(A:PLANE ALTITUDE, meters)"), 304.8, 1e-9);
  EXPECT_DOUBLE_EQ(read("(A:AMBIENT TEMPERATURE,celsius)"), -5.0);
  EXPECT_NEAR(read("(A:AMBIENT TEMPERATURE,fahrenheit)"), 23.0, 1e-9);
  EXPECT_DOUBLE_EQ(read("(A:TOTAL WEIGHT,kg)"), 10886.0);
  EXPECT_NEAR(read("(A:TOTAL WEIGHT,pounds)"), 23999.5, 0.1);
  // Spacing and case as the crew writes them, one variable either way.
  EXPECT_DOUBLE_EQ(read("(A:Vertical speed, feet per minute)"), -600.0);
  EXPECT_DOUBLE_EQ(read("(A:VERTICAL SPEED,Feet Per Minute)"), -600.0);
  // The expected knots value converts feet per minute to metres per second (× 0.00508) and then
  // divides by the metres per second in one knot.
  EXPECT_NEAR(read("(A:VERTICAL SPEED,knots)"), -600.0 * 0.00508 / 0.514444444444444, 1e-9);
}

TEST_F(Calc, NativeUnitsRoundTripExactly) {
  // The ground crew compares the maximum gross weight with 12590 exactly.
  ASSERT_TRUE(sim.set("max_gross_weight_lb", 12590.0));
  // EXPECT_EQ, not NEAR: a value set in pounds must read back in pounds with no rounding error.
  // The second set names its unit in the variable text.
  EXPECT_EQ(read("(A:MAX GROSS WEIGHT,pounds)"), 12590.0);
  ASSERT_TRUE(sim.set("A:MAX GROSS WEIGHT,kg", 5000.0));
  EXPECT_NEAR(read("(A:MAX GROSS WEIGHT,kg)"), 5000.0, 1e-9);
}

// Reading with the bool unit turns any nonzero value into 1 (40 percent reads as 1), while a
// variable never written reads 0.
TEST_F(Calc, BoolReadsOfAircraftVariablesAreZeroOrOne) {
  sim.vars().write("A:EXIT OPEN:0", 40.0);
  EXPECT_DOUBLE_EQ(read("(A:EXIT OPEN:0,percent)"), 40.0);
  EXPECT_DOUBLE_EQ(read("(A:EXIT OPEN:0,bool)"), 1.0);
  EXPECT_DOUBLE_EQ(read("(A:Light Beacon, bool)"), 0.0);
  // Indexed variables are distinct.
  EXPECT_DOUBLE_EQ(read("(A:EXIT OPEN:1,percent)"), 0.0);
}

// Only the two writes leave "calc" timeline events; the reads that follow them add none.
TEST_F(Calc, LocalWritesAreReadBackRawAndRecorded) {
  EXPECT_TRUE(sim.calc().execute("1 (>L:WheelChocksVis, bool)", nullptr, nullptr, nullptr));
  EXPECT_TRUE(sim.calc().execute("2 (>L:LeftGenSwitch,bool)", nullptr, nullptr, nullptr));
  EXPECT_DOUBLE_EQ(read("(L:WheelChocksVis,bool)"), 1.0);
  EXPECT_DOUBLE_EQ(read("(L:wheelchocksvis, number)"), 1.0);  // names ignore case
  EXPECT_DOUBLE_EQ(read("(L:LeftGenSwitch, bool)"), 2.0);     // local variables keep what was written
  EXPECT_DOUBLE_EQ(read("(L:NeverWritten, number)"), 0.0);
  auto writes = sim.timeline().events("calc");
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].field("text"), "1 (>L:WheelChocksVis, bool)");
}

// An Enum read can fill just the integer result. A float result also fills the integer truncated,
// so 7.9 gives 7. A write leaves the stack empty, so both results keep their earlier value of 42.
TEST_F(Calc, ResultsFilledFromTheStackTopOrLeftAlone) {
  sim.vars().write("E:TIME OF DAY", 3);
  int32_t i = -1;
  double f = -1;
  EXPECT_TRUE(sim.calc().execute("(E:TIME OF DAY,Enum)", nullptr, &i, nullptr));
  EXPECT_EQ(i, 3);
  EXPECT_TRUE(sim.calc().execute("7.9", &f, &i, nullptr));
  EXPECT_DOUBLE_EQ(f, 7.9);
  EXPECT_EQ(i, 7);
  f = 42;
  i = 42;
  EXPECT_TRUE(sim.calc().execute("0 (>L:X, number)", &f, &i, nullptr));
  EXPECT_EQ(f, 42);  // a write leaves nothing to return
  EXPECT_EQ(i, 42);
}

TEST_F(Calc, BadTextsFailWithOneEventEachAndChangeNothing) {
  // Refused texts include a missing unit, an unknown unit, an unclosed bracket, a write with no
  // value, writes to A: and E: variables, a unit that does not fit the variable, an unknown
  // prefix, an empty name, and seventeen values pushed at once.
  const char* const bad[] = {
      "",
      "   ",
      "foo",
      "(L:X)",
      "(L:X, furlongs)",
      "(L:X, bool",
      "(>L:X, bool)",
      "1 (>A:PLANE ALTITUDE, feet)",
      "(A:TOTAL WEIGHT, feet)",
      "(Q:X, number)",
      "(L:, number)",
      "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17",
      "1 (>E:TIME OF DAY, enum)",
  };
  for (const char* text : bad) {
    double f = 99;
    int32_t i = 99;
    // Each text runs twice; the second run must also fail, and the results keep their 99s both
    // times.
    EXPECT_FALSE(sim.calc().execute(text, &f, &i, nullptr)) << text;
    EXPECT_FALSE(sim.calc().execute(text, &f, &i, nullptr)) << text;  // the cached failure too
    EXPECT_EQ(f, 99) << text;
    EXPECT_EQ(i, 99) << text;
  }
  EXPECT_FALSE(sim.calc().execute(nullptr, nullptr, nullptr, nullptr));
  auto errors = sim.timeline().events("calc-error");
  // Only one calc-error event per bad text, even though each ran twice, plus one more for the null
  // text.
  ASSERT_EQ(errors.size(), std::size(bad) + 1);
  EXPECT_EQ(errors[3].field("text"), "(L:X)");
  EXPECT_NE(errors[3].field("problem"), "");
  // The refused write to PLANE ALTITUDE left it at 0.
  EXPECT_DOUBLE_EQ(sim.vars().read("A:PLANE ALTITUDE"), 0.0);
  // Through the import table as the modules call it.
  EXPECT_FALSE(sim.importTable().sim->execute_calculator_code("(L:X)", nullptr, nullptr, nullptr));
}

TEST_F(Calc, UnknownAircraftVariableReadsZeroAndIsReported) {
  // An unknown A: variable still evaluates, reads as 0, and is reported once as "calc-unknown".
  EXPECT_DOUBLE_EQ(read("(A:NO SUCH THING, number)"), 0.0);
  EXPECT_EQ(sim.timeline().count("calc-unknown"), 1u);
}

// A buffer with static storage, so the loop also covers that kind of memory besides the stack and
// the heap.
char gDataBuffer[64];  // in the program's writable data, beside its read-only texts

// The same buffer is run twice with different texts. L:A and L:B each hold their own value, so the
// second run used the new content and not the result of the earlier text at that address.
TEST_F(Calc, AReusedBufferIsEvaluatedByItsNewContent) {
  char stackBuffer[64];
  // 63 characters plus the string's terminator give the same 64 bytes as the other two buffers.
  std::string heapBuffer(63, ' ');
  int value = 3;
  for (char* buf : {stackBuffer, gDataBuffer, heapBuffer.data()}) {
    std::string a = std::to_string(value) + " (>L:A, number)",
                b = std::to_string(value + 1) + " (>L:B, number)";
    std::strcpy(buf, a.c_str());
    EXPECT_TRUE(sim.calc().execute(buf, nullptr, nullptr, nullptr));
    std::strcpy(buf, b.c_str());
    EXPECT_TRUE(sim.calc().execute(buf, nullptr, nullptr, nullptr));
    EXPECT_DOUBLE_EQ(read("(L:A, number)"), value) << a;
    EXPECT_DOUBLE_EQ(read("(L:B, number)"), value + 1) << b;
    // Adding 10 gives each buffer different numbers, so a value left over from the previous buffer
    // would show.
    value += 10;
  }
  // Each distinct text is compiled once, however often it runs.
  size_t before = sim.calc().compiledCount();
  // "(L:A, number)" was already read earlier in the loop, so a hundred more reads must not add to
  // the compiled count.
  for (int k = 0; k < 100; ++k) read("(L:A, number)");
  EXPECT_EQ(sim.calc().compiledCount(), before);
}

TEST_F(Calc, StackRunsLeftToRight) {
  // 5 then 6 are pushed. The first write pops the top value, 6, into A, and the second pops 5 into
  // B.
  EXPECT_TRUE(sim.calc().execute("5 6 (>L:A, number) (>L:B, number)", nullptr, nullptr, nullptr));
  EXPECT_DOUBLE_EQ(read("(L:A, number)"), 6.0);
  EXPECT_DOUBLE_EQ(read("(L:B, number)"), 5.0);
}

}  // namespace
