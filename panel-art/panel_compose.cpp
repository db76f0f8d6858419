// Composing a gauge as the simulator shows it, PNG files, and the surfaces lent to drawable elements.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <cairo.h>

#include "panel-art/panel_art.h"

namespace tvx::panelart {
namespace {

// A cairo view of an image's pixels (no copy). Null for an empty image.
cairo_surface_t* view(const Image& image) {
  // Wraps the image's pixels without copying, so the surface must be destroyed before the image is
  // resized or freed. composeGauge and readPng draw through views of images they own; writePng and
  // encodePng only read.
  if (image.width <= 0 || image.height <= 0 || image.pixels.empty()) return nullptr;
  return cairo_image_surface_create_for_data(const_cast<uint8_t*>(image.pixels.data()), CAIRO_FORMAT_ARGB32,
                                             image.width, image.height, image.stride);
}

cairo_surface_t* view(const sdk::Surface& s) {
  // Also returns null for a stride too small to hold width ARGB32 pixels, so an element with such
  // a surface is drawn from its bitmap instead.
  if (!s.pixels || s.width <= 0 || s.height <= 0 || s.stride < s.width * 4) return nullptr;
  return cairo_image_surface_create_for_data(s.pixels, CAIRO_FORMAT_ARGB32, s.width, s.height, s.stride);
}

void allocate(Image* out, int32_t width, int32_t height) {
  // The pixels are zeroed, so a new image starts fully transparent.
  out->width = width;
  out->height = height;
  out->stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
  out->pixels.assign(static_cast<size_t>(out->stride) * height, 0);
}

// Paints src stretched over the rectangle x, y, w, h.
void paintInto(cairo_t* cr, cairo_surface_t* src, double x, double y, double w, double h) {
  // Does nothing for a null source or any empty size. The size test is in user units and ignores
  // the context's scale, so in composeGauge at scale 2 a same-size bitmap is still
  // nearest-filtered and comes out with doubled pixels.
  if (!src) return;
  int sw = cairo_image_surface_get_width(src), sh = cairo_image_surface_get_height(src);
  if (sw <= 0 || sh <= 0 || w <= 0 || h <= 0) return;
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, w / sw, h / sh);
  cairo_set_source_surface(cr, src, 0, 0);
  bool exact = std::fabs(w - sw) < 1e-9 && std::fabs(h - sh) < 1e-9;
  cairo_pattern_set_filter(cairo_get_source(cr), exact ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  // The closure is the output vector: each chunk cairo writes is appended, and success is always
  // reported.
  auto* out = static_cast<std::vector<uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// Reads the four bytes as one native-order word, so alpha is in bits 24 to 31, as in cairo's
// ARGB32; memcpy avoids an unaligned load.
uint32_t Image::pixel(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  uint32_t v;
  std::memcpy(&v, pixels.data() + static_cast<size_t>(y) * stride + x * 4, 4);
  return v;
}

// The view points into pixels; it is valid only while the image lives and its pixel vector is not
// reassigned.
sdk::Surface Image::surface() { return sdk::Surface{width, height, stride, pixels.data()}; }

bool composeGauge(const sdk::Gauge& gauge, Image* out, double scale) {
  // The test !(scale > 0) also rejects NaN. The output size is the rounded scaled gauge size: a
  // 740 by 57 gauge at 1.5 becomes 1110 by 86.
  if (!out || gauge.width <= 0 || gauge.height <= 0 || !(scale > 0)) return false;
  allocate(out, static_cast<int32_t>(std::lround(gauge.width * scale)),
           static_cast<int32_t>(std::lround(gauge.height * scale)));
  cairo_surface_t* target = view(*out);
  cairo_t* cr = cairo_create(target);
  cairo_scale(cr, scale, scale);
  Image bitmap;
  // If the background id is unknown, the result stays transparent under the elements.
  if (loadPanelBitmap(gauge.backgroundBitmap, &bitmap)) {
    cairo_surface_t* src = view(bitmap);
    paintInto(cr, src, 0, 0, gauge.width, gauge.height);
    cairo_surface_destroy(src);
  }
  for (int32_t i = 0; gauge.elements && i < gauge.elementCount; ++i) {
    const sdk::Element& e = gauge.elements[i];
    if (!e.visible) continue;
    cairo_surface_t* src = nullptr;
    // A drawable element whose lent surface gives no view falls back to its bitmap, as does one
    // with no surface.
    if (e.drawable && e.surface) src = view(*e.surface);
    if (!src && loadPanelBitmap(e.bitmapId, &bitmap)) src = view(bitmap);
    paintInto(cr, src, e.x, e.y, e.width, e.height);
    // The view over bitmap is destroyed here, before the next load reassigns bitmap's pixels.
    if (src) cairo_surface_destroy(src);
  }
  bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_flush(target);
  cairo_surface_destroy(target);
  return ok;
}

bool renderGaugePng(const sdk::Gauge& gauge, const char* path) {
  Image image;
  return composeGauge(gauge, &image) && writePng(image, path);
}

bool writePng(const Image& image, const char* path) {
  if (!path) return false;
  cairo_surface_t* s = view(image);
  if (!s) return false;
  bool ok = cairo_surface_write_to_png(s, path) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

bool encodePng(const Image& image, std::vector<uint8_t>* out) {
  if (!out) return false;
  // out is cleared even when there is nothing to encode.
  out->clear();
  cairo_surface_t* s = view(image);
  if (!s) return false;
  bool ok = cairo_surface_write_to_png_stream(s, appendBytes, out) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

bool readPng(const char* path, Image* out) {
  if (!path || !out) return false;
  // On failure cairo returns an error surface rather than null, so the surface must still be
  // destroyed.
  cairo_surface_t* s = cairo_image_surface_create_from_png(path);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return false;
  }
  allocate(out, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s));
  cairo_surface_t* target = view(*out);
  cairo_t* cr = cairo_create(target);
  // SOURCE copies the loaded pixels into the target without blending, converting them to ARGB32.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_paint(cr);
  bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_flush(target);
  cairo_surface_destroy(target);
  cairo_surface_destroy(s);
  return ok;
}

LentSurfaces::~LentSurfaces() { detach(); }

void LentSurfaces::attach(const sdk::Gauge& gauge, double scale) {
  // Detaching first lets a second attach replace the first set; a non-positive or NaN scale
  // becomes 1.
  detach();
  if (!(scale > 0)) scale = 1.0;
  for (int32_t i = 0; gauge.elements && i < gauge.elementCount; ++i) {
    sdk::Element& e = gauge.elements[i];
    if (!e.drawable) continue;
    // The Image and Surface live behind unique_ptr, so their addresses stay put as lent_ grows and
    // e.surface keeps pointing at them. The size is at least 1 px each way: a 232 by 25 element at
    // 1.5 gets 348 by 38.
    Lent l{&e, std::make_unique<Image>(), std::make_unique<sdk::Surface>()};
    allocate(l.image.get(), std::max(1, static_cast<int32_t>(std::lround(e.width * scale))),
             std::max(1, static_cast<int32_t>(std::lround(e.height * scale))));
    Image bitmap;
    // If the bitmap id is unknown, the lent surface stays transparent.
    if (loadPanelBitmap(e.bitmapId, &bitmap)) {
      cairo_surface_t* target = view(*l.image);
      cairo_t* cr = cairo_create(target);
      cairo_surface_t* src = view(bitmap);
      paintInto(cr, src, 0, 0, l.image->width, l.image->height);
      cairo_surface_destroy(src);
      cairo_destroy(cr);
      cairo_surface_flush(target);
      cairo_surface_destroy(target);
    }
    *l.surface = l.image->surface();
    e.surface = l.surface.get();
    lent_.push_back(std::move(l));
  }
}

void LentSurfaces::detach() {
  // Clears a pointer only while it still names this object's surface, so a surface the host set
  // afterwards stays in place.
  for (Lent& l : lent_)
    if (l.element->surface == l.surface.get()) l.element->surface = nullptr;
  lent_.clear();
}

const Image* LentSurfaces::imageFor(const sdk::Element* element) const {
  // Returns null for an element that was not lent a surface.
  for (const Lent& l : lent_)
    if (l.element == element) return l.image.get();
  return nullptr;
}

int32_t compareImages(const Image& a, const Image& b, int32_t tolerance, int64_t* pixelsOver) {
  // pixelsOver is zeroed even when the sizes differ. A pixel's difference is its largest per-byte
  // difference, alpha included: 0xFF102030 against 0xFF102538 differs by 8. A negative tolerance
  // counts every pixel.
  if (pixelsOver) *pixelsOver = 0;
  if (a.width != b.width || a.height != b.height) return -1;
  int32_t worst = 0;
  int64_t over = 0;
  for (int32_t y = 0; y < a.height; ++y)
    for (int32_t x = 0; x < a.width; ++x) {
      uint32_t pa = a.pixel(x, y), pb = b.pixel(x, y);
      int32_t d = 0;
      for (int shift = 0; shift < 32; shift += 8)
        d = std::max(d, std::abs(static_cast<int32_t>((pa >> shift) & 0xFF) -
                                 static_cast<int32_t>((pb >> shift) & 0xFF)));
      worst = std::max(worst, d);
      if (d > tolerance) ++over;
    }
  if (pixelsOver) *pixelsOver = over;
  return worst;
}

}  // namespace tvx::panelart
