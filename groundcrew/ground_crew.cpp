// The marshaller panel: its update, its buttons and icons, and the two gauges of the module.
#include "groundcrew/ground_crew.h"

#include <cstdio>
#include <cstring>

namespace tvx::ground {

// The single module-wide state. The panel handlers, preUpdate and refreshIcons all read and write
// it, and resetGroundCrew replaces it as a whole.
GroundCrewState groundState;

namespace {

// Null until bindImportTable, so every simulator call made through sim() is skipped before then.
const sdk::ImportTable* imports = nullptr;

const sdk::SimFunctions* sim() { return imports ? imports->sim : nullptr; }

void keyEvent(uint32_t event, uint32_t value) {
  if (sim() && sim()->trigger_key_event) sim()->trigger_key_event(event, value);
}

void closeMarshallerWindow() { keyEvent(kCloseWindowEvent, kMarshallerWindow); }

// Value 1, variable "ConesVis" and unit "bool" give "1 (>L:ConesVis, bool)"; longer text is cut to
// fit the 96-byte buffer.
void setVariable(const Action& a) {
  char text[96];
  std::snprintf(text, sizeof text, "%d (>L:%s, %s)", a.value, a.variable, a.unit);
  if (sim() && sim()->execute_calculator_code)
    sim()->execute_calculator_code(text, nullptr, nullptr, nullptr);
}

// A failed read leaves the value as it was.
void readSimulator() {
  if (!sim() || !sim()->execute_calculator_code) return;
  GroundCrewState& g = groundState;
  // Time of day is an int32_t and goes in the integer result slot; the weight and exit values are
  // doubles and go in the slot before it.
  sim()->execute_calculator_code("(E:TIME OF DAY,enum)", nullptr, &g.timeOfDay, nullptr);
  sim()->execute_calculator_code("(A:MAX GROSS WEIGHT,pounds)", &g.maxGrossWeight, nullptr, nullptr);
  sim()->execute_calculator_code("(A:EXIT OPEN:0,percent)", &g.mainExitOpen, nullptr, nullptr);
}

// Play puts the indicator back to frame 0. End clears request, count and state but keeps the
// frame, so the icon stays at its last frame.
void perform(const Sequence& seq, SequenceState& st, const Action& a) {
  switch (a.op) {
    case Op::Play:
      playClip(seq.clip);
      st.frame = 0;
      break;
    case Op::Set: setVariable(a); break;
    case Op::KeyIfExitOpen:
      if (groundState.mainExitOpen != 0) keyEvent(a.keyEvent, 0);
      break;
    case Op::KeyIfWeight12590:
      // The weight must equal kWeightVariantLb exactly.
      if (groundState.maxGrossWeight == kWeightVariantLb) keyEvent(a.keyEvent, 0);
      break;
    case Op::End:
      st.request = 0;
      st.count = 0;
      st.state = 0;
      break;
  }
}

// Each update while requested adds 1 to the count. Indicator frames 1 to 4 show at counts 1, 4, 7
// and 10. Then each step whose count has been passed runs once, with state advanced before its
// actions; CHOCKS IN plays at count 41. An End action stops both loops, so anything after it in
// the step is skipped.
void runSequence(const Sequence& seq, SequenceState& st) {
  if (st.request != 1) return;
  ++st.count;
  if (seq.indicator) {
    for (const IndicatorStep& ind : kIndicatorSteps)
      if (st.count == ind.count + 1) st.frame = ind.frame;
  }
  while (st.request == 1 && st.state < seq.stepCount && st.count > seq.steps[st.state].count) {
    const Step& step = seq.steps[st.state];
    ++st.state;
    for (int32_t i = 0; i < step.actionCount && st.request == 1; ++i) perform(seq, st, step.actions[i]);
  }
}

// ---- panel: mouse areas and icons ----

template <SequenceId id>
int32_t onSequenceButton(int32_t, int32_t, uint32_t flags) {
  // One instance per sequence, so each mouse area gets a plain function pointer that carries its
  // id.
  if (flags & sdk::kMouseLeftSingle) requestSequence(id);
  return 0;
}
int32_t onLight(int32_t, int32_t, uint32_t flags) {
  if (flags & sdk::kMouseLeftSingle) toggleLight();
  return 0;
}
int32_t onLeftScrew(int32_t, int32_t, uint32_t flags) {
  if (flags & sdk::kMouseLeftSingle) leftScrew();
  return 0;
}
int32_t onRightScrew(int32_t, int32_t, uint32_t flags) {
  if (flags & sdk::kMouseLeftSingle) rightScrew();
  return 0;
}

struct Button {
  const char* label;
  sdk::MouseArea area;
};

constexpr uint32_t kLeft = sdk::kMouseLeftSingle;
constexpr int32_t kHand = sdk::kCursorHand;

// The order of this table sets each mouse area's index, and mouseAreaIndex returns the first label
// that matches.
const Button kButtons[] = {
    {"CHOCKS IN", {47, 30, 60, 60, kHand, kLeft, onSequenceButton<CHOCKS_IN>}},
    {"CHOCKS OUT", {121, 30, 60, 60, kHand, kLeft, onSequenceButton<CHOCKS_OUT>}},
    {"ENG 1", {197, 30, 60, 60, kHand, kLeft, onSequenceButton<ENG_1>}},
    {"ENG 2", {271, 30, 60, 60, kHand, kLeft, onSequenceButton<ENG_2>}},
    {"GPU CON", {346, 30, 60, 60, kHand, kLeft, onSequenceButton<GPU_CON>}},
    {"GPU DISC", {422, 30, 60, 60, kHand, kLeft, onSequenceButton<GPU_DISC>}},
    {"WAVE OFF", {494, 30, 60, 60, kHand, kLeft, onSequenceButton<WAVE_OFF>}},
    {"LIGHT", {570, 30, 60, 60, kHand, kLeft, onLight}},
    {"left screw", {3, 25, 35, 35, kHand, kLeft, onLeftScrew}},
    {"right screw", {640, 40, 30, 30, kHand, kLeft, onRightScrew}},
};
constexpr int kButtonCount = sizeof kButtons / sizeof kButtons[0];

// A writable copy of the table's areas that the marshaller gauge points to, filled by PanelSetUp.
sdk::MouseArea areas[kButtonCount];

// Five-frame indicator icons, normal and lit, at their buttons' places.
struct Icon {
  SequenceId sequence;
  int32_t x;
  uint32_t normalBitmap;  // first of five frames
  uint32_t litBitmap;
};
// Each x equals its button's x in kButtons; the engine buttons have no icon.
const Icon kIcons[] = {
    {CHOCKS_IN, 47, 8192, 12288},  {CHOCKS_OUT, 121, 16384, 20480}, {GPU_CON, 346, 24576, 28672},
    {GPU_DISC, 422, 32768, 36864}, {WAVE_OFF, 494, 36960, 36976},
};
constexpr int kIconCount = sizeof kIcons / sizeof kIcons[0];
constexpr int kFrames = 5;
constexpr uint32_t kLitBackground = 4112;

// Element 0 the lit background, then per icon five normal frames and five lit frames.
sdk::Element elements[1 + kIconCount * kFrames * 2];
constexpr int kElementCount = sizeof elements / sizeof elements[0];

// Icon i takes elements 1 + 10i to 5 + 10i for its normal frames and 6 + 10i to 10 + 10i for its
// lit ones, each frame using bitmap first + f. refreshIcons walks the same order, so the two loops
// must stay in step.
void buildElements() {
  elements[0] = {kLitBackground, 0, 0, 681, 110, false, false, nullptr};
  int e = 1;
  for (const Icon& icon : kIcons) {
    for (uint32_t first : {icon.normalBitmap, icon.litBitmap})
      for (int f = 0; f < kFrames; ++f)
        elements[e++] = {first + f, icon.x, 30, 60, 60, false, false, nullptr};
  }
}

// For each icon, exactly one element shows, the frame from its sequence in the set matching
// panelLit: lit with frame 3 shows element 1 + 10i + 5 + 3.
void refreshIcons() {
  elements[0].visible = groundState.panelLit == 1;
  int e = 1;
  for (const Icon& icon : kIcons) {
    int32_t frame = groundState.sequences[icon.sequence].frame;
    for (int lit = 0; lit < 2; ++lit)
      for (int f = 0; f < kFrames; ++f) elements[e++].visible = (groundState.panelLit == lit) && frame == f;
  }
}

sdk::Gauge icon{800, "Icon", 100, 4113, 47, 47, 0x83, iconCallback, nullptr, 0, nullptr, 0};
sdk::Gauge marshaller{800,  "Marshaller",       100,   4096,         681,      110,
                      0x83, marshallerCallback, areas, kButtonCount, elements, kElementCount};

void moduleInit() {}
void moduleDeinit() {}

// A static object whose constructor fills the areas and elements and sets their visibility when
// the module loads, before any gauge callback runs.
struct PanelSetUp {
  PanelSetUp() {
    for (int i = 0; i < kButtonCount; ++i) areas[i] = kButtons[i].area;
    buildElements();
    refreshIcons();
  }
} panelSetUp;

}  // namespace

// Refreshing after the reset hides the lit background and shows frame 0 of each normal icon.
void resetGroundCrew() {
  groundState = GroundCrewState{};
  refreshIcons();
}

void bindImportTable(const sdk::ImportTable* table) { imports = table; }

sdk::Linkage makeLinkage() {
  sdk::Linkage l{};
  l.moduleId = 0x13;
  l.moduleInit = moduleInit;
  l.moduleDeinit = moduleDeinit;
  l.flags = 0;
  l.priority = 0;
  l.version = 0x900;
  l.gauges[0] = &icon;
  l.gauges[1] = &marshaller;
  return l;
}

sdk::Gauge& iconGauge() { return icon; }
sdk::Gauge& marshallerGauge() { return marshaller; }

// Indexes match areas, which was copied in kButtons order; an unknown label gives -1.
int mouseAreaIndex(const char* label) {
  for (int i = 0; i < kButtonCount; ++i)
    if (std::strcmp(kButtons[i].label, label) == 0) return i;
  return -1;
}

void iconCallback(sdk::Gauge*, int32_t serviceId, uintptr_t) {
  if (serviceId != sdk::kDisconnect) return;
  // The module is going away: put the marshaller window away and let the player end.
  closeMarshallerWindow();
  // A player that cannot take "quit:" (its window not up yet, or no simulator generation to route it
  // by) would outlive the simulator: the one we started is ended instead.
  if (!sendPlayerCommand("quit:")) endPlayer();
  reapPlayer();
}

// Only pre-initialise and pre-update are handled; every other service is ignored.
void marshallerCallback(sdk::Gauge*, int32_t serviceId, uintptr_t) {
  if (serviceId == sdk::kPreInitialize)
    preInitialise();
  else if (serviceId == sdk::kPreUpdate)
    preUpdate();
}

// The generation is read from the working directory; -1 leaves no route, so every player command
// fails.
void preInitialise() { groundState.simGeneration = simGenerationOfFolder("."); }

void preUpdate() {
  // 1. Start the player once; a while later put the marshaller window away.
  if (groundState.playerLaunched == 0) {
    groundState.playerLaunched = 1;
    // A failed launch gives pid 0, but playerLaunched stays 1, so the launch is never retried.
    groundState.playerPid = launchPlayer(kPlayerPath);
    groundState.launchCounting = 1;
    groundState.launchCount = 0;
  }
  // The counter reaches 41 on the 41st update, counting the launch update, and the window closes
  // then.
  if (groundState.launchCounting == 1 && ++groundState.launchCount > kLaunchCloseCount) {
    closeMarshallerWindow();
    groundState.launchCounting = 0;
  }
  reapPlayerEverySecond();
  // 2. What the sequences depend on.
  readSimulator();
  // 3. The sequences, in their fixed order.
  for (int i = 0; i < kSequenceCount; ++i) runSequence(kSequences[i], groundState.sequences[i]);
  refreshIcons();
}

void requestSequence(SequenceId id) {
  if (id < 0 || id >= kSequenceCount) return;
  // The count needs no reset here: it starts at 0, and End sets it back to 0.
  groundState.sequences[id].request = 1;  // a press while it runs changes nothing
}

void toggleLight() {
  groundState.panelLit = groundState.panelLit ? 0 : 1;
  refreshIcons();
}

void leftScrew() {
  // The flag flips even when the command is not delivered.
  groundState.playerOpen = groundState.playerOpen ? 0 : 1;
  sendPlayerCommand(groundState.playerOpen ? "open:" : "close:");
}

void rightScrew() { closeMarshallerWindow(); }

}  // namespace tvx::ground
