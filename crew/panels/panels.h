// The crew panels: the main crew panel, the popup panels and the panel switcher, and the drawing
// layer they share.
#pragma once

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

}  // namespace tvx::crew
