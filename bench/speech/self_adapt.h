// A captain measured later in a flight, with the model the crew's voice learner made from the
// commands it heard from him earlier: TVX_SPEECH_BENCH_SELF_ADAPT=N adapts to the first N commands
// fired (0: all of them), TVX_SPEECH_BENCH_SELF_STEPS="mllr1 map warp" to compare other steps than the
// learner's. Shared by the captains bench (no profile) and the enrolment bench (on the profile).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crew/resources/command_grammar.h"
#include "speech/adaptation.h"
#include "speech/sphinx_decoder.h"
#include "speech/voice_conditioner.h"
#include "speech/voice_learning.h"

namespace tvx::bench {

inline bool selfAdapting() { return std::getenv("TVX_SPEECH_BENCH_SELF_ADAPT") != nullptr; }

inline size_t selfAdaptCommands() {
  const char* v = std::getenv("TVX_SPEECH_BENCH_SELF_ADAPT");
  int n = v ? std::atoi(v) : 0;
  return n > 0 ? static_cast<size_t>(n) : SIZE_MAX;
}

inline speech::AdaptationSteps selfAdaptSteps() {
  speech::AdaptationSteps steps = speech::learningSteps();
  if (const char* other = std::getenv("TVX_SPEECH_BENCH_SELF_STEPS")) {
    std::string m = std::string(" ") + other + " ";
    if (m.find(" mllr1 ") != std::string::npos) steps.mllrPasses = 1;
    steps.mapMeans = m.find(" map ") != std::string::npos;
    if (m.find(" warp ") != std::string::npos)
      steps.warpFactors = speech::AdaptationSteps::defaultWarpFactors();
  }
  return steps;
}

// What the crew heard earlier in the flight, as the learner keeps it: the commands fired (the
// words as heard, the clip's span of speech), up to selfAdaptCommands().
struct EarlierCommands {
  std::vector<speech::ReadPhrase> heard;
  size_t said = 0;
  int right = 0;
};

// clipOf(i): the i-th earlier phrase in its cockpit; empty gives up (false).
inline bool hearEarlier(const std::vector<std::string>& earlier, speech::PhraseDecoder& decoder,
                        const std::function<std::vector<int16_t>(size_t)>& clipOf, EarlierCommands& out,
                        const speech::ConditionerConfig& conditioner = {}) {
  out = EarlierCommands{};
  for (size_t i = 0; i < earlier.size(); ++i) {
    std::vector<int16_t> clip = clipOf(i);
    if (clip.empty()) return false;
    ++out.said;
    speech::DecodeResult r = speech::decodeClip(decoder, clip, conditioner);
    if (r.heard && out.heard.size() < selfAdaptCommands()) {
      out.heard.push_back({r.text, speech::speechSpanOfClip(clip, conditioner)});
      out.right += r.text == earlier[i];
    }
  }
  return true;
}

// The decoders adapted to them on `base` (its model folder and options), with and without the
// rejection (the second for telling a lost command); says on stderr what they were adapted on and
// how long the estimate took. False with *error.
inline bool selfAdapted(const EarlierCommands& earlier, const speech::DecoderConfig& base,
                        const std::string& who, std::unique_ptr<speech::PhraseDecoder>& adapted,
                        std::unique_ptr<speech::PhraseDecoder>* withoutRejection, std::string* error) {
  const speech::AdaptationSteps steps = selfAdaptSteps();
  auto began = std::chrono::steady_clock::now();
  adapted = speech::decoderAdaptedTo(earlier.heard, crew::commandGrammar(), base, error, steps);
  std::fprintf(stderr, "self-adapt %s: %zu said, %zu heard, %d right, %.1f s%s%s\n", who.c_str(),
               earlier.said, earlier.heard.size(), earlier.right,
               std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(),
               adapted ? "" : ": ", adapted ? "" : error->c_str());
  if (!adapted) return false;
  if (withoutRejection) {
    // The same estimate (it is deterministic on the same commands), opened without the rejection.
    speech::DecoderConfig plain = base;
    plain.rejection = false;
    *withoutRejection = speech::decoderAdaptedTo(earlier.heard, crew::commandGrammar(), plain, error, steps);
    if (!*withoutRejection) return false;
  }
  return true;
}

}  // namespace tvx::bench
