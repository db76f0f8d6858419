/*
 * Loads gauge modules, keeps one slot per gauge in the order modules were added, and drives their
 * callbacks. initialise wires the import tables and runs module and pre-initialise entries; frame
 * runs pre-update, lends per-element pixel buffers, then runs pre-draw; shutdown runs disconnect,
 * then module deinit in reverse order. Clicks go by gauge name through findGauge to deliver, which
 * checks the panel window, the area's accepted flags and its handler before calling it. Every
 * click, delivered or refused, is added to the timeline when one is set.
 */
#include "host/gauge_host.h"

#include <cstring>

#include <dlfcn.h>
#include <strings.h>

#include "host/timeline.h"

namespace tvx::host {
namespace {

// Rows come from panel_config.def, each pairing a gauge name with its panel window; a gauge
// missing from it falls to window 0.
struct PanelRow {
  const char* gauge;
  uint32_t window;
};
constexpr PanelRow kPanelConfig[] = {
#define PANEL_GAUGE(gauge, window) {gauge, window},
#include "host/panel_config.def"
#undef PANEL_GAUGE
};

struct ButtonRow {
  MouseButton button;
  const char* name;
  uint32_t flag;
};
// One table serves mouseFlag, parseMouseButton and mouseButtonName, so a button's flag and word
// stay together; the word for LeftRepeat is "repeat".
constexpr ButtonRow kButtons[] = {
    {MouseButton::Left, "left", sdk::kMouseLeftSingle},
    {MouseButton::Right, "right", sdk::kMouseRightSingle},
    {MouseButton::Middle, "middle", sdk::kMouseMiddleSingle},
    {MouseButton::WheelUp, "wheelup", sdk::kMouseWheelUp},
    {MouseButton::WheelDown, "wheeldown", sdk::kMouseWheelDown},
    {MouseButton::LeftRelease, "leftrelease", sdk::kMouseLeftRelease},
    {MouseButton::LeftRepeat, "repeat", sdk::kMouseLeftRepeat},
};

// A null gauge or a null name both give "", so name lookups never dereference null.
const char* gaugeName(const sdk::Gauge* g) { return g && g->name ? g->name : ""; }

}  // namespace

// An unlisted button gives 0, which matches no accepted flags: clickAt skips every area and
// deliver reports that the area takes no such click.
uint32_t mouseFlag(MouseButton button) {
  for (const ButtonRow& b : kButtons)
    if (b.button == button) return b.flag;
  return 0;
}

// Matching ignores case, so "LEFT" gives MouseButton::Left; *out is untouched when false is
// returned.
bool parseMouseButton(const std::string& word, MouseButton* out) {
  for (const ButtonRow& b : kButtons) {
    if (strcasecmp(word.c_str(), b.name) == 0) {
      *out = b.button;
      return true;
    }
  }
  return false;
}

const char* mouseButtonName(MouseButton button) {
  for (const ButtonRow& b : kButtons)
    if (b.button == button) return b.name;
  return "";
}

// A null name or a gauge absent from the table lands on window 0, the main panel, which
// PanelWindows treats as always open.
uint32_t panelWindowOf(const char* gaugeName) {
  for (const PanelRow& r : kPanelConfig)
    if (gaugeName && std::strcmp(r.gauge, gaugeName) == 0) return r.window;
  return 0;
}

GaugeHost::GaugeHost(Timeline* timeline, PanelWindows* windows) : timeline_(timeline), windows_(windows) {}

GaugeHost::~GaugeHost() {
  // Loaded modules stay mapped: a worker the module failed to stop may still run its code.
  for (GaugeSlot& slot : gauges_) {
    // An element's pointer is cleared only while it still points into this slot's surfaces, since
    // that array is freed with the slot while the gauge itself stays in the still-mapped module.
    for (int i = 0; slot.gauge && slot.gauge->elements && i < slot.gauge->elementCount; ++i)
      if (slot.gauge->elements[i].surface == &slot.surfaces[i]) slot.gauge->elements[i].surface = nullptr;
  }
}

bool GaugeHost::loadModule(const std::string& path, std::string* error) {
  // RTLD_NOW makes an unresolved symbol fail here rather than at first call; RTLD_LOCAL keeps one
  // module's symbols from resolving another's.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    if (error) *error = why ? why : ("cannot load " + path);
    return false;
  }
  auto* linkage = static_cast<sdk::Linkage*>(dlsym(handle, "Linkage"));
  auto* imports = static_cast<sdk::ImportTable*>(dlsym(handle, "ImportTable"));
  if (!linkage || !imports) {
    // When both exports are missing the message names Linkage.
    if (error) *error = path + " exports no " + (linkage ? "ImportTable" : "Linkage");
    dlclose(handle);
    return false;
  }
  // The name is the text after the last '/'; with no '/', npos + 1 wraps to 0 and the whole path
  // is kept.
  std::string name = path.substr(path.find_last_of('/') + 1);
  attachModule(imports, linkage, name);
  // attachModule just pushed this module's record, so back() is it.
  modules_.back().handle = handle;
  return true;
}

void GaugeHost::attachModule(sdk::ImportTable* imports, sdk::Linkage* linkage, const std::string& name) {
  // Added uninitialised: its moduleInit and its gauges' pre-initialise wait for the next
  // initialise call.
  modules_.push_back({name, nullptr, linkage, imports, false});
  addGauges(modules_.size() - 1);
  if (timeline_) timeline_->add("module", {tlText("name", name), tlText("state", "loaded")});
}

void GaugeHost::addGauges(size_t module) {
  sdk::Linkage* l = modules_[module].linkage;
  // Gauges are read until the first null entry or kMaxGauges, whichever comes first.
  for (int i = 0; l && i < sdk::kMaxGauges && l->gauges[i]; ++i) {
    GaugeSlot slot;
    slot.gauge = l->gauges[i];
    slot.module = module;
    slot.window = panelWindowOf(gaugeName(slot.gauge));
    // A negative elementCount counts as 0. Surfaces live in a heap array, so their addresses stay
    // fixed when gauges_ grows and moves the slots, which lets gauges hold pointers into it.
    int n = std::max(0, slot.gauge->elementCount);
    slot.pixels.resize(n);
    slot.surfaces = std::make_unique<sdk::Surface[]>(n);
    gauges_.push_back(std::move(slot));
  }
}

void GaugeHost::initialise(const sdk::ImportTable& simulatorImports) {
  for (Module& m : modules_) {
    if (m.initialised) continue;
    // Imports are filled before moduleInit, so the module's own initialisation already sees the
    // simulator's tables.
    if (m.imports) {
      m.imports->sim = simulatorImports.sim;
      m.imports->simConnect = simulatorImports.simConnect;
      m.imports->ipc = simulatorImports.ipc;
    }
    m.initialised = true;
    if (timeline_) timeline_->add("module", {tlText("name", m.name), tlText("state", "init")});
    if (m.linkage && m.linkage->moduleInit) m.linkage->moduleInit();
  }
  // Pre-initialise runs once for every gauge, in table order (later attached modules' gauges too).
  for (size_t i = 0; i < gauges_.size(); ++i) {
    if (gauges_[i].preInitialised) continue;
    gauges_[i].preInitialised = true;
    sdk::Gauge* g = gauges_[i].gauge;
    if (g && g->callback) g->callback(g, sdk::kPreInitialize, 0);
  }
  initialised_ = true;
}

void GaugeHost::service(int32_t serviceId) {
  // Index loop: a callback may not add gauges, but stay safe if the vector is untouched anyway.
  for (size_t i = 0; i < gauges_.size(); ++i) {
    sdk::Gauge* g = gauges_[i].gauge;
    if (g && g->callback) g->callback(g, serviceId, 0);
  }
}

void GaugeHost::lendSurfaces(bool drawing) {
  for (GaugeSlot& slot : gauges_) {
    sdk::Gauge* g = slot.gauge;
    // Without a PanelWindows every window counts as open.
    bool open = drawing && (windows_ ? windows_->isOpen(slot.window) : true);
    for (int i = 0; g->elements && i < g->elementCount; ++i) {
      sdk::Element& e = g->elements[i];
      if (!e.drawable) continue;
      // Drawing off, a closed window or a non-positive size leaves the element without a surface,
      // so its pre-draw has nowhere to paint.
      if (!open || e.width <= 0 || e.height <= 0) {
        e.surface = nullptr;
        continue;
      }
      sdk::Surface& s = slot.surfaces[i];
      std::vector<uint8_t>& px = slot.pixels[i];
      size_t bytes = static_cast<size_t>(e.width) * static_cast<size_t>(e.height) * 4;
      // The buffer is reallocated only when width*height*4 changes; a 100x50 element takes 20000
      // bytes with a stride of 400. The surface fields are rewritten then because assign may move
      // the data.
      if (px.size() != bytes) {
        px.assign(bytes, 0);
        s.width = e.width;
        s.height = e.height;
        s.stride = e.width * 4;
        s.pixels = px.data();
      }
      e.surface = &s;
    }
  }
}

void GaugeHost::frame(bool drawing) {
  service(sdk::kPreUpdate);
  // Surfaces are lent between the two services, so pre-draw sees this frame's drawing flag and
  // window state.
  lendSurfaces(drawing);
  service(sdk::kPreDraw);
}

void GaugeHost::shutdown() {
  // Does nothing before initialise. Clearing module and gauge flags lets a later initialise run
  // moduleInit and pre-initialise again.
  if (!initialised_) return;
  service(sdk::kDisconnect);
  for (size_t i = modules_.size(); i-- > 0;) {
    Module& m = modules_[i];
    if (!m.initialised) continue;
    if (m.linkage && m.linkage->moduleDeinit) m.linkage->moduleDeinit();
    m.initialised = false;
    if (timeline_) timeline_->add("module", {tlText("name", m.name), tlText("state", "deinit")});
  }
  for (GaugeSlot& slot : gauges_) slot.preInitialised = false;
  initialised_ = false;
}

GaugeHost::GaugeSlot* GaugeHost::findGauge(const std::string& name) {
  for (GaugeSlot& slot : gauges_)
    if (name == gaugeName(slot.gauge)) return &slot;
  return nullptr;
}

// The caller has already checked the area index. Checks run in order (window closed, button not
// accepted, no handler), the first failure is the reason, and the handler runs only when none
// applies.
std::string GaugeHost::deliver(GaugeSlot& slot, int area, int x, int y, MouseButton button) {
  const sdk::MouseArea& a = slot.gauge->mouseAreas[area];
  uint32_t flag = mouseFlag(button);
  std::string why;
  if (windows_ && !windows_->isOpen(slot.window))
    why = "window " + std::to_string(slot.window) + " is closed";
  else if ((a.acceptedFlags & flag) == 0)
    why = std::string("the area takes no ") + mouseButtonName(button) + " click";
  else if (!a.handler)
    why = "the area has no handler";
  if (timeline_) {
    std::vector<TimelineField> f{tlText("gauge", gaugeName(slot.gauge)), tlInt("area", area),
                                 tlText("button", mouseButtonName(button)), tlInt("x", x), tlInt("y", y)};
    if (!why.empty()) f.push_back(tlText("ignored", why));
    timeline_->add("click", std::move(f));
  }
  if (why.empty()) a.handler(x, y, flag);
  return why;
}

// Logs without area or coordinates, for clicks that never reached an area.
std::string GaugeHost::refuse(const std::string& gauge, MouseButton button, std::string why) {
  if (timeline_)
    timeline_->add(
        "click", {tlText("gauge", gauge), tlText("button", mouseButtonName(button)), tlText("ignored", why)});
  return why;
}

std::string GaugeHost::click(const std::string& gauge, int area, MouseButton button) {
  GaugeSlot* slot = findGauge(gauge);
  if (!slot) return refuse(gauge, button, "no gauge named " + gauge);
  // The index and the list pointer are checked before indexing.
  if (area < 0 || area >= slot->gauge->mouseAreaCount || !slot->gauge->mouseAreas)
    return refuse(gauge, button, gauge + " has no mouse area " + std::to_string(area));
  const sdk::MouseArea& a = slot->gauge->mouseAreas[area];
  // The click lands at the area's centre: a 40x20 area gets (20,10).
  return deliver(*slot, area, a.width / 2, a.height / 2, button);
}

std::string GaugeHost::clickAt(const std::string& gauge, int x, int y, MouseButton button) {
  GaugeSlot* slot = findGauge(gauge);
  if (!slot) return refuse(gauge, button, "no gauge named " + gauge);
  uint32_t flag = mouseFlag(button);
  for (int i = 0; slot->gauge->mouseAreas && i < slot->gauge->mouseAreaCount; ++i) {
    const sdk::MouseArea& a = slot->gauge->mouseAreas[i];
    // The hit test is half-open, and areas that refuse the button are skipped so a later
    // overlapping one can take it; coordinates go on relative to the area, so x=35 in an area at
    // x=30 gives 5.
    if (x >= a.x && x < a.x + a.width && y >= a.y && y < a.y + a.height && (a.acceptedFlags & flag))
      return deliver(*slot, i, x - a.x, y - a.y, button);
  }
  return refuse(gauge, button,
                gauge + " has no area at " + std::to_string(x) + "," + std::to_string(y) + " that takes a " +
                    mouseButtonName(button) + " click");
}

}  // namespace tvx::host
