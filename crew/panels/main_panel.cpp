// The main crew panel ("Tarvex_MainPanel"): the phase window, the button lights, the mute and
// cabin-volume field, and the buttons along the bar. Its update also binds the flight-plan airports.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "crew/audio/cue_player.h"
#include "crew/commands/phase.h"
#include "crew/core/crew_state.h"
#include "crew/core/key_events.h"
#include "crew/core/module.h"
#include "crew/core/sampler.h"
#include "crew/core/sim.h"
#include "crew/monitor/monitor.h"
#include "crew/panels/panel_drawing.h"
#include "crew/panels/panel_windows.h"
#include "crew/panels/panels.h"

namespace tvx::crew {
namespace {

// ---- phase texts ----

struct FlagTest {
  // The flag is read fresh for each check. A null read marks an unused slot, which rowHolds skips;
  // rows with fewer than three tests leave such slots.
  int32_t (*read)();
  int32_t value;
  bool equal;  // IS: the flag equals value; NOT: it does not
};

// Holds one text for one phase, shown only when all of its tests hold.
struct PhaseTextRow {
  int32_t phase;
  const char* text;
  TextColour colour;
  FlagTest tests[3];
};

// The rows are generated from phase_texts.def in file order. IS and NOT turn a crew field into a
// capture-free lambda, which is stored as the read pointer.
constexpr PhaseTextRow kPhaseTexts[] = {
// clang-format off
#define IS(field, v) FlagTest{[] { return static_cast<int32_t>(crew.field); }, v, true}
#define NOT(field, v) FlagTest{[] { return static_cast<int32_t>(crew.field); }, v, false}
// clang-format on
#define PHASE_TEXT(phase, text, colour, ...) {phase, text, TextColour::colour, {__VA_ARGS__}},
#include "crew/panels/phase_texts.def"
#undef PHASE_TEXT
#undef NOT
#undef IS
};

// Returns true when every used test holds: IS(x, 1) fails when x is 0, and NOT(x, 1) fails when x
// is 1.
bool rowHolds(const PhaseTextRow& row) {
  for (const FlagTest& t : row.tests)
    if (t.read && (t.read() == t.value) != t.equal) return false;
  return true;
}

// ---- elements ----

// In the order they are composed: the lit background under the window and the lights.
enum MainElement {
  // These values index gMainElements, so this order and the array's order must stay the same.
  kLitBackground,
  kPhaseWindow,
  kVoiceLight,
  kDspLight,
  kHsLight,
  kFaLight,
  kCabLight,
  kLtLight  // NOLINT
};

// The array is not const because updateLights rewrites each element's visibility on every update.
// The lit background spans the whole 740 by 57 panel. The phase window's place and size match the
// wheel area and the constants below.
sdk::Element gMainElements[] = {
    {kMainLitBitmap, 0, 0, 740, 57, false, false, nullptr},
    {kPhaseWindowBitmap, 80, 17, 232, 25, true, true, nullptr},
    {kLightBitmap, 398, 23, 17, 17, false, false, nullptr},  // VOICE
    {kLightBitmap, 446, 23, 17, 17, false, false, nullptr},  // DSP
    {kLightBitmap, 492, 23, 17, 17, false, false, nullptr},  // HS
    {kLightBitmap, 548, 23, 17, 17, false, false, nullptr},  // FA
    {kLightBitmap, 601, 23, 17, 17, false, false, nullptr},  // CAB
    {kLightBitmap, 679, 23, 17, 17, false, false, nullptr},  // LT
};

constexpr float kPhaseWindowWidth = 232.0f;
constexpr float kPhaseWindowHeight = 25.0f;

// ---- flight-plan airports ----

sdk::TokenVar gDepartureVar;
sdk::TokenVar gArrivalVar;

// Binds both variables by name; copyAirport reads them on each update.
void bindFlightPlan() {
  sim::initializeVarByName(&gDepartureVar, "j41_dep_apt");
  sim::initializeVarByName(&gArrivalVar, "j41_arr_apt");
}

// An unbound variable, or one without text, keeps the previous identifier. The text is copied: the
// aircraft's buffer may change or go away, and the flows worker reads the arrival airport.
void copyAirport(sdk::TokenVar& var, SharedText<16>& airport) {
  sim::lookupVar(&var);
  if (var.text && *var.text) airport.set(var.text);
}

// ---- update steps ----

void takeTrackerSeed() {
  // The seed is taken once and then kept; nothing here clears trackerSeedTaken.
  if (crew.trackerSeedTaken == 1) return;
  crew.trackerSeed = static_cast<float>(crew.latitudeDeg) + static_cast<float>(crew.longitudeDeg) +
                     crew.volume + static_cast<float>(crew.accent) + crew.paVolume +
                     static_cast<float>(crew.simClockSeconds) + crew.headingDeg;
  crew.trackerSeedTaken = 1;
}

void updateLights() {
  // The background and the LT light both need the lights on and token364 at 1.
  bool lit = crew.panelLightsOn == 1 && crew.token364 == 1;
  gMainElements[kLitBackground].visible = lit;
  gMainElements[kPhaseWindow].visible = true;
  gMainElements[kVoiceLight].visible = crew.voiceRecognitionEnabled == 1;
  gMainElements[kDspLight].visible = crew.showSimText == 1;
  gMainElements[kHsLight].visible = crew.headsetMode == 1;
  gMainElements[kFaLight].visible = crew.cabinCallRequest == 1;
  // Uses the same 0.25 threshold as the volume number in statusText.
  gMainElements[kCabLight].visible = crew.paVolume > 0.25f;
  gMainElements[kLtLight].visible = lit;
}

// The counter is kept across updates at file scope, and only sampleForPanel is given it.
uint32_t gMainPanelUpdateCyclesSeen = 0;

void mainPanelUpdate() {
  sampleForPanel(gMainPanelUpdateCyclesSeen);   // 1.
  takeTrackerSeed();                            // 2.
  copyAirport(gDepartureVar, crew.depAirport);  // 3.
  copyAirport(gArrivalVar, crew.arrAirport);
  updateLights();
}

void drawPhaseWindow() {
  gfx::Graphics g;
  // If drawing cannot begin there is no Graphics to delete, so the early return skips
  // deleteGraphics.
  if (!beginElementDrawing(gMainElements[kPhaseWindow], kPhaseWindowWidth, kPhaseWindowHeight, &g)) return;
  // When panels may not draw, the text is skipped but the Graphics is still released.
  if (panelsMayDraw()) {
    PhaseText phase = phaseText();
    // The phase is centred across the whole window, while the status and lock marks stack in a
    // 17-pixel column at its right edge.
    drawTextBox(&g, {0, 0, 232, 25}, gfx::Align::Center, PanelFont::Large18, phase.colour, phase.text);
    char status[16];
    statusText(status, sizeof status);
    drawTextBox(&g, {216, 0, 17, 17}, gfx::Align::Near, PanelFont::Small10, TextColour::Yellow, status);
    drawTextBox(&g, {216, 13, 17, 13}, gfx::Align::Near, PanelFont::Small10, TextColour::Yellow, lockText());
  }
  gfx::deleteGraphics(&g);
}

// ---- buttons ----

int32_t toggled(int32_t v) { return v == 0 ? 1 : 0; }

int32_t leftArrow(int32_t, int32_t, uint32_t flags) {
  // The phase stops at 0.
  if (isLeft(flags) && crew.flightPhase > 0) setFlightPhase(crew.flightPhase - 1);
  return 0;
}

int32_t rightArrow(int32_t, int32_t, uint32_t flags) {
  if (!isLeft(flags)) return 0;
  int32_t phase = crew.flightPhase;
  // Phases 0 to 14 advance, so 14 goes to 15. Phase 16 wraps to 0, and 15 or any other value stays
  // put.
  if (phase >= 0 && phase <= 14)
    setFlightPhase(phase + 1);
  else if (phase == 16)
    setFlightPhase(0);
  return 0;
}

int32_t phaseWindowWheel(int32_t, int32_t, uint32_t flags) {
  // Brightness moves in steps of 0.01 and stays between about 0 and 1: down only above 0.01, up
  // only below 0.99.
  if (isWheelDown(flags) && crew.panelBrightness > 0.01f) crew.panelBrightness = crew.panelBrightness - 0.01f;
  if (isWheelUp(flags) && crew.panelBrightness < 0.99f) crew.panelBrightness = crew.panelBrightness + 0.01f;
  // Any wheel turn marks brushesStale, even at a limit where the brightness did not change.
  if (isWheelDown(flags) || isWheelUp(flags)) crew.brushesStale = 1;
  return 0;
}

int32_t voiceButton(int32_t, int32_t, uint32_t flags) {
  if (isLeft(flags)) toggleVoiceRecognition();
  return 0;
}

int32_t dspButton(int32_t, int32_t, uint32_t flags) {
  if (isLeft(flags)) crew.showSimText = static_cast<uint8_t>(toggled(crew.showSimText));
  return 0;
}

int32_t hsButton(int32_t, int32_t, uint32_t flags) {
  if (isLeft(flags)) toggleHeadsetMode();
  return 0;
}

int32_t faButton(int32_t, int32_t, uint32_t flags) {
  if (!isLeft(flags)) return 0;
  // The drinks and food requests are cleared whether the call request goes on or off.
  crew.cabinCallRequest = toggled(crew.cabinCallRequest);
  crew.drinksRequest = 0;
  crew.foodRequest = 0;
  return 0;
}

int32_t cfgButton(int32_t, int32_t, uint32_t flags) {
  if (isLeft(flags)) toggleWantedWindow(kConfigWindow, configWindowWanted);
  return 0;
}

int32_t cabButton(int32_t, int32_t, uint32_t flags) {
  // Only the wheel acts here; the area also registers left clicks, which do nothing.
  if (isWheelDown(flags)) paVolumeStepDown();
  if (isWheelUp(flags)) paVolumeStepUp();
  return 0;
}

int32_t hmButton(int32_t, int32_t, uint32_t flags) {
  if (isLeft(flags)) toggleLatchedMute();
  return 0;
}

int32_t lkButton(int32_t, int32_t, uint32_t flags) {
  if (isLeft(flags)) crew.panelLock = toggled(crew.panelLock);
  // Left and right act independently, and the area is registered for both.
  if (isRight(flags)) toggleWantedWindow(kSwitcherWindow, switcherWindowWanted);
  return 0;
}

int32_t ltButton(int32_t, int32_t, uint32_t flags) {
  if (isLeft(flags)) crew.panelLightsOn = toggled(crew.panelLightsOn);
  return 0;
}

// Left closes the main panel; right toggles keeping the crew's windows open (the icon gauge then
// reopens the main panel, and the configuration window when it is wanted).
int32_t closeScrew(int32_t, int32_t, uint32_t flags) {
  if (isLeft(flags)) sim::closeWindow(kMainWindow);
  if (isRight(flags)) crew.keepCrewWindowsOpen = toggled(crew.keepCrewWindowsOpen);
  return 0;
}

constexpr uint32_t kLeft = sdk::kMouseLeftSingle;
constexpr uint32_t kRight = sdk::kMouseRightSingle;
constexpr uint32_t kWheel = sdk::kMouseWheelUp | sdk::kMouseWheelDown;
constexpr int32_t kHand = sdk::kCursorHand;

// Each area gives x, y, width, height, cursor, the mouse events it registers and its handler. The
// phase-window area matches that element's rectangle.
constexpr sdk::MouseArea kMainAreas[] = {
    {56, 20, 20, 20, kHand, kLeft, leftArrow},
    {318, 20, 20, 20, kHand, kLeft, rightArrow},
    {80, 17, 232, 25, kHand, kWheel, phaseWindowWheel},
    {387, 20, 38, 22, kHand, kLeft, voiceButton},
    {435, 20, 38, 22, kHand, kLeft, dspButton},
    {481, 20, 38, 22, kHand, kLeft, hsButton},
    {545, 20, 23, 23, kHand, kLeft, faButton},
    {571, 20, 23, 23, kHand, kLeft, cfgButton},
    {597, 20, 23, 23, sdk::kCursorUpArrow, kLeft | kWheel, cabButton},
    {623, 20, 23, 23, kHand, kLeft, hmButton},
    {649, 20, 23, 23, kHand, kLeft | kRight, lkButton},
    {675, 20, 23, 23, kHand, kLeft, ltButton},
    {703, 14, 26, 30, kHand, kLeft | kRight, closeScrew},
};

}  // namespace

PhaseText phaseText() {
  int32_t phase = crew.flightPhase;
  // The first matching row wins, so the order in phase_texts.def decides among rows for the same
  // phase. When no row matches, the text is null and the colour is None.
  for (const PhaseTextRow& row : kPhaseTexts)
    if (row.phase == phase && rowHolds(row)) return {row.text, row.colour};
  return {nullptr, TextColour::None};
}

void statusText(char* out, size_t size) {
  if (!out || size == 0) return;
  // Mutes take precedence: a latched mute shows M+, otherwise a momentary mute shows M. Otherwise
  // the volume is shown truncated, so 3.7 shows as 3 and 0.5 as 0. At 0.25 or below the text is
  // empty.
  if (crew.latchedMute == 1)
    std::snprintf(out, size, "M+");
  else if (crew.momentaryMute != 0)
    std::snprintf(out, size, "M");
  else if (crew.paVolume > 0.25f)
    std::snprintf(out, size, "%d", static_cast<int32_t>(crew.paVolume));
  else
    out[0] = '\0';
}

// Returns an empty string, never null, when the panel is unlocked.
const char* lockText() { return crew.panelLock == 1 ? "=" : ""; }

void mainPanelCallback(sdk::Gauge*, int32_t serviceId, uintptr_t) {
  switch (serviceId) {
    case sdk::kPreInitialize: bindFlightPlan(); break;
    case sdk::kPreUpdate: mainPanelUpdate(); break;
    case sdk::kPreDraw: drawPhaseWindow(); break;
    default: break;
  }
}

// The counts come from std::size, so adding an area or an element needs no change to a count.
PanelGaugeParts mainPanelParts() {
  return {kMainAreas, static_cast<int32_t>(std::size(kMainAreas)), gMainElements,
          static_cast<int32_t>(std::size(gMainElements))};
}

}  // namespace tvx::crew
