// A flight's timeline as the flight report reads it: lines read, the flight summed up, the page drawn.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tools/flight-report/flight_summary.h"
#include "tools/flight-report/html_report.h"
#include "tools/flight-report/timeline_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<tvx::report::Event> events;
  std::string error;
  tvx::report::readTimeline(in, &events, &error);  // what was read before a bad line is drawn too
  tvx::report::renderHtml(tvx::report::summarise(events), {"", ""});
  return 0;
}
