// The live page's messages as any program on the network may send them, through the real server on a
// port of this process: raw HTTP requests (POST /click, GET of files, gauges and documents, upgrades),
// and text and binary messages on the live channel from two pages at once. After every message the
// host's frame runs, as the simulator thread would run it.
//
// An input is a list of records: one byte for the kind (taken modulo 5), two bytes of length (little
// endian), then the message. Kinds: 0 an HTTP request on a connection of its own; 1 and 2 a text and a
// binary message from the first page; 3 and 4 the same from the second page. The pages connect when
// they first send and leave at the end of the input, so every input starts with nobody talking.
//
// Besides crashes it traps a server that stops answering, and a voice sink used out of turn.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "panel-art/live_view.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using tvx::panelart::LiveView;

constexpr auto kAnswerWithin = std::chrono::seconds(5);

// Connections are reset when done with, not closed: a closed one waits in TIME_WAIT, and a long run
// makes thousands a second, so the local ports would run out.
void reset(tcp::socket& socket) {
  beast::error_code ec;
  socket.set_option(asio::socket_base::linger(true, 0), ec);
  socket.close(ec);
}

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "live_fuzz: %s\n", what);
  std::abort();
}

// The captain's voice as the speech engine takes it: one utterance at a time, never too much at once.
struct Voice {
  std::atomic<bool> open{false};
  LiveView::VoiceSink sink() {
    return {[this] {
              if (open.exchange(true)) fault("a second talk began before the first ended");
              return std::string();
            },
            [this](const int16_t*, size_t count) {
              if (!open) fault("voice came outside a talk");
              if (count > LiveView::kMaxVoiceMessage / 2) fault("a voice message beyond the limit was taken");
            },
            [this](bool) {
              if (!open.exchange(false)) fault("a talk ended that had not begun");
            }};
  }
};

struct Server {
  asio::io_context io;
  Voice voice;
  LiveView view;
  Server() {
    view.setVoiceSink(voice.sink());
    view.setDocument("grammar.json", "application/json", "{\"rules\":[]}");
    std::string error;
    if (!view.start(0, &error)) fault(error.c_str());
  }
  tcp::endpoint endpoint() const { return {asio::ip::make_address("127.0.0.1"), view.port()}; }
  // What the simulator thread does every frame: runs the pages' clicks and commands.
  void frame() {
    view.frame(
        {},
        [](const std::string&, int, int, const std::string& button) {
          return button == "left" ? std::string() : "no such button";
        },
        [](const std::map<std::string, std::string>& fields) {
          return fields.count("phrase") ? std::string() : "not a command";
        });
  }
};

Server& server() {
  static Server* s = new Server();  // kept for the whole run; the server thread outlives every input
  return *s;
}

// libFuzzer's own timers (its time limit, its memory watch) send this process signals, and a blocking
// call they land in fails with EINTR: no fault of the server, so the connection is tried again.
bool interruptedByTheFuzzer(const beast::error_code& ec, int attempt) {
  return ec == asio::error::interrupted && attempt < 5;
}

// One request on its own connection; the answer is read to its end (the server closes after it).
void httpRequest(const std::string& bytes) {
  beast::tcp_stream stream(server().io);
  beast::error_code ec;
  for (int attempt = 1;; ++attempt) {
    stream.expires_after(kAnswerWithin);
    stream.connect(server().endpoint(), ec);
    if (!ec) break;
    reset(stream.socket());
    if (!interruptedByTheFuzzer(ec, attempt))
      fault(("the server refused a connection: " + ec.message()).c_str());
  }
  asio::write(stream.socket(), asio::buffer(bytes), ec);
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  char sink[4096];
  for (;;) {
    stream.read_some(asio::buffer(sink), ec);
    if (ec == beast::error::timeout) fault("an HTTP request got no answer and no close");
    if (ec) return reset(stream.socket());
  }
}

// A page on the live channel. Every message is followed by one the server always refuses with a
// numbered error, and the page reads until that error: the message has then been handled.
class Page {
 public:
  void send(const std::string& bytes, bool binary) {
    if (!ws_ && !connect()) return;
    beast::error_code ec;
    ws_->binary(binary);
    ws_->write(asio::buffer(bytes), ec);
    if (ec) return drop();
    const std::string mark = "sync" + std::to_string(++count_);
    ws_->text(true);
    ws_->write(asio::buffer("do=talk&state=" + mark), ec);
    if (ec) return drop();
    beast::flat_buffer buffer;
    for (;;) {
      beast::get_lowest_layer(*ws_).expires_after(kAnswerWithin);
      quickAcknowledge();
      ws_->read(buffer, ec);
      if (ec == beast::error::timeout) fault("a live channel message got no answer");
      if (ec) return drop();
      if (beast::buffers_to_string(buffer.data()).find("'" + mark + "'") != std::string::npos) return;
      buffer.consume(buffer.size());
    }
  }
  // The page goes away without a word, as a closed browser tab does.
  void leave() {
    if (ws_) reset(beast::get_lowest_layer(*ws_).socket());
    drop();
  }

 private:
  bool connect() {
    for (int attempt = 1;; ++attempt) {
      auto ws = std::make_unique<websocket::stream<beast::tcp_stream>>(server().io);
      beast::get_lowest_layer(*ws).expires_after(kAnswerWithin);
      beast::error_code ec;
      beast::get_lowest_layer(*ws).connect(server().endpoint(), ec);
      // Each message is followed at once by the mark: without this the second write waits for the
      // first one's acknowledgement.
      if (!ec) beast::get_lowest_layer(*ws).socket().set_option(tcp::no_delay(true), ec);
      if (!ec) ws->handshake("127.0.0.1", "/live", ec);
      if (!ec) {
        ws_ = std::move(ws);
        return true;
      }
      reset(beast::get_lowest_layer(*ws).socket());
      if (!interruptedByTheFuzzer(ec, attempt))
        fault(("the live channel refused a page: " + ec.message()).c_str());
    }
  }
  // The server's replies come in small writes, each held until the one before it is acknowledged:
  // acknowledging at once (Linux resets this after a while, so it is set before every read) keeps a
  // message from costing a delayed acknowledgement.
  void quickAcknowledge() {
    int on = 1;
    ::setsockopt(beast::get_lowest_layer(*ws_).socket().native_handle(), IPPROTO_TCP, TCP_QUICKACK, &on,
                 sizeof on);
  }
  void drop() {
    if (ws_) reset(beast::get_lowest_layer(*ws_).socket());
    ws_.reset();
  }

  std::unique_ptr<websocket::stream<beast::tcp_stream>> ws_;
  uint64_t count_ = 0;
};

// After the pages left, the server ends their talk on its own thread.
void waitForTheTalkToEnd() {
  const auto until = std::chrono::steady_clock::now() + kAnswerWithin;
  while (server().voice.open) {
    if (std::chrono::steady_clock::now() > until) fault("a page left and its talk never ended");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Page pages[2];
  size_t at = 0;
  while (at + 3 <= size) {
    const int kind = data[at] % 5;
    size_t length = data[at + 1] | (data[at + 2] << 8);
    at += 3;
    if (length > size - at) length = size - at;
    const std::string message(reinterpret_cast<const char*>(data + at), length);
    at += length;
    if (kind == 0)
      httpRequest(message);
    else
      pages[(kind - 1) / 2].send(message, kind % 2 == 0);
    server().frame();
  }
  for (Page& p : pages) p.leave();
  waitForTheTalkToEnd();
  server().frame();
  return 0;
}
