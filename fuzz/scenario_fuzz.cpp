// Scenario files as a user writes them: any text parses to a scenario or to "file:line: problem" lines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvx::host::Scenario scenario;
  std::vector<std::string> errors;
  tvx::host::parseScenario(std::string(reinterpret_cast<const char*>(data), size), "fuzz.flight", &scenario,
                           &errors);
  return 0;
}
