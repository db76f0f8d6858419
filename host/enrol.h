// tarvex-sim enrol: the captain reads phrases of the command grammar, the crew's recogniser is
// adapted to his voice (speech/adaptation.h) and the profile is saved under his name.
//
// Two sets of phrases: the enrolment set (about fifty, chosen to cover the grammar's words and
// sounds: digits, "point", teens and tens, short replies, checklists) for the estimate, and a
// held-back set decoded at the end with and without the adaptation, to show what it gained.
//
// From the microphone each phrase is shown, recorded through the flying path's conditioning and
// cutting, and asked again when read badly (too quiet, clipped, cut off). From recordings
// (--from-wav DIR) the folder holds prompts.txt, one line per recording:
//
//   enrol heading-1.wav heading two seven zero
//   check check-1.wav flaps nine
//
// (the set, the WAV file's name in DIR, the phrase's words); a recording read badly is left out.
#pragma once

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tvx::speech {
class AudioSource;
}  // namespace tvx::speech

namespace tvx::host {

std::span<const char* const> enrolmentPhrases();
std::span<const char* const> heldBackPhrases();

struct EnrolOptions {
  std::string profile;     // empty: the default profile (the one the crew flies with)
  std::string device;      // the microphone (empty: the default capture device)
  std::shared_ptr<speech::AudioSource> source;  // instead of the microphone, when set (already open)
  std::string fromWavDir;  // recordings instead of the microphone
  std::string keepWavDir;  // the microphone's readings are also written here, as for --from-wav
  std::string modelDir;    // the acoustic model (empty: the recogniser's)
  size_t phrasesPerSet = 0;  // from the microphone, only the first N of each set (0: all)
  std::FILE* terminal = stdout;
};

struct EnrolResult {
  bool saved = false;
  std::string error;        // why nothing was saved
  int enrolPhrases = 0;     // readings the estimate used
  int heldBackPhrases = 0;  // readings decoded before and after
  double unadaptedExact = 0;  // share of held-back phrases heard exactly, without the profile
  double adaptedExact = 0;    // the same, with it
  std::string profilePath;
};

EnrolResult enrol(const EnrolOptions& options);

// The subcommand: arguments after "enrol"; returns the exit code (0 saved, 1 failed, 2 usage).
int enrolCommand(const std::vector<std::string>& args);

}  // namespace tvx::host
