// The reaction time a person at the live page gets: commands spoken by espeak-ng (cockpit noise at
// 30 dB) are sent as the page sends its microphone, 20 ms of 16 kHz samples per WebSocket message in
// real time, to the live view of a real-time flight with the crew; the host hands them to the speech
// engine's pushed stream. Latency: from the end of the speech (when the message holding its last
// sample was written to the socket) to the crew's "heard" event. Reported: median and 95th
// percentile, and how many were heard exactly.
//
// About 4 s per phrase; TVX_PAGE_BENCH_PHRASES=N takes the first N (default 8).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>  // Boost 1.74's Asio uses std::exchange without it under C++20
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "bench/live_bench.h"
#include "host/live_page.h"
#include "host/simulator.h"
#include "speech/synth.h"
#include "speech/voice.h"
#include "tvx/clock.h"
#include "tvx/gauges.h"

extern "C" tvx::sdk::Linkage Linkage;  // the crew module, linked in
extern "C" tvx::sdk::ImportTable ImportTable;

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace speech = tvx::speech;
using tvx::host::Simulator;

namespace {

const char* const kPhrases[] = {
    "before start check", "bug heading two seven zero", "flaps fifteen please", "after start check",
    "taxi check",         "bug speed one two zero",     "before takeoff check", "gear up",
};
const speech::SynthVoice kVoice{"en-us", 165, 50, 50};
constexpr size_t kChunkSamples = 320;  // 20 ms at 16 kHz, as a page's microphone sends it

struct Spoken {
  std::string phrase;
  uint64_t speechEndMs = 0;
};

// The page: takes the talk (asking again while the crew's recogniser is not listening yet), then
// speaks each clip in real time. Returns when each phrase was over; empty when the talk was refused.
std::vector<Spoken> speakThroughThePage(uint16_t port, const std::vector<std::vector<int16_t>>& clips,
                                        const std::vector<size_t>& speechEnds) {
  using namespace std::chrono;
  asio::io_context io;
  beast::websocket::stream<beast::tcp_stream> ws(io);
  beast::get_lowest_layer(ws).connect({asio::ip::make_address("127.0.0.1"), port});
  ws.handshake("127.0.0.1", "/live");
  const std::string begin = "do=talk&state=begin&rate=16000&format=s16le&channels=1";
  bool open = false;
  for (auto until = steady_clock::now() + seconds(30); !open && steady_clock::now() < until;) {
    ws.text(true);
    ws.write(asio::buffer(begin));
    for (;;) {  // the answer to the ask: the talk, or why not (events come in between)
      beast::flat_buffer buffer;
      ws.read(buffer);
      if (ws.got_binary()) continue;
      const std::string text = beast::buffers_to_string(buffer.data());
      if (text.rfind("{\"type\":\"talk\"", 0) == 0) open = text.find("open") != std::string::npos;
      if (text.rfind("{\"type\":\"talk\"", 0) == 0 || text.rfind("{\"type\":\"error\"", 0) == 0) break;
    }
    if (!open) std::this_thread::sleep_for(milliseconds(500));
  }
  std::vector<Spoken> spoken;
  if (!open) return spoken;
  std::this_thread::sleep_for(milliseconds(500));
  ws.binary(true);
  for (size_t i = 0; i < clips.size(); ++i) {
    const std::vector<int16_t>& clip = clips[i];
    auto next = steady_clock::now();
    for (size_t at = 0; at < clip.size(); at += kChunkSamples) {
      const size_t n = std::min(kChunkSamples, clip.size() - at);
      std::string bytes(n * 2, '\0');
      for (size_t k = 0; k < n; ++k) {
        auto v = static_cast<uint16_t>(clip[at + k]);
        bytes[2 * k] = static_cast<char>(v & 0xFF);
        bytes[2 * k + 1] = static_cast<char>(v >> 8);
      }
      ws.write(asio::buffer(bytes));
      if (at < speechEnds[i] && at + n >= speechEnds[i]) spoken.push_back({kPhrases[i], tvx::plat::nowMs()});
      next += milliseconds(20);
      std::this_thread::sleep_until(next);
    }
    std::this_thread::sleep_for(milliseconds(1500));  // the crew answers; the captain waits
  }
  ws.text(true);
  ws.write(asio::buffer(std::string("do=talk&state=end")));
  std::this_thread::sleep_for(milliseconds(2000));
  beast::error_code ignored;
  ws.close(beast::websocket::close_code::normal, ignored);
  return spoken;
}

void BM_PageVoiceReaction(benchmark::State& state) {
  const int count =
      tvx::bench::phraseCount("TVX_PAGE_BENCH_PHRASES", 8, static_cast<int>(std::size(kPhrases)));
  tvx::bench::useOwnAppData("tvx-page-bench");

  // The clips first: synthesis is not part of the path.
  std::vector<std::vector<int16_t>> clips;
  std::vector<size_t> speechEnds;
  for (int i = 0; i < count; ++i) {
    std::string error;
    std::vector<int16_t> clip = speech::synthesize(kPhrases[i], kVoice, &error);
    if (clip.empty()) return state.SkipWithError(("espeak-ng: " + error).c_str());
    speechEnds.push_back(speech::kSampleRate + clip.size());  // after the 1 s of padding
    speech::addNoiseFloor(clip, 30, 200 + i, 1000);
    clips.push_back(std::move(clip));
  }

  for (auto _ : state) {
    speech::setVoiceMode(speech::VoiceMode::Stream);
    tvx::host::SimOptions options;
    options.timeMode = tvx::plat::TimeMode::Real;
    Simulator sim(options);
    sim.attachModule(&ImportTable, &Linkage, "TarvexJ41");
    std::string error;
    if (!sim.startLiveView(0, &error)) return state.SkipWithError(error.c_str());
    tvx::host::connectLivePage(sim);
    sim.start();

    std::vector<Spoken> spoken;
    std::atomic<bool> done{false};
    std::thread page([&] {
      spoken = speakThroughThePage(sim.liveViewPort(), clips, speechEnds);
      done = true;
    });
    while (!done) sim.frame();
    page.join();
    std::vector<tvx::host::TimelineEvent> heard = sim.timeline().events("heard");
    sim.shutdown();
    speech::resetVoiceSettings();
    if (spoken.empty()) return state.SkipWithError("the live view never gave the page the talk");

    std::vector<double> latencies;
    int exact = 0;
    for (const Spoken& s : spoken) {
      for (const auto& e : heard) {
        if (e.ms < s.speechEndMs || e.ms > s.speechEndMs + 3000) continue;
        latencies.push_back(static_cast<double>(e.ms - s.speechEndMs));
        exact += e.field("phrase") == s.phrase;
        break;
      }
    }
    state.counters["phrases"] = static_cast<double>(spoken.size());
    state.counters["heard"] = static_cast<double>(latencies.size());
    state.counters["exact"] = exact;
    state.counters["median_ms"] = tvx::bench::percentile(latencies, 0.5);
    state.counters["p95_ms"] = tvx::bench::percentile(latencies, 0.95);
  }
}
BENCHMARK(BM_PageVoiceReaction)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
