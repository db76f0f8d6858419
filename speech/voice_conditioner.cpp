#include "speech/voice_conditioner.h"

#include <speex/speex_preprocess.h>

#include "speech/synth.h"

namespace tvx::speech {

VoiceConditioner::VoiceConditioner(const ConditionerConfig& config) : config_(config) { reset(); }

VoiceConditioner::~VoiceConditioner() {
  if (state_) speex_preprocess_state_destroy(state_);
}

void VoiceConditioner::reset() {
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
  speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_VAD, config_.voiceDetection ? &on : &off);
  value = config_.voiceStartProbability;
  speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_PROB_START, &value);
  value = config_.voiceContinueProbability;
  speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_PROB_CONTINUE, &value);
  speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_DEREVERB, &off);
}

bool VoiceConditioner::processFrame(int16_t* frame) {
  return speex_preprocess_run(state_, frame) != 0 || !config_.voiceDetection;
}

std::vector<bool> VoiceConditioner::processClip(std::vector<int16_t>& clip) {
  reset();
  std::vector<bool> voiced;
  for (size_t i = 0; i + kFrameSamples <= clip.size(); i += kFrameSamples)
    voiced.push_back(processFrame(clip.data() + i));
  return voiced;
}

}  // namespace tvx::speech
