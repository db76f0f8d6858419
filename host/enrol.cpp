/*
 * Builds and saves a speaker's voice profile. Readings come either from the microphone, one per
 * shown phrase with up to three attempts, or from a folder of WAV files listed in prompts.txt.
 * They are split into an enrolment set, from which the adaptation is estimated, and a held-back
 * set, which only measures it. enrol decodes the held-back readings with and without the estimated
 * profile and saves the profile only if its exact-match share is not lower. enrolCommand turns
 * command-line options into EnrolOptions and reports the outcome as an exit code.
 */
#include "host/enrol.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "crew/resources/command_grammar.h"
#include "speech/adaptation.h"
#include "speech/audio_input.h"
#include "speech/sphinx_decoder.h"
#include "speech/synth.h"
#include "speech/voice_conditioner.h"
#include "tvx/system.h"

namespace tvx::host {
namespace {

namespace sp = speech;

// clang-format off
// Every number word of the grammar (digits in headings, speeds, courses and frequencies, "point",
// thousands and hundreds, each teen and ten in "green and ..." and torque), flaps and gear, the short
// replies and checklists. The numbers the model confuses most ("point" and "four", "hundred", "nine"
// and "five") are read more than once.
constexpr const char* kEnrolmentPhrases[] = {
    "heading two seven zero",
    "bug set heading three one five",
    "speed one four five",
    "course on my side zero six four",
    "mach point six two",
    "mach point five nine",
    "one one seven point three five on nav two",
    "one two one point four five on nav one",
    "flight level two four zero",
    "altitude eight thousand five hundred",
    "altitude nine thousand five hundred",
    "bug altitude three thousand",
    "vertical speed up one thousand",
    "vertical speed down one five hundred",
    "vertical speed down two five hundred",
    "down for runway two six left",
    "down for runway one nine center",
    "green and ten",
    "green and eleven",
    "green and twelve",
    "green and thirteen",
    "green and fourteen",
    "green and sixteen",
    "green and seventeen",
    "green and eighteen",
    "green and nineteen",
    "green and twenty eight",
    "green and thirty two",
    "torque ninety six percent set",
    "torque eighty three percent set",
    "torque seventy seven percent set",
    "flaps fifteen please",
    "flaps twenty five",
    "gear down please",
    "flaps up",
    "yes",
    "no",
    "check",
    "okay",
    "checked",
    "not required",
    "complete",
    "thank you",
    "not armed",
    "before start check please",
    "after landing check",
    "turn check please",
    "set ignition to continuous",
    "continuous on",
    "wipers fast",
    "autopilot off",
    "flight director standby",
    "start right engine",
};

// Other phrases of the same kinds, never used for the estimate.
constexpr const char* kHeldBackPhrases[] = {
    "heading one nine zero",
    "speed one two eight",
    "altitude four thousand",
    "flight level one six zero",
    "mach point seven four",
    "one one zero point five zero on nav one",
    "vertical speed down two thousand",
    "down for runway three one right",
    "green and twenty one",
    "green and twenty four",
    "torque ninety two percent set",
    "flaps nine",
    "gear down",
    "no thanks",
    "not checked",
    "landing check please",
    "autopilot on",
    "seatbelts off",
};
// clang-format on

constexpr int kMaxAttempts = 3;              // a phrase read badly is asked again, then left out
constexpr int kListenSecondsPerPhrase = 12;  // no speech in this long: asked again
constexpr double kMinShareRead = 0.75;       // of each set, or the enrolment fails

using Clock = std::chrono::steady_clock;

// Readings that passed the checks, per set: enrol feeds only the estimate, check only the
// before-and-after comparison.
struct Readings {
  std::vector<sp::ReadPhrase> enrol, check;
};

// Splits on any run of whitespace; used for the lines of prompts.txt.
std::vector<std::string> splitWords(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The microphone as in flight: one conditioner and cutter for the whole session, as they learn the
// room's noise and the voice's level as they go. The cutter gives the reading's span as it came in;
// it is conditioned as a whole where it is heard, as in flight.
struct Microphone {
  std::shared_ptr<sp::AudioSource> source;
  sp::VoiceConditioner conditioner;
  sp::UtteranceCutter cutter{sp::CutterConfig{.conditionedOutput = false}, &conditioner};
};

// One reading from the microphone, cut as in flight; "" or what was wrong with it.
std::string recordPhrase(Microphone& mic, std::vector<int16_t>& reading, std::string* deviceError) {
  // deviceError must point at a string. A failing source returns "" with the error set there, so
  // the caller checks the error before the returned problem.
  sp::AudioSource& source = *mic.source;
  sp::UtteranceCutter& cutter = mic.cutter;
  std::vector<std::vector<int16_t>> done;
  std::vector<int16_t> raw;  // as captured: its level and clipping are the microphone's
  sp::AudioChunk chunk;
  // Bounded in audio heard and in time (a source may deliver nothing at all).
  auto deadline = Clock::now() + std::chrono::seconds(kListenSecondsPerPhrase);
  // Stops at the first cut utterance, at the deadline, or once the raw capture holds 12 seconds of
  // samples, whichever comes first.
  while (done.empty() && Clock::now() < deadline &&
         raw.size() < size_t{kListenSecondsPerPhrase} * sp::kSampleRate) {
    chunk.samples.clear();
    if (!source.read(chunk, deviceError)) {
      // A source that fails without saying why still leaves a non-empty error, which is what tells
      // the caller to stop.
      if (deviceError->empty()) *deviceError = "the microphone stopped";
      return "";
    }
    raw.insert(raw.end(), chunk.samples.begin(), chunk.samples.end());
    cutter.feed(chunk.samples.data(), chunk.samples.size(), done);
  }
  // Still being in speech when listening ended means the utterance never closed.
  if (done.empty()) return cutter.inSpeech() ? "too long (or the room too loud)" : "nothing heard";
  // Only the first utterance is kept; any other cut in the same call is dropped.
  reading = std::move(done.front());
  std::string problem = sp::readingProblem(raw);
  if (problem.rfind("cut off", 0) == 0) problem.clear();  // the cutter's margins decide that
  // A kept span of 14 seconds or more is refused.
  if (problem.empty() && reading.size() >= sp::kSampleRate * 14) problem = "too long, cut off";
  return problem;
}

bool fromMicrophone(const EnrolOptions& o, Readings& out, std::string* error) {
  Microphone mic;
  mic.source = o.source;
  if (!mic.source) {
    // With no source supplied, the device named in the options is opened; a failure to open ends
    // enrolment before any phrase is shown.
    mic.source = sp::makeDeviceSource(o.device);
    if (!mic.source->open(error)) return false;
  }
  if (!o.keepWavDir.empty() && !plat::createFolders(o.keepWavDir)) {
    *error = "cannot create " + o.keepWavDir;
    return false;
  }
  struct Set {
    std::span<const char* const> phrases;
    std::vector<sp::ReadPhrase>* readings;
    const char* name;
  };
  Set sets[] = {{enrolmentPhrases(), &out.enrol, "enrol"}, {heldBackPhrases(), &out.check, "check"}};
  // --phrases keeps only the first N of each set, so 10 asks for 10 enrolment and 10 held-back
  // phrases.
  for (Set& set : sets)
    if (o.phrasesPerSet > 0) set.phrases = set.phrases.first(std::min(o.phrasesPerSet, set.phrases.size()));
  std::fprintf(o.terminal,
               "Read each phrase as you would say it to the crew, once it is shown. %zu phrases, then "
               "%zu more to check the result.\n",
               sets[0].phrases.size(), sets[1].phrases.size());
  for (const Set& set : sets) {
    for (size_t i = 0; i < set.phrases.size(); ++i) {
      for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        std::fprintf(o.terminal, "  %s %2zu/%zu  say: \"%s\"\n", set.name, i + 1, set.phrases.size(),
                     set.phrases[i]);
        std::fflush(o.terminal);
        std::vector<int16_t> reading;
        std::string problem = recordPhrase(mic, reading, error);
        // A device error ends enrolment at once, while a bad reading only costs an attempt; this
        // relies on *error being empty on entry.
        if (!error->empty()) return false;
        if (problem.empty()) {
          if (!o.keepWavDir.empty()) {
            // Files are named by set and position, such as 'enrol-3.wav', and listed in
            // prompts.txt in the 'set file phrase' form that fromWavFolder reads, so a kept folder
            // can be fed back with --from-wav. prompts.txt is appended to, so lines from earlier
            // runs into the same folder stay.
            std::string name = std::string(set.name) + "-" + std::to_string(i + 1) + ".wav", why;
            if (sp::writeWav(o.keepWavDir + "/" + name, reading, &why))
              std::ofstream(o.keepWavDir + "/prompts.txt", std::ios::app)
                  << set.name << " " << name << " " << set.phrases[i] << "\n";
          }
          // The reading is kept even when saving its WAV failed.
          set.readings->push_back({set.phrases[i], std::move(reading)});
          break;
        }
        // The third bad reading leaves the phrase out; the share check in enrol decides whether
        // enough readings remain.
        std::fprintf(o.terminal, "           %s: %s\n", problem.c_str(),
                     attempt < kMaxAttempts ? "once more, please" : "left out");
      }
    }
  }
  return true;
}

bool fromWavFolder(const EnrolOptions& o, const sp::Grammar& grammar, Readings& out, std::string* error) {
  std::string promptsPath = o.fromWavDir + "/prompts.txt";
  std::ifstream prompts(promptsPath);
  if (!prompts) {
    *error = "cannot read " + promptsPath;
    return false;
  }
  int lineNumber = 0;
  for (std::string line; std::getline(prompts, line);) {
    ++lineNumber;
    std::vector<std::string> words = splitWords(line);
    // Blank lines and lines whose first word starts with '#' are skipped.
    if (words.empty() || words[0][0] == '#') continue;
    std::string where = promptsPath + ":" + std::to_string(lineNumber) + ": ";
    if (words.size() < 3 || (words[0] != "enrol" && words[0] != "check")) {
      *error = where + "expected 'enrol|check FILE.wav words of the phrase'";
      return false;
    }
    const std::string& file = words[1];
    // Only bare file names are accepted, so every recording is read from inside the folder.
    if (file.find('/') != std::string::npos || file == "." || file == "..") {
      *error = where + "the recording must be a file name in " + o.fromWavDir;
      return false;
    }
    std::string phrase;
    // The phrase is rebuilt from its words with single blanks and lower-cased, so 'Gear  Down' is
    // checked as 'gear down'.
    for (size_t i = 2; i < words.size(); ++i) phrase += (i > 2 ? " " : "") + words[i];
    for (char& c : phrase) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!sp::isGrammarPath(grammar, phrase)) {
      *error = where + "\"" + phrase + "\" is not a command of the crew's grammar";
      return false;
    }
    sp::ReadPhrase reading{phrase, {}};
    std::string why;
    if (!sp::readWav(o.fromWavDir + "/" + file, reading.samples, &why)) {
      *error = where + why;
      return false;
    }
    std::string problem = sp::readingProblem(reading.samples);
    // A reading with a problem is reported and skipped, while an unreadable file or a malformed
    // line ends the whole read.
    if (!problem.empty()) {
      std::fprintf(o.terminal, "  %s: %s, left out\n", file.c_str(), problem.c_str());
      continue;
    }
    // Recordings are cut to their speech span before use, as the microphone path's cutter does.
    reading.samples = sp::speechSpanOfClip(reading.samples);
    (words[0] == "enrol" ? out.enrol : out.check).push_back(std::move(reading));
  }
  return true;
}

// The share of the readings heard exactly as read.
double exactShare(sp::PhraseDecoder& decoder, const std::vector<sp::ReadPhrase>& readings) {
  int exact = 0;
  for (const sp::ReadPhrase& r : readings) {
    sp::DecodeResult d = sp::decodeSpan(decoder, r.samples);
    // Counts only decodes that heard something and gave exactly the read text: 13 of 18 gives
    // about 0.72.
    exact += d.heard && d.text == r.text;
  }
  // An empty set scores 0.
  return readings.empty() ? 0 : static_cast<double>(exact) / static_cast<double>(readings.size());
}

}  // namespace

std::span<const char* const> enrolmentPhrases() { return kEnrolmentPhrases; }
std::span<const char* const> heldBackPhrases() { return kHeldBackPhrases; }

EnrolResult enrol(const EnrolOptions& o) {
  EnrolResult result;
  // An empty name selects the default profile.
  const std::string name = o.profile.empty() ? sp::kDefaultVoiceProfile : o.profile;
  if (!sp::validProfileName(name)) {
    result.error = "the profile name \"" + name + "\" is not letters, digits, '-' and '_'";
    return result;
  }
  const sp::Grammar& grammar = crew::commandGrammar();
  Readings readings;
  bool read = o.fromWavDir.empty() ? fromMicrophone(o, readings, &result.error)
                                   : fromWavFolder(o, grammar, readings, &result.error);
  if (!read) return result;
  result.enrolPhrases = static_cast<int>(readings.enrol.size());
  result.heldBackPhrases = static_cast<int>(readings.check.size());
  auto asked = [&](size_t all) {
    // The share is taken of the phrases asked. With --phrases from the microphone that is at most
    // N; from a WAV folder it is always the whole table, however many lines the folder lists.
    return static_cast<double>(o.phrasesPerSet > 0 && o.fromWavDir.empty() ? std::min(o.phrasesPerSet, all)
                                                                           : all);
  };
  // Truncated: with 10 asked, 0.75 * 10 = 7.5 needs 7 good readings.
  const size_t needEnrol = static_cast<size_t>(kMinShareRead * asked(enrolmentPhrases().size()));
  const size_t needCheck = static_cast<size_t>(kMinShareRead * asked(heldBackPhrases().size()));
  if (readings.enrol.size() < needEnrol || readings.check.size() < needCheck) {
    result.error = "too few phrases read well (" + std::to_string(readings.enrol.size()) + " to enrol, " +
                   std::to_string(readings.check.size()) + " to check; at least " +
                   std::to_string(needEnrol) + " and " + std::to_string(needCheck) + " are needed)";
    return result;
  }

  std::fprintf(o.terminal, "Estimating the adaptation from %zu phrases (up to half a minute)...\n",
               readings.enrol.size());
  std::fflush(o.terminal);
  std::string profileText;
  if (!sp::estimateVoiceProfile(readings.enrol, o.modelDir, &profileText, &result.error)) return result;
  sp::VoiceProfile profile;
  sp::ProfileOptions adapted;
  // The text is parsed back and applied to options before anything is saved, so a profile that
  // cannot be used is never stored.
  if (!sp::parseVoiceProfile(profileText, o.modelDir, profile, &result.error) ||
      !adapted.use(profile, &result.error))
    return result;

  // Before and after, on the phrases the estimate never saw.
  for (bool withProfile : {false, true}) {
    // The two passes share grammar, rules and model and differ only in the adapted search
    // arguments, so the difference in shares is the profile's.
    sp::DecoderConfig config;
    config.modelDir = o.modelDir;
    if (withProfile) config.searchArgs = adapted.searchArgs();
    sp::PhraseDecoder decoder;
    if (!decoder.open(grammar, sp::kAllRules, config, &result.error)) return result;
    (withProfile ? result.adaptedExact : result.unadaptedExact) = exactShare(decoder, readings.check);
  }
  std::fprintf(
      o.terminal,
      "Held-back phrases heard exactly: without your profile %.0f %%, with it %.0f %% (%d phrases)\n",
      100 * result.unadaptedExact, 100 * result.adaptedExact, result.heldBackPhrases);
  // An equal share still saves; only a lower one refuses.
  if (result.adaptedExact < result.unadaptedExact) {
    result.error =
        "the adaptation hears you worse than the model without it: not saved (read the phrases again, "
        "in a quieter room)";
    return result;
  }
  // result.saved is set only here, after every check and the save have passed; every earlier
  // return leaves it false.
  if (!sp::saveVoiceProfile(name, profileText, &result.error)) return result;
  result.saved = true;
  result.profilePath = sp::voiceProfilePath(name);
  return result;
}

int enrolCommand(const std::vector<std::string>& args) {
  EnrolOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string phrases;
    // Each known option takes the next argument as its value; a repeated option keeps the last
    // one.
    std::string* value = a == "--voice-device" ? &o.device
                         : a == "--profile"    ? &o.profile
                         : a == "--from-wav"   ? &o.fromWavDir
                         : a == "--keep-wav"   ? &o.keepWavDir
                         : a == "--phrases"    ? &phrases
                                               : nullptr;
    // An unknown option, or an option at the end with no value, exits with 2 before enrolment
    // starts.
    if (!value || i + 1 >= args.size()) {
      std::fprintf(stderr, "tarvex-sim enrol: %s '%s'\n", value ? "missing value for" : "unknown option",
                   a.c_str());
      return 2;
    }
    *value = args[++i];
    if (value == &phrases) {
      char* end = nullptr;
      long n = std::strtol(phrases.c_str(), &end, 10);
      // Only whole decimal numbers from 1 to 100 are accepted, so '0' and '12x' are refused.
      if (end == phrases.c_str() || *end || n < 1 || n > 100) {
        std::fprintf(stderr, "tarvex-sim enrol: --phrases wants a number from 1 to 100, not '%s'\n",
                     phrases.c_str());
        return 2;
      }
      o.phrasesPerSet = static_cast<size_t>(n);
    }
  }
  EnrolResult r = enrol(o);
  // Exit 1 for an enrolment that ran but saved nothing, 2 for bad arguments, 0 for a saved
  // profile.
  if (!r.saved) {
    std::fprintf(stderr, "tarvex-sim enrol: %s\n", r.error.c_str());
    return 1;
  }
  std::printf("Voice profile saved: %s\n", r.profilePath.c_str());
  return 0;
}

}  // namespace tvx::host
