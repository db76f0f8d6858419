// The live view's WebSocket channel against bad input from a page: oversized messages, voice in the
// wrong format, a second talker, a page that goes away mid-utterance. Each is refused with a clear
// message to that page, and the other page and the frame's commands go on unaffected.
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>  // Boost 1.74's Asio uses std::exchange without it under C++20
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include "panel-art/live_view.h"
#include "tvx/clock.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tvx::panelart::LiveView;

// A page on the live channel, as a plain WebSocket client with a read timeout.
class Page {
 public:
  explicit Page(uint16_t port) : ws_(io_) {
    asio::ip::tcp::endpoint to(asio::ip::make_address("127.0.0.1"), port);
    beast::get_lowest_layer(ws_).connect(to);
    ws_.handshake("127.0.0.1", "/live");
    EXPECT_NE(readText("hello").find("\"audioChannels\""), std::string::npos);
  }
  void text(const std::string& message) {
    ws_.text(true);
    beast::error_code ec;  // a page the server closed cannot write any more
    ws_.write(asio::buffer(message), ec);
  }
  void binary(const std::string& bytes) {
    ws_.binary(true);
    ws_.write(asio::buffer(bytes));
  }
  // The next text message of this type ("" after 5 s or when the socket closed).
  std::string readText(const std::string& type = "error") {
    for (;;) {
      beast::flat_buffer buffer;
      // The stream's time limit holds for asynchronous reads only: a blocking read would wait for ever.
      beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(5));
      beast::error_code ec;
      ws_.async_read(buffer, [&](beast::error_code done, size_t) { ec = done; });
      io_.restart();
      io_.run();
      if (ec) {
        closeCode = ws_.reason().code;
        return "";
      }
      std::string text = beast::buffers_to_string(buffer.data());
      if (text.find("{\"type\":\"" + type + "\"") == 0) return text;
    }
  }
  void drop() { beast::get_lowest_layer(ws_).close(); }
  int closeCode = 0;

 private:
  asio::io_context io_;
  websocket::stream<beast::tcp_stream> ws_;
};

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
