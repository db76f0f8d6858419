// The live page in a real browser: Chromium, headless, its fake microphone playing the captain's
// "before start check" (synthesised by espeak-ng), opened on a real-time run with ?listen=1. The
// phrase reaches the crew through the page (heard, then the crew's answer on the timeline), the page
// receives the crew's audio, and a click, a typed phrase and a captain's control go through the same
// page. Chromium is driven through its remote debugging protocol (a WebSocket client from Boost.Beast).
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>  // Boost 1.74's Asio uses std::exchange without it under C++20

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/host/http_client.h"

extern char** environ;

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tvx::hosttest::httpRequest;
using tvx::hosttest::liveUrl;
using Clock = std::chrono::steady_clock;

const char kScenario[] =
    "at 00:00 set on_ground 1\n"
    "set parking_brake 1\n"
    "set exit_open 100\n"
    "set beacon 1\n"
    "set L:NavLightSwitch 2\n"
    "set L:LeftBatSwitch 1\n"
    "set L:RightBatSwitch 1\n"
    "at 00:01 click Tarvex_Icon 0 left\n"
    "at 00:02 click Tarvex_MainPanel @318,20\n"  // the phase: before start
    "end at 05:00\n";

std::string slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Polls until `done` or the wall-clock limit; true when done.
bool waitFor(const std::function<bool()>& done, int seconds) {
  const auto until = Clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// A process in a group of its own (Chromium starts helpers): the whole group goes at the end.
struct Child {
  pid_t pid = 0;
  bool start(const std::string& command) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    bool ok = posix_spawn(&pid, "/bin/sh", nullptr, &attr, const_cast<char**>(argv), environ) == 0;
    posix_spawnattr_destroy(&attr);
    return ok;
  }
  // Asks politely, then insists after a few seconds.
  void end() {
    if (pid <= 0) return;
    kill(-pid, SIGINT);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) {
        kill(-pid, SIGKILL);  // helpers left behind
        pid = 0;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = 0;
  }
};

// Chromium's remote debugging: Runtime.evaluate and mouse input on the one page.
class DevTools {
 public:
  bool connect(uint16_t port, std::string* error) {
    auto list = httpRequest("http://127.0.0.1:" + std::to_string(port) + "/json/list");
    boost::property_tree::ptree tree;
    try {
      std::istringstream in(list.body);
      boost::property_tree::read_json(in, tree);
    } catch (const std::exception& e) {
      *error = "no page list from Chromium: " + list.body;
      return false;
    }
    std::string url;
    for (const auto& [key, page] : tree)
      if (page.get<std::string>("type", "") == "page")
        url = page.get<std::string>("webSocketDebuggerUrl", "");
    const std::string prefix = "ws://127.0.0.1:" + std::to_string(port);
    if (url.rfind(prefix, 0) != 0) {
      *error = "no page to debug in " + list.body;
      return false;
    }
    beast::error_code ec;
    beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(10));
    beast::get_lowest_layer(ws_).connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    if (!ec) ws_.handshake("127.0.0.1:" + std::to_string(port), url.substr(prefix.size()), ec);
    beast::get_lowest_layer(ws_).expires_never();
    if (ec) *error = "cannot reach " + url + ": " + ec.message();
    return !ec;
  }

  // The value of a JavaScript expression on the page, as a string ("" when it failed).
  std::string evaluate(const std::string& expression) {
    return call("Runtime.evaluate",
                "{\"expression\":" + quoted("String(" + expression + ")") + ",\"returnByValue\":true}")
        .get<std::string>("result.value", "");
  }

  // The page's viewport, as a window of this size would give it.
  void resize(int width, int height) {
    call("Emulation.setDeviceMetricsOverride", "{\"width\":" + std::to_string(width) +
                                                   ",\"height\":" + std::to_string(height) +
                                                   ",\"deviceScaleFactor\":1,\"mobile\":false}");
  }

  void click(int x, int y) {
    for (const char* type : {"mousePressed", "mouseReleased"})
      call("Input.dispatchMouseEvent", "{\"type\":\"" + std::string(type) + "\",\"x\":" + std::to_string(x) +
                                           ",\"y\":" + std::to_string(y) +
                                           ",\"button\":\"left\",\"clickCount\":1}");
  }

 private:
  static std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      out += c == '\n' ? ' ' : c;
    }
    return out + "\"";
  }

  // One command (its params as JSON) and its result.
  boost::property_tree::ptree call(const std::string& method, const std::string& params) {
    const int id = ++lastId_;
    const std::string text =
        "{\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\",\"params\":" + params + "}";
    // Every exchange is bounded: a page that never answers fails the test instead of hanging it.
    bool failed = false;
    boost::property_tree::ptree result;
    bool done = false;
    std::function<void()> readReply = [&] {
      ws_.async_read(buffer_, [&](beast::error_code ec, size_t) {
        if (ec) return void(failed = true);
        boost::property_tree::ptree reply;
        std::istringstream in(beast::buffers_to_string(buffer_.data()));
        buffer_.consume(buffer_.size());
        try {
          boost::property_tree::read_json(in, reply);
        } catch (const std::exception&) {
        }
        if (reply.get<int>("id", 0) != id) return readReply();
        result = reply.get_child("result", {});
        done = true;
      });
    };
    ws_.async_write(asio::buffer(text), [&](beast::error_code ec, size_t) {
      if (ec) return void(failed = true);
      readReply();
    });
    io_.restart();
    io_.run_for(std::chrono::seconds(10));
    if (!done || failed) {
      beast::get_lowest_layer(ws_).cancel();
      io_.restart();
      io_.run_for(std::chrono::seconds(1));
      return {};
    }
    return result;
  }

  beast::flat_buffer buffer_;
  asio::io_context io_;
  websocket::stream<beast::tcp_stream> ws_{io_};
  int lastId_ = 0;
};

class BrowserFlight : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("TVX_TEST_BIN");
    if (!bin) GTEST_SKIP() << "TVX_TEST_BIN not set";
    ASSERT_EQ(access("/usr/bin/chromium", X_OK), 0) << "Chromium is missing (tools/install-deps.sh)";
#if defined(__SANITIZE_THREAD__)
    // The host decodes speech many times slower under ThreadSanitizer than a live page waits for.
    GTEST_SKIP() << "a real-time flight with the recogniser is too slow under ThreadSanitizer";
#endif
    char tmpl[] = "/tmp/tvx-browser-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    std::ofstream(dir + "/live.flight") << kScenario;
    // The captain's phrase after two seconds of silence (the page is listening by then); Chromium
    // plays the file over and over.
    ASSERT_EQ(std::system(("cd '" + dir +
                           "' && espeak-ng -w phrase.wav 'before start check' && "
                           "sox phrase.wav -r 48000 voice.wav pad 2 3 && ln -s '" +
                           bin + "/Tarvex2010' Tarvex2010")
                              .c_str()),
              0);
    ASSERT_TRUE(sim.start("cd '" + dir + "' && TVX_APPDATA='" + dir + "/appdata' TVX_WINDOWS_DIR='" + dir +
                          "/windows' exec '" + bin + "/tarvex-sim' run live.flight --live 0 --quiet" +
                          " --timeline t.jsonl 2>err.txt"));
    const std::string marker = "live view on http://127.0.0.1:";
    ASSERT_TRUE(waitFor([&] { return slurp(dir + "/err.txt").find(marker) != std::string::npos; }, 60))
        << slurp(dir + "/err.txt");
    std::string err = slurp(dir + "/err.txt");
    port = static_cast<uint16_t>(std::stoul(err.substr(err.find(marker) + marker.size())));

    ASSERT_TRUE(chromium.start(
        "exec /usr/bin/chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
        "--disable-background-networking --disable-component-update --disable-sync --disable-breakpad "
        "--user-data-dir='" +
        dir +
        "/chrome' --use-fake-ui-for-media-stream --use-fake-device-for-media-stream "
        "--use-file-for-fake-audio-capture='" +
        dir +
        "/voice.wav' --autoplay-policy=no-user-gesture-required "
        "--remote-debugging-port=0 --window-size=1400,900 'http://127.0.0.1:" +
        std::to_string(port) + "/?listen=1' >'" + dir + "/chrome.txt' 2>&1"));
    const std::string portFile = dir + "/chrome/DevToolsActivePort";
    ASSERT_TRUE(waitFor([&] { return !slurp(portFile).empty(); }, 60)) << slurp(dir + "/chrome.txt");
    std::string error;
    ASSERT_TRUE(waitFor([&] { return devtools.connect(std::stoi(slurp(portFile)), &error); }, 30)) << error;
  }
  void TearDown() override {
    chromium.end();
    sim.end();
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  }
  std::string timeline() { return slurp(dir + "/t.jsonl"); }
  // What the run and the page say about the voice, for a failure's message.
  std::string voiceStory() {
    std::istringstream in(timeline());
    std::string story, line;
    while (std::getline(in, line))
      if (line.find("\"kind\":\"sample\"") == std::string::npos &&
          line.find("\"kind\":\"tracker\"") == std::string::npos)
        story += line + "\n";
    return story + slurp(dir + "/err.txt") + httpRequest(liveUrl(port, "/report")).body;
  }

  std::string dir;
  uint16_t port = 0;
  Child sim, chromium;
  DevTools devtools;
};

TEST_F(BrowserFlight, CaptainTalksClicksAndTypesThroughThePageAndHearsTheCrew) {
  // The voice: heard through the page, and the crew answers it.
  const std::string heard = "\"kind\":\"heard\",\"phrase\":\"before start check\"";
  ASSERT_TRUE(waitFor([&] { return timeline().find(heard) != std::string::npos; }, 90)) << voiceStory();
  EXPECT_NE(timeline().find("\"kind\":\"page\",\"do\":\"talk\",\"state\":\"begin\""), std::string::npos);
  ASSERT_TRUE(waitFor(
      [&] { return timeline().find("\"kind\":\"cue\"", timeline().find(heard)) != std::string::npos; }, 30))
      << voiceStory();
  // The crew's audio reached the page (its own counter, read in the page and as it reports it).
  EXPECT_TRUE(waitFor([&] { return std::atol(devtools.evaluate("counters.audioBytes").c_str()) > 0; }, 30));
  EXPECT_NE(httpRequest(liveUrl(port, "/report")).body.find("\"mic\":\"on\""), std::string::npos);

  // (Hands-free asks again while the crew's recogniser is not listening yet: errors till then.)
  const std::string errorsBefore = devtools.evaluate("counters.errors");

  // A click on the crew's icon with the browser's own mouse.
  std::string at = devtools.evaluate(
      "(r => Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2))"
      "(document.getElementById('g-Tarvex_Icon').getBoundingClientRect())");
  ASSERT_NE(at.find(','), std::string::npos) << at;
  devtools.click(std::stoi(at), std::stoi(at.substr(at.find(',') + 1)));
  EXPECT_TRUE(waitFor(
      [&] {
        return httpRequest(liveUrl(port, "/gauges")).body.find("\"lastClick\":\"Tarvex_Icon ") !=
               std::string::npos;
      },
      20));

  // Typing: a phrase outside the grammar cannot be sent, one of it goes to the crew.
  auto type = [&](const std::string& text) {
    return devtools.evaluate(
        "(b => { b.value = '" + text +
        "'; b.dispatchEvent(new Event('input')); return $('send').disabled; })($('phrase'))");
  };
  EXPECT_EQ(type("fly me to the moon"), "true");
  EXPECT_EQ(type("repeat last"), "false");
  devtools.evaluate("$('send').click()");
  EXPECT_TRUE(waitFor(
      [&] {
        return timeline().find("\"kind\":\"page\",\"do\":\"say\",\"phrase\":\"repeat last\"") !=
               std::string::npos;
      },
      20));
  EXPECT_TRUE(waitFor(
      [&] { return timeline().find("\"kind\":\"say\",\"phrase\":\"repeat last\"") != std::string::npos; },
      20));

  // The captain's hand: flaps 9, a key event like a scenario's "key 65597 0".
  devtools.evaluate("document.querySelector('[data-control=flaps][data-value=\"9\"]').click()");
  EXPECT_TRUE(waitFor(
      [&] {
        return timeline().find("\"kind\":\"page\",\"do\":\"hand\",\"line\":\"key 65597 0\"") !=
               std::string::npos;
      },
      20));
  EXPECT_EQ(devtools.evaluate("counters.errors"), errorsBefore);

  // The layout: the strip stays in the window beside the panels, and goes under them in a narrow one.
  struct Window {
    int width;
    const char* strip;  // where the strip must be, as a JavaScript condition on s, c (strip, panels)
  };
  const Window windows[] = {
      {1400, "s.left >= c.right && s.right <= innerWidth"},
      {1000, "s.left >= c.right && s.right <= innerWidth"},
      {700, "s.top >= c.bottom && s.right <= innerWidth && s.width > innerWidth / 2"},
  };
  for (const Window& w : windows) {
    devtools.resize(w.width, 900);
    EXPECT_EQ(
        devtools.evaluate("((s, c) => " + std::string(w.strip) +
                          ")($('strip').getBoundingClientRect(), $('cockpit').getBoundingClientRect())"),
        "true")
        << w.width << " px: strip " << devtools.evaluate("JSON.stringify($('strip').getBoundingClientRect())")
        << ", panels " << devtools.evaluate("JSON.stringify($('cockpit').getBoundingClientRect())");
  }

  // Reloaded, the page shows what happened before it: the phase and the strip's last events.
  const std::string phase = devtools.evaluate("$('phase').textContent");
  EXPECT_TRUE(phase.rfind("phase: ", 0) == 0 && phase != "phase: \u2013") << phase;  // one was shown
  devtools.evaluate("location.reload()");
  EXPECT_TRUE(waitFor(
      [&] {
        return devtools.evaluate("$('events').textContent").find("heard \"before start check\"") !=
               std::string::npos;
      },
      20))
      << devtools.evaluate("$('events').textContent");
  EXPECT_TRUE(waitFor([&] { return devtools.evaluate("$('phase').textContent") == phase; }, 20))
      << devtools.evaluate("$('phase').textContent") << " after the reload, " << phase << " before";
}

}  // namespace
