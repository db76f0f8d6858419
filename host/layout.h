// Where an installation's parts are, found from the program's own location: never from the folder
// the user starts it in.
//
// Two layouts:
//   build folder   <build>/bin/tarvex-sim, the modules and libraries beside it; bin/ is the simulator's
//                  folder (Pelmora/pelmora, Tarvex2010/ linked to the voice bank).
//   installed      <prefix>/bin/tarvex-sim; modules, libraries and the player in <prefix>/lib/tarvex,
//                  which is the simulator's folder (Tarvex2010 linked to <prefix>/share/tarvex, where
//                  the voice bank, panel pictures and scenarios are).
#pragma once

#include <string>
#include <vector>

namespace tvx::host {

struct Layout {
  std::string moduleFolder;  // the gauge modules and the libraries they load
  std::string simFolder;     // the simulator's folder the modules look into
  std::string dataFolder;    // voice bank, panel pictures, scenarios
};

// The layout around the program at `programFolder` (an absolute path).
Layout findLayout(const std::string& programFolder);

// The folder of the running program (/proc/self/exe).
std::string runningProgramFolder();

// `path` made absolute against the current folder (unchanged when already absolute or empty).
std::string absolutePath(const std::string& path);

// Paths the crew and the ground crew look for in the simulator's folder, relative to it.
inline constexpr const char* kPlayerProgram = "Pelmora/pelmora";
inline constexpr const char* kVoiceBankFiles[] = {"Tarvex2010/Versions/Zorazivod/AudioXACT/J41.xgs",
                                                  "Tarvex2010/Versions/Zorazivod/AudioXACT/Wave Bank.xwb",
                                                  "Tarvex2010/Versions/Zorazivod/AudioXACT/Sound Bank.xsb"};

// One plain sentence per part a flight would miss in `simFolder`: the voice bank when the crew is
// flown, the player when the ground crew is. Empty when all is there.
std::vector<std::string> missingParts(const std::string& simFolder, bool crewLoaded, bool groundCrewLoaded);

}  // namespace tvx::host
