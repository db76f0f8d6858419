#include "panel-art/live_view.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "panel-art/panel_art.h"
#include "tvx/clock.h"

namespace tvx::panelart {
namespace {

constexpr size_t kMaxHeader = 16 * 1024;
constexpr size_t kMaxBody = 4 * 1024;
constexpr size_t kMaxPendingClicks = 256;

const char* const kPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Tarvex J41 crew panels</title>
<style>
 body { background:#15181b; color:#c8ccd0; font:13px sans-serif; margin:16px; }
 h1 { font-size:16px; margin:0 0 8px 0; }
 figure { margin:0 0 14px 0; } figcaption { margin-bottom:3px; color:#8a9096; }
 img { display:block; cursor:pointer; image-rendering:auto; user-select:none; }
 .closed { opacity:0.35; }
 #status { margin:6px 0 14px 0; min-height:1.2em; color:#e0b060; }
</style></head>
<body>
<h1>Tarvex J41 crew panels</h1>
<div>Zoom <select id="zoom"><option>1</option><option selected>1.5</option><option>2</option></select>
 &nbsp; left, right and middle click; hold the left button to repeat; the wheel turns.</div>
<div id="status"></div>
<div id="gauges"></div>
<script>
const zoomBox = document.getElementById('zoom');
let gauges = [], zoom = 1.5, repeatTimer = null;
function post(name, x, y, button) {
  fetch('/click', {method:'POST', headers:{'Content-Type':'application/x-www-form-urlencoded'},
    body:'gauge='+encodeURIComponent(name)+'&x='+x+'&y='+y+'&button='+button});
}
function where(e, img) {
  return [Math.floor(e.offsetX / zoom), Math.floor(e.offsetY / zoom)];
}
function stopRepeat() {
  if (repeatTimer) { clearInterval(repeatTimer); clearTimeout(repeatTimer); }
  repeatTimer = null;
}
function build() {
  const box = document.getElementById('gauges');
  box.innerHTML = '';
  for (const g of gauges) {
    const fig = document.createElement('figure');
    const cap = document.createElement('figcaption');
    cap.textContent = g.name + (g.open ? '' : ' (window closed)');
    const img = document.createElement('img');
    img.id = 'g-' + g.name;
    img.width = Math.round(g.width * zoom); img.height = Math.round(g.height * zoom);
    if (!g.open) img.className = 'closed';
    img.draggable = false;
    img.addEventListener('contextmenu', e => e.preventDefault());
    img.addEventListener('mousedown', e => {
      e.preventDefault();
      const [x, y] = where(e, img);
      const button = ['left', 'middle', 'right'][e.button] || 'left';
      post(g.name, x, y, button);
      if (button === 'left') {
        stopRepeat();
        repeatTimer = setTimeout(() => {
          repeatTimer = setInterval(() => post(g.name, x, y, 'repeat'), 150);
        }, 500);
      }
    });
    img.addEventListener('mouseleave', stopRepeat);
    img.addEventListener('wheel', e => {
      e.preventDefault();
      const [x, y] = where(e, img);
      post(g.name, x, y, e.deltaY < 0 ? 'wheelup' : 'wheeldown');
    }, {passive:false});
    fig.appendChild(cap); fig.appendChild(img); box.appendChild(fig);
  }
}
async function list() {
  try {
    const r = await fetch('/gauges'); const j = await r.json();
    document.getElementById('status').textContent = j.lastClick || '';
    const shape = JSON.stringify(j.gauges.map(g => [g.name, g.open]));
    if (shape !== JSON.stringify(gauges.map(g => [g.name, g.open]))) { gauges = j.gauges; build(); }
  } catch (e) { document.getElementById('status').textContent = 'simulator not answering'; }
}
function images() {
  const t = Date.now();
  for (const g of gauges) {
    const img = document.getElementById('g-' + g.name);
    if (img) img.src = '/gauge/' + g.name + '.png?t=' + t;
  }
}
document.addEventListener('mouseup', stopRepeat);
zoomBox.addEventListener('change', () => { zoom = parseFloat(zoomBox.value); build(); images(); });
list(); setInterval(list, 1000); setInterval(images, 250);
</script></body></html>
)HTML";

struct Snapshot {
  std::string name;
  int32_t width = 0, height = 0;
  bool open = false;
  std::vector<uint8_t> png;
};

struct Click {
  std::string gauge;
  int x = 0, y = 0;
  std::string button;
};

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

// Value of one key of form data ("a=1&b=2"), decoded; "" when absent.
std::string formValue(const std::string& form, const std::string& key) {
  size_t pos = 0;
  while (pos <= form.size()) {
    size_t end = form.find('&', pos);
    if (end == std::string::npos) end = form.size();
    std::string pair = form.substr(pos, end - pos);
    size_t eq = pair.find('=');
    if (eq != std::string::npos && urlDecode(pair.substr(0, eq)) == key)
      return urlDecode(pair.substr(eq + 1));
    pos = end + 1;
  }
  return "";
}

bool parseInt(const std::string& s, int* out) {
  if (s.empty() || s.size() > 6) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (*end != '\0') return false;
  *out = static_cast<int>(v);
  return true;
}

bool sendAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void respond(int fd, int status, const char* reason, const char* type, const void* body, size_t size) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
                     "\r\nContent-Length: " + std::to_string(size) +
                     "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  if (sendAll(fd, head.data(), head.size()) && size) sendAll(fd, body, size);
}

void respondText(int fd, int status, const char* reason, const std::string& text) {
  respond(fd, status, reason, "text/plain; charset=utf-8", text.data(), text.size());
}

}  // namespace

struct LiveView::State {
  int listenFd = -1;
  int wake[2] = {-1, -1};
  uint16_t port = 0;
  std::thread thread;

  mutable std::mutex lock;  // guards everything below
  std::vector<Snapshot> snapshots;
  std::deque<Click> clicks;
  std::string lastClick;
  int refreshMs = 200;
  bool everRendered = false;
  uint64_t lastRenderMs = 0;

  void serve();
  void handle(int fd);
  void get(int fd, const std::string& path);
  void postClick(int fd, const std::string& body);
};

void LiveView::State::serve() {
  for (;;) {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {wake[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;  // stop
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept(listenFd, nullptr, nullptr);
    if (fd < 0) continue;
    timeval timeout{2, 0};  // a client that stalls does not hold the view up for long
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    handle(fd);
    ::close(fd);
  }
}

void LiveView::State::handle(int fd) {
  std::string request;
  char buf[2048];
  size_t headerEnd = std::string::npos;
  while ((headerEnd = request.find("\r\n\r\n")) == std::string::npos) {
    if (request.size() > kMaxHeader)
      return respondText(fd, 431, "Request Header Fields Too Large", "too long\n");
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    request.append(buf, static_cast<size_t>(n));
  }
  std::string head = request.substr(0, headerEnd);
  std::string body = request.substr(headerEnd + 4);
  size_t lineEnd = head.find("\r\n");
  std::string line = head.substr(0, lineEnd);
  size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  if (sp1 == std::string::npos || sp2 == sp1)
    return respondText(fd, 400, "Bad Request", "bad request line\n");
  std::string method = line.substr(0, sp1);
  std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string path = target.substr(0, target.find('?'));
  if (method == "GET") return get(fd, path);
  if (method != "POST" || path != "/click") return respondText(fd, 404, "Not Found", "not found\n");

  size_t length = 0;
  for (size_t pos = 0; pos < head.size();) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    std::string h = head.substr(pos, end - pos);
    if (h.size() > 15 && strncasecmp(h.c_str(), "Content-Length:", 15) == 0)
      length = std::strtoul(h.c_str() + 15, nullptr, 10);
    pos = end + 2;
  }
  if (length > kMaxBody) return respondText(fd, 413, "Payload Too Large", "too long\n");
  while (body.size() < length) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    body.append(buf, static_cast<size_t>(n));
  }
  postClick(fd, body.substr(0, length));
}

void LiveView::State::get(int fd, const std::string& path) {
  if (path == "/" || path == "/index.html")
    return respond(fd, 200, "OK", "text/html; charset=utf-8", kPage, std::strlen(kPage));
  std::unique_lock<std::mutex> g(lock);
  if (path == "/gauges") {
    std::string json = "{\"lastClick\":\"" + jsonEscape(lastClick) + "\",\"gauges\":[";
    for (size_t i = 0; i < snapshots.size(); ++i) {
      const Snapshot& s = snapshots[i];
      json += i ? ",{\"name\":\"" : "{\"name\":\"";
      json += jsonEscape(s.name) + "\",\"width\":" + std::to_string(s.width) +
              ",\"height\":" + std::to_string(s.height) + ",\"open\":" + (s.open ? "true" : "false") + "}";
    }
    json += "]}";
    g.unlock();
    return respond(fd, 200, "OK", "application/json", json.data(), json.size());
  }
  const std::string prefix = "/gauge/", suffix = ".png";
  if (path.size() > prefix.size() + suffix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
      path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
    std::string name = urlDecode(path.substr(prefix.size(), path.size() - prefix.size() - suffix.size()));
    for (const Snapshot& s : snapshots) {
      if (s.name != name || s.png.empty()) continue;
      std::vector<uint8_t> png = s.png;
      g.unlock();
      return respond(fd, 200, "OK", "image/png", png.data(), png.size());
    }
  }
  g.unlock();
  respondText(fd, 404, "Not Found", "not found\n");
}

void LiveView::State::postClick(int fd, const std::string& body) {
  Click c;
  c.gauge = formValue(body, "gauge");
  c.button = formValue(body, "button");
  if (c.gauge.empty() || c.button.empty() || !parseInt(formValue(body, "x"), &c.x) ||
      !parseInt(formValue(body, "y"), &c.y))
    return respondText(fd, 400, "Bad Request", "expected gauge, x, y and button\n");
  {
    std::lock_guard<std::mutex> g(lock);
    if (clicks.size() >= kMaxPendingClicks) return respondText(fd, 503, "Service Unavailable", "busy\n");
    clicks.push_back(std::move(c));
  }
  respondText(fd, 202, "Accepted", "queued\n");
}

LiveView::LiveView() : state_(std::make_unique<State>()) {}

LiveView::~LiveView() { stop(); }

bool LiveView::start(uint16_t port, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why + ": " + std::strerror(errno);
    stop();
    return false;
  };
  if (state_->thread.joinable()) return true;
  state_->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (state_->listenFd < 0) return fail("cannot open a socket");
  int yes = 1;
  ::setsockopt(state_->listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::bind(state_->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0)
    return fail("cannot listen on 127.0.0.1:" + std::to_string(port));
  if (::listen(state_->listenFd, 16) < 0) return fail("cannot listen");
  socklen_t len = sizeof addr;
  ::getsockname(state_->listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
  state_->port = ntohs(addr.sin_port);
  if (::pipe2(state_->wake, O_CLOEXEC) < 0) return fail("cannot make a pipe");
  state_->thread = std::thread([s = state_.get()] { s->serve(); });
  return true;
}

uint16_t LiveView::port() const { return state_->port; }

void LiveView::stop() {
  State& s = *state_;
  if (s.thread.joinable()) {
    char c = 0;
    [[maybe_unused]] ssize_t n = ::write(s.wake[1], &c, 1);
    s.thread.join();
  }
  for (int* fd : {&s.listenFd, &s.wake[0], &s.wake[1]})
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
  s.port = 0;
}

void LiveView::setRefreshMs(int ms) {
  std::lock_guard<std::mutex> g(state_->lock);
  state_->refreshMs = ms < 0 ? 0 : ms;
}

size_t LiveView::pendingClicks() const {
  std::lock_guard<std::mutex> g(state_->lock);
  return state_->clicks.size();
}

void LiveView::frame(const std::vector<GaugeView>& gauges, const ClickFunction& click) {
  State& s = *state_;
  std::deque<Click> clicks;
  bool due;
  {
    std::lock_guard<std::mutex> g(s.lock);
    clicks.swap(s.clicks);
    due = !s.everRendered || plat::nowMs() - s.lastRenderMs >= static_cast<uint64_t>(s.refreshMs);
  }
  std::string result;
  for (const Click& c : clicks) {
    std::string why = click ? click(c.gauge, c.x, c.y, c.button) : "no click handler";
    result = c.gauge + " " + std::to_string(c.x) + "," + std::to_string(c.y) + " " + c.button +
             (why.empty() ? "" : ": " + why);
  }
  if (!due) {
    if (!clicks.empty()) {
      std::lock_guard<std::mutex> g(s.lock);
      s.lastClick = result;
    }
    return;
  }
  std::vector<Snapshot> snapshots;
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
  std::lock_guard<std::mutex> g(s.lock);
  s.snapshots = std::move(snapshots);
  if (!clicks.empty()) s.lastClick = result;
  s.everRendered = true;
  s.lastRenderMs = plat::nowMs();
}

}  // namespace tvx::panelart
