/*
 * Fills the shared crew record from the simulator. sampleSimulator reads a table of integer
 * tokens, the altimeter, heading, speed, lights, fuel and gear, then the calculator texts listed
 * in sampled_calc.def, and derives rounded figures from them. It also starts the momentary mute
 * while Control is held. A count of update-cycle passes lets a panel skip its own pass when the
 * update cycle has already sampled since the panel last looked.
 */
#include "crew/core/sampler.h"

#include "crew/core/crew_state.h"
#include "crew/core/key_events.h"
#include "crew/core/sim.h"
#include "crew/core/tokens.h"
#include "tvx/system.h"

namespace tvx::crew {
namespace {

// For example, 2.7 gives 2 and -2.7 gives -2.
int32_t toInt(double v) { return static_cast<int32_t>(v); }  // truncation towards zero

// Integer tokens stored as read.
struct IntToken {
  int32_t token;
  // A member pointer, so one loop can fill every field in the table.
  Relaxed<int32_t> CoreFields::*field;
};

// Each row is read through lookupToken and truncated by toInt.
constexpr IntToken kIntTokens[] = {
    {token::kTick18, &CoreFields::tick18},
    {token::kOnGround, &CoreFields::onGround},
    {token::kIndicatedAirspeed, &CoreFields::indicatedAirspeed},
    {token::kAltitude, &CoreFields::altitudeFeet},
    {token::kClockSeconds, &CoreFields::simClockSeconds},
    {token::kLocaliserNeedle, &CoreFields::localiserNeedle},
    {token::kGlideslopeNeedle, &CoreFields::glideslopeNeedle},
    {token::kPitch, &CoreFields::pitchDeg},
    {token::kBank, &CoreFields::bankDeg},
    {token::kLeftEngine, &CoreFields::token627},
    {token::kRightEngine, &CoreFields::token646},
    {token::kLeftPowerLever, &CoreFields::leftPowerLever},
    {token::kRightPowerLever, &CoreFields::rightPowerLever},
    {token::kToken364, &CoreFields::token364},
    {token::kToken331, &CoreFields::token331},
    {token::kToken556, &CoreFields::token556},
    {token::kTaxiLight, &CoreFields::token369},
    {token::kParkingBrake, &CoreFields::parkingBrake},
    {token::kFlaps, &CoreFields::flapsPosition},
};

struct CalcRow {
  const char* text;
  Relaxed<double> CoreFields::*field;
};

// Only SAMPLED_CALC entries become rows here; SAMPLED_CALC_INT entries expand to nothing.
constexpr CalcRow kCalcRows[] = {
#define SAMPLED_CALC(field, text) {text, &CoreFields::field},
#define SAMPLED_CALC_INT(field, text)
#include "crew/core/sampled_calc.def"
#undef SAMPLED_CALC
#undef SAMPLED_CALC_INT
};

// A plain counter, read and written only on the simulator thread.
uint32_t gUpdateCycleSamples = 0;  // simulator thread only

}  // namespace

void sampleSimulator() {
  CrewState& c = crew;
  // 1. Token records.
  for (const IntToken& t : kIntTokens) (c.*t.field) = toInt(sim::lookupToken(t.token));
  double inches = sim::lookupToken(token::kAltimeterInches);
  double millibars = sim::lookupToken(token::kAltimeterMillibars);
  // Adds 0.5 without truncating, so 29.92 inches is stored as 2992.5 in region 0. Any other region
  // stores millibars plus 0.5.
  c.altimeterSetting =
      c.region == 0 ? static_cast<float>(inches * 100.0 + 0.5) : static_cast<float>(millibars + 0.5);
  // Rounds to the nearest whole degree: 271.6 plus 0.5 gives 272.1, which truncates to 272.
  float heading = static_cast<float>(toInt(static_cast<float>(sim::lookupToken(token::kHeading)) + 0.5f));
  c.headingDeg = heading;
  // For example, 100 m/s times 1.94384449 is 194.38, stored as 194 knots.
  c.groundSpeedKnots = toInt(sim::lookupToken(token::kGroundSpeed) * 1.94384449);
  c.token14 = toInt(sim::lookupToken(token::kLandingLights) + 0.5);
  c.token791 = static_cast<float>(toInt(static_cast<float>(sim::lookupToken(token::kFuelWeight)) + 0.5f));
  c.gearPosition = static_cast<float>(sim::lookupToken(token::kGear));

  // 2. Calculator texts.
  for (const CalcRow& r : kCalcRows) (c.*r.field) = sim::calcRead(r.text);
  c.timeOfDay = sim::calcReadInt("(E:TIME OF DAY,Enum)");

  // 3. Derived values.
  c.temperatureTens = toInt(c.ambientTemperature / 10.0);
  // For example, a total weight of 60000 gives 132277 lb, stored as 1322.
  c.weightHundredsLb = toInt(c.totalWeight * 2.20462262 / 100.0);
  // For example, 12345 ft is stored as 12.
  c.pressureAltThousands = toInt(c.pressureAltitude / 1000.0);
  // headingDeg is already a whole number, so this gives the same value as an integer.
  c.headingInt = toInt(c.headingDeg + 0.5f);

  // 4. Holding Control keeps the momentary mute going.
  if (plat::getKeyState(plat::kVkControl) & 0x8000) startMomentaryMute();
}

// The count is raised after sampling, so a panel that compares against it later sees the fresh
// values.
void sampleForUpdateCycle() {
  sampleSimulator();
  ++gUpdateCycleSamples;
}

// With the count at 5, a panel that last saw 4 skips sampling and stores 5. At its next pre-update
// it still sees 5, so if no update cycle ran in between it samples itself.
void sampleForPanel(uint32_t& updateCyclesSeen) {
  // Not "==": after forgetUpdateCycleSamples a panel's count may be ahead; it then samples.
  if (updateCyclesSeen >= gUpdateCycleSamples) sampleSimulator();
  updateCyclesSeen = gUpdateCycleSamples;
}

void forgetUpdateCycleSamples() { gUpdateCycleSamples = 0; }

}  // namespace tvx::crew
