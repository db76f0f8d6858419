// The speech recogniser's life: started by the update cycle when the voice switch is on, stopped when
// it goes off and at shutdown. The workers start at the end of a successful start.
#pragma once

#include <cstdint>
#include <string>

namespace tvx::speech {
struct ModuleResources;
}  // namespace tvx::speech

namespace tvx::crew {

// Returns a negative result when any start-up step fails (the speech engine log says which).
int32_t startRecognizer();
// Releases the recogniser's objects, stops the workers, destroys the registry lock, clears
// voiceRecognitionActive. Safe to call when nothing is running.
void stopRecognizer();

// The running recogniser's name, "" when there is none.
std::string currentRecognizerName();

// Where the start-up loads the command grammar from: this module's resources unless a test lends
// another module (null puts this module back).
void setGrammarModule(const speech::ModuleResources* module);

}  // namespace tvx::crew
