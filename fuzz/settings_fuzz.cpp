// The settings file as a user may leave it: each key read, then one saved back, as the crew does at
// start and shutdown. The file lives in a folder of this process.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

#include "tvx/system.h"

namespace {

const std::string& settingsFile() {
  static const std::string path = [] {
    char folder[] = "/tmp/tvx-settings-fuzz-XXXXXX";
    return std::string(mkdtemp(folder)) + "/TarvexData.ini";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace plat = tvx::plat;
  const std::string& path = settingsFile();
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
  for (const char* key : {"Accent", "Volume", "USBDevice", "AES", "Doors", "GateDep", "GateArr"})
    plat::getProfileInt("TarvexData", key, 100, path);
  plat::getProfileString("TarvexData", "TrackerHost", "", path);
  plat::writeProfileString("TarvexData", "Volume", "7", path);
  plat::writeProfileString("TarvexData", "Volume", "7", path);  // a second save of the same value
  return 0;
}
