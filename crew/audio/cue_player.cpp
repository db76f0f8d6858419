#include "crew/audio/cue_player.h"

namespace tvx::crew {

void speak(const char*) {}
void speakSentence(const char* const*, size_t) {}
void speakCockpitVoice(const char*) {}
void playCockpitSound(const char*) {}
void playAnnouncement(const char*) {}
void playAutopilotClick() {}

}  // namespace tvx::crew
