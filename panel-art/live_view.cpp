/*
 * Serves a browser page over HTTP and a WebSocket live channel from one Asio thread, and hands
 * what the page sends to the simulator thread. HttpSession reads one request and either answers it
 * through State::answer or gives its socket to a WebSocketSession, and both call back into State
 * on the server thread. Sessions, talk, history and page state belong to that thread; other
 * threads change them only by posting to io. Snapshots, inputs, documents and the report sit
 * behind State's mutex, where frame() drains queued inputs through the host's handlers and stores
 * the gauge PNGs it composes. Broadcasts and page state are dropped while no server thread runs.
 */
#include "panel-art/live_view.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>  // Boost 1.74's Asio uses std::exchange without it under C++20

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <unistd.h>

#include "panel-art/panel_art.h"
#include "tvx/clock.h"

namespace tvx::panelart {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Limits given to the HTTP parser: a larger header or body fails the read and is answered 413.
constexpr size_t kMaxHeader = 16 * 1024;
constexpr size_t kMaxBody = 4 * 1024;
// Beyond this a WebSocket message is not kept: the channel is closed with "message too big".
constexpr size_t kMaxWebSocketMessage = 1024 * 1024;
// A message is read in pieces of at most this much, so one past the limit is caught as it comes.
constexpr size_t kReadPiece = 64 * 1024;
// Messages waiting for a slow page: crew audio beyond this is dropped (it would only play late).
constexpr size_t kMaxQueuedAudio = 32;
// A page with this many messages of any kind waiting gets no more until its writes drain the
// queue.
constexpr size_t kMaxQueuedText = 2048;
// At most this many distinct keys are kept in the report; keys already present may still be
// updated.
constexpr size_t kMaxReportKeys = 32;
// The only voice rate a page may announce in do=talk; it is also sent in hello.
constexpr uint32_t kVoiceRate = 16000;

using Fields = std::map<std::string, std::string>;

// One gauge as frame() last composed it, served by /gauges and /gauge/NAME.png; png is empty when
// composing failed.
struct Snapshot {
  std::string name;
  int32_t width = 0, height = 0;
  bool open = false;
  std::vector<uint8_t> png;
};

// A click or a command from a page, for the next frame.
struct PageInput {
  uint64_t session = 0;  // 0: a plain HTTP POST
  Fields fields;
};

// A body published with setDocument, served unchanged under /doc/NAME.
struct Document {
  std::string contentType, body;
};

struct MimeType {
  const char* extension;
  const char* type;
};
// Searched in order by mimeTypeOf; a file whose extension is not listed here is never served.
constexpr MimeType kMimeTypes[] = {
    {".html", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".txt", "text/plain; charset=utf-8"},
};

// Only '"' and '\\' get a backslash; any other byte below 0x20 becomes a space, so a newline in a
// gauge name still yields a valid JSON string. Example: a"b plus a newline gives a\"b followed by
// a space.
std::string jsonEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// '+' becomes a space, and a '%' whose next two characters pass isxdigit becomes one byte through
// strtol in base 16; a '%' that fails the check is copied as it stands. Example: "a%2Fb+c" gives
// "a/b c".
std::string urlDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Form data ("a=1&b=2"), decoded; the first of a repeated key wins.
Fields parseForm(const std::string& form) {
  Fields fields;
  size_t pos = 0;
  while (pos < form.size()) {
    size_t end = form.find('&', pos);
    if (end == std::string::npos) end = form.size();
    std::string pair = form.substr(pos, end - pos);
    // A piece without '=' is skipped, and emplace leaves an existing key alone. Example:
    // "a=1&a=2&b" gives {a: "1"}.
    size_t eq = pair.find('=');
    if (eq != std::string::npos)
      fields.emplace(urlDecode(pair.substr(0, eq)), urlDecode(pair.substr(eq + 1)));
    pos = end + 1;
  }
  return fields;
}

std::string field(const Fields& fields, const std::string& key) {
  auto it = fields.find(key);
  return it == fields.end() ? "" : it->second;
}

// Six characters at most, so the value always fits in an int; strtol must consume every character,
// so "12px" fails. On failure *out is left untouched.
bool parseInt(const std::string& s, int* out) {
  if (s.empty() || s.size() > 6) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (*end != '\0') return false;
  *out = static_cast<int>(v);
  return true;
}

// A click needs a non-empty gauge and button and an x and y that parseInt accepts; the button's
// value is not checked here.
bool validClick(const Fields& f) {
  int n;
  return !field(f, "gauge").empty() && !field(f, "button").empty() && parseInt(field(f, "x"), &n) &&
         parseInt(field(f, "y"), &n);
}

// A file name the page may ask for: no folders, no hidden files.
bool safeFileName(const std::string& name) {
  // Only letters, digits, '.', '-' and '_' pass, so any '/' and with it every folder path fails; a
  // leading '.' fails too, which rules out "..".
  if (name.empty() || name[0] == '.' || name.size() > 64) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') return false;
  return true;
}

// The name must be strictly longer than the extension. Returns nullptr for an unlisted extension,
// which answer() turns into 404.
const char* mimeTypeOf(const std::string& name) {
  for (const MimeType& m : kMimeTypes) {
    std::string ext = m.extension;
    if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
      return m.type;
  }
  return nullptr;
}

// Reads the whole file as bytes; false only when it cannot be opened.
bool readFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

std::string errorJson(const std::string& message) {
  return "{\"type\":\"error\",\"message\":\"" + jsonEscape(message) + "\"}";
}

// Resolves the running program through Linux's /proc/self/exe. readlink does not terminate the
// buffer, so the returned length builds the string. Example: "/opt/t/bin/prog" gives "/opt/t/bin";
// "." when the link cannot be read or has no slash.
std::string programFolder() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

class WebSocketSession;

}  // namespace

// A candidate counts only when its index.html is readable; the folder beside the program is tried
// first.
std::string findWebFolder() {
  const std::string folder = programFolder();
  for (const std::string& candidate : {folder + "/web", folder + "/../share/tarvex/web"})
    if (::access((candidate + "/index.html").c_str(), R_OK) == 0) return candidate;
  return "";
}

struct LiveView::State {
  // Concurrency hint 1: every handler runs on the single thread that calls io.run().
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  std::thread thread;
  uint16_t port = 0;
  std::string webFolder;
  VoiceSink voice;

  // The server thread's own: the pages connected and who is talking.
  std::map<uint64_t, std::weak_ptr<WebSocketSession>> sessions;
  // Handed out from 1 on the server thread, so 0 can mean a plain POST and no talker.
  uint64_t nextSession = 1;
  // The session holding the talk, or 0; at most one page talks at a time.
  uint64_t talker = 0;
  // Mirrors sessions.size() so pages(), broadcastEvent and broadcastAudio can read it from other
  // threads.
  std::atomic<size_t> pageCount{0};
  std::deque<std::string> history;               // kept events, oldest first
  std::map<std::string, std::string> pageState;  // name -> JSON value

  mutable std::mutex lock;  // guards everything below
  std::vector<Snapshot> snapshots;
  std::deque<PageInput> inputs;
  // Text of the most recent click frame() ran, sent as lastClick by /gauges.
  std::string lastClick;
  int refreshMs = 200;
  // While false, the next frame composes at once; afterwards lastRenderMs decides when a render is
  // due.
  bool everRendered = false;
  uint64_t lastRenderMs = 0;
  std::map<std::string, Document> documents;
  std::map<std::string, std::string> report;
  // Set from any thread by setAudioFormat and read into hello; 0 is sent as is.
  uint32_t audioRate = 0;

  void accept();
  http::response<http::string_body> answer(const http::request<http::string_body>& request);
  void sendTo(uint64_t session, std::shared_ptr<const std::string> message, bool binary);
  void sendToAll(std::shared_ptr<const std::string> message, bool binary);
  bool queueInput(PageInput input);
  std::string hello() const;
  std::string historyJson() const;
  // The live channel's messages, on the server thread; "" or an error for that page.
  std::string onText(uint64_t session, const std::string& text);
  std::string onVoice(uint64_t session, const std::string& bytes);
  void endTalk(uint64_t session, bool aborted);
  void closeAll();
};

namespace {

using StatePtr = LiveView::State*;

// One WebSocket page on the live channel.
class WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
 public:
  WebSocketSession(tcp::socket socket, StatePtr state, uint64_t id)
      : ws_(std::move(socket)), state_(std::move(state)), id_(id) {}

  // Finishes the upgrade with the request HttpSession already read. Only after the handshake
  // succeeds is the session registered; hello and then history are queued before the first read,
  // so they are the page's first two messages. Registering and taking the history in one handler
  // on the server thread means a kept event is either in that history or sent afterwards.
  void run(http::request<http::string_body> request) {
    // Beast's suggested server timeouts take over from the HTTP deadline that was cleared for the
    // upgrade.
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->state_->sessions[self->id_] = self;
      self->state_->pageCount = self->state_->sessions.size();
      self->send(std::make_shared<const std::string>(self->state_->hello()), false);
      self->send(std::make_shared<const std::string>(self->state_->historyJson()), false);
      self->read();
    });
  }

  // The second of each queued pair is the binary flag, so summing it counts waiting audio. Audio
  // is dropped once 32 wait and anything once 2048 wait. Example: with 32 audio and 5 text queued,
  // a new text still goes in, new audio does not.
  void send(std::shared_ptr<const std::string> message, bool binary) {
    size_t audio = 0;
    for (const auto& m : queue_) audio += m.second;
    if ((binary && audio >= kMaxQueuedAudio) || queue_.size() >= kMaxQueuedText) return;
    queue_.emplace_back(std::move(message), binary);
    // A websocket stream allows one write at a time, so only the message that makes the queue
    // non-empty starts writing; the write handler chains the rest.
    if (queue_.size() == 1) write();
  }

  // Shuts the socket down with no close handshake; the pending read then fails, and its error path
  // runs closed().
  void close() {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).socket().close(ec);
  }

 private:
  // Reads at most kReadPiece bytes per call into buffer_, which gathers one message across calls
  // until is_message_done().
  void read() {
    ws_.async_read_some(buffer_, kReadPiece, [self = shared_from_this()](beast::error_code ec, size_t) {
      // Any read error, including the page going away, aborts this session's talk and unregisters
      // it.
      if (ec) return self->closed();
      // Too big: closed with the reason by a close handshake, which reads the rest of the message
      // and drops it. Left to the library, the socket was closed with the page still sending, and
      // the reset that followed could reach the page before the reason did.
      if (self->buffer_.size() > kMaxWebSocketMessage)
        return self->ws_.async_close(websocket::close_code::too_big,
                                     [self](beast::error_code) { self->closed(); });
      if (!self->ws_.is_message_done()) return self->read();
      // The finished message is copied out and the buffer emptied before the next read starts the
      // next message.
      std::string data = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      // Binary frames are voice, text frames are form-data commands; an error goes back to this
      // page only, and reading continues.
      std::string error = self->ws_.got_binary() ? self->state_->onVoice(self->id_, data)
                                                 : self->state_->onText(self->id_, data);
      if (!error.empty()) self->send(std::make_shared<const std::string>(errorJson(error)), false);
      self->read();
    });
  }

  void write() {
    // Each queued message carries its own text/binary flag, set on the stream before its write.
    ws_.binary(queue_.front().second);
    ws_.async_write(asio::buffer(*queue_.front().first),
                    [self = shared_from_this()](beast::error_code ec, size_t) {
                      // On failure the socket is closed, which makes the pending read fail and run
                      // closed().
                      if (ec) return self->close();
                      // The message stays queued, and so alive, until its write completes.
                      self->queue_.pop_front();
                      if (!self->queue_.empty()) self->write();
                    });
  }

  // endTalk does nothing unless this session is the talker.
  void closed() {
    state_->endTalk(id_, true);
    state_->sessions.erase(id_);
    state_->pageCount = state_->sessions.size();
  }

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  StatePtr state_;
  uint64_t id_;
  std::deque<std::pair<std::shared_ptr<const std::string>, bool>> queue_;
};

// One HTTP request and its answer (the connection closes after it), or the upgrade to the live channel.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, StatePtr state) : stream_(std::move(socket)), state_(std::move(state)) {}

  void run() {
    parser_.header_limit(kMaxHeader);
    parser_.body_limit(kMaxBody);
    stream_.expires_after(std::chrono::seconds(10));  // a client that stalls does not stay long
    http::async_read(stream_, buffer_, parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) { self->onRead(ec); });
  }

 private:
  void onRead(beast::error_code ec) {
    // End of stream, timeout and cancellation get no answer at all.
    if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == asio::error::operation_aborted)
      return;
    if (ec) {
      // A header over 16 KiB or a body over 4 KiB is answered 413; other parse errors get 400 with
      // the parser's message.
      bool tooBig = ec == http::error::body_limit || ec == http::error::header_limit;
      return reply(text(tooBig ? http::status::payload_too_large : http::status::bad_request,
                        tooBig ? "too long\n" : "bad request: " + ec.message() + "\n"));
    }
    http::request<http::string_body> request = parser_.release();
    // Only an upgrade aimed at exactly /live becomes a live channel; any other request is answered
    // as plain HTTP.
    if (websocket::is_upgrade(request) && request.target() == "/live") {
      // The 10 s deadline is cleared before the socket moves to the WebSocket session.
      stream_.expires_never();
      uint64_t id = state_->nextSession++;
      std::make_shared<WebSocketSession>(stream_.release_socket(), state_, id)->run(std::move(request));
      return;
    }
    reply(state_->answer(request));
  }

  // HTTP/1.1 (version 11) plain text, used for read errors where there is no request to copy the
  // version from.
  static http::response<http::string_body> text(http::status status, const std::string& body) {
    http::response<http::string_body> r{status, 11};
    r.set(http::field::content_type, "text/plain; charset=utf-8");
    r.body() = body;
    return r;
  }

  // Every answer forbids caching and closes the connection. The response lives in a shared_ptr the
  // handler holds, since async_write needs it until done; afterwards only sending is shut down so
  // the client can read the whole answer.
  void reply(http::response<http::string_body> response) {
    response.set(http::field::cache_control, "no-store");
    response.keep_alive(false);
    response.prepare_payload();
    auto shared = std::make_shared<http::response<http::string_body>>(std::move(response));
    http::async_write(stream_, *shared, [self = shared_from_this(), shared](beast::error_code, size_t) {
      beast::error_code ignored;
      self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  http::request_parser<http::string_body> parser_;
  StatePtr state_;
};

}  // namespace

// Re-arms after every accept, failed ones included, so one bad connection does not stop listening;
// it ends once closeAll closes the acceptor and the pending accept fails with operation_aborted.
void LiveView::State::accept() {
  acceptor.async_accept([self = this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !self->acceptor.is_open()) return;
    if (!ec) std::make_shared<HttpSession>(std::move(socket), self)->run();
    self->accept();
  });
}

// Runs on the server thread for each request that is not an upgrade. The data routes hold the
// mutex while reading snapshots, report and documents, and release it before any file is read from
// disk, so frame() is not kept waiting.
http::response<http::string_body> LiveView::State::answer(const http::request<http::string_body>& request) {
  http::response<http::string_body> r{http::status::ok, request.version()};
  // respond fills the one response r and returns a copy, so every route ends with return
  // respond(...).
  auto respond = [&](http::status status, const std::string& type, std::string body) {
    r.result(status);
    r.set(http::field::content_type, type);
    r.body() = std::move(body);
    return r;
  };
  auto notFound = [&] {
    return respond(http::status::not_found, "text/plain; charset=utf-8", "not found\n");
  };
  std::string target(request.target());
  // The query string plays no part in routing: "/gauges?x=1" is served as /gauges.
  std::string path = target.substr(0, target.find('?'));
  // Only a path from the root names something here ("GET ?x", "GET *" and absolute forms do not).
  if (path.empty() || path[0] != '/')
    return respond(http::status::bad_request, "text/plain; charset=utf-8",
                   "the request target must be a path starting with /\n");

  // A POSTed click joins the live channel's queue with session 0, so its handler's reason reaches
  // no page; 202 means only that it was queued, and 503 that kMaxPendingCommands inputs already
  // wait.
  if (request.method() == http::verb::post && path == "/click") {
    Fields f = parseForm(request.body());
    if (!validClick(f))
      return respond(http::status::bad_request, "text/plain; charset=utf-8",
                     "expected gauge, x, y and button\n");
    f["do"] = "click";
    if (!queueInput({0, std::move(f)}))
      return respond(http::status::service_unavailable, "text/plain; charset=utf-8", "busy\n");
    return respond(http::status::accepted, "text/plain; charset=utf-8", "queued\n");
  }
  // Every method other than GET gets 404 from here on, including a POST to another path.
  if (request.method() != http::verb::get) return notFound();

  std::unique_lock<std::mutex> g(lock);
  if (path == "/gauges") {
    // Example: {"lastClick":"fuel 10,20
    // left","gauges":[{"name":"fuel","width":256,"height":128,"open":true}]}.
    std::string json = "{\"lastClick\":\"" + jsonEscape(lastClick) + "\",\"gauges\":[";
    for (size_t i = 0; i < snapshots.size(); ++i) {
      const Snapshot& s = snapshots[i];
      json += i ? ",{\"name\":\"" : "{\"name\":\"";
      json += jsonEscape(s.name) + "\",\"width\":" + std::to_string(s.width) +
              ",\"height\":" + std::to_string(s.height) + ",\"open\":" + (s.open ? "true" : "false") + "}";
    }
    return respond(http::status::ok, "application/json", json + "]}");
  }
  if (path == "/report") {
    std::string json = "{";
    for (const auto& [key, value] : report)
      json += (json.size() > 1 ? ",\"" : "\"") + jsonEscape(key) + "\":\"" + jsonEscape(value) + "\"";
    return respond(http::status::ok, "application/json", json + "}");
  }
  const std::string gaugePrefix = "/gauge/", png = ".png", docPrefix = "/doc/";
  // Example: "/gauge/fuel%20flow.png" names the gauge "fuel flow"; the size test requires at least
  // one character between prefix and suffix, so "/gauge/.png" fails.
  if (path.size() > gaugePrefix.size() + png.size() && path.rfind(gaugePrefix, 0) == 0 &&
      path.compare(path.size() - png.size(), png.size(), png) == 0) {
    std::string name =
        urlDecode(path.substr(gaugePrefix.size(), path.size() - gaugePrefix.size() - png.size()));
    for (const Snapshot& s : snapshots)
      if (s.name == name && !s.png.empty())
        return respond(http::status::ok, "image/png", std::string(s.png.begin(), s.png.end()));
    return notFound();
  }
  if (path.rfind(docPrefix, 0) == 0) {
    // The rest of the path is the document's key exactly as published, with no URL decoding.
    auto it = documents.find(path.substr(docPrefix.size()));
    return it == documents.end() ? notFound()
                                 : respond(http::status::ok, it->second.contentType, it->second.body);
  }
  g.unlock();

  // Example: "/" reads index.html and "/app.js" reads app.js; "/css/a.css" keeps its '/' and fails
  // safeFileName.
  std::string name = path == "/" ? "index.html" : path.substr(1);
  const char* type = mimeTypeOf(name);
  std::string body;
  if (!safeFileName(name) || !type || webFolder.empty() || !readFile(webFolder + "/" + name, &body)) {
    // Only the root gets the longer message, which tells the person at the page why it is empty.
    if (path == "/" && webFolder.empty())
      return respond(http::status::not_found, "text/plain; charset=utf-8",
                     "the page's files are not installed (no web folder beside the program)\n");
    return notFound();
  }
  return respond(http::status::ok, type, std::move(body));
}

// Takes the mutex itself, since frame() drains inputs from the simulator thread.
bool LiveView::State::queueInput(PageInput input) {
  std::lock_guard<std::mutex> g(lock);
  if (inputs.size() >= kMaxPendingCommands) return false;
  inputs.push_back(std::move(input));
  return true;
}

// pageState is the server thread's own and is read without the mutex; audioRate may be set from
// any thread, so it is read under lock. Names are escaped, values go in as the JSON they already
// are: pageState {phase: "\"taxi\""} yields "state":{"phase":"taxi"}.
std::string LiveView::State::hello() const {
  std::string state;
  for (const auto& [name, json] : pageState)
    state += (state.empty() ? "\"" : ",\"") + jsonEscape(name) + "\":" + json;
  std::lock_guard<std::mutex> g(lock);
  return "{\"type\":\"hello\",\"audioRate\":" + std::to_string(audioRate) +
         ",\"audioChannels\":2,\"voiceRate\":" + std::to_string(kVoiceRate) +
         ",\"talk\":" + (talker ? "\"taken\"" : "\"free\"") + ",\"state\":{" + state + "}}";
}

// Each kept event is already JSON and is joined as it stands, oldest first.
std::string LiveView::State::historyJson() const {
  std::string json = "{\"type\":\"history\",\"events\":[";
  for (size_t i = 0; i < history.size(); ++i) json += (i ? "," : "") + history[i];
  return json + "]}";
}

// Does nothing for a session that has closed or whose object is gone.
void LiveView::State::sendTo(uint64_t session, std::shared_ptr<const std::string> message, bool binary) {
  auto it = sessions.find(session);
  if (it == sessions.end()) return;
  if (auto s = it->second.lock()) s->send(std::move(message), binary);
}

void LiveView::State::sendToAll(std::shared_ptr<const std::string> message, bool binary) {
  for (auto& [id, weak] : sessions)
    if (auto s = weak.lock()) s->send(message, binary);
}

// Measured against kMaxTextMessage (4 KiB), far below the channel's 1 MiB limit, so a long text
// gets an error reply and the channel stays open.
std::string LiveView::State::onText(uint64_t session, const std::string& text) {
  if (text.size() > kMaxTextMessage)
    return "message too long (" + std::to_string(text.size()) + " bytes; at most " +
           std::to_string(kMaxTextMessage) + ")";
  Fields f = parseForm(text);
  const std::string what = field(f, "do");
  if (what.empty()) return "a message needs do=WHAT";
  if (what == "report") {
    std::lock_guard<std::mutex> g(lock);
    // Every field but do is stored as a string; a new key is added only while fewer than
    // kMaxReportKeys exist. Example: with 32 keys, fps=30 updates an existing fps, but a new key
    // is ignored.
    for (const auto& [key, value] : f)
      if (key != "do" && (report.count(key) || report.size() < kMaxReportKeys)) report[key] = value;
    return "";
  }
  if (what == "talk") {
    const std::string state = field(f, "state");
    if (state == "end") {
      if (talker != session) return "not talking";
      endTalk(session, false);
      return "";
    }
    if (state != "begin") return "talk takes state=begin or state=end, not '" + state + "'";
    if (talker != 0 && talker != session) return "another page is talking; one captain at a time";
    // A second begin from the talker is accepted and changes nothing.
    if (talker == session) return "";
    const std::string rate = field(f, "rate"), format = field(f, "format"), channels = field(f, "channels");
    // Example: rate=16000&format=s16le&channels=1 passes; rate=48000 is refused with the sent
    // values quoted back.
    if (rate != std::to_string(kVoiceRate) || format != "s16le" || channels != "1")
      return "the voice must be 16000 Hz, s16le, 1 channel (not " + rate + " Hz, " + format + ", " +
             channels + " channel)";
    if (!voice.begin) return "this run takes no voice from the page";
    // The sink may refuse with a reason, passed to the page unchanged; talker is set only after it
    // accepts.
    std::string refused = voice.begin();
    if (!refused.empty()) return refused;
    talker = session;
    sendTo(session, std::make_shared<const std::string>("{\"type\":\"talk\",\"state\":\"open\"}"), false);
    // The frame also sees the talk start, as a command carrying this session, after the page has
    // been told the talk is open.
    queueInput({session, {{"do", "talk"}, {"state", "begin"}}});
    return "";
  }
  // A malformed click is refused now, not at the next frame; every other do value is queued
  // untouched for the command handler.
  if (what == "click" && !validClick(f)) return "a click needs gauge, x, y and button";
  if (!queueInput({session, std::move(f)})) return "busy: too many commands waiting";
  return "";
}

std::string LiveView::State::onVoice(uint64_t session, const std::string& bytes) {
  // Voice from any page but the talker is dropped with an error, and the talk stays with its
  // owner.
  if (talker != session) return "voice without do=talk&state=begin: dropped";
  std::string error;
  if (bytes.size() > kMaxVoiceMessage)
    error = "voice message too long (" + std::to_string(bytes.size()) + " bytes; at most " +
            std::to_string(kMaxVoiceMessage) + ")";
  else if (bytes.size() % 2)
    error = "voice samples must be 16-bit (an odd number of bytes came)";
  // A message over kMaxVoiceMessage or with an odd byte count aborts the whole utterance, not only
  // that message.
  if (!error.empty()) {
    endTalk(session, true);
    return error + "; the utterance is dropped";
  }
  // Samples are assembled little-endian from byte pairs. Example: 0x34 0x12 gives 0x1234 (4660);
  // 0xFE 0xFF gives -2.
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                      (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  if (voice.push) voice.push(samples.data(), samples.size());
  return "";
}

// The session == 0 test makes endTalk(0) do nothing when nobody talks. talker is cleared before
// the sink's end() runs; then the page is told and the frame gets a talk command with state end or
// aborted.
void LiveView::State::endTalk(uint64_t session, bool aborted) {
  if (talker != session || session == 0) return;
  talker = 0;
  if (voice.end) voice.end(aborted);
  sendTo(session, std::make_shared<const std::string>("{\"type\":\"talk\",\"state\":\"closed\"}"), false);
  queueInput({session, {{"do", "talk"}, {"state", aborted ? "aborted" : "end"}}});
}

// Runs on the server thread from stop(): closing the acceptor ends the accept loop, the talk is
// aborted through the sink, and each live socket is closed.
void LiveView::State::closeAll() {
  beast::error_code ignored;
  acceptor.close(ignored);
  endTalk(talker, true);
  for (auto& [id, weak] : sessions)
    if (auto s = weak.lock()) s->close();
}

LiveView::LiveView() : state_(std::make_unique<State>()) {}

LiveView::~LiveView() { stop(); }

// Default Options, so this binds 127.0.0.1.
bool LiveView::start(uint16_t port, std::string* error) {
  Options options;
  options.port = port;
  return start(options, error);
}

bool LiveView::start(const Options& options, std::string* error) {
  // A second start while running returns true and ignores the new options.
  if (state_->thread.joinable()) return true;
  State& s = *state_;
  const std::string where = options.bindAddress + ":" + std::to_string(options.port);
  beast::error_code ec;
  // Only a literal IPv4 or IPv6 address passes; host names are not resolved.
  asio::ip::address address = asio::ip::make_address(options.bindAddress, ec);
  if (ec) {
    if (error) *error = "'" + options.bindAddress + "' is not an IP address";
    return false;
  }
  tcp::endpoint endpoint(address, options.port);
  // Each step runs only if the one before succeeded; the first error goes into *error with
  // address:port, and the acceptor is closed so a later start can try again.
  s.acceptor.open(endpoint.protocol(), ec);
  if (!ec) s.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) s.acceptor.bind(endpoint, ec);
  if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    if (error) *error = "cannot listen on " + where + ": " + ec.message();
    beast::error_code ignored;
    s.acceptor.close(ignored);
    return false;
  }
  // Read back from the socket, so port 0 reports the port the system picked.
  s.port = s.acceptor.local_endpoint().port();
  s.webFolder = options.webFolder.empty() ? findWebFolder() : options.webFolder;
  // The first accept is queued before the thread starts, so io.run() has work and does not return
  // at once.
  s.accept();
  s.thread = std::thread([&s] { s.io.run(); });
  return true;
}

uint16_t LiveView::port() const { return state_->port; }

// closeAll and io.stop() are posted to the server thread, which owns the sessions, and the thread
// is joined. The whole State is then replaced, so documents, report, refresh and audio rates and
// waiting inputs are lost; only the VoiceSink carries over.
void LiveView::stop() {
  State& s = *state_;
  if (!s.thread.joinable()) return;
  asio::post(s.io, [&s] {
    s.closeAll();
    s.io.stop();
  });
  s.thread.join();
  // Whatever was under way is dropped with the old state; a new start() begins afresh.
  VoiceSink voice = std::move(s.voice);
  state_ = std::make_unique<State>();
  state_->voice = std::move(voice);
}

void LiveView::setRefreshMs(int ms) {
  std::lock_guard<std::mutex> g(state_->lock);
  // Negative values clamp to 0, which renders every frame.
  state_->refreshMs = ms < 0 ? 0 : ms;
}

void LiveView::setVoiceSink(VoiceSink sink) { state_->voice = std::move(sink); }

void LiveView::setDocument(const std::string& name, const std::string& contentType, std::string body) {
  std::lock_guard<std::mutex> g(state_->lock);
  // Replaces any document of the same name.
  state_->documents[name] = {contentType, std::move(body)};
}

// The history and the state belong to the server's thread, as the pages do: a page that connects
// gets each event either in its history or afterwards, never both.
void LiveView::broadcastEvent(const std::string& eventJson, bool kept) {
  // An event that is not kept is skipped with no page connected, since nobody would see it; while
  // running, a kept one is always posted so it reaches the history.
  if (!state_->thread.joinable() || (!kept && state_->pageCount == 0)) return;
  asio::post(state_->io, [s = state_.get(), eventJson, kept] {
    if (kept) {
      s->history.push_back(eventJson);
      // The oldest event goes once more than kHistoryEvents (200) are kept.
      if (s->history.size() > kHistoryEvents) s->history.pop_front();
    }
    // eventJson goes in unescaped, so the caller's string must be a JSON object.
    if (!s->sessions.empty())
      s->sendToAll(std::make_shared<const std::string>("{\"type\":\"event\",\"event\":" + eventJson + "}"),
                   false);
  });
}

void LiveView::setPageState(const std::string& name, const std::string& json) {
  if (!state_->thread.joinable()) return;
  // Applied on the server thread and read only by hello, so it reaches pages that connect
  // afterwards; open pages are not sent it.
  asio::post(state_->io, [s = state_.get(), name, json] { s->pageState[name] = json; });
}

void LiveView::setAudioFormat(uint32_t rate) {
  std::lock_guard<std::mutex> g(state_->lock);
  state_->audioRate = rate;
}

// Interleaved stereo: frames * 2 samples, 4 bytes per frame, each written little-endian through
// uint16_t so a negative sample keeps its bits. Example: -2 becomes 0xFE 0xFF. The encoded buffer
// is shared by every page's queue.
void LiveView::broadcastAudio(const int16_t* stereo, size_t frames) {
  if (!state_->thread.joinable() || state_->pageCount == 0 || frames == 0) return;
  std::string bytes(frames * 4, '\0');
  for (size_t i = 0; i < frames * 2; ++i) {
    auto v = static_cast<uint16_t>(stereo[i]);
    bytes[2 * i] = static_cast<char>(v & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(v >> 8);
  }
  auto message = std::make_shared<const std::string>(std::move(bytes));
  asio::post(state_->io, [s = state_.get(), message] { s->sendToAll(message, true); });
}

std::map<std::string, std::string> LiveView::pageReport() const {
  std::lock_guard<std::mutex> g(state_->lock);
  return state_->report;
}

size_t LiveView::pages() const { return state_->pageCount; }

// Counts every waiting input, clicks and commands alike.
size_t LiveView::pendingClicks() const {
  std::lock_guard<std::mutex> g(state_->lock);
  return state_->inputs.size();
}

void LiveView::frame(const std::vector<GaugeView>& gauges, const ClickFunction& click,
                     const CommandFunction& command) {
  State& s = *state_;
  std::deque<PageInput> inputs;
  bool due;
  {
    std::lock_guard<std::mutex> g(s.lock);
    // Swapping the queue out under the mutex lets the handlers run without it while the server
    // keeps queueing.
    inputs.swap(s.inputs);
    // Example: refreshMs 200 and a last render at 1000 ms; at 1150 nothing is composed, at 1200 it
    // is.
    due = !s.everRendered || plat::nowMs() - s.lastRenderMs >= static_cast<uint64_t>(s.refreshMs);
  }
  std::string result;
  bool clicked = false;
  for (const PageInput& in : inputs) {
    std::string why;
    // Clicks are validated before being queued, so parseInt succeeds here. The click's text, with
    // the handler's reason if any, becomes lastClick; only the batch's last click survives.
    if (field(in.fields, "do") == "click") {
      int x = 0, y = 0;
      parseInt(field(in.fields, "x"), &x);
      parseInt(field(in.fields, "y"), &y);
      const std::string gauge = field(in.fields, "gauge"), button = field(in.fields, "button");
      why = click ? click(gauge, x, y, button) : "no click handler";
      result = gauge + " " + std::to_string(x) + "," + std::to_string(y) + " " + button +
               (why.empty() ? "" : ": " + why);
      clicked = true;
    } else {
      why = command ? command(in.fields) : "this run takes no commands from the page";
    }
    // Reasons go back only to live-channel inputs, posted so that sessions are touched on the
    // server thread alone; a POSTed click (session 0) has nobody to tell.
    if (!why.empty() && in.session != 0) {
      auto message = std::make_shared<const std::string>(errorJson(why));
      asio::post(s.io, [st = &s, session = in.session, message] { st->sendTo(session, message, false); });
    }
  }
  std::vector<Snapshot> snapshots;
  if (due) {
    // Composed without the mutex: a null gauge is skipped, a null name becomes "" and a failed
    // compose leaves png empty.
    for (const GaugeView& v : gauges) {
      if (!v.gauge) continue;
      Snapshot snap;
      snap.name = v.gauge->name ? v.gauge->name : "";
      snap.width = v.gauge->width;
      snap.height = v.gauge->height;
      snap.open = v.open;
      Image image;
      if (composeGauge(*v.gauge, &image)) encodePng(image, &snap.png);
      snapshots.push_back(std::move(snap));
    }
  }
  std::lock_guard<std::mutex> g(s.lock);
  // lastClick changes on every frame that ran a click, even one with no render due.
  if (clicked) s.lastClick = result;
  if (!due) return;
  // Snapshots are replaced as a whole, so a gauge missing from this frame's list drops out of
  // /gauges.
  s.snapshots = std::move(snapshots);
  s.everRendered = true;
  // Taken after composing, so the interval counts from the end of the last render.
  s.lastRenderMs = plat::nowMs();
}

}  // namespace tvx::panelart
