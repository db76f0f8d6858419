// tvx-panel-art OUTDIR: writes every crew panel bitmap as OUTDIR/<id>.png.
#include <cstdio>
#include <string>

#include "panel-art/panel_art.h"

// Returns 2 for a wrong argument count, 1 if any bitmap could not be drawn or written, else 0. A
// failure is reported and counted, but the loop goes on, so every other id is still written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  int failures = 0;
  for (uint32_t id : tvx::panelart::panelBitmapIds()) {
    tvx::panelart::Image image;
    std::string path = std::string(argv[1]) + "/" + std::to_string(id) + ".png";
    if (!tvx::panelart::loadPanelBitmap(id, &image) || !tvx::panelart::writePng(image, path.c_str())) {
      std::fprintf(stderr, "tvx-panel-art: cannot write bitmap %u to %s\n", id, path.c_str());
      ++failures;
    }
  }
  tvx::panelart::releaseDrawingCaches();
  return failures == 0 ? 0 : 1;
}
