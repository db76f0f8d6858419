#include "speech/voice_conditioner.h"

#include <speex/speex_preprocess.h>

#include "speech/synth.h"

// WebRTC's voice activity detector (a Gaussian mixture over sub-band energies), from
// libwebrtc-audio-processing, whose Debian package exports it but installs no header for it.
extern "C" {
struct WebRtcVadInst;
WebRtcVadInst* WebRtcVad_Create();
void WebRtcVad_Free(WebRtcVadInst* handle);
int WebRtcVad_Init(WebRtcVadInst* handle);
int WebRtcVad_set_mode(WebRtcVadInst* handle, int mode);
int WebRtcVad_Process(WebRtcVadInst* handle, int sampleRateHz, const int16_t* frame, size_t frameLength);
}

namespace tvx::speech {

VoiceConditioner::VoiceConditioner(const ConditionerConfig& config) : config_(config) { reset(); }

VoiceConditioner::~VoiceConditioner() {
  if (state_) speex_preprocess_state_destroy(state_);
  if (vad_) WebRtcVad_Free(vad_);
}

void VoiceConditioner::reset() {
  if (vad_) WebRtcVad_Free(vad_);
  vad_ = nullptr;
  if (config_.voiceDetection) {
    vad_ = WebRtcVad_Create();
    if (vad_ && (WebRtcVad_Init(vad_) != 0 || WebRtcVad_set_mode(vad_, config_.voiceDetectionMode) != 0)) {
      WebRtcVad_Free(vad_);
      vad_ = nullptr;
    }
  }
  if (state_) speex_preprocess_state_destroy(state_);
  state_ = speex_preprocess_state_init(static_cast<int>(kFrameSamples), kSampleRate);
  spx_int32_t on = 1, off = 0;
  spx_int32_t value = 0;
  speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_DENOISE, config_.noiseSuppression ? &on : &off);
  value = config_.noiseSuppressionDb;
  speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &value);
  speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_AGC, config_.gainControl ? &on : &off);
  float level = static_cast<float>(config_.gainTargetLevel);
  speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_AGC_LEVEL, &level);
  value = config_.gainMaxDb;
  speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_AGC_MAX_GAIN, &value);
  speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_DEREVERB, &off);
}

bool VoiceConditioner::processFrame(int16_t* frame) {
  // Voice is judged on the frame as captured: the detector's model is of natural speech and noise.
  bool voiced = !vad_ || WebRtcVad_Process(vad_, kSampleRate, frame, kFrameSamples) != 0;
  speex_preprocess_run(state_, frame);
  return voiced;
}

std::vector<bool> VoiceConditioner::processClip(std::vector<int16_t>& clip) {
  reset();
  std::vector<bool> voiced;
  for (size_t i = 0; i + kFrameSamples <= clip.size(); i += kFrameSamples)
    voiced.push_back(processFrame(clip.data() + i));
  return voiced;
}

}  // namespace tvx::speech
