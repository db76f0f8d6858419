// tvx-cockpit-model ADAPTATION OUT_DIR [BASE_MODEL_DIR]: writes the crew's cockpit acoustic model,
// the general model (default Debian's) with the committed adaptation applied for good
// (speech/cockpit.profile; bench/speech/cockpit_trainer.cpp estimates it). The build runs it; the
// folder it writes links every file the adaptation leaves as it was.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "speech/adaptation.h"
#include "speech/sphinx_decoder.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: tvx-cockpit-model ADAPTATION OUT_DIR [BASE_MODEL_DIR]\n");
    return 2;
  }
  const std::string base = argc == 4 ? argv[3] : tvx::speech::kGeneralModelDir;
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  tvx::speech::VoiceProfile adaptation;
  std::string error;
  if (!in) {
    error = std::string("cannot read ") + argv[1];
  } else if (!std::ifstream(base + "/en-us/means")) {
    error = "no general acoustic model in " + base + " (Debian's pocketsphinx-en-us; tools/install-deps.sh)";
  } else if (tvx::speech::parseVoiceProfile(text.str(), base, adaptation, &error)) {
    if (tvx::speech::writeAdaptedModel(adaptation, argv[2], &error)) return 0;
  }
  std::fprintf(stderr, "tvx-cockpit-model: %s\n", error.c_str());
  return 1;
}
