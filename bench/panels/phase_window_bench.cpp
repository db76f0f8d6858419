// Drawing the main crew panel's phase window (the pre-draw of every frame), and one popup panel's
// fields. Target: median under 200 microseconds for the phase window.
#include <cstring>

#include <benchmark/benchmark.h>

#include "crew/core/crew_state.h"
#include "crew/core/module.h"
#include "crew/panels/panels.h"
#include "panel-art/panel_art.h"

namespace sdk = tvx::sdk;
using namespace tvx::crew;

namespace {

sdk::Gauge* gaugeNamed(const char* name) {
  for (sdk::Gauge* g : linkage().gauges) {
    if (!g) break;
    if (std::strcmp(g->name, name) == 0) return g;
  }
  return nullptr;
}

struct Drawing {
  Drawing() {
    startDrawing();
    createPanelResources();
  }
  ~Drawing() {
    releasePanelResources();
    stopDrawing();
  }
};

void drawGauge(benchmark::State& state, const char* name) {
  Drawing drawing;
  resetCrewState();
  crew.flightPhase = BEFORE_START;
  crew.beforeStartFlowRequest = 1;
  crew.paVolume = 5.0f;
  crew.panelLock = 1;
  sdk::Gauge* g = gaugeNamed(name);
  tvx::panelart::LentSurfaces lent;
  lent.attach(*g);
  for (auto _ : state) g->callback(g, sdk::kPreDraw, 0);
  lent.detach();
}

void BM_PhaseWindow(benchmark::State& state) { drawGauge(state, "Tarvex_MainPanel"); }
BENCHMARK(BM_PhaseWindow)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same with the brushes made anew every frame, as while the wheel dims the panel.
void BM_PhaseWindowStaleBrushes(benchmark::State& state) {
  Drawing drawing;
  resetCrewState();
  sdk::Gauge* g = gaugeNamed("Tarvex_MainPanel");
  tvx::panelart::LentSurfaces lent;
  lent.attach(*g);
  for (auto _ : state) {
    crew.brushesStale = 1;
    g->callback(g, sdk::kPreDraw, 0);
  }
  lent.detach();
}
BENCHMARK(BM_PhaseWindowStaleBrushes)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_PushbackFields(benchmark::State& state) { drawGauge(state, "Tarvex_Pushback"); }
BENCHMARK(BM_PushbackFields)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Composing a whole lit main panel into an image, as the host does for a snapshot.
void BM_ComposeMainPanel(benchmark::State& state) {
  Drawing drawing;
  resetCrewState();
  crew.panelLightsOn = 1;
  crew.token364 = 1;
  sdk::Gauge* g = gaugeNamed("Tarvex_MainPanel");
  tvx::panelart::LentSurfaces lent;
  lent.attach(*g);
  g->callback(g, sdk::kPreDraw, 0);
  tvx::panelart::Image image;
  for (auto _ : state) tvx::panelart::composeGauge(*g, &image);
  lent.detach();
}
BENCHMARK(BM_ComposeMainPanel)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
