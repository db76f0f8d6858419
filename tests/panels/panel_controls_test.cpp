// The panels' mouse areas: which events each takes, and what each does at the edges of its range.
#include <string>
#include <vector>

#include "tests/panels/panel_test_support.h"

namespace sdk = tvx::sdk;
namespace test = tvx::test;
using namespace tvx::crew;
using test::click;
using test::kLeft;
using test::kRepeat;
using test::kRight;
using test::kWheelDown;
using test::kWheelUp;

namespace {

// Main panel areas, in table order.
enum { kLeftArrow, kRightArrow, kPhaseWheel, kVoice, kDsp, kHs, kFa, kCfg, kCab, kHm, kLk, kLt, kCloseScrew };
// Popup areas.
enum { kRunPf, kFf, kPreflightClose };
enum { kCrewRegion, kVolume, kHeadset, kHideName, kAudioClose };
enum { kPbReq, kDist, kUnits, kTail, kAngle };
enum { kAppType, kMda };
// The switcher's areas in table order: kMa through kJmp send panel keys, the screws and MAIN and
// CFG act on windows.
enum { kMa, kCco, kCpd, kFms, kFfc, kFst, kFpd, kOvh, kJmp, kScrewLeft, kScrewRight, kMain, kSwitcherCfg };

// Each test gets fresh copies of the six panels' area tables from the parts functions.
class PanelControls : public test::PanelTest {
 protected:
  PanelGaugeParts main = mainPanelParts();
  PanelGaugeParts preflight = preflightParts();
  PanelGaugeParts audio = audioSetupParts();
  PanelGaugeParts pushback = pushbackParts();
  PanelGaugeParts flightData = flightDataParts();
  PanelGaugeParts switcher = panelSwitcherParts();
};

TEST_F(PanelControls, AreaCountsAndCursors) {
  EXPECT_EQ(main.areaCount, 13);
  EXPECT_EQ(preflight.areaCount, 3);
  EXPECT_EQ(audio.areaCount, 5);
  EXPECT_EQ(pushback.areaCount, 5);
  EXPECT_EQ(flightData.areaCount, 2);
  EXPECT_EQ(switcher.areaCount, 13);
  // Every area has a handler and the hand cursor, except CAB on the main panel, which shows the up
  // arrow.
  for (PanelGaugeParts p : {main, preflight, audio, pushback, flightData, switcher})
    for (int i = 0; i < p.areaCount; ++i) {
      // Comparing the areas pointers is how the loop tells the main panel from the others.
      bool cab = p.areas == main.areas && i == kCab;
      EXPECT_EQ(p.areas[i].cursor, cab ? sdk::kCursorUpArrow : sdk::kCursorHand) << i;
      EXPECT_NE(p.areas[i].handler, nullptr);
    }
  // The arrows take left clicks only; the phase window only the wheel.
  EXPECT_FALSE(click(main, kRightArrow, kRight));
  EXPECT_FALSE(click(main, kPhaseWheel, kLeft));
  EXPECT_FALSE(click(switcher, kMa, kRight));
}

TEST_F(PanelControls, ArrowsStepThePhase) {
  struct Case {
    int32_t from;
    int area;
    int32_t to;
  } cases[] = {
      {0, kRightArrow, 1},   {14, kRightArrow, 15}, {15, kRightArrow, 15},  // SHUTDOWN: nothing
      {99, kRightArrow, 99},                                                // GO_AROUND: nothing
      {16, kRightArrow, 0},  {-2, kRightArrow, -2}, {0, kLeftArrow, 0},
      {1, kLeftArrow, 0},    {99, kLeftArrow, 98},  {16, kLeftArrow, 15},
  };
  for (const Case& c : cases) {
    crew.flightPhase = c.from;
    // phaseStep is preset to 4 so that its reset to 0 shows, and shows only when the phase
    // actually changed.
    crew.phaseStep = 4;
    ASSERT_TRUE(click(main, c.area, kLeft));
    EXPECT_EQ(crew.flightPhase, c.to) << c.from;
    EXPECT_EQ(crew.phaseStep, c.to != c.from ? 0 : 4) << c.from;  // reset only with a change
  }
}

TEST_F(PanelControls, WheelOverPhaseWindowStepsBrightnessWithinBounds) {
  // At 1.0 the brightness is not below 0.99, so the wheel leaves it alone, yet it still marks the
  // brushes stale.
  ASSERT_TRUE(click(main, kPhaseWheel, kWheelUp));  // 1.0 is not below 0.99
  EXPECT_FLOAT_EQ(crew.panelBrightness, 1.0f);
  EXPECT_EQ(crew.brushesStale, 1);
  // Fifty steps down from 1.0 reach 0.5, one hundredth per step, and 0.5 maps to level 127.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(click(main, kPhaseWheel, kWheelDown));
  EXPECT_NEAR(crew.panelBrightness, 0.5f, 1e-4);
  EXPECT_EQ(brightnessLevel(), 127);
  // Another 200 steps down stop just above zero, at most about one step: the wheel never lets
  // brightness reach 0.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(click(main, kPhaseWheel, kWheelDown));
  EXPECT_GT(crew.panelBrightness, 0.0f);
  EXPECT_LE(crew.panelBrightness, 0.0101f);
  // Stepping up stops once brightness is at or above 0.99, so it never lands back on exactly 1.0.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(click(main, kPhaseWheel, kWheelUp));
  EXPECT_GE(crew.panelBrightness, 0.99f);
  EXPECT_LT(crew.panelBrightness, 1.0f);
}

TEST_F(PanelControls, ToggleButtons) {
  ASSERT_TRUE(click(main, kVoice, kLeft));
  EXPECT_EQ(crew.voiceRecognitionEnabled, 0);
  ASSERT_TRUE(click(main, kDsp, kLeft));
  EXPECT_EQ(crew.showSimText, 0);
  ASSERT_TRUE(click(main, kHs, kLeft));
  EXPECT_EQ(crew.headsetMode, 1);
  ASSERT_TRUE(click(main, kHm, kLeft));
  EXPECT_EQ(crew.latchedMute, 1);
  ASSERT_TRUE(click(main, kLk, kLeft));
  EXPECT_EQ(crew.panelLock, 1);
  ASSERT_TRUE(click(main, kLt, kLeft));
  EXPECT_EQ(crew.panelLightsOn, 1);
  // A second click on each button returns it to its starting value, so each one is a toggle.
  for (int area : {kVoice, kDsp, kHs, kHm, kLk, kLt}) ASSERT_TRUE(click(main, area, kLeft));
  EXPECT_EQ(crew.voiceRecognitionEnabled, 1);
  EXPECT_EQ(crew.showSimText, 1);
  EXPECT_EQ(crew.headsetMode, 0);
  EXPECT_EQ(crew.latchedMute, 0);
  EXPECT_EQ(crew.panelLock, 0);
  EXPECT_EQ(crew.panelLightsOn, 0);
}

TEST_F(PanelControls, CabinCallCancelsDrinksAndFood) {
  crew.drinksRequest = 1;
  crew.foodRequest = 1;
  // Raising the cabin call clears any pending drinks and food requests.
  ASSERT_TRUE(click(main, kFa, kLeft));
  EXPECT_EQ(crew.cabinCallRequest, 1);
  EXPECT_EQ(crew.drinksRequest, 0);
  EXPECT_EQ(crew.foodRequest, 0);
  ASSERT_TRUE(click(main, kFa, kLeft));
  EXPECT_EQ(crew.cabinCallRequest, 0);
}

TEST_F(PanelControls, CabWheelStepsAnnouncementVolume) {
  // CAB takes the left click so that it is consumed, but only the wheel changes the volume.
  ASSERT_TRUE(click(main, kCab, kLeft));  // taken, does nothing
  EXPECT_FLOAT_EQ(crew.paVolume, 0.0f);
  ASSERT_TRUE(click(main, kCab, kWheelDown));
  EXPECT_FLOAT_EQ(crew.paVolume, 0.0f);
  // Steps of 0.25 stop at 9.0: thirty-six of the forty clicks count.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(click(main, kCab, kWheelUp));
  EXPECT_FLOAT_EQ(crew.paVolume, 9.0f);
  ASSERT_TRUE(click(main, kCab, kWheelDown));
  EXPECT_FLOAT_EQ(crew.paVolume, 8.75f);
}

TEST_F(PanelControls, WindowButtonsOpenCloseAndRecordTheWish) {
  ASSERT_TRUE(click(main, kCfg, kLeft));
  // CFG opens or closes window 1001 and records that choice in keepWindow1001, so the wanted state
  // is kept.
  EXPECT_TRUE(sim.openWindows.count(1001));
  EXPECT_EQ(crew.keepWindow1001, 1);
  ASSERT_TRUE(click(main, kCfg, kLeft));
  EXPECT_FALSE(sim.openWindows.count(1001));
  EXPECT_EQ(crew.keepWindow1001, 0);

  // A right click on LK opens window 1002 instead of touching the lock.
  ASSERT_TRUE(click(main, kLk, kRight));
  EXPECT_TRUE(sim.openWindows.count(1002));
  EXPECT_EQ(crew.keepWindow1002, 1);
  EXPECT_EQ(crew.panelLock, 0);  // right does not lock
  // The switcher's right screw closes 1002 and clears the recorded wish.
  ASSERT_TRUE(click(switcher, kScrewRight, kLeft));
  EXPECT_FALSE(sim.openWindows.count(1002));
  EXPECT_EQ(crew.keepWindow1002, 0);

  sim.openWindows.insert(1000);
  ASSERT_TRUE(click(main, kCloseScrew, kLeft));
  EXPECT_FALSE(sim.openWindows.count(1000));
  // A right click on the close screw sets keepCrewWindowsOpen instead of closing.
  ASSERT_TRUE(click(main, kCloseScrew, kRight));
  EXPECT_EQ(crew.keepCrewWindowsOpen, 1);

  sim.openWindows.insert(1001);
  crew.keepWindow1001 = 1;
  // The popup close buttons close 1001 and clear its wish; for audio even a right click does this.
  ASSERT_TRUE(click(preflight, kPreflightClose, kLeft));
  EXPECT_FALSE(sim.openWindows.count(1001));
  EXPECT_EQ(crew.keepWindow1001, 0);
  sim.openWindows.insert(1001);
  crew.keepWindow1001 = 1;
  ASSERT_TRUE(click(audio, kAudioClose, kRight));
  EXPECT_FALSE(sim.openWindows.count(1001));
  EXPECT_EQ(crew.keepWindow1001, 0);
}

TEST_F(PanelControls, SwitcherSendsPanelKeysAndTogglesCrewWindows) {
  // Key events in the order of the switcher areas kMa through kJmp. kCpd's event, 66859, is out of
  // numeric order.
  const uint32_t events[] = {66851, 66852, 66859, 66853, 66854, 66855, 66856, 66857, 66858};
  for (int i = kMa; i <= kJmp; ++i) ASSERT_TRUE(click(switcher, i, kLeft));
  // sim.entries collects the simulator log lines that begin with "key ". Each must carry its event
  // and a 0 parameter.
  std::vector<std::string> keys = sim.entries("key ");
  ASSERT_EQ(keys.size(), 9u);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(keys[i], "key " + std::to_string(events[i]) + " 0");

  ASSERT_TRUE(click(switcher, kMain, kLeft));
  EXPECT_TRUE(sim.openWindows.count(1000));
  ASSERT_TRUE(click(switcher, kMain, kLeft));
  EXPECT_FALSE(sim.openWindows.count(1000));

  // Before the main panel has been seen open, CFG only closes.
  ASSERT_TRUE(click(switcher, kSwitcherCfg, kLeft));
  EXPECT_FALSE(sim.openWindows.count(1001));
  crew.mainPanelOpened = 1;
  ASSERT_TRUE(click(switcher, kSwitcherCfg, kLeft));
  EXPECT_TRUE(sim.openWindows.count(1001));
  ASSERT_TRUE(click(switcher, kSwitcherCfg, kLeft));
  EXPECT_FALSE(sim.openWindows.count(1001));
}

TEST_F(PanelControls, PreflightTimerAndFastForward) {
  crew.firstFlight = 1;
  crew.simClockSeconds = 500;
  // While the timer is stopped FF changes nothing, and the minutes stay at their starting 30.
  ASSERT_TRUE(click(preflight, kFf, kLeft));  // timer stopped: nothing
  EXPECT_EQ(crew.minutesToDeparture, 30);
  // Starting the timer records the sim clock as the start of the current minute. On a first flight
  // it also asks for the cold-and-dark set-up.
  ASSERT_TRUE(click(preflight, kRunPf, kLeft));
  EXPECT_EQ(crew.turnaroundTimerRunning, 1);
  EXPECT_EQ(crew.coldDarkSetupRequest, 1);
  EXPECT_EQ(crew.turnaroundMinuteStart, 500);
  crew.simClockSeconds = 520;
  // FF takes one minute off and restarts the minute at the current clock, 520.
  ASSERT_TRUE(click(preflight, kFf, kLeft));
  EXPECT_EQ(crew.minutesToDeparture, 29);
  EXPECT_EQ(crew.turnaroundMinuteStart, 520);
  ASSERT_TRUE(click(preflight, kRunPf, kLeft));
  EXPECT_EQ(crew.turnaroundTimerRunning, 0);

  // resetCrewState puts every crew value back to its starting state partway through the test.
  resetCrewState();
  crew.firstFlight = 0;  // a turnaround: no cold-and-dark set-up
  ASSERT_TRUE(click(preflight, kRunPf, kLeft));
  EXPECT_EQ(crew.coldDarkSetupRequest, 0);
}

TEST_F(PanelControls, CrewRegionStepsThroughUsUkEuOnly) {
  struct Case {
    int32_t from;
    uint32_t flag;
    int32_t to;
  } cases[] = {
      {0, kLeft, 0},      {0, kWheelDown, 0}, {0, kRight, 1}, {1, kWheelUp, 2},
      {2, kRight, 2},     {2, kWheelUp, 2},   {2, kLeft, 1},  {5, kRight, 5},  // a saved 5 stays up
      {5, kLeft, 4},      {3, kWheelDown, 2}, {8, kLeft, 7},  {100, kLeft, 2},
      {100, kRight, 100},  // no Accent saved: steps down onto the control's top, EU
  };
  for (const Case& c : cases) {
    crew.accent = c.from;
    ASSERT_TRUE(click(audio, kCrewRegion, c.flag));
    EXPECT_EQ(crew.accent, c.to) << c.from << " flag " << std::hex << c.flag;
  }
}

TEST_F(PanelControls, VolumeStepsStopAtExactlyZeroAndTen) {
  crew.volume = 0.0f;
  // Volume moves in steps of 0.25 between 0 and 10: left, repeat and wheel down lower it; right
  // and wheel up raise it.
  ASSERT_TRUE(click(audio, kVolume, kLeft));
  EXPECT_FLOAT_EQ(crew.volume, 0.0f);
  ASSERT_TRUE(click(audio, kVolume, kRight));
  ASSERT_TRUE(click(audio, kVolume, kWheelUp));
  EXPECT_FLOAT_EQ(crew.volume, 0.5f);
  ASSERT_TRUE(click(audio, kVolume, kRepeat));  // a held button repeats the left click
  EXPECT_FLOAT_EQ(crew.volume, 0.25f);
  crew.volume = 10.0f;
  ASSERT_TRUE(click(audio, kVolume, kRight));
  EXPECT_FLOAT_EQ(crew.volume, 10.0f);
  ASSERT_TRUE(click(audio, kVolume, kWheelDown));
  EXPECT_FLOAT_EQ(crew.volume, 9.75f);
}

TEST_F(PanelControls, HeadsetDeviceStaysWithinTheLibrarysDevices) {
  // Without the audio library the device count is 0: the right click cannot raise the index.
  ASSERT_TRUE(click(audio, kHeadset, kRight));
  EXPECT_EQ(crew.usbDevice, 0);
  ASSERT_TRUE(click(audio, kHeadset, kLeft));
  EXPECT_EQ(crew.usbDevice, 0);
  crew.usbDevice = 3;
  ASSERT_TRUE(click(audio, kHeadset, kWheelDown));  // the wheel does nothing
  EXPECT_EQ(crew.usbDevice, 3);
  // A left click lowers the index by one whatever the device count is.
  ASSERT_TRUE(click(audio, kHeadset, kLeft));
  EXPECT_EQ(crew.usbDevice, 2);

  // Left sets hideDeviceName to 1 and right sets it to 0; neither toggles.
  ASSERT_TRUE(click(audio, kHideName, kLeft));
  EXPECT_EQ(crew.hideDeviceName, 1);
  ASSERT_TRUE(click(audio, kHideName, kRight));
  EXPECT_EQ(crew.hideDeviceName, 0);
  ASSERT_TRUE(click(audio, kHideName, kRight));
  EXPECT_EQ(crew.hideDeviceName, 0);
}

TEST_F(PanelControls, PushbackRequestUnitsAndTail) {
  ASSERT_TRUE(click(pushback, kPbReq, kRight));  // already 1
  EXPECT_EQ(crew.pushbackRequested, 1);
  // Two left clicks leave the request at 0, so left clears it and right sets it.
  ASSERT_TRUE(click(pushback, kPbReq, kLeft));
  ASSERT_TRUE(click(pushback, kPbReq, kLeft));
  EXPECT_EQ(crew.pushbackRequested, 0);
  ASSERT_TRUE(click(pushback, kPbReq, kRight));
  EXPECT_EQ(crew.pushbackRequested, 1);

  ASSERT_TRUE(click(pushback, kUnits, kLeft));
  ASSERT_TRUE(click(pushback, kUnits, kLeft));  // left always means metres
  EXPECT_EQ(crew.pushbackMetres, 1);
  // Right toggles the units, while left always sets metres.
  ASSERT_TRUE(click(pushback, kUnits, kRight));
  EXPECT_EQ(crew.pushbackMetres, 0);
  ASSERT_TRUE(click(pushback, kUnits, kRight));
  EXPECT_EQ(crew.pushbackMetres, 1);

  ASSERT_TRUE(click(pushback, kTail, kLeft));
  EXPECT_EQ(crew.pushbackTail, 0);
  // The tail index stays in 0..2: left stops at 0 and three rights stop at 2.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(click(pushback, kTail, kRight));
  EXPECT_EQ(crew.pushbackTail, 2);
}

TEST_F(PanelControls, DistanceLimitsAndUnits) {
  char text[16];
  // With the starting distance the field reads 240 in feet and 60 in metres.
  panelFieldText("Tarvex_Pushback", "DIST", text, sizeof text);
  EXPECT_STREQ(text, "240");
  crew.pushbackMetres = 1;
  panelFieldText("Tarvex_Pushback", "DIST", text, sizeof text);
  EXPECT_STREQ(text, "60");

  crew.pushbackDistance = 1.0f;
  // At 1.0 the distance goes no lower, whether by click, wheel or repeat.
  ASSERT_TRUE(click(pushback, kDist, kLeft));
  ASSERT_TRUE(click(pushback, kDist, kWheelDown));
  ASSERT_TRUE(click(pushback, kDist, kRepeat));
  EXPECT_FLOAT_EQ(crew.pushbackDistance, 1.0f);
  crew.pushbackDistance = 100.0f;
  // The wheel stops at 100, but a right click still adds 1.
  ASSERT_TRUE(click(pushback, kDist, kWheelUp));
  EXPECT_FLOAT_EQ(crew.pushbackDistance, 100.0f);
  ASSERT_TRUE(click(pushback, kDist, kRight));  // clicks go past the wheel's limit
  EXPECT_FLOAT_EQ(crew.pushbackDistance, 101.0f);
}

TEST_F(PanelControls, AngleLimitsHoldForTheWheelNotForClicks) {
  crew.pushbackAngle = 0;
  // The wheel keeps the angle within 0..90. Left, repeat and right step by one and can go past
  // those limits.
  ASSERT_TRUE(click(pushback, kAngle, kWheelDown));
  EXPECT_EQ(crew.pushbackAngle, 0);
  ASSERT_TRUE(click(pushback, kAngle, kLeft));
  EXPECT_EQ(crew.pushbackAngle, -1);
  ASSERT_TRUE(click(pushback, kAngle, kRepeat));
  EXPECT_EQ(crew.pushbackAngle, -2);
  ASSERT_TRUE(click(pushback, kAngle, kWheelUp));
  EXPECT_EQ(crew.pushbackAngle, -1);
  crew.pushbackAngle = 90;
  ASSERT_TRUE(click(pushback, kAngle, kWheelUp));
  EXPECT_EQ(crew.pushbackAngle, 90);
  ASSERT_TRUE(click(pushback, kAngle, kRight));
  EXPECT_EQ(crew.pushbackAngle, 91);
  ASSERT_TRUE(click(pushback, kAngle, kWheelDown));
  EXPECT_EQ(crew.pushbackAngle, 90);
}

TEST_F(PanelControls, ApproachTypeSteps) {
  // The approach type runs from 0 to 3: left stops at 0 and five rights stop at 3.
  ASSERT_TRUE(click(flightData, kAppType, kLeft));
  EXPECT_EQ(crew.approachType, 0);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(click(flightData, kAppType, kRight));
  EXPECT_EQ(crew.approachType, 3);
}

TEST_F(PanelControls, MdaIgnoresEveryEventOnPrecisionAndVisualApproaches) {
  // For types 0 and 1 every event is taken, so click returns true, but the altitude stays at 500.
  for (int32_t type : {0, 1}) {
    crew.approachType = type;
    crew.minimumsAltitude = 500;
    for (uint32_t flag : {kLeft, kRight, kRepeat, kWheelUp, kWheelDown})
      ASSERT_TRUE(click(flightData, kMda, flag));
    EXPECT_EQ(crew.minimumsAltitude, 500) << type;
  }
}

TEST_F(PanelControls, MdaStepsOfTenWithWheelLimits) {
  for (int32_t type : {2, 3}) {
    crew.approachType = type;
    crew.minimumsAltitude = 500;
    // For types 2 and 3 each event moves the altitude by 10.
    ASSERT_TRUE(click(flightData, kMda, kLeft));
    ASSERT_TRUE(click(flightData, kMda, kRepeat));
    EXPECT_EQ(crew.minimumsAltitude, 480);
    ASSERT_TRUE(click(flightData, kMda, kRight));
    ASSERT_TRUE(click(flightData, kMda, kWheelUp));
    EXPECT_EQ(crew.minimumsAltitude, 500);
    crew.minimumsAltitude = 5;
    // The wheel does not go down past 5; a left click does, to -5.
    ASSERT_TRUE(click(flightData, kMda, kWheelDown));
    EXPECT_EQ(crew.minimumsAltitude, 5);
    ASSERT_TRUE(click(flightData, kMda, kLeft));  // a click goes below
    EXPECT_EQ(crew.minimumsAltitude, -5);
    crew.minimumsAltitude = 20000;
    // The wheel stops at 20000, but a right click reaches 20010.
    ASSERT_TRUE(click(flightData, kMda, kWheelUp));
    EXPECT_EQ(crew.minimumsAltitude, 20000);
    ASSERT_TRUE(click(flightData, kMda, kRight));
    EXPECT_EQ(crew.minimumsAltitude, 20010);
  }
}

}  // namespace
