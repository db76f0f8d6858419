/*
 * Implements the panels' drawing calls on cairo, drawing into the simulator's own pixel buffer,
 * with fontconfig choosing fonts. A Graphics pairs a cairo image surface wrapped around the
 * caller's pixels with one context. Brushes and string formats are plain values marked valid, and
 * a Font holds a cairo face with its size and ascent. The status-returning calls store their
 * Status in one atomic before returning, and lastStatus reads it. Only createFont checks that
 * startup has succeeded.
 */
#include "crew/panels/draw.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <strings.h>

namespace tvx::crew::gfx {
namespace {

// Relaxed order is enough here, because only the status value itself is shared.
std::atomic<int32_t> gLastStatus{0};
std::atomic<bool> gStarted{false};

Status record(Status s) {
  gLastStatus.store(static_cast<int32_t>(s), std::memory_order_relaxed);
  return s;
}

// A cairo context that has failed stays failed; report it as the call's status.
Status checked(cairo_t* cr) {
  cairo_status_t cs = cairo_status(cr);
  if (cs == CAIRO_STATUS_SUCCESS) return record(Status::Ok);
  // Out of memory stays OutOfMemory; any other cairo error becomes GenericError.
  return record(cs == CAIRO_STATUS_NO_MEMORY ? Status::OutOfMemory : Status::GenericError);
}

// 255 gives 1.0, and 128 gives about 0.502.
double unit(uint8_t c) { return c / 255.0; }

// Fontconfig's best match for a pattern text such as "Arial Narrow:style=Regular".
FcPattern* matchPattern(const char* family, FontStyle style) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return nullptr;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(pattern, FC_WEIGHT, style == FontStyle::Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  // Substitution fills in the properties left unset. FcFontMatch then returns its nearest font
  // even when it is from another family, so callers check the family themselves.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  // The returned match, or null, belongs to the caller, who must destroy it.
  FcPatternDestroy(pattern);
  return match;
}

bool matchFamilyIs(FcPattern* match, const char* family) {
  FcChar8* got = nullptr;
  // A match may carry several family names; any one of them that is equal, ignoring case, counts.
  for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &got) == FcResultMatch; ++i)
    if (strcasecmp(reinterpret_cast<const char*>(got), family) == 0) return true;
  return false;
}

// Copies text into out as valid UTF-8: bytes that do not form a character become '?'. Device names
// from the audio library are narrow texts of unknown encoding, and a cairo context given bad UTF-8
// fails for good.
void sanitize(const char* text, char* out, size_t outSize) {
  size_t o = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  // Keeping five bytes of room means a whole four-byte character plus the terminator always stays
  // in bounds. With 256 bytes, longer text is cut at a character boundary.
  while (*s && o + 5 < outSize) {
    unsigned char c = *s;
    // The length comes from the lead byte: 0xC3 gives 2, 0xE2 gives 3 and 0xF0 gives 4, while a
    // lone continuation byte gives 0.
    int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = len > 0;
    // A terminator fails this test, so a character cut short by the end of the text becomes '?'
    // and reading never goes past the terminator.
    for (int i = 1; ok && i < len; ++i) ok = (s[i] & 0xC0) == 0x80;
    // For C1 81 the lead byte becomes '?', and then the stranded 81 becomes '?' as well.
    if (ok && len == 2 && c < 0xC2) ok = false;  // overlong
    if (!ok) {
      out[o++] = '?';
      ++s;
      continue;
    }
    for (int i = 0; i < len; ++i) out[o++] = static_cast<char>(s[i]);
    s += len;
  }
  out[o] = '\0';
}

}  // namespace

Status lastStatus() { return static_cast<Status>(gLastStatus.load(std::memory_order_relaxed)); }

// A second call skips FcInit and still records Ok.
bool startup() {
  if (!gStarted.load()) {
    if (!FcInit()) {
      record(Status::GenericError);
      return false;
    }
    gStarted.store(true);
  }
  record(Status::Ok);
  return true;
}

// Fontconfig and cairo keep their caches: other users in the process (the host's compositor) share
// them, so nothing global is torn down here.
void shutdown() { gStarted.store(false); }

bool started() { return gStarted.load(); }

Status createGraphics(const sdk::Surface* surface, Graphics* out) {
  if (!out) return record(Status::InvalidParameter);
  *out = Graphics{};
  // Each row needs four bytes per pixel, in whole pixels: a width of 232 needs a stride of at
  // least 928.
  if (!surface || !surface->pixels || surface->width <= 0 || surface->height <= 0 ||
      surface->stride < surface->width * 4 || surface->stride % 4 != 0)
    return record(Status::InvalidParameter);
  // Cairo draws straight into the caller's pixels and does not own them.
  cairo_surface_t* cs = cairo_image_surface_create_for_data(surface->pixels, CAIRO_FORMAT_ARGB32,
                                                            surface->width, surface->height, surface->stride);
  if (cairo_surface_status(cs) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(cs);
    return record(Status::OutOfMemory);
  }
  cairo_t* cr = cairo_create(cs);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr);
    cairo_surface_destroy(cs);
    return record(Status::OutOfMemory);
  }
  out->surface = cs;
  out->cr = cr;
  return record(Status::Ok);
}

Status deleteGraphics(Graphics* g) {
  if (!g || !g->cr) return record(Status::InvalidParameter);
  // The flush completes pending drawing before the context, and then the surface, is released.
  cairo_surface_flush(g->surface);
  cairo_destroy(g->cr);
  cairo_surface_destroy(g->surface);
  *g = Graphics{};
  return record(Status::Ok);
}

Status scaleWorld(Graphics* g, float sx, float sy) {
  // Writing !(sx > 0) also rejects NaN. Scales compound on the current transform: 2 and then 1.5
  // gives 3.
  if (!g || !g->cr || !(sx > 0) || !(sy > 0)) return record(Status::InvalidParameter);
  cairo_scale(g->cr, sx, sy);
  return checked(g->cr);
}

Status setPanelRenderHints(Graphics* g) {
  if (!g || !g->cr) return record(Status::InvalidParameter);
  cairo_set_antialias(g->cr, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  cairo_set_font_options(g->cr, options);
  cairo_font_options_destroy(options);
  return checked(g->cr);
}

Status createSolidBrush(Color color, SolidBrush* out) {
  if (!out) return record(Status::InvalidParameter);
  // A brush is only a colour; no cairo resource is made, and valid is what the other calls check.
  out->color = color;
  out->valid = true;
  return record(Status::Ok);
}

Status deleteBrush(SolidBrush* brush) {
  // Resetting valid makes a second delete return InvalidParameter.
  if (!brush || !brush->valid) return record(Status::InvalidParameter);
  *brush = SolidBrush{};
  return record(Status::Ok);
}

bool familyInstalled(const char* family) {
  if (!family || !*family) return false;
  FcPattern* match = matchPattern(family, FontStyle::Regular);
  if (!match) return false;
  bool installed = matchFamilyIs(match, family);
  FcPatternDestroy(match);
  return installed;
}

Status createFont(const char* family, float emPixels, FontStyle style, Font* out) {
  if (!out || !(emPixels > 0)) return record(Status::InvalidParameter);
  *out = Font{};
  // Out is already cleared, so a font refused here has no face and deleteFont rejects it.
  if (!started()) return record(Status::NotStarted);
  FcPattern* match = family && *family ? matchPattern(family, style) : nullptr;
  // A substitute is dropped, so the fallback goes through the generic sans-serif request instead
  // of keeping fontconfig's nearest pick.
  if (match && !matchFamilyIs(match, family)) {
    FcPatternDestroy(match);
    match = nullptr;
  }
  if (!match) match = matchPattern("sans-serif", style);
  if (!match) return record(Status::GenericError);
  FcChar8* got = nullptr;
  // Records the family actually used, cut to 63 characters; it stays empty if the match names no
  // family.
  if (FcPatternGetString(match, FC_FAMILY, 0, &got) == FcResultMatch)
    std::snprintf(out->family, sizeof out->family, "%s", reinterpret_cast<const char*>(got));
  cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
  FcPatternDestroy(match);
  if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(face);
    return record(Status::GenericError);
  }
  // The ascent, so text can hang from the top of its box.
  cairo_matrix_t size, identity;
  // A scaled font at the font's size is made only to measure the ascent, and is then discarded.
  cairo_matrix_init_scale(&size, emPixels, emPixels);
  cairo_matrix_init_identity(&identity);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_scaled_font_t* scaled = cairo_scaled_font_create(face, &size, &identity, options);
  cairo_font_extents_t extents{};
  cairo_scaled_font_extents(scaled, &extents);
  cairo_scaled_font_destroy(scaled);
  cairo_font_options_destroy(options);
  out->face = face;
  out->emPixels = emPixels;
  // The ascent is stored in em units: 16.5 pixels at a size of 18 gives about 0.917.
  out->ascent = static_cast<float>(extents.ascent / emPixels);
  return record(Status::Ok);
}

Status deleteFont(Font* font) {
  if (!font || !font->face) return record(Status::InvalidParameter);
  cairo_font_face_destroy(font->face);
  *font = Font{};
  return record(Status::Ok);
}

Status createStringFormat(StringFormat* out) {
  if (!out) return record(Status::InvalidParameter);
  *out = StringFormat{Align::Near, true};
  return record(Status::Ok);
}

Status deleteStringFormat(StringFormat* format) {
  if (!format || !format->valid) return record(Status::InvalidParameter);
  *format = StringFormat{};
  return record(Status::Ok);
}

Status setStringAlignment(StringFormat* format, Align align) {
  if (!format || !format->valid) return record(Status::InvalidParameter);
  format->align = align;
  return record(Status::Ok);
}

Status fillRectangle(Graphics* g, const SolidBrush* brush, RectF r) {
  if (!g || !g->cr || !brush || !brush->valid) return record(Status::InvalidParameter);
  const Color& c = brush->color;
  // The components are non-premultiplied, as Color holds them, and the fill consumes the rectangle
  // path.
  cairo_set_source_rgba(g->cr, unit(c.r), unit(c.g), unit(c.b), unit(c.a));
  cairo_rectangle(g->cr, r.x, r.y, r.width, r.height);
  cairo_fill(g->cr);
  return checked(g->cr);
}

Status drawString(Graphics* g, const char* text, const Font* font, RectF box, const StringFormat* format,
                  const SolidBrush* brush) {
  if (!g || !g->cr || !text || !font || !font->face || !format || !format->valid || !brush || !brush->valid)
    return record(Status::InvalidParameter);
  // Empty text draws nothing and still counts as Ok.
  if (!*text) return record(Status::Ok);
  char utf8[256];
  sanitize(text, utf8, sizeof utf8);
  cairo_t* cr = g->cr;
  // Save and restore keep this clip, font and source from reaching later drawing on the same
  // context.
  cairo_save(cr);
  cairo_rectangle(cr, box.x, box.y, box.width, box.height);
  cairo_clip(cr);
  cairo_set_font_face(cr, font->face);
  cairo_set_font_size(cr, font->emPixels);
  cairo_text_extents_t extents{};
  cairo_text_extents(cr, utf8, &extents);
  double x = box.x;
  // Alignment uses the text's advance. For 100 pixels of text in a 232-pixel box, the text starts
  // 66 in when centred and 132 in when Far. Wider text starts left of the box and is clipped.
  if (format->align == Align::Center) x = box.x + (box.width - extents.x_advance) / 2.0;
  if (format->align == Align::Far) x = box.x + box.width - extents.x_advance;
  const Color& c = brush->color;
  cairo_set_source_rgba(cr, unit(c.r), unit(c.g), unit(c.b), unit(c.a));
  // The baseline sits one ascent below the top of the box: 0.917 em at 18 pixels puts it 16.5
  // pixels down.
  cairo_move_to(cr, x, box.y + font->ascent * font->emPixels);
  cairo_show_text(cr, utf8);
  cairo_restore(cr);
  // The status is read after restore; any failure during the drawing stays in the context and
  // shows here.
  return checked(cr);
}

}  // namespace tvx::crew::gfx
