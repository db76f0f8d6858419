// The crew's panels in the host's pictures and live view: snapshot files of the open crew windows, and
// clicks from a real HTTP client that drive the crew (its flight phase, a held button's repeat).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "crew/core/crew_state.h"
#include "crew/core/module.h"
#include "crew/core/sim.h"
#include "crew/panels/panels.h"
#include "host/simulator.h"
#include "panel-art/panel_art.h"
#include "tests/host/http_client.h"
#include "tests/support/gauge_lookup.h"
#include "tests/support/panels_module.h"

namespace sdk = tvx::sdk;
namespace art = tvx::panelart;
using namespace tvx::crew;
using tvx::host::Simulator;
using tvx::hosttest::httpRequest;
using tvx::hosttest::liveUrl;

using tvx::test::gaugeNamed;

namespace {

sdk::Linkage& panelsModule() {
  static sdk::Linkage module = tvx::test::panelsOnlyLinkage();
  return module;
}

// The program's end: the font and drawing caches go, as tarvex-sim lets them go.
class CachesEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { art::releaseDrawingCaches(); }
};
const auto* const kCachesEnvironment = ::testing::AddGlobalTestEnvironment(new CachesEnvironment);

class CrewPanelsLive : public ::testing::Test {
 protected:
  void SetUp() override {
    resetCrewState();
    dir = ::testing::TempDir() + "tvx-crew-pictures-" + std::to_string(::getpid());
    tvx::host::SimOptions options;
    options.panelsDir = dir;
    sim = std::make_unique<Simulator>(options);
    sim->attachModule(&tvx::crew::sim::importTable(), &panelsModule(), "panels");
  }
  void TearDown() override {
    sim.reset();
    std::system(("rm -rf '" + dir + "'").c_str());
  }
  std::string click(const std::string& form) {
    auto reply = httpRequest(liveUrl(port, "/click"), form);
    EXPECT_EQ(reply.status, 202) << form;
    sim->runFrames(1);  // delivered at the next frame
    return httpRequest(liveUrl(port, "/gauges")).body;
  }
  std::unique_ptr<Simulator> sim;
  std::string dir;
  unsigned port = 0;
};

TEST_F(CrewPanelsLive, SnapshotWritesTheOpenCrewWindowsAsTheyAreShown) {
  sim->start();
  sim->key(tvx::host::kOpenWindowEvent, 1000);
  sim->runFrames(1);
  sim->snapshot("main panel");
  ASSERT_EQ(sim->timeline().events("snapshot")[0].field("files"), "1");
  art::Image file, shown;
  ASSERT_TRUE(art::readPng((dir + "/001-Tarvex_MainPanel.png").c_str(), &file));
  ASSERT_TRUE(art::composeGauge(*gaugeNamed("Tarvex_MainPanel"), &shown));
  EXPECT_EQ(file.width, 740);
  EXPECT_EQ(file.height, 57);
  EXPECT_EQ(art::compareImages(file, shown, 0), 0);
  // The background is there, not only the drawn phase window.
  art::Image background;
  ASSERT_TRUE(art::loadPanelBitmap(4401, &background));
  EXPECT_EQ(file.pixel(5, 5), background.pixel(5, 5));
  EXPECT_NE(file.pixel(5, 5), 0u);

  sim->key(tvx::host::kOpenWindowEvent, 1001);
  sim->runFrames(1);
  sim->snapshot();
  EXPECT_EQ(sim->timeline().events("snapshot")[1].field("files"), "5");  // and the four popups
  EXPECT_EQ(access((dir + "/002-Tarvex_Pushback.png").c_str(), R_OK), 0);
}

TEST_F(CrewPanelsLive, ClicksFromTheWebPageDriveTheCrew) {
  std::string error;
  ASSERT_TRUE(sim->startLiveView(0, &error)) << error;
  port = sim->liveViewPort();
  sim->start();
  sim->key(tvx::host::kOpenWindowEvent, 1000);
  sim->runFrames(1);
  auto before = httpRequest(liveUrl(port, "/gauge/Tarvex_MainPanel.png"));
  ASSERT_EQ(before.status, 200);
  ASSERT_EQ(crew.flightPhase, TURN);

  // The main panel's right arrow steps the flight phase.
  std::string list = click("gauge=Tarvex_MainPanel&x=328&y=30&button=left");
  EXPECT_EQ(crew.flightPhase, BEFORE_START);
  EXPECT_NE(list.find("\"lastClick\":\"Tarvex_MainPanel 328,30 left\""), std::string::npos) << list;
  sim->runFrames(4);  // the next picture (a few times a second)
  auto after = httpRequest(liveUrl(port, "/gauge/Tarvex_MainPanel.png"));
  ASSERT_EQ(after.status, 200);
  EXPECT_NE(after.body, before.body);  // the phase window shows the new phase

  // CFG opens the configuration window; the pushback angle steps by one per held-button repeat, as a
  // left click does.
  click("gauge=Tarvex_MainPanel&x=580&y=30&button=left");
  EXPECT_EQ(sim->importTable().sim->is_panel_window_visible_ident(1001), 1);
  int32_t angle = crew.pushbackAngle;
  click("gauge=Tarvex_Pushback&x=640&y=20&button=repeat");
  EXPECT_EQ(crew.pushbackAngle, angle - 1);
  click("gauge=Tarvex_Pushback&x=640&y=20&button=repeat");
  EXPECT_EQ(crew.pushbackAngle, angle - 2);
  list = click("gauge=Tarvex_Pushback&x=640&y=20&button=wheelup");
  EXPECT_EQ(crew.pushbackAngle, angle - 1);
  // A place without a control says so on the page.
  list = click("gauge=Tarvex_MainPanel&x=60&y=5&button=left");
  EXPECT_NE(list.find("\"lastClick\":\"Tarvex_MainPanel 60,5 left: Tarvex_MainPanel has no area at 60,5"),
            std::string::npos)
      << list;
}

}  // namespace
