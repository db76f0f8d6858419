// The crew gets used to the captain's voice as the flight goes. Without an enrolled profile the
// recogniser hears every captain with the model made for many voices; the commands it heard from this
// one (their audio, and the words it took them for) adapt that model to his voice and to the cockpit
// he flies in: a linear transform of all its means (MLLR), which a few dozen commands estimate well
// and which a command or two heard wrong does not pull far (no means are moved one by one, as
// enrolment's MAP step does from phrases it knows were said). The estimate runs on the learner's own
// thread, its programs at a low priority, after every `every` commands heard (never from fewer than
// kFewestCommands), on the latest kKeptCommands; the recogniser then decodes with the adapted model.
// Given the captain's enrolled profile, the estimate starts from his profile's model (written once to
// a private temporary folder: the estimate reads a model folder); the recogniser does not learn with
// a profile (measured: no gain, more small talk fired). Nothing is saved: enrolment makes the
// captain's lasting profile.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "speech/adaptation.h"
#include "speech/sphinx_decoder.h"

namespace tvx::speech {

// What the learner estimates: the transform alone (the words are as heard, not as said), in two
// passes (the second aligns with the first's transform), in the model's own band (a warp is chosen
// from phrases known to be right), its programs in the background.
AdaptationSteps learningSteps();

// A decoder of the grammar (every rule active) with base's model adapted to the commands heard (the
// words as heard, the span of audio the cutter gave); null with *error. steps.stop, when set by
// another thread, gives the estimate up.
std::unique_ptr<PhraseDecoder> decoderAdaptedTo(const std::vector<ReadPhrase>& heard, const Grammar& grammar,
                                                const DecoderConfig& base, std::string* error,
                                                const AdaptationSteps& steps = learningSteps());

// An enrolled captain's model as a folder (DecoderConfig::modelDir): his profile's means and
// variances, its warp in the front end's settings, every other file the base model's. Kept in a
// private temporary folder ($TMPDIR, else /tmp), removed with this object.
class ProfileModel {
 public:
  ProfileModel() = default;
  ~ProfileModel();
  ProfileModel(const ProfileModel&) = delete;
  ProfileModel& operator=(const ProfileModel&) = delete;

  // False with *error, and nothing left behind, when the folder cannot be written.
  bool write(const VoiceProfile& profile, std::string* error);
  const std::string& dir() const { return dir_; }  // empty until written

 private:
  std::string dir_;
};

class VoiceLearner {
 public:
  static constexpr size_t kKeptCommands = 100;
  // Fewer commands than this estimate a transform that fits them and little else: the first estimate
  // waits for them whatever `every` is.
  static constexpr size_t kFewestCommands = 10;
  // Takes each adapted decoder (on the learner's thread) and how many commands it was adapted on.
  using Adopt = std::function<void(std::unique_ptr<PhraseDecoder> decoder, size_t commands)>;

  // The grammar must outlive the learner. With a profile, base holds the decoder's settings without
  // the profile's options, and the estimates start from the profile's model (it replaces base's);
  // should that model not be written, the crew hears on with the profile and the learner learns
  // nothing (one line on stderr).
  VoiceLearner(const Grammar& grammar, DecoderConfig base, size_t every, Adopt adopt,
               std::optional<VoiceProfile> profile = std::nullopt);
  ~VoiceLearner();  // gives up an estimate under way
  VoiceLearner(const VoiceLearner&) = delete;
  VoiceLearner& operator=(const VoiceLearner&) = delete;

  // A command heard: its words, and the span of audio it was heard in (as the cutter gave it).
  void heard(const std::string& words, std::vector<int16_t> span);

 private:
  void work();
  bool due() const;  // under lock_: an estimate is to be made

  const Grammar& grammar_;
  const DecoderConfig base_;
  const size_t every_;
  const Adopt adopt_;
  const std::optional<VoiceProfile> profile_;
  ProfileModel profileModel_;  // the worker's own
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<ReadPhrase> kept_;   // under lock_
  size_t sinceEstimate_ = 0;      // under lock_: commands heard since the last estimate began
  bool failureReported_ = false;  // the worker's own
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

}  // namespace tvx::speech
