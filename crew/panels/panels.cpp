/*
 * Gives the panel entry points empty bodies: startDrawing reports success, the resource and
 * callback functions do nothing, and each parts function returns value-initialised parts with null
 * pointers and zero counts.
 */
#include "crew/panels/panels.h"

namespace tvx::crew {

bool startDrawing() { return true; }
void stopDrawing() {}
void createPanelResources() {}
void releasePanelResources() {}
void mainPanelCallback(sdk::Gauge*, int32_t, uintptr_t) {}
void preflightCallback(sdk::Gauge*, int32_t, uintptr_t) {}
void audioSetupCallback(sdk::Gauge*, int32_t, uintptr_t) {}
void pushbackCallback(sdk::Gauge*, int32_t, uintptr_t) {}
void flightDataCallback(sdk::Gauge*, int32_t, uintptr_t) {}
void panelSwitcherCallback(sdk::Gauge*, int32_t, uintptr_t) {}
PanelGaugeParts mainPanelParts() { return {}; }
PanelGaugeParts preflightParts() { return {}; }
PanelGaugeParts audioSetupParts() { return {}; }
PanelGaugeParts pushbackParts() { return {}; }
PanelGaugeParts flightDataParts() { return {}; }
PanelGaugeParts panelSwitcherParts() { return {}; }

}  // namespace tvx::crew
