// Drawing state every crew panel shares: the fonts, the text brushes made from the panel brightness,
// the black fill brush and the one string format; and the text box every panel field is drawn as.
// Simulator thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crew/panels/draw.h"
#include "crew/panels/panels.h"

namespace tvx::crew {

enum class PanelFont : int32_t { Small10, Medium12, Large18 };

// True while the phase window and the popup fields may be drawn and the panels lit (token364 0 or 1).
bool panelsMayDraw();

// Draws one text box: render hints, stale brushes made anew, the box filled black, the alignment set,
// then the text (none for null or empty) in the given font and colour.
void drawTextBox(gfx::Graphics* g, gfx::RectF box, gfx::Align align, PanelFont font, TextColour colour,
                 const char* text);

// Makes graphics on an element's surface, scaled so that drawing is in the given design units.
// False (and nothing to delete) without a surface.
bool beginElementDrawing(sdk::Element& element, float designWidth, float designHeight, gfx::Graphics* g);

// The family the panel fonts ask for first.
constexpr const char* kPanelFontFamily = "Arial Narrow";

}  // namespace tvx::crew
