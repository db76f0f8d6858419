// The speech recogniser's life: started by the update cycle when the voice switch is on, stopped when
// it goes off and at shutdown. The workers start at the end of a successful start.
#pragma once

#include <cstdint>

namespace tvx::crew {

// Returns a negative result when any start-up step fails (the speech engine log says which).
int32_t startRecognizer();
// Releases the recogniser's objects, stops the workers, destroys the registry lock, clears
// voiceRecognitionActive. Safe to call when nothing is running.
void stopRecognizer();

}  // namespace tvx::crew
