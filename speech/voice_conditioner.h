// Conditioning of a live voice before it is cut and decoded: noise suppression and automatic gain by
// the Speex DSP preprocessor (libspeexdsp), voice activity detection by WebRTC's detector
// (libwebrtc-audio-processing). A real microphone needs it
// (a headset's level and the room's noise vary from one person to the next; synthesised speech does
// not), and any acoustic path may put it in front of the decoder:
//
//   VoiceConditioner conditioner;                  // defaults: what the microphone path uses
//   bool voiced = conditioner.processFrame(frame); // 10 ms (160 samples at 16 kHz), in place
//   conditioner.processClip(clip);                 // a whole clip, in place, from a fresh state
//
// One object per stream: it learns the stream's noise and level as it goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SpeexPreprocessState_;
struct WebRtcVadInst;

namespace tvx::speech {

struct ConditionerConfig {
  bool noiseSuppression = true;
  int noiseSuppressionDb = -20;  // most the noise is lowered (a deeper cut smears the speech)
  bool gainControl = true;
  int gainTargetLevel = 8000;  // about -12 dBFS of speech
  int gainMaxDb = 30;          // a quiet headset is lifted at most this much
  bool voiceDetection = true;
  int voiceDetectionMode = 2;  // 0 (lets most through) to 3 (most aggressive against noise)
};

class VoiceConditioner {
 public:
  static constexpr size_t kFrameSamples = 160;  // 10 ms at 16 kHz

  explicit VoiceConditioner(const ConditionerConfig& config = {});
  ~VoiceConditioner();
  VoiceConditioner(const VoiceConditioner&) = delete;
  VoiceConditioner& operator=(const VoiceConditioner&) = delete;

  // Conditions one frame of kFrameSamples samples in place; true when it holds voice (always true
  // with voice detection off).
  bool processFrame(int16_t* frame);
  // Conditions a whole clip in place (the last partial frame as it is), from a fresh state;
  // returns the voiced frames' flags.
  std::vector<bool> processClip(std::vector<int16_t>& clip);
  const ConditionerConfig& config() const { return config_; }

 private:
  void reset();
  ConditionerConfig config_;
  SpeexPreprocessState_* state_ = nullptr;
  WebRtcVadInst* vad_ = nullptr;
};

}  // namespace tvx::speech
