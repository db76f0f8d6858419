// The live view's WebSocket channel against bad input from a page: oversized messages, voice in the
// wrong format, a second talker, a page that goes away mid-utterance. Each is refused with a clear
// message to that page, and the other page and the frame's commands go on unaffected.
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "panel-art/live_view.h"
#include "tests/host/live_page_client.h"
#include "tvx/clock.h"

namespace {

using tvx::panelart::LiveView;

using Page = tvx::hosttest::LivePage;

std::string samples(size_t count) { return std::string(count * 2, '\x01'); }

struct VoiceLog {
  std::mutex lock;
  std::vector<std::string> calls;
  void add(std::string call) {
    std::lock_guard<std::mutex> g(lock);
    calls.push_back(std::move(call));
  }
  std::vector<std::string> get() {
    std::lock_guard<std::mutex> g(lock);
    return calls;
  }
};

class LiveChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    tvx::plat::setTimeMode(tvx::plat::TimeMode::Virtual);
    LiveView::VoiceSink sink;
    sink.begin = [this] {
      voice.add("begin");
      return std::string();
    };
    sink.push = [this](const int16_t*, size_t count) { voice.add("push " + std::to_string(count)); };
    sink.end = [this](bool aborted) { voice.add(aborted ? "aborted" : "end"); };
    view.setVoiceSink(sink);
    std::string error;
    ASSERT_TRUE(view.start(0, &error)) << error;
  }
  // Runs a frame once `waiting` commands came in; returns the commands it ran.
  std::vector<std::string> frame(size_t waiting) {
    for (int i = 0; i < 500 && view.pendingClicks() < waiting; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> ran;
    view.frame({}, nullptr, [&](const std::map<std::string, std::string>& f) {
      std::string line;
      for (const auto& [k, v] : f) line += (line.empty() ? "" : "&") + k + "=" + v;
      ran.push_back(line);
      return std::string(f.at("do") == "fly" ? "no such command" : "");
    });
    return ran;
  }
  const std::string begin = "do=talk&state=begin&rate=16000&format=s16le&channels=1";
  VoiceLog voice;
  LiveView view;
};

TEST_F(LiveChannel, BadMessagesAreRefusedClearlyAndTheChannelGoesOn) {
  Page page(view.port());
  struct Case {
    const char* what;
    std::string message;
    const char* error;
  };
  const Case cases[] = {
      {"no do", "hello", "a message needs do=WHAT"},
      {"text beyond the limit", "do=hand&x=" + std::string(LiveView::kMaxTextMessage, 'x'),
       "message too long"},
      {"a click without its place", "do=click&gauge=Tarvex_Icon", "a click needs gauge, x, y and button"},
      {"voice at 44.1 kHz", "do=talk&state=begin&rate=44100&format=s16le&channels=1",
       "the voice must be 16000 Hz, s16le, 1 channel (not 44100 Hz"},
      {"voice as floats", "do=talk&state=begin&rate=16000&format=f32le&channels=1", "f32le"},
      {"stereo voice", "do=talk&state=begin&rate=16000&format=s16le&channels=2", "2 channel"},
      {"an end without a talk", "do=talk&state=end", "not talking"},
  };
  for (const Case& c : cases) {
    page.text(c.message);
    EXPECT_NE(page.readText().find(c.error), std::string::npos) << c.what;
  }
  page.binary(samples(10));
  EXPECT_NE(page.readText().find("voice without do=talk&state=begin"), std::string::npos);
  EXPECT_TRUE(voice.get().empty());

  // Within a talk: odd bytes and an oversized chunk end the utterance; the next talk is heard again.
  page.text(begin);
  page.binary(samples(160));
  page.binary("\x01\x02\x03");
  EXPECT_NE(page.readText().find("16-bit (an odd number of bytes came); the utterance is dropped"),
            std::string::npos);
  page.text(begin);
  page.binary(samples(LiveView::kMaxVoiceMessage));
  EXPECT_NE(page.readText().find("voice message too long"), std::string::npos);
  page.text(begin);
  page.binary(samples(320));
  page.text("do=talk&state=end");
  page.text("do=hand&control=gear&value=down");
  page.text("do=fly");
  std::vector<std::string> ran = frame(8);
  EXPECT_EQ(voice.get(), (std::vector<std::string>{"begin", "push 160", "aborted", "begin", "aborted",
                                                   "begin", "push 320", "end"}));
  EXPECT_EQ(ran,
            (std::vector<std::string>{"do=talk&state=begin", "do=talk&state=aborted", "do=talk&state=begin",
                                      "do=talk&state=aborted", "do=talk&state=begin", "do=talk&state=end",
                                      "control=gear&do=hand&value=down", "do=fly"}));
  EXPECT_NE(page.readText().find("no such command"), std::string::npos);

  // Beyond the channel's own limit a message is not even read: the page is closed with the reason.
  page.text(std::string(2 * 1024 * 1024, 'x'));
  EXPECT_EQ(page.readText(), "");
  EXPECT_EQ(page.closeCode, 1009);  // "message too big"
  Page next(view.port());
  next.text("do=hand&control=flaps&value=9");
  EXPECT_EQ(frame(1), (std::vector<std::string>{"control=flaps&do=hand&value=9"}));
}

TEST_F(LiveChannel, OneTalkerAtATimeAndAPageThatGoesAwayEndsItsUtterance) {
  Page first(view.port()), second(view.port());
  first.text(begin);
  // The two pages' messages race on the server: the first must hold the talk before the second asks.
  EXPECT_NE(first.readText("talk").find("\"state\":\"open\""), std::string::npos);
  first.binary(samples(100));
  second.text(begin);
  EXPECT_NE(second.readText().find("another page is talking; one captain at a time"), std::string::npos);
  second.binary(samples(100));
  EXPECT_NE(second.readText().find("voice without do=talk&state=begin"), std::string::npos);

  first.drop();  // mid-utterance
  for (int i = 0; i < 500 && voice.get().size() < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(voice.get(), (std::vector<std::string>{"begin", "push 100", "aborted"}));
  second.text(begin);  // the talk is free again
  second.binary(samples(50));
  second.text("do=talk&state=end");
  second.text("do=hand&control=gear&value=up");
  for (int i = 0; i < 500 && voice.get().size() < 6; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(voice.get(),
            (std::vector<std::string>{"begin", "push 100", "aborted", "begin", "push 50", "end"}));
  EXPECT_EQ(frame(5).back(), "control=gear&do=hand&value=up");
}

}  // namespace

// A page that connects late (a second viewer, a reload) is sent the run's state and the strip's last
// kept events, oldest first, and then only what comes after; events not kept are not replayed.
TEST_F(LiveChannel, APageThatConnectsLateGetsTheStateAndTheLastEvents) {
  const size_t kept = LiveView::kHistoryEvents + 30;
  for (size_t n = 0; n < kept; ++n) {
    view.broadcastEvent("{\"n\":" + std::to_string(n) + "}", true);
    view.broadcastEvent("{\"sample\":" + std::to_string(n) + "}");
  }
  view.setPageState("phase", "{\"kind\":\"phase\",\"phase\":\"taxi\"}");

  Page late(view.port());
  EXPECT_NE(
      late.hello.find("\"talk\":\"free\",\"state\":{\"phase\":{\"kind\":\"phase\",\"phase\":\"taxi\"}}"),
      std::string::npos)
      << late.hello;
  std::string expected = "{\"type\":\"history\",\"events\":[";
  for (size_t n = kept - LiveView::kHistoryEvents; n < kept; ++n)
    expected += (n == kept - LiveView::kHistoryEvents ? "{\"n\":" : ",{\"n\":") + std::to_string(n) + "}";
  EXPECT_EQ(late.readText("history"), expected + "]}");
  view.broadcastEvent("{\"n\":\"after\"}", true);
  EXPECT_EQ(late.readText("event"), "{\"type\":\"event\",\"event\":{\"n\":\"after\"}}");

  // While a page holds the talk, the next one is told so at once.
  late.text(begin);
  EXPECT_NE(late.readText("talk").find("open"), std::string::npos);
  Page second(view.port());
  EXPECT_NE(second.hello.find("\"talk\":\"taken\""), std::string::npos) << second.hello;
  EXPECT_NE(second.readText("history").find("{\"n\":\"after\"}]}"), std::string::npos);
}
