// The crew panels in the simulated J41's gauge host: the host fills the import table, lends surfaces
// to open windows, publishes the flight-plan airports and the IPC weather, and delivers clicks by
// position; the panels' drawings come out of the host as composed images.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "crew/core/crew_state.h"
#include "crew/core/module.h"
#include "crew/core/sim.h"
#include "crew/panels/panels.h"
#include "host/simulator.h"
#include "panel-art/panel_art.h"
#include "tests/support/gauge_lookup.h"
#include "tests/support/panels_module.h"

namespace sdk = tvx::sdk;
namespace art = tvx::panelart;
using namespace tvx::crew;
using tvx::host::MouseButton;
using tvx::host::Simulator;

using tvx::test::gaugeNamed;

namespace {

sdk::Linkage& panelsModule() {
  static sdk::Linkage linkage = tvx::test::panelsOnlyLinkage();
  return linkage;
}

// The same panels with the update cycle's gauge where the crew module has it: after the main panel,
// before the popups.
sdk::Linkage& panelsWithUpdateCycleModule() {
  static sdk::Linkage linkage = tvx::test::panelsOnlyLinkage(
      {"Tarvex_MainPanel", "Tarvex_VoiceMain", "Tarvex_Preflight", "Tarvex_FlightData"});
  return linkage;
}

// Brightest channel in a rectangle of a composed gauge.
int brightest(const art::Image& img, int x0, int y0, int w, int h) {
  int m = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      uint32_t p = img.pixel(x, y);
      m = std::max({m, int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)});
    }
  return m;
}

// Fontconfig and cairo keep caches for the life of the process; free them when the program ends.
class CachesEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { art::releaseDrawingCaches(); }
};
const auto* const kCachesEnvironment = ::testing::AddGlobalTestEnvironment(new CachesEnvironment);

class PanelsInHost : public ::testing::Test {
 protected:
  void SetUp() override {
    resetCrewState();
    sim.attachModule(&tvx::crew::sim::importTable(), &panelsModule(), "panels");
  }
  void TearDown() override { sim.shutdown(); }
  art::Image compose(const char* gauge) {
    art::Image img;
    EXPECT_TRUE(art::composeGauge(*gaugeNamed(gauge), &img));
    return img;
  }
  Simulator sim;
};

TEST_F(PanelsInHost, ClicksByPositionDriveThePanelAndItsWindows) {
  sim.start();
  sim.key(tvx::host::kOpenWindowEvent, 1000);
  sim.runFrames(1);
  art::Image turn = compose("Tarvex_MainPanel");
  EXPECT_GT(brightest(turn, 80, 17, 200, 25), 200);  // "TURN (V2.2)" in white

  EXPECT_EQ(sim.clickAt("Tarvex_MainPanel", 328, 30), "");  // right arrow
  EXPECT_EQ(crew.flightPhase, BEFORE_START);
  EXPECT_EQ(sim.clickAt("Tarvex_MainPanel", 580, 30), "");  // CFG
  EXPECT_EQ(sim.importTable().sim->is_panel_window_visible_ident(1001), 1);
  EXPECT_EQ(crew.keepWindow1001, 1);
  EXPECT_NE(sim.clickAt("Tarvex_MainPanel", 60, 5), "");  // nothing there
  sim.runFrames(1);
  art::Image beforeStart = compose("Tarvex_MainPanel");
  EXPECT_GT(art::compareImages(turn, beforeStart, 0), 100);

  // The configuration window is open now: the pushback panel draws its fields.
  EXPECT_EQ(sim.clickAt("Tarvex_Pushback", 450, 20), "");  // UNITS, left: metres
  sim.runFrames(1);
  art::Image pushback = compose("Tarvex_Pushback");
  EXPECT_GT(brightest(pushback, 330, 16, 58, 18), 200);  // DIST "60"
  std::string path = ::testing::TempDir() + "tvx-pushback.png";
  ASSERT_TRUE(art::renderGaugePng(*gaugeNamed("Tarvex_Pushback"), path.c_str()));
  art::Image back;
  ASSERT_TRUE(art::readPng(path.c_str(), &back));
  EXPECT_EQ(art::compareImages(back, pushback, 0), 0);
  std::remove(path.c_str());

  // Closing the main panel withdraws its surface: it then shows its bitmaps only.
  EXPECT_EQ(sim.clickAt("Tarvex_MainPanel", 716, 29), "");  // close screw
  sim.runFrames(1);
  EXPECT_EQ(gaugeNamed("Tarvex_MainPanel")->elements[1].surface, nullptr);
  EXPECT_EQ(brightest(compose("Tarvex_MainPanel"), 80, 17, 200, 25), 0);
}

// The main panel binds the flight plan's airports; the update cycle reads the weather, position and
// region from the aircraft.
TEST(PanelsWithUpdateCycle, ReadAirportsWeatherAndPositionFromTheAircraft) {
  resetCrewState();
  Simulator sim;
  sim.attachModule(&tvx::crew::sim::importTable(), &panelsWithUpdateCycleModule(), "panels");
  ASSERT_TRUE(sim.set("dep_apt", "EGLL"));
  ASSERT_TRUE(sim.set("arr_apt", "LFPG"));
  ASSERT_TRUE(sim.set("cloud_base_m", 1000.0));
  ASSERT_TRUE(sim.set("ipc_04cb", 4.0));
  ASSERT_TRUE(sim.set("lat", 51.47));
  ASSERT_TRUE(sim.set("lon", -0.45));
  sim.start();
  sim.runFrames(1);
  EXPECT_TRUE(crew.depAirport.equals("EGLL"));
  EXPECT_TRUE(crew.arrAirport.equals("LFPG"));
  EXPECT_EQ(crew.ipc0EA4Feet, 3280);
  EXPECT_EQ(crew.ipc04CB, 4);
  EXPECT_NEAR(crew.latitudeDeg, 51.47, 1e-4);
  EXPECT_EQ(crew.region, 2);
  sim.shutdown();
}

// The panels show what was sampled in the frame whether or not the update cycle runs. With it, the
// update cycle samples and the panels read; the main panel's first update comes before the update
// cycle's, so there it samples for itself and the tracker seed holds the clock and heading.
TEST(PanelsSampling, PanelsFollowTheAircraftWithAndWithoutTheUpdateCycle) {
  struct Case {
    const char* name;
    sdk::Linkage& module;
  } cases[] = {{"panels alone", panelsModule()}, {"with the update cycle", panelsWithUpdateCycleModule()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetCrewState();
    Simulator sim;
    sim.attachModule(&tvx::crew::sim::importTable(), &c.module, "panels");
    ASSERT_TRUE(sim.set("lat", 0.0));
    ASSERT_TRUE(sim.set("lon", 0.0));
    ASSERT_TRUE(sim.set("local_time", 100.0));
    ASSERT_TRUE(sim.set("heading_deg", 90.0));
    sim.start();
    sim.runFrames(1);
    EXPECT_FLOAT_EQ(crew.trackerSeed, 193.0f);  // accent 3 + clock 100 + heading 90
    EXPECT_FALSE(gaugeNamed("Tarvex_Preflight")->elements[0].visible);

    crew.panelLightsOn = 1;
    ASSERT_TRUE(sim.set("token364", 1.0));
    ASSERT_TRUE(sim.set("heading_deg", 200.0));
    sim.runFrames(1);
    EXPECT_TRUE(gaugeNamed("Tarvex_Preflight")->elements[0].visible);
    EXPECT_EQ(crew.headingInt, 200);
    EXPECT_FLOAT_EQ(crew.trackerSeed, 193.0f);
    sim.shutdown();
  }
}

}  // namespace
