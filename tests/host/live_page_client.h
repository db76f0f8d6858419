// A page on the live view's WebSocket channel, as a plain client with a read timeout (the live view's
// tests talk to the channel as the page does).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>  // Boost 1.74's Asio uses std::exchange without it under C++20

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

namespace tvx::hosttest {

class LivePage {
 public:
  explicit LivePage(uint16_t port) : ws_(io_) {
    boost::asio::ip::tcp::endpoint to(boost::asio::ip::make_address("127.0.0.1"), port);
    boost::beast::get_lowest_layer(ws_).connect(to);
    ws_.handshake("127.0.0.1", "/live");
    hello = readText("hello");
    EXPECT_NE(hello.find("\"audioChannels\""), std::string::npos) << hello;
  }
  void text(const std::string& message) {
    ws_.text(true);
    boost::beast::error_code ec;  // a page the server closed cannot write any more
    ws_.write(boost::asio::buffer(message), ec);
  }
  void binary(const std::string& bytes) {
    ws_.binary(true);
    ws_.write(boost::asio::buffer(bytes));
  }
  // The next text message of this type ("" after 5 s or when the socket closed).
  std::string readText(const std::string& type = "error") {
    for (;;) {
      boost::beast::flat_buffer buffer;
      // The stream's time limit holds for asynchronous reads only: a blocking read would wait for ever.
      boost::beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(5));
      boost::beast::error_code ec;
      ws_.async_read(buffer, [&](boost::beast::error_code done, size_t) { ec = done; });
      io_.restart();
      io_.run();
      if (ec) {
        closeCode = ws_.reason().code;
        return "";
      }
      std::string text = boost::beast::buffers_to_string(buffer.data());
      if (text.find("{\"type\":\"" + type + "\"") == 0) return text;
    }
  }
  void drop() { boost::beast::get_lowest_layer(ws_).close(); }
  std::string hello;  // the channel's first message
  int closeCode = 0;

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
};

}  // namespace tvx::hosttest
