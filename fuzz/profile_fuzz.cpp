// A voice profile as it may be found in the application-data folder: damaged, cut short, edited by
// hand or made for another model. Checked against the installed acoustic model, as the recogniser
// does at start.
#include <cstddef>
#include <cstdint>
#include <string>

#include "speech/adaptation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvx::speech::VoiceProfile profile;
  std::string error;
  tvx::speech::parseVoiceProfile(std::string(reinterpret_cast<const char*>(data), size), "", profile, &error);
  return 0;
}
