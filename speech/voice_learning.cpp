/*
 * Adapts the speech decoder to the captain's voice in the background, using commands recently
 * heard. VoiceLearner keeps the latest commands with their audio under a lock. Once enough have
 * arrived since the last estimate, heard starts one worker thread, which copies them, builds an
 * adapted PhraseDecoder with decoderAdaptedTo and hands it to the adopt callback. When a starting
 * profile is given, ProfileModel writes its adapted model to a private temporary folder that
 * serves as the base model directory, and removes that folder when it is replaced or destroyed.
 */
#include "speech/voice_learning.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace tvx::speech {

AdaptationSteps learningSteps() {
  AdaptationSteps steps;
  steps.mllrPasses = 2;
  steps.mapMeans = false;
  steps.warpFactors.clear();
  steps.background = true;
  return steps;
}

// Returns nullptr at the first failing step (estimating, parsing or applying the profile, or
// opening the decoder), and that step sets error. The profile's search arguments are appended
// after base's.
std::unique_ptr<PhraseDecoder> decoderAdaptedTo(const std::vector<ReadPhrase>& heard, const Grammar& grammar,
                                                const DecoderConfig& base, std::string* error,
                                                const AdaptationSteps& steps) {
  std::string text;
  VoiceProfile profile;
  ProfileOptions options;
  if (!estimateVoiceProfile(heard, base.modelDir, &text, error, steps) ||
      !parseVoiceProfile(text, base.modelDir, profile, error) || !options.use(profile, error))
    return nullptr;
  DecoderConfig config = base;
  config.searchArgs.insert(config.searchArgs.end(), options.searchArgs().begin(), options.searchArgs().end());
  auto decoder = std::make_unique<PhraseDecoder>();
  if (!decoder->open(grammar, kAllRules, config, error)) return nullptr;
  warmUp(*decoder);
  return decoder;
}

ProfileModel::~ProfileModel() {
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

bool ProfileModel::write(const VoiceProfile& profile, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  std::string dir = (tmp / "tvx-profile-model-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place in dir's buffer, so dir then names the new folder.
  if (!mkdtemp(dir.data())) {
    *error = "cannot create a temporary folder in " + tmp.string();
    return false;
  }
  if (!writeAdaptedModel(profile, dir, error)) {
    fs::remove_all(dir, ec);
    return false;
  }
  fs::permissions(dir, fs::perms::owner_all, ec);  // writeAdaptedModel made the folder anew, as umask has it
  // The old folder is removed only once the new model is written, so a failed write leaves the old
  // one in use.
  if (!dir_.empty()) fs::remove_all(dir_, ec);
  dir_ = dir;
  return true;
}

VoiceLearner::VoiceLearner(const Grammar& grammar, DecoderConfig base, size_t every, Adopt adopt,
                           std::optional<VoiceProfile> profile)
    : grammar_(grammar),
      base_(std::move(base)),
      every_(every),
      adopt_(std::move(adopt)),
      profile_(std::move(profile)) {}

VoiceLearner::~VoiceLearner() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void VoiceLearner::heard(const std::string& words, std::vector<int16_t> span) {
  if (every_ == 0 || words.empty() || span.empty()) return;
  {
    std::lock_guard<std::mutex> lock(lock_);
    kept_.push_back({words, std::move(span)});
    // Only the latest kKeptCommands are kept, and the oldest is dropped first.
    if (kept_.size() > kKeptCommands) kept_.pop_front();
    ++sinceEstimate_;
    if (!due()) return;
    // Started on the first due command and kept until destruction; later due commands only wake
    // it.
    if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
  }
  wake_.notify_all();
}

bool VoiceLearner::due() const { return sinceEstimate_ >= every_ && kept_.size() >= kFewestCommands; }

void VoiceLearner::work() {
  while (true) {
    std::vector<ReadPhrase> heard;
    {
      std::unique_lock<std::mutex> lock(lock_);
      wake_.wait(lock, [&] { return stop_ || due(); });
      if (stop_) return;
      // Reset before the copy, so commands heard during this adaptation count toward the next
      // round.
      sinceEstimate_ = 0;
      heard.assign(kept_.begin(), kept_.end());
    }
    std::string error;
    DecoderConfig base = base_;
    if (profile_) {
      if (profileModel_.dir().empty() && !profileModel_.write(*profile_, &error)) {
        std::fprintf(stderr,
                     "speech engine: cannot learn the captain's voice: %s; the crew hears on with his "
                     "profile\n",
                     error.c_str());
        // Leaving ends the worker; it stays joinable, so heard never starts another.
        return;
      }
      base.modelDir = profileModel_.dir();
    }
    AdaptationSteps steps = learningSteps();
    steps.stop = &stop_;
    std::unique_ptr<PhraseDecoder> adapted = decoderAdaptedTo(heard, grammar_, base, &error, steps);
    // Once the learner is being destroyed, the result is dropped without calling adopt_.
    if (stop_) return;
    if (adapted) {
      adopt_(std::move(adapted), heard.size());
    } else if (!failureReported_) {
      // Once a flight: the crew goes on hearing with the model it has.
      std::fprintf(stderr, "speech engine: could not adapt to the captain's voice: %s\n", error.c_str());
      failureReported_ = true;
    }
  }
}

}  // namespace tvx::speech
