// The crew module's panel bitmaps, and what a host needs to show the crew's gauges: composing a gauge
// from its background, its visible elements and the surfaces it drew into, PNG output, and lending
// surfaces to drawable elements.
//
// Library tvx_panel_art (cairo). The bitmaps are drawn by code on first use and cached; the build also
// writes them as <id>.png into bin/panels/ (tool tvx-panel-art) for people and other tools.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tvx/gauges.h"

namespace tvx::panelart {

// 32-bit premultiplied ARGB in native byte order (cairo's ARGB32), rows `stride` bytes apart.
struct Image {
  int32_t width = 0, height = 0, stride = 0;
  std::vector<uint8_t> pixels;

  uint32_t pixel(int32_t x, int32_t y) const;  // 0 outside the image
  sdk::Surface surface();                      // a view for drawing into
};

// Every bitmap id the crew module's gauges use, ascending.
const std::vector<uint32_t>& panelBitmapIds();
// The bitmap with that id at its own size (a copy); false for an unknown id.
bool loadPanelBitmap(uint32_t id, Image* out);
// The bitmap's size without drawing it; false for an unknown id.
bool panelBitmapSize(uint32_t id, int32_t* width, int32_t* height);

// The gauge as the simulator shows it: background, then every visible element in order; a drawable
// element shows its lent surface when it has one, else its bitmap. `scale` sizes the result
// (1 = panel pixels).
bool composeGauge(const sdk::Gauge& gauge, Image* out, double scale = 1.0);
bool renderGaugePng(const sdk::Gauge& gauge, const char* path);

bool writePng(const Image& image, const char* path);
bool readPng(const char* path, Image* out);
// PNG file bytes of an image (the live view sends them).
bool encodePng(const Image& image, std::vector<uint8_t>* out);

// Pixel buffers for a gauge's drawable elements, lent through Element::surface and first filled with
// the element's bitmap, as the simulator does while a panel window is open. Detach (or destroy) before
// the buffers go; the elements then have no surface, as when the window is closed.
class LentSurfaces {
 public:
  LentSurfaces() = default;
  LentSurfaces(const LentSurfaces&) = delete;
  LentSurfaces& operator=(const LentSurfaces&) = delete;
  ~LentSurfaces();

  // `scale` makes the surfaces larger or smaller than the elements (a zoomed panel window).
  void attach(const sdk::Gauge& gauge, double scale = 1.0);
  void detach();
  const Image* imageFor(const sdk::Element* element) const;

 private:
  struct Lent {
    sdk::Element* element;
    std::unique_ptr<Image> image;
    std::unique_ptr<sdk::Surface> surface;
  };
  std::vector<Lent> lent_;
};

// Frees the process-wide font and cairo caches (fontconfig's configuration, cairo's font faces and
// scaled fonts) and this library's bitmap cache. Only at process exit, after the last drawing: leak
// checkers then see nothing left behind.
void releaseDrawingCaches();

// Largest difference of any channel between two images of the same size, and how many pixels differ
// by more than `tolerance` (snapshot comparisons). Images of different sizes: -1.
int32_t compareImages(const Image& a, const Image& b, int32_t tolerance, int64_t* pixelsOver = nullptr);

}  // namespace tvx::panelart
