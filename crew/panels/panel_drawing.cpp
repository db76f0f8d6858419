/*
 * Keeps the fonts, brushes and string format that all crew panels draw with, and draws their text
 * boxes. createPanelResources makes the three fonts and three brushes, and releasePanelResources
 * deletes them. The two text brushes take their shade from panelBrightness, and drawTextBox
 * remakes them whenever brushesStale is 1, so a brightness change shows from the next box drawn.
 */
#include "crew/panels/panel_drawing.h"

#include "crew/core/crew_state.h"

namespace tvx::crew {
namespace {

struct PanelResources {
  gfx::Font fonts[3];  // 10, 12 and 18 pixels
  gfx::SolidBrush white, yellow, black;
};

PanelResources gResources;
gfx::StringFormat gFormat{gfx::Align::Near, true};  // one format for all text, made at module load

constexpr float kFontPixels[3] = {10.0f, 12.0f, 18.0f};

void makeTextBrushes() {
  auto b = static_cast<uint8_t>(brightnessLevel());
  gfx::createSolidBrush({b, b, b, b}, &gResources.white);
  gfx::createSolidBrush({b, b, b, 0}, &gResources.yellow);
}

void refreshStaleBrushes() {
  // Only the exact value 1 triggers a rebuild, and the flag is cleared once the new brushes exist.
  if (crew.brushesStale != 1) return;
  gfx::deleteBrush(&gResources.white);
  gfx::deleteBrush(&gResources.yellow);
  makeTextBrushes();
  crew.brushesStale = 0;
}

}  // namespace

bool startDrawing() { return gfx::startup(); }

void stopDrawing() { gfx::shutdown(); }

void createPanelResources() {
  for (int i = 0; i < 3; ++i)
    gfx::createFont(kPanelFontFamily, kFontPixels[i], gfx::FontStyle::Regular, &gResources.fonts[i]);
  makeTextBrushes();
  gfx::createSolidBrush({255, 0, 0, 0}, &gResources.black);
}

void releasePanelResources() {
  for (gfx::Font& f : gResources.fonts)
    if (f.face) gfx::deleteFont(&f);
  gfx::deleteBrush(&gResources.white);
  gfx::deleteBrush(&gResources.yellow);
  gfx::deleteBrush(&gResources.black);
}

const char* panelFontFamilyInUse() { return gResources.fonts[0].face ? gResources.fonts[0].family : ""; }

int32_t brightnessLevel() {
  // Truncates, then clamps: 1.0 gives 255, 0.5 gives 127 (127.5 cut), and anything below 0 gives
  // 0.
  auto b = static_cast<int32_t>(crew.panelBrightness * 255.0f);
  return b < 0 ? 0 : b > 255 ? 255 : b;
}

bool panelsMayDraw() { return crew.token364 == 0 || crew.token364 == 1; }

void drawTextBox(gfx::Graphics* g, gfx::RectF box, gfx::Align align, PanelFont font, TextColour colour,
                 const char* text) {
  gfx::setPanelRenderHints(g);
  refreshStaleBrushes();
  gfx::fillRectangle(g, &gResources.black, box);
  gfx::setStringAlignment(&gFormat, align);
  // The box is filled black and aligned before this test, so null or empty text still clears the
  // field.
  if (!text || !*text || colour == TextColour::None) return;
  const gfx::SolidBrush* brush = colour == TextColour::Yellow ? &gResources.yellow : &gResources.white;
  gfx::drawString(g, text, &gResources.fonts[static_cast<int>(font)], box, &gFormat, brush);
}

bool beginElementDrawing(sdk::Element& element, float designWidth, float designHeight, gfx::Graphics* g) {
  sdk::Surface* s = element.surface;
  if (!s || !s->pixels) return false;
  if (gfx::createGraphics(s, g) != gfx::Status::Ok) return false;
  // For example, a surface 433 pixels wide with a design width of 866 scales x by 0.5.
  gfx::scaleWorld(g, s->width / designWidth, s->height / designHeight);
  return true;
}

}  // namespace tvx::crew
