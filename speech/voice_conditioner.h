// Conditioning of a voice before it is cut and decoded, the same for every acoustic path (microphone,
// WAV, synthesised line): a high-pass filter (engine drone and wind rumble lie below the voice's
// formants), noise suppression and automatic gain by the Speex DSP preprocessor (libspeexdsp; WebRTC's
// audio processing module can stand in, for comparison), voice activity detection by WebRTC's
// detector (libwebrtc-audio-processing). A real microphone needs it (a headset's level and the room's
// noise vary from one person to the next):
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
namespace webrtc {
class AudioProcessing;
}  // namespace webrtc

namespace tvx::speech {

struct ConditionerConfig {
  int highPassHz = 200;  // 0: no filter; a fourth-order Butterworth high-pass otherwise
  // Whose noise suppression and gain. WebRTC's keeps more of a voice in chatter and wind on the voices
  // we tune with, but fires more wrong commands at 10 dB on voices we do not tune with.
  enum class Suppressor { Speex, WebRtc };
  Suppressor suppressor = Suppressor::Speex;
  bool noiseSuppression = true;
  int noiseSuppressionDb = -20;  // most the noise is lowered (a deeper cut smears the speech)
  bool gainControl = true;
  // Speex's gain only (WebRTC's keeps its own target and at most 9 dB of gain):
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
  // Conditions a whole clip in place (the last partial frame as it is), from a state that has
  // learned the clip's noise and level; returns the voiced frames' flags.
  std::vector<bool> processClip(std::vector<int16_t>& clip);
  const ConditionerConfig& config() const { return config_; }

 private:
  void reset();
  // One second-order section of the high-pass filter (direct form I).
  struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double run(double x);
  };
  ConditionerConfig config_;
  Biquad highPass_[2];
  SpeexPreprocessState_* state_ = nullptr;
  webrtc::AudioProcessing* processing_ = nullptr;
  WebRtcVadInst* vad_ = nullptr;
};

}  // namespace tvx::speech
