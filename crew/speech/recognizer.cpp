#include "crew/speech/recognizer.h"

namespace tvx::crew {

int32_t startRecognizer() { return -1; }
void stopRecognizer() {}

}  // namespace tvx::crew
