// The crew panels: the main crew panel, the popup panels and the panel switcher, and the drawing
// layer they share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tvx/gauges.h"

namespace tvx::crew {

// Drawing layer start/stop with the first and last module instance; fonts and brushes.
bool startDrawing();
void stopDrawing();
void createPanelResources();
void releasePanelResources();

void mainPanelCallback(sdk::Gauge* gauge, int32_t serviceId, uintptr_t extra);
void preflightCallback(sdk::Gauge* gauge, int32_t serviceId, uintptr_t extra);
void audioSetupCallback(sdk::Gauge* gauge, int32_t serviceId, uintptr_t extra);
void pushbackCallback(sdk::Gauge* gauge, int32_t serviceId, uintptr_t extra);
void flightDataCallback(sdk::Gauge* gauge, int32_t serviceId, uintptr_t extra);
void panelSwitcherCallback(sdk::Gauge* gauge, int32_t serviceId, uintptr_t extra);

// Mouse areas and elements of each panel gauge (the gauge table points at them).
struct PanelGaugeParts {
  const sdk::MouseArea* areas;
  int32_t areaCount;
  sdk::Element* elements;
  int32_t elementCount;
};
PanelGaugeParts mainPanelParts();
PanelGaugeParts preflightParts();
PanelGaugeParts audioSetupParts();
PanelGaugeParts pushbackParts();
PanelGaugeParts flightDataParts();
PanelGaugeParts panelSwitcherParts();

// Panel bitmap ids (the gauge backgrounds are in the gauge table).
constexpr uint32_t kMainLitBitmap = 4402;
constexpr uint32_t kPhaseWindowBitmap = 4403;
constexpr uint32_t kLightBitmap = 4404;
// A popup panel's lit background is its background id + 1; its drawn fields lie on a transparent
// overlay of 866 x 62, id + 2.
constexpr uint32_t kLitOffset = 1;
constexpr uint32_t kFieldsOffset = 2;

// ---- what the panels show, for tests and the host's views ----

enum class TextColour : int32_t { None, White, Yellow };

struct PhaseText {
  const char* text;  // null when the phase and its flags have no text: the window stays black
  TextColour colour;
};
// The phase window's text for the current flightPhase and flags.
PhaseText phaseText();
// The status field (mute or cabin volume) and the lock field of the phase window.
void statusText(char* out, size_t size);
const char* lockText();

// The text a popup panel draws in one of its fields, by gauge and field name ("Tarvex_Pushback",
// "DIST"); false for an unknown gauge or field.
bool panelFieldText(const char* gaugeName, const char* fieldName, char* out, size_t size);

// Panel brightness level b (0 to 255) the text brushes are made with.
int32_t brightnessLevel();
// The font family the panel fonts were made with ("Arial Narrow", or the sans-serif fallback's).
const char* panelFontFamilyInUse();

}  // namespace tvx::crew
