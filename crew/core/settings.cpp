#include "crew/core/settings.h"

#include <string>

#include "crew/core/crew_state.h"
#include "tvx/system.h"

namespace tvx::crew {
namespace {

constexpr const char* kSection = "TarvexData";
constexpr int32_t kDefault = 100;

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

}  // namespace

std::string settingsPath() {
  return plat::appDataFolder() + plat::nativePath("\\Tarvex2010\\Versions\\Zorazivod\\SavedData\\TarvexData.ini");
}

void loadSettings() {
  const std::string path = settingsPath();
  for (const SettingRow& s : kSettings) {
    int32_t v = plat::getProfileInt(kSection, s.key, kDefault, path);
    if (s.kind == Kind::Int)
      crew.*s.intField = v;
    else
      crew.*s.floatField = static_cast<float>(static_cast<uint32_t>(v));  // read as unsigned
  }
}

void saveSettings() {
  const std::string path = settingsPath();
  for (const SettingRow& s : kSettings) {
    long long v = s.kind == Kind::Int ? static_cast<long long>(crew.*s.intField)
                                      : static_cast<long long>(static_cast<int32_t>(crew.*s.floatField));
    plat::writeProfileString(kSection, s.key, std::to_string(v), path);
  }
}

}  // namespace tvx::crew
