// What the panels show: the phase window's texts and colours, its status and lock fields, and the
// popup panels' fields.
#include <string>
#include <vector>

#include "tests/panels/panel_test_support.h"

namespace sdk = tvx::sdk;
namespace test = tvx::test;
using namespace tvx::crew;

namespace {

using Setter = void (*)(int32_t);
// FLAG(name) builds a lambda with no captures that writes its argument into the named crew field;
// having no captures, it converts to the plain Setter pointer, so each case can list its flags as
// data.
#define FLAG(name) [](int32_t v) { crew.name = v; }

// A FlagValue pairs a setter with the value it writes; a case's flags are applied in their listed
// order, after the reset and the phase.
struct FlagValue {
  Setter set;
  int32_t value;
};

// One expected result of phaseText for a phase plus flags; a null text always comes with
// TextColour::None.
struct PhaseCase {
  int32_t phase;
  std::vector<FlagValue> flags;
  const char* text;  // null: the window stays black
  TextColour colour;
};

class PhaseWindowTexts : public test::PanelTest {};

TEST_F(PhaseWindowTexts, EveryPhaseVariantAndColour) {
  const auto W = TextColour::White, Y = TextColour::Yellow, N = TextColour::None;
  // The same flag can pick a variant or blank the window depending on its value: cockpitPrepDone 1
  // on TURN gives "TURN*" in white, cockpitPrepDone 2 gives no text, and phases 16, 98 and -1 show
  // nothing.
  const PhaseCase cases[] = {
      {TURN, {}, "TURN (V2.2)", W},
      {TURN, {{FLAG(cockpitPrepDone), 1}}, "TURN*", W},
      {TURN, {{FLAG(cockpitPrepDone), 1}, {FLAG(boardingStarted), 1}}, "TURN*", W},
      {TURN, {{FLAG(boardingStarted), 1}, {FLAG(coldDarkSetupRequest), 1}}, "TURN+", Y},
      {TURN, {{FLAG(coldDarkSetupRequest), 1}}, "C&D SETUP+", Y},
      {TURN, {{FLAG(cockpitPrepDone), 2}}, nullptr, N},
      {BEFORE_START, {}, "BEFORE START", W},
      {BEFORE_START, {{FLAG(beforeStartFlowRequest), 1}}, "BEFORE START+", Y},
      {BEFORE_START, {{FLAG(beforeStartFlowRequest), 2}}, nullptr, N},
      {ENGINE_START, {}, "ENGINE START", Y},
      {AFTER_START, {}, "AFTER START", W},
      {AFTER_START, {{FLAG(afterStartFlowActive), 1}}, "AFTER START+", Y},
      {TAXI, {}, "TAXI", W},
      {TAXI, {{FLAG(taxiFlowRequest), 1}}, "TAXI+", Y},
      {DEPARTURE, {}, "DEPARTURE", W},
      {TAKEOFF_ROLL, {}, "TAKEOFF ROLL", Y},
      {INITIAL_CLIMB, {}, "INITIAL CLIMB", Y},
      {CLEAN_UP, {}, "CLEAN UP", Y},
      {CLEAN_UP, {{FLAG(cleanUpMarker), 1}}, "CLEAN UP+", Y},
      {AFTER_TAKEOFF, {}, "AFTER TAKEOFF", W},
      {AFTER_TAKEOFF, {{FLAG(cleanUpMarker), 1}}, "AFTER TAKEOFF+", W},
      {DESCENT_APPROACH, {}, "DESCENT SETUP", Y},
      {DESCENT_APPROACH,
       {{FLAG(approachSetupStarted), 1}, {FLAG(approachSetupMarker), 1}},
       "DESCENT SETUP+",
       Y},
      {DESCENT_APPROACH, {{FLAG(approachSetupStarted), 1}}, "DESCENT/APP", W},
      {DESCENT_APPROACH, {{FLAG(approachSetupStarted), 1}, {FLAG(approachSetupMarker), 2}}, "DESCENT/APP", W},
      {DESCENT_APPROACH, {{FLAG(approachSetupMarker), 1}}, nullptr, N},
      {LANDING, {}, "LANDING", W},
      {FINAL, {}, "FINAL", Y},
      {ROLL_OUT, {}, "ROLL OUT", Y},
      {ROLL_OUT, {{FLAG(rejectedTakeoff), 1}}, "REJECT", Y},
      {AFTER_LANDING, {}, "AFTER LANDING", W},
      {AFTER_LANDING, {{FLAG(afterLandingFlowRequest), 1}}, "AFTER LANDING+", Y},
      {AFTER_LANDING, {{FLAG(rejectedTakeoff), 1}}, nullptr, N},
      {AFTER_LANDING, {{FLAG(rejectedTakeoff), 1}, {FLAG(afterLandingFlowRequest), 1}}, nullptr, N},
      {SHUTDOWN, {}, "SHUTDOWN", Y},
      {SHUTDOWN, {{FLAG(shutdownFlowRequest), 1}}, "SHUTDOWN+", Y},
      {GO_AROUND, {}, "GO AROUND/MAP", Y},
      {GO_AROUND, {{FLAG(goAroundCheckRequest), 1}}, "GO AROUND/MAP+", Y},
      {16, {}, nullptr, N},
      {98, {}, nullptr, N},
      {-1, {}, nullptr, N},
  };
  // The reset inside the loop keeps one case's flags from leaking into the next; the fixture
  // resets the crew only once per test.
  for (const PhaseCase& c : cases) {
    resetCrewState();
    crew.flightPhase = c.phase;
    for (const FlagValue& f : c.flags) f.set(f.value);
    PhaseText got = phaseText();
    // Several cases share a phase, so each failure names the phase and the text it expected.
    std::string where = "phase " + std::to_string(c.phase) + " expecting " + (c.text ? c.text : "nothing");
    if (c.text) {
      // Asserting first stops the case before EXPECT_STREQ would be handed a null pointer.
      ASSERT_NE(got.text, nullptr) << where;
      EXPECT_STREQ(got.text, c.text) << where;
    } else {
      EXPECT_EQ(got.text, nullptr) << where << ", got " << got.text;
    }
    EXPECT_EQ(got.colour, c.colour) << where;
  }
}

TEST_F(PhaseWindowTexts, StatusFieldMuteBeforeCabinVolume) {
  struct Case {
    int32_t latched;
    uint8_t momentary;
    float paVolume;
    const char* expected;
  } cases[] = {
      {1, 1, 5.0f, "M+"},  // latched wins over momentary and the volume
      {1, 0, 0.0f, "M+"}, {0, 1, 5.0f, "M"},  {0, 0, 0.5f, "0"},  // truncated
      {0, 0, 0.25f, ""},                                          // not above 0.25
      {0, 0, 9.0f, "9"},  {0, 0, 2.75f, "2"}, {2, 0, 0.0f, ""},   // only 1 latches
  };
  // No reset between these cases; each one sets all three inputs that statusText reads, so earlier
  // values cannot carry over.
  for (const Case& c : cases) {
    crew.latchedMute = c.latched;
    crew.momentaryMute = c.momentary;
    crew.paVolume = c.paVolume;
    // The buffer starts as "junk", so an expected empty result proves statusText wrote the empty
    // string rather than leaving the buffer alone.
    char status[16] = "junk";
    statusText(status, sizeof status);
    EXPECT_STREQ(status, c.expected) << c.latched << " " << int(c.momentary) << " " << c.paVolume;
  }
}

// After the reset, panelLock is 0 and the field is empty; 1 shows "=".
TEST_F(PhaseWindowTexts, LockField) {
  EXPECT_STREQ(lockText(), "");
  crew.panelLock = 1;
  EXPECT_STREQ(lockText(), "=");
}

// The buffer starts as "unset", so a lookup that fails without writing shows up in the comparison
// as well as in the EXPECT, which names the gauge and field.
std::string field(const char* gauge, const char* name) {
  char out[128] = "unset";
  EXPECT_TRUE(panelFieldText(gauge, name, out, sizeof out)) << gauge << " " << name;
  return out;
}

class PopupFieldTexts : public test::PanelTest {};

// A fresh crew shows 30 minutes; zero and negative minutes both show dashes.
TEST_F(PopupFieldTexts, PreflightTimeCountsDownToDashes) {
  EXPECT_EQ(field("Tarvex_Preflight", "TIME"), "30");
  crew.minutesToDeparture = 1;
  EXPECT_EQ(field("Tarvex_Preflight", "TIME"), "1");
  crew.minutesToDeparture = 0;
  EXPECT_EQ(field("Tarvex_Preflight", "TIME"), "---");
  crew.minutesToDeparture = -3;
  EXPECT_EQ(field("Tarvex_Preflight", "TIME"), "---");
}

// The accent indexes the nine region codes from 0 to 8; values below or above that range give an
// empty field.
TEST_F(PopupFieldTexts, CrewRegionShowsEveryAccentAndNothingOutside) {
  const char* expected[] = {"US", "UK", "EU", "DE", "IE", "AU", "ES", "FR", "NL"};
  for (int32_t a = 0; a <= 8; ++a) {
    crew.accent = a;
    EXPECT_EQ(field("Tarvex_AudioSetup", "CREW REGION"), expected[a]);
  }
  for (int32_t a : {-1, 9, 100}) {
    crew.accent = a;
    EXPECT_EQ(field("Tarvex_AudioSetup", "CREW REGION"), "") << a;
  }
}

// The volume is printed with two decimals, so the reset value 3 shows as "3.00".
TEST_F(PopupFieldTexts, VolumeAndHeadset) {
  EXPECT_EQ(field("Tarvex_AudioSetup", "VOLUME"), "3.00");
  crew.volume = 7.75f;
  EXPECT_EQ(field("Tarvex_AudioSetup", "VOLUME"), "7.75");
  // Without the audio library the device name is the substitute's.
  EXPECT_EQ(field("Tarvex_AudioSetup", "HEADSET"), "Could not be determined");
  crew.hideDeviceName = 1;
  EXPECT_EQ(field("Tarvex_AudioSetup", "HEADSET"), "");
}

// In metres the distance is 2 per step: 30.9 truncates to 30, and 30 x 2 = 60. A tail of 0, 1 or 2
// shows LEFT, STR or RIGHT. A positive angle is padded to two digits ("05"), while -4 prints
// unpadded.
TEST_F(PopupFieldTexts, PushbackFields) {
  EXPECT_EQ(field("Tarvex_Pushback", "PB REQ"), "YES");
  EXPECT_EQ(field("Tarvex_Pushback", "DIST"), "240");  // 30 steps of 8 feet
  EXPECT_EQ(field("Tarvex_Pushback", "UNITS"), "FEET");
  EXPECT_EQ(field("Tarvex_Pushback", "TAIL"), "LEFT");
  EXPECT_EQ(field("Tarvex_Pushback", "ANGLE"), "90");
  crew.pushbackRequested = 0;
  crew.pushbackMetres = 1;
  crew.pushbackDistance = 30.9f;  // truncated before scaling
  crew.pushbackTail = 1;
  crew.pushbackAngle = 5;
  EXPECT_EQ(field("Tarvex_Pushback", "PB REQ"), "NO");
  EXPECT_EQ(field("Tarvex_Pushback", "DIST"), "60");
  EXPECT_EQ(field("Tarvex_Pushback", "UNITS"), "METERS");
  EXPECT_EQ(field("Tarvex_Pushback", "TAIL"), "STR");
  EXPECT_EQ(field("Tarvex_Pushback", "ANGLE"), "05");
  crew.pushbackTail = 2;
  crew.pushbackAngle = -4;
  EXPECT_EQ(field("Tarvex_Pushback", "TAIL"), "RIGHT");
  EXPECT_EQ(field("Tarvex_Pushback", "ANGLE"), "-4");
}

// Approach types 0 to 3 map in order to PR, VIS, NPR and CIR. The MDA shows minimumsAltitude only
// for types 2 and 3, and dashes for 0 and 1.
TEST_F(PopupFieldTexts, FlightDataTypesAndMinimums) {
  crew.minimumsAltitude = 1230;
  const char* types[] = {"PR", "VIS", "NPR", "CIR"};
  const char* mda[] = {"----", "----", "1230", "1230"};
  for (int32_t t = 0; t < 4; ++t) {
    crew.approachType = t;
    EXPECT_EQ(field("Tarvex_FlightData", "APP TYPE"), types[t]);
    EXPECT_EQ(field("Tarvex_FlightData", "MDA"), mda[t]);
  }
}

// panelFieldText returns false for a field the gauge lacks, an unknown gauge name or a null gauge
// name; what it leaves in out is not checked.
TEST_F(PopupFieldTexts, UnknownGaugeOrField) {
  char out[8];
  EXPECT_FALSE(panelFieldText("Tarvex_Pushback", "SPEED", out, sizeof out));
  EXPECT_FALSE(panelFieldText("Tarvex_Nothing", "DIST", out, sizeof out));
  EXPECT_FALSE(panelFieldText(nullptr, "DIST", out, sizeof out));
}

}  // namespace
