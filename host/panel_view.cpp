// The live view of the panels (a web page on 127.0.0.1), and the wait for an outside program's window.
#include <chrono>
#include <thread>

#include "panel-art/live_view.h"
#include "host/simulator.h"
#include "tvx/copydata.h"

namespace tvx::host {

bool Simulator::startLiveView(uint16_t port, std::string* error) {
  if (liveView_) {
    if (port == 0 || port == liveView_->port()) return true;
    if (error) *error = "the live view already listens on port " + std::to_string(liveView_->port());
    return false;
  }
  auto view = std::make_unique<panelart::LiveView>();
  if (!view->start(port, error)) return false;
  liveView_ = std::move(view);
  return true;
}

uint16_t Simulator::liveViewPort() const { return liveView_ ? liveView_->port() : 0; }

void Simulator::stopLiveView() { liveView_.reset(); }

// Every gauge with a size is listed, those of closed windows too (the page shows them greyed); the
// clicks that came in since the last frame go through the same path as a scenario's clicks.
void Simulator::serveLiveView() {
  std::vector<panelart::LiveView::GaugeView> views;
  views.reserve(gauges_.gauges().size());
  for (const GaugeHost::GaugeSlot& slot : gauges_.gauges())
    if (slot.gauge && slot.gauge->width > 0 && slot.gauge->height > 0)
      views.push_back({slot.gauge, windows_.isOpen(slot.window)});
  liveView_->frame(views, [this](const std::string& gauge, int x, int y, const std::string& button) {
    MouseButton b;
    if (!parseMouseButton(button, &b)) {
      std::string why = "no mouse button '" + button + "'";
      timeline_.add("click", {tlText("gauge", gauge), tlText("button", button), tlText("ignored", why)});
      return why;
    }
    return clickAt(gauge, x, y, b);
  });
}

bool Simulator::waitForWindow(const std::string& title, uint64_t realMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(realMs);
  bool found = false;
  while (!(found = static_cast<bool>(plat::findWindow(title))) && Clock::now() < deadline && !stopRequested())
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  timeline_.add("wait", {tlText("window", title), tlInt("found", found ? 1 : 0)});
  return found;
}

}  // namespace tvx::host
