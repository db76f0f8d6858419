// The captain's voice profile: a speaker adaptation of the general acoustic model, estimated from
// phrases the captain read at enrolment, stored per captain in the application-data folder and
// applied by the decoder at start.
//
// The adaptation is a linear transform of the model's Gaussian means (MLLR), estimated by
// sphinxtrain's programs (bw collects the statistics over the phrases, mllr_solve solves for the
// transform), run as child processes in a temporary folder. The profile is one text file:
//
//   tarvex voice profile 1
//   model <fingerprint of the acoustic model it was estimated on>
//   phrases <how many phrases the estimate used>
//   mllr
//   <the transform as mllr_solve writes it>
//
// It is written whole or not at all (a temporary file renamed over the old one). A profile that is
// damaged, or was made for another model, is refused with a message saying why, and the general
// model is used.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tvx::speech {

// ---- the captain's readings ----

struct ReadPhrase {
  std::string text;              // the phrase's words, lower case, single blanks
  std::vector<int16_t> samples;  // 16 kHz mono, as the captain read it
};

// What is wrong with a reading, for the captain to read it again ("too quiet", "clipped", "cut off
// at the start", "cut off at the end"), or "" when it will do.
std::string readingProblem(const std::vector<int16_t>& samples);

// ---- estimating ----

// Estimates the adaptation from the readings and returns the profile's text; false with *error
// (naming the step that failed) otherwise. modelDir as in DecoderConfig (empty: the default model).
// The phrases' words must be in the model's dictionary.
bool estimateVoiceProfile(const std::vector<ReadPhrase>& readings, const std::string& modelDir,
                          std::string* profileText, std::string* error);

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

struct VoiceProfile {
  int phrases = 0;
  std::string mllr;  // the transform, in the form PocketSphinx reads (-mllr)
};

// Checks a profile's text against the acoustic model in modelDir; false with *error saying what is
// wrong (not a profile, another model, a damaged transform).
bool parseVoiceProfile(const std::string& text, const std::string& modelDir, VoiceProfile& profile,
                       std::string* error);

// The decoder options that apply a profile, kept in a temporary file that lives as long as this
// object (PocketSphinx reads it when the decoder is opened).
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

 private:
  std::string path_;
  std::vector<std::string> args_;
};

}  // namespace tvx::speech
