// flight-report: the flight's timeline (tarvex-sim --timeline) as an HTML page to look at.
//
//   flight-report TIMELINE.jsonl [-o REPORT.html] [--title TEXT]
//
// Without -o the page goes to standard output. Exit codes: 0 done, 1 a file could not be read or
// written or a line of the timeline is not an event, 2 a bad command line.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tools/flight-report/flight_summary.h"
#include "tools/flight-report/html_report.h"
#include "tools/flight-report/timeline_reader.h"

namespace {

const char kUsage[] =
    "usage: flight-report TIMELINE.jsonl [-o REPORT.html] [--title TEXT]\n"
    "Writes an HTML page with the flight's altitude and airspeed, phases, checklists, callouts,\n"
    "warnings and milestones, from a timeline written by 'tarvex-sim run ... --timeline F.jsonl'.\n";

int usage(const std::string& problem) {
  std::fprintf(stderr, "flight-report: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

std::string baseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  std::string input, output, title;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "-o" || a == "--output") {
      if (++i >= argc) return usage(a + " needs a file");
      output = argv[i];
    } else if (a == "--title") {
      if (++i >= argc) return usage("--title needs a text");
      title = argv[i];
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      return usage("unknown option '" + a + "'");
    } else if (input.empty()) {
      input = a;
    } else {
      return usage("more than one timeline ('" + input + "' and '" + a + "')");
    }
  }
  if (input.empty()) return usage("no timeline given");

  std::vector<tvx::report::Event> events;
  std::string error;
  if (input == "-") {
    if (!tvx::report::readTimeline(std::cin, &events, &error)) {
      std::fprintf(stderr, "flight-report: standard input: %s\n", error.c_str());
      return 1;
    }
  } else {
    std::ifstream in(input);
    if (!in) {
      std::fprintf(stderr, "flight-report: cannot read %s\n", input.c_str());
      return 1;
    }
    if (!tvx::report::readTimeline(in, &events, &error)) {
      std::fprintf(stderr, "flight-report: %s: %s\n", input.c_str(), error.c_str());
      return 1;
    }
  }
  if (events.empty()) {
    std::fprintf(stderr, "flight-report: %s holds no events\n", input.c_str());
    return 1;
  }
  tvx::report::Flight flight = tvx::report::summarise(events);
  tvx::report::ReportOptions options;
  options.title = title;
  options.source = input == "-" ? "" : baseName(input);
  std::string html = tvx::report::renderHtml(flight, options);

  if (output.empty()) {
    std::fwrite(html.data(), 1, html.size(), stdout);
    return 0;
  }
  // Written beside the target and renamed over it: a failed write leaves an earlier report whole.
  std::string temp = output + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(html.data(), std::streamsize(html.size()));
    out.close();
    if (!out) {
      std::remove(temp.c_str());
      std::fprintf(stderr, "flight-report: cannot write %s\n", output.c_str());
      return 1;
    }
  }
  if (std::rename(temp.c_str(), output.c_str()) != 0) {
    std::remove(temp.c_str());
    std::fprintf(stderr, "flight-report: cannot write %s\n", output.c_str());
    return 1;
  }
  if (flight.samples.empty())
    std::fprintf(stderr, "flight-report: warning: the timeline has no samples; the chart is empty\n");
  return 0;
}
