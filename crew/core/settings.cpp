#include "crew/core/settings.h"

#include <algorithm>
#include <string>

#include "crew/core/crew_state.h"
#include "tvx/system.h"

namespace tvx::crew {
namespace {

constexpr const char* kSection = "TarvexData";
constexpr int32_t kDefault = 100;
// The largest Volume the crew itself saves: the first start's 100 (the panel steps 0 to 10).
constexpr uint32_t kVolumeMax = 100;

enum class Kind { Int, Float };
struct SettingRow {
  const char* key;
  Kind kind;
  Relaxed<int32_t> CoreFields::*intField;
  Relaxed<float> CoreFields::*floatField;
};

// In file order.
const SettingRow kSettings[] = {
    {"Accent", Kind::Int, &CoreFields::accent, nullptr},
    {"Volume", Kind::Float, nullptr, &CoreFields::volume},
    {"USBDevice", Kind::Int, &CoreFields::usbDevice, nullptr},
    {"AES", Kind::Int, &CoreFields::savedAes, nullptr},
    {"Doors", Kind::Int, &CoreFields::savedDoors, nullptr},
    {"GateDep", Kind::Int, &CoreFields::savedGateDep, nullptr},
    {"GateArr", Kind::Int, &CoreFields::savedGateArr, nullptr},
};

// Read as an unsigned integer, then capped at what the crew itself saves, so a hand-edited negative or
// huge Volume never reaches the mixer (nor is written back as garbage), while every value the crew
// wrote reads back as it was. A missing key keeps its default.
float volumeFromFile(int32_t saved, const std::string& path) {
  const bool missing = plat::getProfileString(kSection, "Volume", "\n", path) == "\n";
  if (missing) return static_cast<float>(saved);
  return static_cast<float>(std::min<uint32_t>(static_cast<uint32_t>(saved), kVolumeMax));
}

}  // namespace

std::string settingsPath() {
  return plat::appDataFolder() +
         plat::nativePath("\\Tarvex2010\\Versions\\Zorazivod\\SavedData\\TarvexData.ini");
}

void loadSettings() {
  const std::string path = settingsPath();
  for (const SettingRow& s : kSettings) {
    int32_t v = plat::getProfileInt(kSection, s.key, kDefault, path);
    if (s.kind == Kind::Int)
      crew.*s.intField = v;
    else
      crew.*s.floatField = volumeFromFile(v, path);
  }
}

void saveSettings() {
  const std::string path = settingsPath();
  std::string notSaved, why;
  for (const SettingRow& s : kSettings) {
    long long v = s.kind == Kind::Int ? static_cast<long long>(crew.*s.intField)
                                      : static_cast<long long>(static_cast<int32_t>(crew.*s.floatField));
    if (!plat::writeProfileString(kSection, s.key, std::to_string(v), path, &why))
      notSaved += (notSaved.empty() ? "" : ", ") + std::string(s.key);
  }
  // Without the folder this is a first start outside an installation: nothing to tell. Anything else
  // (the file is a folder, the folder is read-only) the user hears of once.
  if (!notSaved.empty() && plat::folderExists(path.substr(0, path.find_last_of('/'))))
    plat::messageBox("Tarvex",
                     "The crew's settings (" + notSaved + ") were not saved to " + path + ": " + why);
}

}  // namespace tvx::crew
