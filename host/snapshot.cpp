// Panel pictures: every gauge of the open panel windows as the simulator shows it (background, visible
// elements, what the gauge drew), one PNG file each.
#include <cctype>

#include "host/simulator.h"
#include "panel-art/panel_art.h"
#include "tvx/system.h"

namespace tvx::host {
namespace {

// A gauge name as part of a file name: letters, digits, '_' and '-' kept, anything else '_'.
std::string fileNamePart(const char* name) {
  std::string out = name && *name ? name : "gauge";
  for (char& c : out)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') c = '_';
  return out;
}

}  // namespace

std::vector<std::string> writePanelSnapshots(GaugeHost& gauges, PanelWindows& windows, const std::string& dir,
                                             const std::string& prefix, std::string* error) {
  std::vector<std::string> files;
  if (!plat::folderExists(dir) && !plat::createFolders(dir)) {
    if (error) *error = "cannot create " + dir;
    return files;
  }
  for (const GaugeHost::GaugeSlot& slot : gauges.gauges()) {
    const sdk::Gauge* g = slot.gauge;
    if (!g || !windows.isOpen(slot.window) || g->width <= 0 || g->height <= 0) continue;
    std::string path = dir + "/" + prefix + "-" + fileNamePart(g->name) + ".png";
    if (panelart::renderGaugePng(*g, path.c_str()))
      files.push_back(path);
    else if (error && error->empty())
      *error = "cannot write " + path;
  }
  return files;
}

}  // namespace tvx::host
