#include "speech/voice_conditioner.h"

#include <algorithm>
#include <cmath>

#include <speex/speex_preprocess.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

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

namespace {
// WebRTC's gain control: speech brought to about 6 dB under full scale, lifted at most 9 dB (its
// compression stage), a limiter against clipping.
constexpr int kWebRtcTargetDbfs = 6;
constexpr int kWebRtcCompressionGainDb = 9;
}  // namespace

VoiceConditioner::VoiceConditioner(const ConditionerConfig& config) : config_(config) { reset(); }

VoiceConditioner::~VoiceConditioner() {
  if (state_) speex_preprocess_state_destroy(state_);
  if (vad_) WebRtcVad_Free(vad_);
  delete processing_;
}

double VoiceConditioner::Biquad::run(double x) {
  double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
  x2 = x1, x1 = x, y2 = y1, y1 = y;
  return y;
}

void VoiceConditioner::reset() {
  // Butterworth of fourth order as two sections (Q of each from the poles' angles), by the bilinear
  // transform: steep enough to take a 100 Hz drone down by 24 dB at a 200 Hz corner.
  constexpr double kSectionQ[2] = {0.54120, 1.30656};
  for (int i = 0; i < 2; ++i) {
    Biquad& b = highPass_[i];
    b = Biquad{};
    if (config_.highPassHz <= 0) continue;
    double w = 2 * M_PI * config_.highPassHz / kSampleRate, alpha = std::sin(w) / (2 * kSectionQ[i]);
    double a0 = 1 + alpha, c = std::cos(w);
    b.b0 = (1 + c) / 2 / a0, b.b1 = -(1 + c) / a0, b.b2 = b.b0;
    b.a1 = -2 * c / a0, b.a2 = (1 - alpha) / a0;
  }
  if (vad_) WebRtcVad_Free(vad_);
  vad_ = nullptr;
  if (config_.voiceDetection) {
    vad_ = WebRtcVad_Create();
    if (vad_ && (WebRtcVad_Init(vad_) != 0 || WebRtcVad_set_mode(vad_, config_.voiceDetectionMode) != 0)) {
      WebRtcVad_Free(vad_);
      vad_ = nullptr;
    }
  }
  delete processing_;
  processing_ = nullptr;
  if (state_) speex_preprocess_state_destroy(state_);
  state_ = nullptr;
  if (config_.suppressor == ConditionerConfig::Suppressor::WebRtc) {
    processing_ = webrtc::AudioProcessing::Create();
    if (!processing_) return;
    // Its four levels lower stationary noise by about 6, 10, 15 and 20 dB.
    using Level = webrtc::NoiseSuppression::Level;
    int depthDb = -config_.noiseSuppressionDb;
    Level level = depthDb <= 8    ? Level::kLow
                  : depthDb <= 12 ? Level::kModerate
                  : depthDb <= 17 ? Level::kHigh
                                  : Level::kVeryHigh;
    processing_->noise_suppression()->set_level(level);
    processing_->noise_suppression()->Enable(config_.noiseSuppression);
    // Its gain control is digital and adaptive, with its own compression and limiter: the target and
    // the most gain are its own (a quiet voice is lifted less than by Speex's, see the header).
    processing_->gain_control()->set_mode(webrtc::GainControl::kAdaptiveDigital);
    processing_->gain_control()->set_target_level_dbfs(kWebRtcTargetDbfs);
    processing_->gain_control()->set_compression_gain_db(kWebRtcCompressionGainDb);
    processing_->gain_control()->enable_limiter(true);
    processing_->gain_control()->Enable(config_.gainControl);
    return;
  }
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
  if (config_.highPassHz > 0)
    for (size_t i = 0; i < kFrameSamples; ++i) {
      double y = highPass_[1].run(highPass_[0].run(frame[i]));
      frame[i] = static_cast<int16_t>(std::clamp(std::lround(y), -32768L, 32767L));
    }
  // Voice is judged before noise suppression: the detector's model is of natural speech and noise.
  bool voiced = !vad_ || WebRtcVad_Process(vad_, kSampleRate, frame, kFrameSamples) != 0;
  if (processing_) {
    webrtc::AudioFrame f;
    f.UpdateFrame(0, 0, frame, kFrameSamples, kSampleRate, webrtc::AudioFrame::kNormalSpeech,
                  webrtc::AudioFrame::kVadUnknown, 1);
    if (processing_->ProcessStream(&f) == webrtc::AudioProcessing::kNoError)
      std::copy(f.data_, f.data_ + kFrameSamples, frame);
  } else if (state_) {
    speex_preprocess_run(state_, frame);
  }
  return voiced;
}

std::vector<bool> VoiceConditioner::processClip(std::vector<int16_t>& clip) {
  // A microphone's conditioner has learned the room's noise and the voice's level by the time the
  // captain speaks; a clip's own first pass teaches it the same, so its start is not conditioned by
  // an untrained noise estimate and gain.
  reset();
  std::vector<int16_t> lesson = clip;
  for (size_t i = 0; i + kFrameSamples <= lesson.size(); i += kFrameSamples) processFrame(lesson.data() + i);
  for (Biquad& b : highPass_) b.x1 = b.x2 = b.y1 = b.y2 = 0;
  std::vector<bool> voiced;
  for (size_t i = 0; i + kFrameSamples <= clip.size(); i += kFrameSamples)
    voiced.push_back(processFrame(clip.data() + i));
  return voiced;
}

}  // namespace tvx::speech
