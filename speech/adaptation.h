// The captain's voice profile: a speaker adaptation of the general acoustic model, estimated from
// phrases the captain read at enrolment, stored per captain in the application-data folder and
// applied by the decoder at start.
//
// The adaptation is estimated by sphinxtrain's programs (bw collects the statistics over the
// phrases, mllr_solve and map_adapt estimate from them), run as child processes in a temporary
// folder. It has two parts, either or both: a linear transform of all the model's Gaussian means
// (MLLR), and the means of the codebook densities the readings showed enough of, moved towards the
// captain's voice (MAP, the transformed model being the prior). The profile is one text file:
//
//   tarvex voice profile 2
//   model <fingerprint of the acoustic model it was estimated on>
//   phrases <how many phrases the estimate used>
//   warp <factor>                                          (when the voice is warped; none: 1)
//   mllr
//   <the transform as mllr_solve writes it>
//   means <how many densities moved>
//   <codebook> <stream> <density> <the mean's values>      (one line for each)
//
// (Version 1 profiles, a transform alone, are still read.)
// It is written whole or not at all (a temporary file renamed over the old one). A profile that is
// damaged, or was made for another model, is refused with a message saying why, and the general
// model is used.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace tvx::speech {

// ---- the captain's readings ----

struct ReadPhrase {
  std::string text;              // the phrase's words, lower case, single blanks
  // 16 kHz mono, as the captain read it: the span of speech the cutter gives (speechSpanOfClip for a
  // whole recording), not yet conditioned; the features are taken from it as the decoder hears it.
  std::vector<int16_t> samples;
};

// What is wrong with a reading, for the captain to read it again ("too quiet", "clipped", "cut off
// at the start", "cut off at the end"), or "" when it will do.
std::string readingProblem(const std::vector<int16_t>& samples);

// ---- estimating ----

// What the estimate does; the defaults are what enrolment uses.
struct AdaptationSteps {
  int mllrPasses = 1;    // transforms estimated in turn, each aligning with the last (0: none)
  bool mapMeans = true;  // move the codebook means (MAP) after the transform
  // A mean is kept in the profile when it moved more than this many standard deviations in some
  // dimension (the rest stay as the transform left them).
  double movedDeviations = 0.05;
  // The prior's weight in frames for every density (0: map_adapt's own Bayesian estimate per density).
  double mapTau = 0;
  // Each sphinxtrain program is stopped after this long (bw takes a few seconds for sixty phrases,
  // and retries a file it cannot open for minutes).
  int toolSeconds = 120;
  // Set (by another thread) to give the estimate up: a program under way is stopped at once.
  const std::atomic<bool>* stop = nullptr;
  // The programs run at a lower priority than the crew (an estimate made while it listens).
  bool background = false;
  // The front end's frequency warps tried for the captain's voice (vocal tract length); the one
  // under which his readings, aligned to their phrases, fit the model best is estimated on and kept
  // in the profile. Empty: no warp (a model for many voices).
  std::vector<double> warpFactors = defaultWarpFactors();
  static std::vector<double> defaultWarpFactors();
};

// Estimates the adaptation from the readings and returns the profile's text; false with *error
// (naming the step that failed) otherwise. modelDir as in DecoderConfig (empty: the default model).
// The phrases' words must be in the model's dictionary.
bool estimateVoiceProfile(const std::vector<ReadPhrase>& readings, const std::string& modelDir,
                          std::string* profileText, std::string* error, const AdaptationSteps& steps = {});

// The words each reading is aligned to for the estimate: its phrase, each word written as the
// dictionary entry of the pronunciation the captain said ("nine(3)" when he said "niner", as the
// decoder's dictionary numbers them); none when the model or its dictionary is missing. A reading
// that cannot be placed keeps its phrase's words.
std::vector<std::string> spokenTranscripts(const std::vector<ReadPhrase>& readings,
                                           const std::string& modelDir);

// ---- storing and loading ----

constexpr const char* kDefaultVoiceProfile = "default";

// Letters, digits, '-' and '_', 1 to 64 of them.
bool validProfileName(const std::string& name);
// <application data>/Tarvex2010/Voice Profiles/<name>.profile
std::string voiceProfilePath(const std::string& name);
// The profile the crew flies with: $TVX_VOICE_PROFILE, else the default one.
std::string activeVoiceProfileName();

// Writes the profile atomically (an existing one stays as it was when this fails).
bool saveVoiceProfile(const std::string& name, const std::string& profileText, std::string* error);

struct MovedMean {
  uint32_t codebook = 0, stream = 0, density = 0;
  std::vector<float> values;
};

// The warp factors a profile may hold; 1 is no warp.
constexpr double kMinWarpFactor = 0.5, kMaxWarpFactor = 2.0;

struct VoiceProfile {
  int phrases = 0;
  double warpFactor = 1;         // the front end's frequency warp for the voice (1: none)
  std::string mllr;              // the transform, in the form PocketSphinx reads (-mllr); may be empty
  std::vector<MovedMean> means;  // may be empty
  std::string model;             // the modelDir it was checked against
};

// Checks a profile's text against the acoustic model in modelDir; false with *error saying what is
// wrong (not a profile, another model, a damaged transform).
bool parseVoiceProfile(const std::string& text, const std::string& modelDir, VoiceProfile& profile,
                       std::string* error);

// The decoder options that apply a profile, kept in temporary files that live as long as this
// object (PocketSphinx reads them when the decoder is opened): the transform alone, or the model's
// means and variances as the profile leaves them.
class ProfileOptions {
 public:
  ProfileOptions() = default;
  ~ProfileOptions();
  ProfileOptions(const ProfileOptions&) = delete;
  ProfileOptions& operator=(const ProfileOptions&) = delete;

  // Loads the named profile for the model. Returns false when none is applied: *message is empty
  // when the profile does not exist, and says why it was refused otherwise.
  bool load(const std::string& name, const std::string& modelDir, std::string* message);
  // Applies already parsed profile text.
  bool use(const VoiceProfile& profile, std::string* error);
  // Pairs to append to DecoderConfig::searchArgs (empty when nothing is applied).
  const std::vector<std::string>& searchArgs() const { return args_; }
  // The profile applied (when searchArgs is not empty).
  const VoiceProfile& profile() const { return profile_; }

 private:
  VoiceProfile profile_;
  std::vector<std::string> paths_;
  std::vector<std::string> args_;
};

// Writes an acoustic model folder, as DecoderConfig::modelDir takes it, that is the profile's model
// with the profile applied for good: its means and variances as the profile leaves them, every other
// file a link to the profile's model's own. Replaces a folder it wrote before; any other folder that
// holds files is left as it is (an error).
bool writeAdaptedModel(const VoiceProfile& profile, const std::string& outDir, std::string* error);

}  // namespace tvx::speech
