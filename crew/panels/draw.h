// The panels' drawing layer: the few drawing calls the crew panels make, over cairo.
//
// Graphics are made on a gauge element's surface (32-bit premultiplied ARGB lent by the simulator),
// with world scaling, render hints, solid brushes with alpha, fonts by family name with a generic
// sans-serif fallback, string alignment, rectangle fill and string drawing. The layer is started with
// the first crew module instance and stopped with the last; fonts made before the start fail.
//
// Every call returns a Status and records it as the last status; a failure never stops the caller's
// drawing (it draws what it can and goes on).
#pragma once

#include <cstdint>

#include "tvx/gauges.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_font_face cairo_font_face_t;

namespace tvx::crew::gfx {

enum class Status : int32_t {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  NotStarted = 4,
};

Status lastStatus();

// Start and stop of the layer. Starting twice is harmless; fonts need a started layer.
bool startup();
void shutdown();
bool started();

// Colour components, not premultiplied (alpha 128 with red 255 is a half-transparent red).
struct Color {
  uint8_t a, r, g, b;
};

struct RectF {
  float x, y, width, height;
};

enum class Align : int32_t { Near, Center, Far };

struct SolidBrush {
  Color color{};
  bool valid = false;
};

enum class FontStyle : int32_t { Regular, Bold };

struct Font {
  cairo_font_face_t* face = nullptr;
  float emPixels = 0;
  float ascent = 0;      // in em units, for drawing text from the top of its box
  char family[64] = {};  // the family actually used
};

struct StringFormat {
  Align align = Align::Near;
  bool valid = false;
};

// Drawing on one surface; lives on the caller's stack for one frame.
struct Graphics {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
};

Status createGraphics(const sdk::Surface* surface, Graphics* out);
Status deleteGraphics(Graphics* g);
Status scaleWorld(Graphics* g, float sx, float sy);
// The panels' hints: high-quality bicubic interpolation, anti-aliased grid-fitted text, anti-aliased
// smoothing.
Status setPanelRenderHints(Graphics* g);

Status createSolidBrush(Color color, SolidBrush* out);
Status deleteBrush(SolidBrush* brush);

// Family by name; when the family is not installed the generic sans-serif family is used.
Status createFont(const char* family, float emPixels, FontStyle style, Font* out);
Status deleteFont(Font* font);
// True when fontconfig has that family itself (not merely a substitute for it).
bool familyInstalled(const char* family);

Status createStringFormat(StringFormat* out);
Status deleteStringFormat(StringFormat* format);
Status setStringAlignment(StringFormat* format, Align align);

Status fillRectangle(Graphics* g, const SolidBrush* brush, RectF rect);
// Draws one line from the top of the box, aligned horizontally in it, clipped to it.
Status drawString(Graphics* g, const char* text, const Font* font, RectF box, const StringFormat* format,
                  const SolidBrush* brush);

}  // namespace tvx::crew::gfx
