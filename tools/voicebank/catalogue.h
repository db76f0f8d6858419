// The voice bank's catalogue (cue_catalogue.def) as data, and the accent voices.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tvx::voicebank {

enum class Speaker { FirstOfficer, Cabin, Announcer, Sound, BareSound };
enum class Sound { None, Click, OxygenHiss, DoorOpen, DoorClose, DoorSlam, Silence };

struct CatalogueRow {
  Speaker speaker;
  const char* literal;
  const char* text;  // empty: the literal's own words
  Sound sound;
};

// The rows of cue_catalogue.def, in order.
const std::vector<CatalogueRow>& catalogue();
// The runway read-backs, "_down_for_runway_01" .. "_down_for_runway_36_right", with their words.
std::vector<std::pair<std::string, std::string>> runwayReadbacks();
// The words a literal speaks when its row gives no text ("_flaps_up,_gear" -> "flaps up, gear").
std::string spokenWords(const std::string& literal);

// One espeak-ng voice per accent prefix, in the crew's accent order.
struct AccentVoice {
  const char* prefix;
  const char* voice;  // espeak-ng voice name with variant
  int wordsPerMinute;
  int pitch;
};
extern const AccentVoice kAccentVoices[];
extern const size_t kAccentVoiceCount;
extern const AccentVoice kCabinVoice;
extern const AccentVoice kAnnouncerVoice;

}  // namespace tvx::voicebank
