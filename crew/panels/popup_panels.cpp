// The popup panels of the crew configuration window (preflight, audio set-up, pushback, flight data)
// and the panel switcher: their mouse areas, the values they change and the fields they draw.
#include <cstdio>
#include <cstring>

#include "crew/audio/cue_player.h"
#include "crew/core/crew_state.h"
#include "crew/core/sampler.h"
#include "crew/core/sim.h"
#include "crew/monitor/monitor.h"
#include "crew/panels/panel_drawing.h"
#include "crew/panels/panel_windows.h"
#include "crew/panels/panels.h"

namespace tvx::crew {
namespace {

constexpr uint32_t kLeft = sdk::kMouseLeftSingle;
constexpr uint32_t kRight = sdk::kMouseRightSingle;
constexpr uint32_t kRepeat = sdk::kMouseLeftRepeat;
constexpr uint32_t kWheel = sdk::kMouseWheelUp | sdk::kMouseWheelDown;
constexpr int32_t kHand = sdk::kCursorHand;

// Popup fields are drawn in the panel's own 866 x 62 units.
constexpr float kPopupWidth = 866.0f;
// The overlay element is drawn in these units whatever its surface's pixel size, through the
// scaling in beginElementDrawing.
constexpr float kPopupHeight = 62.0f;

// A field a popup panel draws: centred text, font 12.
struct DrawnField {
  const char* name;
  gfx::RectF box;
  TextColour colour;
  // Writes the field's current text into out; popupDraw calls it with a 128-byte buffer and
  // panelFieldText with the caller's buffer.
  void (*text)(char* out, size_t size);
};

// Crew region texts by accent (the prefixes differ: accent 4 speaks "ir" but shows "IE").
constexpr const char* kCrewRegionTexts[] = {"US", "UK", "EU", "DE", "IE", "AU", "ES", "FR", "NL"};
// Highest index of kCrewRegionTexts; crewRegionText shows an empty field for any accent outside 0
// to 8.
constexpr int32_t kLastAccent = 8;
constexpr int32_t kLastControlAccent = 2;  // CREW REGION steps through US, UK and EU
constexpr const char* kTailTexts[] = {"LEFT", "STR", "RIGHT"};
constexpr const char* kApproachTypeTexts[] = {"PR", "VIS", "NPR", "CIR"};

// snprintf with "%s" truncates to size - 1 characters and terminates the result whenever size is
// above 0.
void copyText(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text); }

// ======================= Preflight ("Tarvex_Preflight") =======================

int32_t runPfButton(int32_t, int32_t, uint32_t flags) {
  if (!isLeft(flags)) return 0;
  // The RUN PF button toggles the turnaround timer; when the timer starts on the first flight,
  // coldDarkSetupRequest is also set.
  if (crew.turnaroundTimerRunning == 0) {
    startTurnaroundTimer();
    if (crew.firstFlight == 1) crew.coldDarkSetupRequest = 1;
  } else {
    stopTurnaroundTimer();
  }
  return 0;
}

int32_t ffButton(int32_t, int32_t, uint32_t flags) {
  if (isLeft(flags)) skipTurnaroundMinute();
  return 0;
}

int32_t preflightClose(int32_t, int32_t, uint32_t flags) {
  if (!isLeft(flags)) return 0;
  sim::closeWindow(kConfigWindow);
  configWindowWanted = 0;
  return 0;
}

// These three areas (RUN PF, FF and the close button) receive left clicks only.
constexpr sdk::MouseArea kPreflightAreas[] = {
    {324, 11, 29, 29, kHand, kLeft, runPfButton},
    {393, 11, 29, 29, kHand, kLeft, ffButton},
    {814, 10, 45, 45, kHand, kLeft, preflightClose},
};

void timeText(char* out, size_t size) {
  // Zero or negative minutes show "---"; "%01d" prints the plain number, so 12 shows as "12".
  if (crew.minutesToDeparture > 0)
    std::snprintf(out, size, "%01d", static_cast<int32_t>(crew.minutesToDeparture));
  else
    copyText(out, size, "---");
}

constexpr DrawnField kPreflightFields[] = {
    {"TIME", {233, 16, 62, 22}, TextColour::White, timeText},
};

// Element order matters: popupUpdate treats index 0 as the lit background and the last element as
// the field overlay, and preflightCallback drives index 1, the RUN PF light, from the timer.
sdk::Element gPreflightElements[] = {
    {4464 + kLitOffset, 0, 0, 866, 62, false, false, nullptr},
    {kLightBitmap, 330, 17, 17, 17, false, false, nullptr},  // RUN PF light
    {4464 + kFieldsOffset, 0, 0, 866, 62, true, true, nullptr},
};

// ======================= Audio set-up ("Tarvex_AudioSetup") =======================

int32_t crewRegionField(int32_t, int32_t, uint32_t flags) {
  int32_t accent = crew.accent;
  // Stepping down (left click, wheel down) is tested first and excludes stepping up in the same
  // event. Stepping up stops at kLastControlAccent: at accent 6 a right click does nothing and a
  // left click gives 5. An unsaved value such as 100 becomes 3 and then 2.
  if (isLeft(flags) || isWheelDown(flags)) {
    // A value beyond the table (no Accent saved) steps down to the top of the control's own range
    // rather than through 100 blanks, onto an accent the default voice bank holds.
    if (accent > kLastAccent) accent = kLastControlAccent + 1;
    if (accent > 0) crew.accent = accent - 1;
  } else if ((isRight(flags) || isWheelUp(flags)) && accent < kLastControlAccent) {
    crew.accent = accent + 1;
  }
  return 0;
}

int32_t volumeField(int32_t, int32_t, uint32_t flags) {
  // Unlike the region field, both directions may act on one event. Because the VOLUME area passes
  // the held-button repeat, holding the left button keeps stepping the volume down.
  if (isLeft(flags) || isWheelDown(flags)) volumeStepDown();
  if (isRight(flags) || isWheelUp(flags)) volumeStepUp();
  return 0;
}

int32_t headsetField(int32_t, int32_t, uint32_t flags) {
  if (isLeft(flags) && crew.usbDevice > 0) crew.usbDevice = crew.usbDevice - 1;
  // Keeps usbDevice within 0 to audioDeviceCount() - 1. With no devices the upper test fails, so
  // right clicks never raise it.
  if (isRight(flags) && crew.usbDevice < audioDeviceCount() - 1) crew.usbDevice = crew.usbDevice + 1;
  return 0;
}

int32_t hideDeviceArea(int32_t, int32_t, uint32_t flags) {
  // A left click toggles hiding the headset name; a right click always shows it again.
  if (isLeft(flags)) crew.hideDeviceName = crew.hideDeviceName == 0 ? 1 : 0;
  if (isRight(flags)) crew.hideDeviceName = 0;
  return 0;
}

// Closing from here also drops the wish to keep the window, as the preflight panel's close does;
// otherwise the window keeper would reopen it at once.
int32_t audioSetupClose(int32_t, int32_t, uint32_t flags) {
  // Unlike the other close buttons, this one also takes right clicks.
  if (!isLeft(flags) && !isRight(flags)) return 0;
  sim::closeWindow(kConfigWindow);
  configWindowWanted = 0;
  return 0;
}

// VOLUME is the only area here that passes the held-button repeat, so only the volume keeps
// stepping while the button is held.
constexpr sdk::MouseArea kAudioSetupAreas[] = {
    {233, 23, 62, 22, kHand, kLeft | kRight | kWheel, crewRegionField},
    {328, 23, 62, 22, kHand, kLeft | kRight | kRepeat | kWheel, volumeField},
    {411, 23, 373, 22, kHand, kLeft | kRight | kWheel, headsetField},
    {569, 50, 52, 11, kHand, kLeft | kRight, hideDeviceArea},
    {814, 48, 42, 17, kHand, kLeft | kRight, audioSetupClose},
};

void crewRegionText(char* out, size_t size) {
  int32_t accent = crew.accent;
  // Indexes the full nine-entry table, so an accent set elsewhere to 3 to 8 still shows (4 shows
  // as "IE"). Any other value shows nothing.
  copyText(out, size, accent >= 0 && accent <= kLastAccent ? kCrewRegionTexts[accent] : "");
}

void volumeText(char* out, size_t size) {
  std::snprintf(out, size, "%1.2f", static_cast<double>(crew.volume));
}

void headsetText(char* out, size_t size) {
  // While the name is hidden, the box is still filled black, just without text.
  copyText(out, size, crew.hideDeviceName == 1 ? "" : audioDeviceName(crew.usbDevice));
}

constexpr DrawnField kAudioSetupFields[] = {
    {"CREW REGION", {233, 23, 62, 22}, TextColour::White, crewRegionText},
    {"VOLUME", {328, 23, 62, 22}, TextColour::White, volumeText},
    {"HEADSET", {411, 23, 373, 21}, TextColour::White, headsetText},
};

// There is no light element here, so the lit background is index 0 and the overlay is index 1.
sdk::Element gAudioSetupElements[] = {
    {4608 + kLitOffset, 0, 0, 866, 66, false, false, nullptr},
    {4608 + kFieldsOffset, 0, 0, 866, 62, true, true, nullptr},
};

// ======================= Pushback ("Tarvex_Pushback", START-CREW) =======================

int32_t pbReqField(int32_t, int32_t, uint32_t flags) {
  // A left click lowers the value only while it is above 0, and a right click raises it only while
  // it is at or below 0. From the load value 1, the field therefore moves between 0 and 1.
  if (isLeft(flags) && crew.pushbackRequested > 0) crew.pushbackRequested = crew.pushbackRequested - 1;
  if (isRight(flags) && crew.pushbackRequested <= 0) crew.pushbackRequested = crew.pushbackRequested + 1;
  return 0;
}

int32_t distField(int32_t, int32_t, uint32_t flags) {
  float d = crew.pushbackDistance;
  // All tests read the value from before the event. A left click or wheel-down stops at 1,
  // wheel-up stops at 100 (99 + 1), and a right click has no upper limit.
  if ((isLeft(flags) || isWheelDown(flags)) && d > 1.0f) crew.pushbackDistance = d - 1.0f;
  if (isRight(flags)) crew.pushbackDistance = d + 1.0f;
  if (isWheelUp(flags) && d < 100.0f) crew.pushbackDistance = d + 1.0f;
  return 0;
}

int32_t unitsField(int32_t, int32_t, uint32_t flags) {
  if (isLeft(flags)) crew.pushbackMetres = 1;
  if (isRight(flags)) crew.pushbackMetres = crew.pushbackMetres == 1 ? 0 : 1;
  return 0;
}

int32_t tailField(int32_t, int32_t, uint32_t flags) {
  // TAIL stays within 0 (LEFT) to 2 (RIGHT), the range of kTailTexts.
  if (isLeft(flags) && crew.pushbackTail > 0) crew.pushbackTail = crew.pushbackTail - 1;
  if (isRight(flags) && crew.pushbackTail < 2) crew.pushbackTail = crew.pushbackTail + 1;
  return 0;
}

// The wheel keeps the angle within 0 to 90; clicks step it without limit.
int32_t angleField(int32_t, int32_t, uint32_t flags) {
  // All four tests read the angle from before the event. At 90, wheel-up does nothing, but a right
  // click gives 91.
  int32_t a = crew.pushbackAngle;
  if (isWheelDown(flags) && a > 0) crew.pushbackAngle = a - 1;
  if (isWheelUp(flags) && a < 90) crew.pushbackAngle = a + 1;
  if (isRight(flags)) crew.pushbackAngle = a + 1;
  if (isLeft(flags)) crew.pushbackAngle = a - 1;
  return 0;
}

// DIST and ANGLE take the held-button repeat and the wheel; the other three fields take only
// single left and right clicks.
constexpr sdk::MouseArea kPushbackAreas[] = {
    {233, 12, 62, 22, kHand, kLeft | kRight, pbReqField},
    {328, 12, 62, 22, kHand, kLeft | kRight | kRepeat | kWheel, distField},
    {430, 12, 62, 22, kHand, kLeft | kRight, unitsField},
    {531, 12, 62, 22, kHand, kLeft | kRight, tailField},
    {629, 12, 62, 22, kHand, kLeft | kRight | kRepeat | kWheel, angleField},
};

void pbReqText(char* out, size_t size) { copyText(out, size, crew.pushbackRequested != 0 ? "YES" : "NO"); }

void distText(char* out, size_t size) {
  int32_t steps = static_cast<int32_t>(crew.pushbackDistance);
  // Shows the truncated step count in display units: 30.0 steps shows 240 in feet (x 8) or 60 in
  // metres (x 2), so switching UNITS also changes the number.
  std::snprintf(out, size, "%01d", steps * (crew.pushbackMetres == 1 ? 2 : 8));
}

void unitsText(char* out, size_t size) { copyText(out, size, crew.pushbackMetres == 1 ? "METERS" : "FEET"); }

void tailText(char* out, size_t size) {
  int32_t tail = crew.pushbackTail;
  copyText(out, size, tail >= 0 && tail <= 2 ? kTailTexts[tail] : "");
}

void angleText(char* out, size_t size) {
  // Prints at least two digits: 5 shows as "05" and 91 as "91".
  std::snprintf(out, size, "%02d", static_cast<int32_t>(crew.pushbackAngle));
}

constexpr DrawnField kPushbackFields[] = {
    {"PB REQ", {233, 14, 62, 22}, TextColour::White, pbReqText},
    {"DIST", {328, 14, 62, 22}, TextColour::White, distText},
    {"UNITS", {430, 14, 62, 22}, TextColour::White, unitsText},
    {"TAIL", {531, 14, 62, 22}, TextColour::White, tailText},
    {"ANGLE", {629, 14, 62, 22}, TextColour::White, angleText},
};

sdk::Element gPushbackElements[] = {
    {4656 + kLitOffset, 0, 0, 866, 62, false, false, nullptr},
    {4656 + kFieldsOffset, 0, 0, 866, 62, true, true, nullptr},
};

// ======================= Flight data ("Tarvex_FlightData") =======================

int32_t appTypeField(int32_t, int32_t, uint32_t flags) {
  if (isLeft(flags) && crew.approachType > APPROACH_PRECISION) crew.approachType = crew.approachType - 1;
  // APP TYPE moves one step per click between APPROACH_PRECISION and APPROACH_CIRCLING; the wheel
  // has no effect because the area does not pass it.
  if (isRight(flags) && crew.approachType < APPROACH_CIRCLING) crew.approachType = crew.approachType + 1;
  return 0;
}

// Steps of 10 feet; the wheel stops at 0 and 20,000, a click does not. The monitoring takes the value
// on the approaches whose minimums are set by hand.
int32_t mdaField(int32_t, int32_t, uint32_t flags) {
  const int32_t mda = crew.minimumsAltitude;
  // Later tests overwrite earlier ones, so a right click wins over a left click in the same event.
  // At 5, a left click gives -5 while wheel-down leaves the value alone, since the wheel needs at
  // least 10.
  int32_t wanted = mda;
  if (isLeft(flags)) wanted = mda - 10;
  if (isWheelDown(flags) && mda >= 10) wanted = mda - 10;
  if (isRight(flags)) wanted = mda + 10;
  if (isWheelUp(flags) && mda < 20000) wanted = mda + 10;
  // setMinimumsByHand is called only on a real change, so wheel-up at 20000 calls nothing.
  if (wanted != mda) setMinimumsByHand(wanted);
  return 0;
}

// MDA is the only area here that takes the held-button repeat and the wheel.
constexpr sdk::MouseArea kFlightDataAreas[] = {
    {233, 9, 62, 22, kHand, kLeft | kRight, appTypeField},
    {328, 9, 62, 22, kHand, kLeft | kRight | kRepeat | kWheel, mdaField},
};

void appTypeText(char* out, size_t size) {
  int32_t type = crew.approachType;
  copyText(out, size,
           type >= APPROACH_PRECISION && type <= APPROACH_CIRCLING ? kApproachTypeTexts[type] : "");
}

void mdaText(char* out, size_t size) {
  // Precision and visual approaches show "----" instead of the stored minimums.
  if (crew.approachType == APPROACH_PRECISION || crew.approachType == APPROACH_VISUAL)
    copyText(out, size, "----");
  else
    std::snprintf(out, size, "%01d", static_cast<int32_t>(crew.minimumsAltitude));
}

constexpr DrawnField kFlightDataFields[] = {
    {"APP TYPE", {233, 13, 62, 22}, TextColour::White, appTypeText},
    {"MDA", {328, 13, 62, 22}, TextColour::Yellow, mdaText},
};

sdk::Element gFlightDataElements[] = {
    {4704 + kLitOffset, 0, 0, 866, 76, false, false, nullptr},
    {4704 + kFieldsOffset, 0, 0, 866, 62, true, true, nullptr},
};

// ======================= Panel switcher ("Tarvex_PanelSwitcher") =======================

template <uint32_t Event>
int32_t switcherKey(int32_t, int32_t, uint32_t flags) {
  // Each instantiation sends its own key event, with a parameter of 0, on left clicks only.
  if (isLeft(flags)) sim::keyEvent(Event, 0);
  return 0;
}

int32_t switcherScrew(int32_t, int32_t, uint32_t flags) {
  if (!isLeft(flags)) return 0;
  // The screw areas at both ends of the switcher close it and clear switcherWindowWanted, so the
  // window keeper does not reopen it.
  sim::closeWindow(kSwitcherWindow);
  switcherWindowWanted = 0;
  return 0;
}

int32_t switcherMain(int32_t, int32_t, uint32_t flags) {
  if (!isLeft(flags)) return 0;
  // Toggles the main panel without touching configWindowWanted or switcherWindowWanted.
  if (sim::windowOpen(kMainWindow))
    sim::closeWindow(kMainWindow);
  else
    sim::openWindow(kMainWindow);
  return 0;
}

// Before the main panel has been seen open, CFG only closes the configuration window.
int32_t switcherCfg(int32_t, int32_t, uint32_t flags) {
  if (!isLeft(flags)) return 0;
  // Until mainPanelOpened is 1, this always takes the close branch, even when the window is
  // already closed.
  if (sim::windowOpen(kConfigWindow) || crew.mainPanelOpened != 1)
    sim::closeWindow(kConfigWindow);
  else
    sim::openWindow(kConfigWindow);
  return 0;
}

// Nine key buttons in a row, a screw at each end, then MAIN and CFG. The switcher has no elements,
// so only these areas act.
constexpr sdk::MouseArea kSwitcherAreas[] = {
    {45, 20, 38, 22, kHand, kLeft, switcherKey<key::kPanelSwitcherMA>},
    {86, 20, 38, 22, kHand, kLeft, switcherKey<key::kPanelSwitcherCCO>},
    {129, 20, 38, 22, kHand, kLeft, switcherKey<key::kPanelSwitcherCPD>},
    {171, 20, 38, 22, kHand, kLeft, switcherKey<key::kPanelSwitcherFMS>},
    {215, 20, 38, 22, kHand, kLeft, switcherKey<key::kPanelSwitcherFFC>},
    {260, 20, 38, 22, kHand, kLeft, switcherKey<key::kPanelSwitcherFST>},
    {304, 20, 38, 22, kHand, kLeft, switcherKey<key::kPanelSwitcherFPD>},
    {336, 20, 38, 22, kHand, kLeft, switcherKey<key::kPanelSwitcherOVH>},
    {389, 20, 38, 22, kHand, kLeft, switcherKey<key::kPanelSwitcherJMP>},
    {1, 14, 30, 30, kHand, kLeft, switcherScrew},
    {560, 14, 30, 30, kHand, kLeft, switcherScrew},
    {471, 23, 38, 22, kHand, kLeft, switcherMain},  // MAIN
    {514, 20, 38, 22, kHand, kLeft, switcherCfg},   // CFG
};

// ======================= shared by the popups =======================

struct PopupPanel {
  const char* gaugeName;
  // Element 0 is the lit background and the last element is the field overlay; popupUpdate and
  // popupDraw rely on that order.
  sdk::Element* elements;
  int32_t elementCount;
  const DrawnField* fields;
  int32_t fieldCount;
};

// Takes both counts from the array sizes at compile time, so each table and its count stay in
// step.
template <size_t E, size_t F>
constexpr PopupPanel popup(const char* name, sdk::Element (&elements)[E], const DrawnField (&fields)[F]) {
  return {name, elements, static_cast<int32_t>(E), fields, static_cast<int32_t>(F)};
}

constexpr PopupPanel kPreflight = popup("Tarvex_Preflight", gPreflightElements, kPreflightFields);
constexpr PopupPanel kAudioSetup = popup("Tarvex_AudioSetup", gAudioSetupElements, kAudioSetupFields);
constexpr PopupPanel kPushback = popup("Tarvex_Pushback", gPushbackElements, kPushbackFields);
constexpr PopupPanel kFlightData = popup("Tarvex_FlightData", gFlightDataElements, kFlightDataFields);
// Search order for panelFieldText. The switcher draws no fields and is not listed.
constexpr const PopupPanel* kPopups[] = {&kPreflight, &kAudioSetup, &kPushback, &kFlightData};

// The lit background is the first element and the drawn fields' overlay the last.
void popupUpdate(const PopupPanel& p) {
  // The lit background shows only when the LT button is on and token364 is exactly 1.
  // panelsMayDraw also accepts 0, in which case the fields are drawn over an unlit background.
  p.elements[0].visible = crew.panelLightsOn == 1 && crew.token364 == 1;
  p.elements[p.elementCount - 1].visible = true;
}

void popupDraw(const PopupPanel& p) {
  gfx::Graphics g;
  // Without a surface or pixels there is nothing to draw and no graphics to delete.
  if (!beginElementDrawing(p.elements[p.elementCount - 1], kPopupWidth, kPopupHeight, &g)) return;
  // When this test is false nothing is drawn, but the graphics are still deleted below.
  if (panelsMayDraw()) {
    for (int32_t i = 0; i < p.fieldCount; ++i) {
      const DrawnField& f = p.fields[i];
      // Each field's text function writes through snprintf, so text longer than 127 characters is
      // cut off.
      char text[128];
      f.text(text, sizeof text);
      drawTextBox(&g, f.box, gfx::Align::Center, PanelFont::Medium12, f.colour, text);
    }
  }
  gfx::deleteGraphics(&g);
}

// updateCyclesSeen is the panel's own count for sampleForPanel; null: the panel does not sample.
void popupCallback(const PopupPanel& p, int32_t serviceId, uint32_t* updateCyclesSeen) {
  if (serviceId == sdk::kPreUpdate) {
    // Sampling runs before visibility is set on each pre-update. Service ids other than pre-update
    // and pre-draw are ignored.
    if (updateCyclesSeen) sampleForPanel(*updateCyclesSeen);
    popupUpdate(p);
  } else if (serviceId == sdk::kPreDraw) {
    popupDraw(p);
  }
}

template <size_t N>
PanelGaugeParts parts(const sdk::MouseArea (&areas)[N], const PopupPanel* p) {
  // A null panel (the switcher) gives no elements and a zero element count.
  return {areas, static_cast<int32_t>(N), p ? p->elements : nullptr, p ? p->elementCount : 0};
}

}  // namespace

void preflightCallback(sdk::Gauge*, int32_t serviceId, uintptr_t) {
  // A function-local static, so each panel keeps its own count across calls for the life of the
  // module.
  static uint32_t updateCyclesSeen = 0;
  // Set before popupCallback so that the RUN PF light follows the timer in the same update.
  if (serviceId == sdk::kPreUpdate) gPreflightElements[1].visible = crew.turnaroundTimerRunning == 1;
  popupCallback(kPreflight, serviceId, &updateCyclesSeen);
}

void audioSetupCallback(sdk::Gauge*, int32_t serviceId, uintptr_t) {
  static uint32_t updateCyclesSeen = 0;
  popupCallback(kAudioSetup, serviceId, &updateCyclesSeen);
}

void pushbackCallback(sdk::Gauge*, int32_t serviceId, uintptr_t) {
  static uint32_t updateCyclesSeen = 0;
  popupCallback(kPushback, serviceId, &updateCyclesSeen);
}

// The flight data panel samples only once the drawing layer has started.
void flightDataCallback(sdk::Gauge*, int32_t serviceId, uintptr_t) {
  static uint32_t updateCyclesSeen = 0;
  popupCallback(kFlightData, serviceId, gfx::started() ? &updateCyclesSeen : nullptr);
}

// The switcher acts only through its mouse areas: it draws nothing and has no elements to update.
void panelSwitcherCallback(sdk::Gauge*, int32_t, uintptr_t) {}

PanelGaugeParts preflightParts() { return parts(kPreflightAreas, &kPreflight); }
PanelGaugeParts audioSetupParts() { return parts(kAudioSetupAreas, &kAudioSetup); }
PanelGaugeParts pushbackParts() { return parts(kPushbackAreas, &kPushback); }
PanelGaugeParts flightDataParts() { return parts(kFlightDataAreas, &kFlightData); }
PanelGaugeParts panelSwitcherParts() { return parts(kSwitcherAreas, nullptr); }

bool panelFieldText(const char* gaugeName, const char* fieldName, char* out, size_t size) {
  // Null arguments or a zero size return false without writing to out.
  if (!gaugeName || !fieldName || !out || size == 0) return false;
  for (const PopupPanel* p : kPopups) {
    if (std::strcmp(p->gaugeName, gaugeName) != 0) continue;
    for (int32_t i = 0; i < p->fieldCount; ++i) {
      if (std::strcmp(p->fields[i].name, fieldName) != 0) continue;
      // The first matching gauge and field write their text; for example, ("Tarvex_Pushback",
      // "UNITS") writes "FEET" while pushbackMetres is 0. A known gauge with an unknown field
      // falls through to false.
      p->fields[i].text(out, size);
      return true;
    }
  }
  return false;
}

}  // namespace tvx::crew
