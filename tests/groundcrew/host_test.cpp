// The ground-crew module on the host's simulated J41: the gauge contract, the aircraft's variables,
// the marshaller window and the timeline, with a stand-in player window.
#include <cstdio>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "groundcrew/ground_crew.h"
#include "host/simulator.h"
#include "panel-art/panel_art.h"
#include "tests/groundcrew/ground_sim.h"
#include "tvx/copydata.h"

using namespace tvx::ground;
namespace plat = tvx::plat;
namespace sdk = tvx::sdk;
namespace host = tvx::host;
namespace art = tvx::panelart;

namespace {

using OnTheHost = tvx::test::GroundCrewTest;

std::string take(plat::CopyDataWindow& w) {
  plat::CopyDataMessage m;
  std::string error;
  if (w.receive(m, &error) != plat::CopyDataWindow::Receive::Message) return "";
  return (m.senderTitle.empty() ? "none" : m.senderTitle) + "|" + m.data;
}

TEST_F(OnTheHost, ChocksInThroughTheMarshallerWindow) {
  touch("fsx.exe");
  std::string error;
  auto player = plat::CopyDataWindow::create("Pelmora", nullptr, &error);
  ASSERT_TRUE(player) << error;

  host::Simulator flight;
  sdk::ImportTable table{};
  sdk::Linkage linkage = makeLinkage();
  bindImportTable(&table);
  flight.attachModule(&table, &linkage, "PelmoraJ41");
  flight.start();
  EXPECT_EQ(groundState.simGeneration, 10);
  ASSERT_TRUE(flight.set("time_of_day", 3));
  ASSERT_TRUE(flight.set("max_gross_weight_lb", 12590));

  flight.runFrames(kLaunchCloseCount + 5);
  EXPECT_FALSE(flight.windows().isOpen(kMarshallerWindow)) << "put away after the player's start";
  flight.key(66507, kMarshallerWindow);
  ASSERT_EQ(flight.click("Marshaller", mouseAreaIndex("CHOCKS IN")), "");
  EXPECT_EQ(flight.click("Marshaller", mouseAreaIndex("left screw")), "");
  EXPECT_EQ(take(*player), "none|open:");

  flight.runFrames(80);
  EXPECT_EQ(flight.get("L:WheelChocksVis"), 0.0);
  flight.runFrames(1);
  EXPECT_EQ(take(*player), "none|play:night_chocks_in.wmv");
  EXPECT_EQ(flight.get("L:WheelChocksVis"), 1.0);
  EXPECT_EQ(flight.get("L:TieDowns"), 1.0);
  EXPECT_EQ(flight.get("L:bKolodka"), 1.0);
  flight.runFrames(200);
  EXPECT_EQ(flight.get("L:CargoVis"), 1.0);
  EXPECT_EQ(groundState.sequences[CHOCKS_IN].request, 0);

  auto commands = flight.timeline().events("player");
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].field("launch"), "Pelmora/pelmora");
  EXPECT_EQ(commands[1].field("command"), "open:");
  EXPECT_EQ(commands[2].field("command"), "play:night_chocks_in.wmv");
  EXPECT_EQ(commands[2].field("delivered"), "1");

  flight.shutdown();
  EXPECT_EQ(take(*player), "none|quit:");
  bindImportTable(nullptr);
}

// The marshaller panel as the snapshots (and the live page) show it: each sequence's indicator is
// drawn over its button, as many progress lamps lit as the sequence's frame, normal and lit alike.
TEST_F(OnTheHost, SnapshotsShowTheSequencesProgress) {
  host::SimOptions options;
  options.panelsDir = root + "/shots";
  host::Simulator flight(options);
  sdk::ImportTable table{};
  sdk::Linkage linkage = makeLinkage();
  bindImportTable(&table);
  flight.attachModule(&table, &linkage, "PelmoraJ41");
  flight.start();
  flight.runFrames(kLaunchCloseCount + 5);
  flight.key(66507, kMarshallerWindow);
  flight.runFrames(1);

  // The panel as the next snapshot shows it; the indicator of the button at x, its lamps lit.
  int shots = 0;
  auto snapshot = [&] {
    flight.snapshot();
    char name[32];
    std::snprintf(name, sizeof name, "/%03d-Marshaller.png", ++shots);
    art::Image image;
    EXPECT_TRUE(art::readPng((options.panelsDir + name).c_str(), &image)) << name;
    return image;
  };
  auto lampsLit = [](const art::Image& panel, int x) {
    int lit = 0;
    for (int lamp = 1; lamp <= 4; ++lamp) lit += ((panel.pixel(x + 12 * lamp, 30 + 47) >> 8) & 0xFF) > 0xC0;
    return lit;
  };
  constexpr int kChocksInX = 47, kGpuConX = 346;

  art::Image atRest = snapshot();
  EXPECT_EQ(lampsLit(atRest, kGpuConX), 0);
  EXPECT_EQ(atRest.pixel(kGpuConX + 30, 30 + 47) >> 24, 0xFFu) << "the indicator is drawn";

  ASSERT_EQ(flight.click("Marshaller", mouseAreaIndex("GPU CON")), "");
  std::set<int> framesSeen;
  for (int update = 0; update < 14; ++update) {
    if (update == 6) {
      ASSERT_EQ(flight.click("Marshaller", mouseAreaIndex("LIGHT")), "");
    }
    flight.runFrames(1);
    const int frame = groundState.sequences[GPU_CON].frame;
    framesSeen.insert(frame);
    art::Image panel = snapshot();
    EXPECT_EQ(lampsLit(panel, kGpuConX), frame) << "update " << update << ", light " << groundState.panelLit;
    EXPECT_EQ(lampsLit(panel, kChocksInX), 0);
  }
  EXPECT_EQ(framesSeen, (std::set<int>{1, 2, 3, 4}));
  EXPECT_EQ(groundState.panelLit, 1);
  flight.shutdown();
  bindImportTable(nullptr);
}

TEST_F(OnTheHost, TheLoadableModuleOffersItsGaugesAndWorks) {
  host::Simulator flight;
  std::string error;
  ASSERT_TRUE(flight.loadModule(PELMORA_MODULE, &error)) << error;
  flight.start();
  ASSERT_NE(flight.gauges().findGauge("Icon"), nullptr);
  ASSERT_NE(flight.gauges().findGauge("Marshaller"), nullptr);
  flight.key(66507, kMarshallerWindow);
  ASSERT_EQ(flight.click("Marshaller", mouseAreaIndex("GPU CON")), "");
  flight.runFrames(140);
  EXPECT_EQ(flight.get("L:PowerCartVis"), 0.0);
  flight.runFrames(1);
  EXPECT_EQ(flight.get("L:PowerCartVis"), 1.0);
  EXPECT_EQ(flight.get("L:ExtPwrAvail"), 1.0);
  flight.shutdown();
  auto player = flight.timeline().events("player");
  ASSERT_EQ(player.size(), 3u);
  EXPECT_EQ(player[1].field("command"), "play:day_gpu_connect.wmv");
  EXPECT_EQ(player[2].field("command"), "quit:");
}

}  // namespace
