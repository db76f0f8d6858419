// The gauge host: loads gauge modules (dlopen, or attached directly by tests), fills their import
// tables, calls their entries and gauge callbacks, lends drawing surfaces to the gauges of open panel
// windows, and delivers mouse clicks to their mouse areas. Simulator thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tvx/gauges.h"

namespace tvx::host {

class Timeline;

// The aircraft's panel windows: which are open. Window 0 (the main panel) is always open.
class PanelWindows {
 public:
  bool isOpen(uint32_t id) const { return id == 0 || open_.count(id) != 0; }
  // True when the state changed.
  bool open(uint32_t id) { return open_.insert(id).second; }
  bool close(uint32_t id) { return open_.erase(id) != 0; }
  const std::set<uint32_t>& openWindows() const { return open_; }

 private:
  std::set<uint32_t> open_;
};

// Mouse buttons a scenario or test clicks with.
// LeftRepeat: the left button held down, repeated by the simulator while it stays down.
enum class MouseButton { Left, Right, Middle, WheelUp, WheelDown, LeftRelease, LeftRepeat };
uint32_t mouseFlag(MouseButton button);
bool parseMouseButton(const std::string& word, MouseButton* out);
const char* mouseButtonName(MouseButton button);

// Which window the aircraft's panel configuration puts a gauge in (0: the main panel).
uint32_t panelWindowOf(const char* gaugeName);

class GaugeHost {
 public:
  struct Module {
    std::string name;
    void* handle = nullptr;  // from dlopen; null for an attached module
    sdk::Linkage* linkage = nullptr;
    sdk::ImportTable* imports = nullptr;
    bool initialised = false;
  };
  struct GaugeSlot {
    sdk::Gauge* gauge = nullptr;
    size_t module = 0;
    uint32_t window = 0;
    bool preInitialised = false;
    std::vector<std::vector<uint8_t>> pixels;  // per element
    std::unique_ptr<sdk::Surface[]> surfaces;  // per element, fixed addresses
  };

  GaugeHost(Timeline* timeline, PanelWindows* windows);
  ~GaugeHost();
  GaugeHost(const GaugeHost&) = delete;
  GaugeHost& operator=(const GaugeHost&) = delete;

  // dlopen a module by path and find its "Linkage" and "ImportTable"; false with *error on failure.
  bool loadModule(const std::string& path, std::string* error);
  // A module linked into the program (tests): its import table and linkage record directly.
  void attachModule(sdk::ImportTable* imports, sdk::Linkage* linkage, const std::string& name);

  // Fills every import table with the simulator's tables, runs each module initialisation, then
  // the pre-initialise service of every gauge in table order. Modules attached later are brought
  // up by the next call.
  void initialise(const sdk::ImportTable& simulatorImports);
  // One frame: pre-update of every gauge in table order, then pre-draw of every gauge. Without
  // drawing (nobody looks at the panels) the gauges get no surface, so pre-draw paints nothing.
  void frame(bool drawing = true);
  // Disconnect service for every gauge, then every module shutdown (last loaded first).
  void shutdown();

  // The gauge called so (first in table order), or null.
  GaugeSlot* findGauge(const std::string& name);
  // Clicks the area (index in the gauge's list) with the button. Returns "" when the handler ran,
  // else why not (no such area, the area takes no such click, the window is closed). Every click
  // is in the timeline, with the reason when it was ignored.
  std::string click(const std::string& gauge, int area, MouseButton button);
  // Clicks at a gauge position: the first area (in list order) that holds it and takes the button.
  std::string clickAt(const std::string& gauge, int x, int y, MouseButton button);

  const std::vector<Module>& modules() const { return modules_; }
  const std::vector<GaugeSlot>& gauges() const { return gauges_; }
  bool initialised() const { return initialised_; }

 private:
  void addGauges(size_t module);
  void service(int32_t serviceId);
  void lendSurfaces(bool drawing);
  std::string deliver(GaugeSlot& slot, int area, int x, int y, MouseButton button);
  std::string refuse(const std::string& gauge, MouseButton button, std::string why);

  Timeline* timeline_;
  PanelWindows* windows_;
  std::vector<Module> modules_;
  std::vector<GaugeSlot> gauges_;
  bool initialised_ = false;
};

}  // namespace tvx::host
