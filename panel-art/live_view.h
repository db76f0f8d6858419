// A live view of the crew's panels for a person at the machine: a small web page served on
// 127.0.0.1 that shows every open panel gauge, refreshed a few times a second, and sends mouse clicks,
// held buttons and wheel turns back to the gauges.
//
// The server runs on a thread of its own and never touches a gauge: the host calls frame() on the
// simulator thread once per frame; frame() composes the gauges (at most every `refreshMs`) and runs
// the clicks that arrived since the last frame through the host's click function.
//
//   GET  /                 the page
//   GET  /gauges           JSON: [{"name":..., "width":..., "height":..., "open":true}, ...]
//   GET  /gauge/NAME.png   the gauge as last composed (404 when unknown or never composed)
//   POST /click            form data gauge=NAME&x=X&y=Y&button=B (B: left, right, middle, wheelup,
//                          wheeldown, repeat), in panel pixels; answered at once, run at the next frame
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tvx/gauges.h"

namespace tvx::panelart {

class LiveView {
 public:
  struct GaugeView {
    const sdk::Gauge* gauge;
    bool open;  // its panel window is open (closed gauges are listed but not drawn)
  };
  // Runs one click on the simulator thread; returns "" when a handler ran, else why not.
  using ClickFunction =
      std::function<std::string(const std::string& gauge, int x, int y, const std::string& button)>;

  LiveView();
  ~LiveView();
  LiveView(const LiveView&) = delete;
  LiveView& operator=(const LiveView&) = delete;

  // Listens on 127.0.0.1:port (0 picks a free port). False with *error when the port cannot be had.
  bool start(uint16_t port, std::string* error);
  uint16_t port() const;
  void stop();

  // Simulator thread, every frame.
  void frame(const std::vector<GaugeView>& gauges, const ClickFunction& click);
  void setRefreshMs(int ms);

  // Clicks waiting for the next frame (tests).
  size_t pendingClicks() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tvx::panelart
