// What the two live reaction benches share (the pushed stream, and the live page's WebSocket): how
// many phrases to speak, an application-data folder of their own with no network, percentiles.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tvx::bench {

// The count from the environment variable, else `fallback`, kept within 1..most.
inline int phraseCount(const char* variable, int fallback, int most) {
  const char* wanted = std::getenv(variable);
  return std::clamp(wanted ? std::atoi(wanted) : fallback, 1, most);
}

// The flight's application data in a folder of the bench's own; no tracker reports.
inline void useOwnAppData(const char* folder) {
  const std::string appData = std::filesystem::temp_directory_path() / folder;
  std::filesystem::create_directories(appData);
  setenv("TVX_APPDATA", appData.c_str(), 1);
  setenv("TVX_TRACKER_HOST", "", 1);  // no network in a benchmark
}

inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

}  // namespace tvx::bench
