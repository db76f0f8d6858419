// The ground-crew module on the host's simulated J41: the gauge contract, the aircraft's variables,
// the marshaller window and the timeline, with a stand-in player window.
#include <gtest/gtest.h>

#include "groundcrew/ground_crew.h"
#include "host/simulator.h"
#include "tests/groundcrew/ground_sim.h"
#include "tvx/copydata.h"

using namespace tvx::ground;
namespace plat = tvx::plat;
namespace sdk = tvx::sdk;
namespace host = tvx::host;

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
