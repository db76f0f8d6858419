// A live cockpit page for a person at this machine or another: the crew's panels, refreshed a few
// times a second, clickable; a strip of what happened; the captain's controls, typed phrases, his
// voice from the browser's microphone and the crew's voice back. Served with Boost.Beast on a thread
// of its own; the page's files (HTML, CSS, JavaScript) come from a folder installed with the program.
//
// The server never touches a gauge or the aircraft: the host calls frame() on the simulator thread
// once per frame; frame() composes the gauges (at most every `refreshMs`) and runs what came from the
// page since the last frame (clicks and commands), in arrival order, through the host's handlers.
// Only the captain's voice is handed over at once (to the VoiceSink, on the server's thread), since
// the speech engine takes it from any thread and a frame is too coarse for audio.
//
//   GET  /, /NAME.EXT      the page's files from the web folder (letters, digits, '.', '-', '_')
//   GET  /gauges           JSON: {"lastClick":..., "gauges":[{"name","width","height","open"}, ...]}
//   GET  /gauge/NAME.png   the gauge as last composed (404 when unknown or never composed)
//   GET  /doc/NAME         a document the host published (setDocument), e.g. the command grammar
//   GET  /report           JSON: what the pages last reported about themselves (pageReport())
//   POST /click            form data gauge=NAME&x=X&y=Y&button=B (B: left, right, middle, wheelup,
//                          wheeldown, repeat), in panel pixels; answered at once, run at the next frame
//   GET  /live             WebSocket, the live channel:
//     page -> host text    form data with "do": do=click&gauge=..&x=..&y=..&button=..  (as POST /click)
//                          do=talk&state=begin&rate=16000&format=s16le&channels=1 | do=talk&state=end
//                          do=report&KEY=VALUE...  (the page's own counters, kept for pageReport())
//                          anything else with a "do" is a command for the host (say, hand, ...)
//     page -> host binary  the captain's voice while talking: 16-bit little-endian mono PCM, 16 kHz
//     host -> page text    JSON: {"type":"event","event":{...}} (the timeline), {"type":"error",
//                          "message":...}, {"type":"talk","state":"open"|"closed"} (the talk was
//                          taken, or has ended); first of all {"type":"hello","audioRate":R,
//                          "audioChannels":2,"talk":"free"|"taken","state":{NAME:JSON,...}} (the
//                          run's state as the host set it) and {"type":"history","events":[...]}
//                          (the last kHistoryEvents kept events, oldest first), so that a page
//                          opened late or reloaded is not blank
//     host -> page binary  the crew's audio: 16-bit little-endian stereo PCM at audioRate
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tvx/gauges.h"

namespace tvx::panelart {

// The page's files: "web" beside the program, else share/tarvex/web of the install prefix the program
// is in (PREFIX/bin/..). "" when neither exists.
std::string findWebFolder();

class LiveView {
 public:
  struct GaugeView {
    const sdk::Gauge* gauge;
    bool open;  // its panel window is open (closed gauges are listed but not drawn)
  };
  // Runs one click on the simulator thread; returns "" when a handler ran, else why not.
  using ClickFunction =
      std::function<std::string(const std::string& gauge, int x, int y, const std::string& button)>;
  // Runs one command from the page on the simulator thread: its form fields ("do" and the rest).
  // Returns "" when done, else why not (sent back to that page as an error).
  using CommandFunction = std::function<std::string(const std::map<std::string, std::string>& fields)>;

  // The captain's voice from one page at a time. Called on the server's thread. begin() may refuse
  // (returns why); push() gets 16 kHz mono samples; end(aborted) closes the utterance (aborted: the
  // page went away or sent bad audio mid-utterance).
  struct VoiceSink {
    std::function<std::string()> begin;
    std::function<void(const int16_t* samples, size_t count)> push;
    std::function<void(bool aborted)> end;
  };

  struct Options {
    std::string bindAddress = "127.0.0.1";
    uint16_t port = 0;      // 0: any free port
    std::string webFolder;  // "": findWebFolder()
  };

  // Limits on what a page may send.
  static constexpr size_t kMaxTextMessage = 4 * 1024;
  static constexpr size_t kMaxVoiceMessage = 32 * 1024;  // 1 s of 16 kHz samples
  static constexpr size_t kMaxPendingCommands = 256;
  // Kept events a page is sent when it connects (as many as the page's strip shows).
  static constexpr size_t kHistoryEvents = 200;

  LiveView();
  ~LiveView();
  LiveView(const LiveView&) = delete;
  LiveView& operator=(const LiveView&) = delete;

  // Listens on 127.0.0.1:port (0 picks a free port). False with *error when the port cannot be had.
  bool start(uint16_t port, std::string* error);
  bool start(const Options& options, std::string* error);
  uint16_t port() const;
  void stop();

  // Simulator thread, every frame.
  void frame(const std::vector<GaugeView>& gauges, const ClickFunction& click,
             const CommandFunction& command = nullptr);
  void setRefreshMs(int ms);

  // Any thread.
  void setVoiceSink(VoiceSink sink);  // before start()
  void setDocument(const std::string& name, const std::string& contentType, std::string body);
  // One event (a JSON object) to every page; a kept one also goes into the history later pages get.
  void broadcastEvent(const std::string& eventJson, bool kept = false);
  // Part of the run's state (a JSON value), sent to each page as it connects: the flight phase, say.
  void setPageState(const std::string& name, const std::string& json);
  void setAudioFormat(uint32_t rate);                 // announced to pages in "hello"; 0: no audio
  void broadcastAudio(const int16_t* stereo, size_t frames);
  // What the pages last reported (do=report), merged: key -> value.
  std::map<std::string, std::string> pageReport() const;
  size_t pages() const;  // WebSocket pages connected now

  // What waits for the next frame (tests).
  size_t pendingClicks() const;

  struct State;  // the server's; public for its sessions

 private:
  std::unique_ptr<State> state_;
};

}  // namespace tvx::panelart
