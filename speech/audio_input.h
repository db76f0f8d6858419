// Where the recogniser's samples come from. Every acoustic voice mode reads 16 kHz mono 16-bit audio
// through one AudioSource; the listener conditions, cuts and decodes it the same way whatever the
// source is:
//
//   device  a capture device: PulseAudio (libpulse-simple), else ALSA; the default one or by name
//   wav     a recording, read as fast as the listener takes it
//   stream  samples pushed from outside the speech engine (a web page's microphone): see below
//
// The stream source is process-wide: whoever carries the captain's voice into the process (the live
// web server, from its own threads) pushes it with the three functions below, and a recogniser in
// voice mode "stream" hears it exactly as it would a microphone.
//
//   if (speech::streamTalkBegin()) {           // one talker at a time
//     speech::streamPush(pcm16k, count);        // as often as audio arrives, 16 kHz mono
//     ...
//     speech::streamTalkEnd();                  // the utterance under way is complete now
//   }
//
// A talk can be short (hold-to-talk: one command between begin and end) or stay open for a whole
// session (hands-free: the listener's voice detection cuts the utterances).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tvx::speech {

struct AudioChunk {
  std::vector<int16_t> samples;  // 16 kHz mono
  bool talkEnded = false;        // the talker stopped after these samples: cut the utterance here
};

class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Starts capturing; false with *error (one line, naming the device and the reason).
  virtual bool open(std::string* error) = 0;
  // Waits briefly (at most about 50 ms) for audio. False at the end of the source or when it fails
  // (a device unplugged): then *error says why, and is empty at a normal end.
  virtual bool read(AudioChunk& chunk, std::string* error) = 0;
  virtual std::string description() const = 0;
};

// The capture device by name (PulseAudio source or ALSA device); empty: the default one.
std::unique_ptr<AudioSource> makeDeviceSource(const std::string& device);
std::unique_ptr<AudioSource> makeWavSource(const std::string& path);
// The stream pushed through streamPush (one listener at a time takes it).
std::unique_ptr<AudioSource> makeStreamSource();

// ---- the pushed stream (thread-safe; callable from any thread) ----

// Opens a talk. False when one is open already (a second talker is refused) or no recogniser in
// voice mode "stream" is listening.
bool streamTalkBegin();
// Adds samples to the open talk; returns how many were taken: 0 outside a talk, fewer than count
// when the listener has fallen more than kStreamBacklogSamples behind (the rest is dropped).
size_t streamPush(const int16_t* pcm16k, size_t count);
// Ends the open talk (nothing when none is open).
void streamTalkEnd();
// A recogniser in voice mode "stream" is listening now.
bool streamListening();

constexpr size_t kStreamBacklogSamples = 16000 * 10;  // 10 s

}  // namespace tvx::speech
