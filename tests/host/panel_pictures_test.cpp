// The panels as pictures: snapshot files of the open windows' gauges, composed, and the live view's
// web page, pictures and clicks (over real HTTP on 127.0.0.1), delivered on the simulator thread.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "host/simulator.h"
#include "panel-art/live_view.h"
#include "panel-art/panel_art.h"
#include "tests/host/http_client.h"
#include "tests/host/test_module.h"
#include "tvx/clock.h"

using namespace tvx::host;
using tvx::hosttest::httpRequest;
using tvx::hosttest::liveUrl;
using tvx::hosttest::TestModuleLog;
namespace art = tvx::panelart;
namespace sdk = tvx::sdk;

namespace {

// Each test gets a fresh simulator with the test module attached and its own snapshot folder,
// which is removed afterwards.
class PanelPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    // The module's log is cleared through its pointer, so that click counts and the last click's
    // details start from zero in every test.
    module = tvx::hosttest::testModule();
    *module.log = TestModuleLog{};
    // The process id in the folder name keeps test processes that run at the same time from
    // writing into one folder.
    dir = ::testing::TempDir() + "tvx-pictures-" + std::to_string(::getpid());
    SimOptions options;
    options.panelsDir = dir;
    sim = std::make_unique<Simulator>(options);
    sim->attachModule(module.imports, module.linkage, "test");
  }
  void TearDown() override {
    sim.reset();
    // The simulator is released first, then the folder with every picture it wrote is removed.
    std::system(("rm -rf '" + dir + "'").c_str());
  }
  // Decodes PNG bytes received over HTTP. readPng takes a path, so the bytes go through a
  // temporary file that is deleted again.
  static art::Image decode(const std::string& png) {
    std::string path = ::testing::TempDir() + "tvx-live-" + std::to_string(::getpid()) + ".png";
    std::ofstream(path, std::ios::binary) << png;
    art::Image img;
    EXPECT_TRUE(art::readPng(path.c_str(), &img));
    std::remove(path.c_str());
    return img;
  }
  std::unique_ptr<Simulator> sim;
  tvx::hosttest::TestModule module;
  std::string dir;
};

TEST_F(PanelPictures, SnapshotWritesEachOpenGaugeComposed) {
  sim->start();
  sim->runFrames(1);
  // Window 1002 is still closed at this first snapshot.
  sim->snapshot("closed popup");
  sim->key(kOpenWindowEvent, 1002);
  sim->runFrames(1);
  sim->snapshot();
  // Each snapshot adds one timeline event, whose "files" field counts the pictures written.
  auto shots = sim->timeline().events("snapshot");
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(shots[0].field("files"), "1");  // window 1002 closed: the main panel's gauge only
  EXPECT_EQ(shots[1].field("files"), "2");
  EXPECT_FALSE(shots[1].has("error"));

  art::Image main, popup;
  // The 002 prefix is the second snapshot's. The first wrote no popup file, as checked below.
  ASSERT_TRUE(art::readPng((dir + "/002-Test_Main.png").c_str(), &main));
  ASSERT_TRUE(art::readPng((dir + "/002-Tarvex_PanelSwitcher.png").c_str(), &popup));
  // Main and popup sizes are the gauges' own, the same sizes the live view's gauge list reports.
  EXPECT_EQ(main.width, 80);  // the whole gauge, not its 8 x 4 element
  EXPECT_EQ(main.height, 20);
  EXPECT_EQ(main.pixel(0, 0), 0xFFFFFFFFu);  // the one white pixel the gauge drew
  EXPECT_EQ(main.pixel(1, 0), 0u);
  EXPECT_EQ(popup.width, 16);
  FILE* none = std::fopen((dir + "/001-Tarvex_PanelSwitcher.png").c_str(), "rb");
  EXPECT_EQ(none, nullptr);
  if (none) std::fclose(none);
}

// A folder under /proc cannot be created, so the snapshot writes nothing and its event carries the
// reason.
TEST_F(PanelPictures, SnapshotIntoAFolderThatCannotBeMadeSaysSo) {
  SimOptions options;
  options.panelsDir = "/proc/no-such-place/panels";
  // The fixture's simulator is released before a second one is built here.
  sim.reset();
  Simulator other(options);
  other.attachModule(module.imports, module.linkage, "test");
  other.runFrames(1);
  other.snapshot();
  auto shots = other.timeline().events("snapshot");
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0].field("files"), "0");
  EXPECT_NE(shots[0].field("error").find("cannot create /proc/no-such-place/panels"), std::string::npos);
}

// Port 0 lets the system choose a free port, which liveViewPort then reports.
TEST_F(PanelPictures, LiveViewServesPageListPicturesAndTakesClicks) {
  std::string error;
  ASSERT_TRUE(sim->startLiveView(0, &error)) << error;
  const unsigned port = sim->liveViewPort();
  ASSERT_NE(port, 0u);
  sim->start();
  // Frames run on the test's own thread, so its id is the simulator thread that clicks must arrive
  // on.
  const uint64_t simThread = tvx::plat::currentThreadId();
  sim->runFrames(1);

  auto page = httpRequest(liveUrl(port, "/"));
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.contentType.find("text/html"), std::string::npos);
  auto list = httpRequest(liveUrl(port, "/gauges"));
  ASSERT_EQ(list.status, 200);
  // The list holds both gauges, each with its size and whether its window is open.
  EXPECT_NE(list.body.find("{\"name\":\"Test_Main\",\"width\":80,\"height\":20,\"open\":true}"),
            std::string::npos)
      << list.body;
  EXPECT_NE(list.body.find("{\"name\":\"Tarvex_PanelSwitcher\",\"width\":16,\"height\":8,\"open\":false}"),
            std::string::npos)
      << list.body;
  auto png = httpRequest(liveUrl(port, "/gauge/Test_Main.png"));
  ASSERT_EQ(png.status, 200);
  EXPECT_EQ(png.contentType, "image/png");
  ASSERT_TRUE(tvx::hosttest::looksLikePng(png.body));
  art::Image img = decode(png.body);
  EXPECT_EQ(img.width, 80);
  EXPECT_EQ(img.pixel(0, 0), 0xFFFFFFFFu);
  // An unknown gauge name gets a 404, not an empty picture.
  EXPECT_EQ(httpRequest(liveUrl(port, "/gauge/Nothing.png")).status, 404);

  // A click is answered at once and delivered at the next frame, on the simulator thread.
  EXPECT_EQ(httpRequest(liveUrl(port, "/click"), "gauge=Test_Main&x=45&y=5&button=wheelup").status, 202);
  // The 202 arrives before any frame has run, so the gauge has not seen the click yet.
  EXPECT_EQ(module.log->clicks, 0);
  sim->runFrames(1);
  EXPECT_EQ(module.log->clicks, 1);
  EXPECT_EQ(module.log->lastClickFlags, sdk::kMouseWheelUp);
  // x=45 on the gauge lands in the area starting at x=40, so the gauge sees 45 - 40 = 5.
  EXPECT_EQ(module.log->lastClickX, 5);  // relative to the area at 40,0
  EXPECT_EQ(module.log->lastClickThread, simThread);

  // The held button's repeat, a button no area takes there, a button that does not exist, a closed
  // window: each is in the timeline, only the first reaches the gauge.
  for (const char* form :
       {"gauge=Test_Main&x=5&y=5&button=repeat", "gauge=Test_Main&x=5&y=5&button=middle",
        "gauge=Test_Main&x=5&y=5&button=thumb", "gauge=Tarvex_PanelSwitcher&x=1&y=1&button=left"})
    EXPECT_EQ(httpRequest(liveUrl(port, "/click"), form).status, 202) << form;
  // A coordinate that is not a number gets a 400 at once and never reaches the timeline.
  EXPECT_EQ(httpRequest(liveUrl(port, "/click"), "gauge=Test_Main&x=a&y=5&button=left").status, 400);
  sim->runFrames(1);
  EXPECT_EQ(module.log->clicks, 2);
  EXPECT_EQ(module.log->lastClickFlags, sdk::kMouseLeftRepeat);
  auto clicks = sim->timeline().events("click");
  // Five click events: the wheel-up click plus the four from the loop. The 400 request is not
  // among them.
  ASSERT_EQ(clicks.size(), 5u);
  EXPECT_EQ(clicks[1].field("button"), "repeat");
  EXPECT_FALSE(clicks[1].has("ignored"));
  // The middle button and the closed window are refused with a reason, whose wording is not fixed
  // here.
  EXPECT_NE(clicks[2].field("ignored"), "");
  EXPECT_EQ(clicks[3].field("ignored"), "no mouse button 'thumb'");
  EXPECT_NE(clicks[4].field("ignored"), "");

  // The view goes with the simulator's shutdown.
  sim->shutdown();
  // After shutdown the port reads 0, and a request gets status 0 (no answer at all).
  EXPECT_EQ(sim->liveViewPort(), 0u);
  EXPECT_EQ(httpRequest(liveUrl(port, "/gauges")).status, 0);
}

// A second LiveView already holds a port, so the simulator's own view cannot listen there.
TEST_F(PanelPictures, LiveViewOnABusyPortSaysWhy) {
  art::LiveView squatter;
  std::string error;
  ASSERT_TRUE(squatter.start(0, &error)) << error;
  EXPECT_FALSE(sim->startLiveView(squatter.port(), &error));
  EXPECT_NE(error.find("cannot listen on 127.0.0.1:" + std::to_string(squatter.port())), std::string::npos)
      << error;
  // A failed start leaves the simulator without a view.
  EXPECT_EQ(sim->liveViewPort(), 0u);
  ASSERT_TRUE(sim->startLiveView(0, &error)) << error;
  // Once a view runs, another start is refused even on a busy port, with "already listens" as the
  // reason.
  EXPECT_FALSE(sim->startLiveView(squatter.port(), &error));  // one view per simulator
  EXPECT_NE(error.find("already listens"), std::string::npos) << error;
}

}  // namespace
