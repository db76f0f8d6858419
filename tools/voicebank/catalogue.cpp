#include "catalogue.h"

#include <cstdio>

namespace tvx::voicebank {

const std::vector<CatalogueRow>& catalogue() {
  static const std::vector<CatalogueRow> rows = {
#define VOICE_CUE(literal, text) {Speaker::FirstOfficer, literal, text, Sound::None},
#define CABIN_CUE(literal, text) {Speaker::Cabin, literal, text, Sound::None},
#define PA_CUE(literal, text) {Speaker::Announcer, literal, text, Sound::None},
#define SOUND_CUE(literal, sound) {Speaker::Sound, literal, "", Sound::sound},
#define BARE_SOUND(literal, sound) {Speaker::BareSound, literal, "", Sound::sound},
#include "cue_catalogue.def"
#undef VOICE_CUE
#undef CABIN_CUE
#undef PA_CUE
#undef SOUND_CUE
#undef BARE_SOUND
  };
  return rows;
}

std::vector<std::pair<std::string, std::string>> runwayReadbacks() {
  static const char* const kDigits[] = {"zero", "one", "two",   "three", "four",
                                        "five", "six", "seven", "eight", "niner"};
  static const char* const kSides[] = {"", "left", "center", "right"};
  std::vector<std::pair<std::string, std::string>> out;
  for (const char* side : kSides) {
    for (int n = 1; n <= 36; ++n) {
      char name[64], words[96];
      std::snprintf(name, sizeof name, "_down_for_runway_%02d%s%s", n, *side ? "_" : "", side);
      std::snprintf(words, sizeof words, "down for runway %s %s%s%s", kDigits[n / 10], kDigits[n % 10],
                    *side ? " " : "", side);
      out.emplace_back(name, words);
    }
  }
  return out;
}

std::string spokenWords(const std::string& literal) {
  std::string out;
  for (size_t i = 0; i < literal.size(); ++i) {
    char c = literal[i];
    if (c == '_') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else if (c == ',') {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      out += ", ";
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  while (!out.empty() && out.front() == ' ') out.erase(out.begin());
  return out;
}

// espeak-ng (without MBROLA, which Debian does not ship) has English voices for the US, RP, Scottish,
// Lancastrian and West Midlands accents; its German, Spanish, French and Dutch voices read English
// text by their own spelling rules and are not understood, so those accents get distinct English
// voices and variants instead.
const AccentVoice kAccentVoices[] = {
    {"us", "en-us+m3", 165, 45},
    {"uk", "en-gb-x-rp+m1", 160, 50},
    {"eu", "en+m7", 155, 55},
    {"de", "en-gb-x-gbcwmd+m6", 150, 40},
    {"ir", "en-gb-scotland+m2", 160, 55},
    {"au", "en-gb-x-gbclan+m4", 165, 50},
    {"es", "en-029+m5", 170, 50},
    {"fr", "en+m2", 155, 60},
    {"nl", "en+m8", 160, 45},
};
const size_t kAccentVoiceCount = sizeof kAccentVoices / sizeof kAccentVoices[0];
const AccentVoice kCabinVoice = {"", "en+f2", 160, 65};
const AccentVoice kAnnouncerVoice = {"", "en+f4", 150, 60};

}  // namespace tvx::voicebank
