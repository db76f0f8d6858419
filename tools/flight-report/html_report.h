// The flight report: one self-contained HTML page (inline SVG and CSS, no scripts) with the flight's
// altitude and airspeed against time, the crew's phases, checklists, calls, warnings and the cabin's
// announcements marked on lanes below, a legend, the ground track, and a table of milestones.
#pragma once

#include <string>

#include "tools/flight-report/flight_summary.h"

namespace tvx::report {

struct ReportOptions {
  std::string title;   // empty: made from the flight plan ("KBOS - KJFK")
  std::string source;  // shown under the title (the timeline's file name)
};

std::string renderHtml(const Flight& flight, const ReportOptions& options);

// Text made safe for HTML and SVG.
std::string escapeHtml(const std::string& text);

}  // namespace tvx::report
