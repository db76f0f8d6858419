// The live page's channel on a run with the crew attached, in virtual time: what the page sends is
// run on the simulator thread and recorded like the captain's own input.
#include "host/live_page.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/simulator.h"
#include "host/voice.h"
#include "speech/voice.h"
#include "tests/host/live_page_client.h"
#include "tvx/gauges.h"

extern "C" tvx::sdk::Linkage Linkage;  // the crew module, linked in
extern "C" tvx::sdk::ImportTable ImportTable;

namespace host = tvx::host;
namespace speech = tvx::speech;
using tvx::hosttest::LivePage;

namespace {

// A run with the crew, the live view and the captain's voice in one voice mode.
struct LivePageRun {
  explicit LivePageRun(const char* mode) {
    setenv("TVX_APPDATA", "/nonexistent-tvx-appdata", 1);
    setenv("TVX_TRACKER_HOST", "", 1);
    sim.attachModule(&ImportTable, &Linkage, "TarvexJ41");
    host::VoiceOptions options;
    options.mode = mode;
    options.terminal = nullptr;
    std::string error;
    EXPECT_TRUE(voice.install(sim, options, &error)) << error;
    EXPECT_TRUE(sim.startLiveView(0, &error)) << error;
    host::connectLivePage(sim);
    sim.start();
    sim.set("on_ground", 1);
    sim.runFrames(40);  // the crew's recogniser starts
  }
  ~LivePageRun() {
    voice.finish();
    sim.shutdown();
    speech::resetVoiceSettings();
  }
  // Runs frames once `count` messages from the page wait for the simulator thread (they come over a
  // real socket), then a second of flight for the crew to take them.
  void runPageInput(size_t count) {
    for (int i = 0; i < 500 && sim.liveView()->pendingClicks() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    sim.runFrames(20);
  }
  host::Simulator sim;
  host::VoiceInput voice;
};

// Whatever the voice mode (the page's own, stream, included), a typed phrase is heard as its words,
// exactly as a line typed on the terminal: never synthesised and decoded, so never misheard.
TEST(LivePage, TypedPhrasesAreHeardAsTypedLinesWhateverTheVoiceMode) {
  for (const char* mode : {"stream", "espeak"}) {
    SCOPED_TRACE(mode);
    LivePageRun run(mode);
    LivePage page(run.sim.liveViewPort());
    page.text("do=say&phrase=fly+me+to+the+moon");
    page.text("do=say&phrase=before+start+check");
    run.runPageInput(2);
    EXPECT_NE(page.readText().find("'fly me to the moon' is not a phrase of the command grammar"),
              std::string::npos);

    const host::Timeline& timeline = run.sim.timeline();
    std::vector<host::TimelineEvent> said = timeline.events("say");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].field("phrase"), "before start check");
    EXPECT_EQ(said[0].field("from"), "page");
    std::vector<host::TimelineEvent> heard = timeline.events("heard");
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].field("phrase"), "before start check");
    EXPECT_FALSE(heard[0].has("latency_ms")) << "heard from audio, not as typed";
    EXPECT_TRUE(timeline.events("not-heard").empty());

    // A page opened afterwards sees it on its strip.
    LivePage late(run.sim.liveViewPort());
    const std::string history = late.readText("history");
    EXPECT_NE(history.find("\"kind\":\"page\",\"do\":\"say\",\"phrase\":\"fly me to the moon\",\"refused\""),
              std::string::npos)
        << history;
    EXPECT_NE(history.find("\"kind\":\"heard\",\"phrase\":\"before start check\""), std::string::npos);
  }
}

}  // namespace
