// A tiny HTTP server on 127.0.0.1 and an ephemeral port, for the tracker's tests: it records every
// request, and either answers "200 OK" or holds the connection open without ever answering.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tvx::test {

// The constructor binds and listens before it starts the poll thread, so port() is valid as soon
// as it returns. The thread alone touches clients_, while requests_ and connections_ sit under m_,
// with cv_ waking the waits.
class HttpServer {
 public:
  enum class Mode { Answer, NeverAnswer };

  struct Request {
    std::string head;  // request line and headers
    std::string body;
  };

  explicit HttpServer(Mode mode) : mode_(mode) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname reads the chosen port back.
    addr.sin_port = 0;
    bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(listen_, 16);
    thread_ = std::thread([this] { run(); });
  }

  ~HttpServer() {
    // The loop checks stop_ within one 20 ms poll, so join returns promptly; clients are closed
    // only after join, since the thread uses them until then.
    stop_ = true;
    thread_.join();
    for (Client& c : clients_) close(c.fd);
    close(listen_);
  }

  int port() const { return port_; }
  std::string hostSetting() const { return "127.0.0.1:" + std::to_string(port_); }

  std::vector<Request> requests() {
    std::lock_guard<std::mutex> lock(m_);
    return requests_;
  }
  size_t connections() {
    std::lock_guard<std::mutex> lock(m_);
    return connections_;
  }
  // Waits (real time, bounded) until at least n requests have arrived.
  bool waitForRequests(size_t n, int timeoutMs = 10000) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= n; });
  }
  bool waitForConnections(size_t n, int timeoutMs = 10000) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return connections_ >= n; });
  }

 private:
  struct Client {
    int fd;
    std::string data;
    bool done = false;
  };

  void run() {
    while (!stop_) {
      std::vector<pollfd> fds{{listen_, POLLIN, 0}};
      // Finished clients stay in fds with no requested events, keeping fds[i] paired with
      // clients_[i-1].
      for (Client& c : clients_) fds.push_back({c.fd, static_cast<short>(c.done ? 0 : POLLIN), 0});
      // A timeout or error just goes around again, so stop_ is re-checked every 20 ms.
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          // The new client is appended after fds was built, so it is not indexed until the next
          // round and the pairing still holds.
          clients_.push_back(Client{fd, {}, false});
          std::lock_guard<std::mutex> lock(m_);
          ++connections_;
          cv_.notify_all();
        }
      }
      for (size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
        Client& c = clients_[i - 1];
        char buf[4096];
        ssize_t n = read(c.fd, buf, sizeof buf);
        // End of stream or a read error ends the client; it is never read again.
        if (n <= 0) {
          c.done = true;
          continue;
        }
        c.data.append(buf, static_cast<size_t>(n));
        take(c);
      }
    }
  }

  // A whole request (headers and Content-Length bytes of body) is recorded, then answered or not.
  void take(Client& c) {
    // A request is complete when the blank line is in and Content-Length more bytes follow it;
    // e.g. with the blank line at 40 and "Content-Length: 5", 49 bytes are needed. The header is
    // matched with that exact case, and without it the body is empty; 16 is the length of
    // "Content-Length: ".
    size_t end = c.data.find("\r\n\r\n");
    if (end == std::string::npos) return;
    std::string head = c.data.substr(0, end);
    size_t length = 0;
    size_t at = head.find("Content-Length: ");
    if (at != std::string::npos) length = std::strtoul(head.c_str() + at + 16, nullptr, 10);
    if (c.data.size() < end + 4 + length) return;
    {
      std::lock_guard<std::mutex> lock(m_);
      requests_.push_back({head, c.data.substr(end + 4, length)});
      cv_.notify_all();
    }
    c.data.clear();
    // One request per connection: the client is done after its first. In NeverAnswer mode its
    // socket stays open, unanswered, until the destructor.
    c.done = true;
    if (mode_ == Mode::Answer) {
      static const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK";
      // sizeof counts the string's terminating zero, so one is taken off; the shutdown then ends
      // the connection so the client sees the reply end.
      ssize_t w = write(c.fd, reply, sizeof reply - 1);
      (void)w;
      shutdown(c.fd, SHUT_RDWR);
    }
  }

  Mode mode_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<Client> clients_;  // server thread only
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Request> requests_;
  size_t connections_ = 0;
};

}  // namespace tvx::test
