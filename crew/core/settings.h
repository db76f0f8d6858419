// The seven user settings kept from one simulator run to the next in the settings file.
#pragma once

#include <string>

namespace tvx::crew {

std::string settingsPath();
void loadSettings();
void saveSettings();

}  // namespace tvx::crew
