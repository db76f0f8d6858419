// The flight tracker: one position report per tracker-worker pass, an HTTP POST of form data to the
// tracking service.
//
// The worker only formats the report and hands it to the tracker's own sending thread, which posts it
// with libcurl under a time-out. A slow or silent service therefore never holds up the worker, the
// crew or the workers' stop; when the service is slower than the reports, the newest report waits and
// older unsent ones are dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tvx::crew {

// One pass of the tracker worker.
void reportPosition();
// The same report made from any thread when it needs nothing of the worker's own (reports found off
// for the current setting, no stop requested); false when the worker has to make it.
bool reportPositionWithoutWorker();

constexpr int kTrackerPort = 8080;
constexpr const char* kTrackerPath = "/SimpleTracker/track.do";
constexpr const char* kTrackerDefaultHost = "127.0.0.1";
constexpr uint32_t kTrackerTimeoutMs = 4000;  // a whole request, well inside the 25 s stop wait
constexpr uint32_t kTrackerConnectTimeoutMs = 2000;
constexpr size_t kTrackerBodySize = 1536;  // fits the body whatever the numbers hold

// The service's address from the host setting: "" turns reports off; "name", "name:port", "[v6]" or
// "[v6]:port" (the port defaults to 8080). A setting that is none of these turns reports off, with
// error saying what was wrong.
struct TrackerEndpoint {
  bool enabled = false;
  std::string url;
  std::string error;
};
TrackerEndpoint trackerEndpointFor(const std::string& hostSetting);
// The host setting: $TVX_TRACKER_HOST when set (even empty), else the key TrackerHost of section
// TarvexData in the settings file, else 127.0.0.1.
std::string trackerHostSetting();

// The form body of one report from the crew state; returns its length.
size_t formatTrackerReport(char* out, size_t size);

// Waits (real time, at most timeoutMs) until every handed-over report has been sent or dropped.
bool waitTrackerIdle(uint32_t timeoutMs);
// Abandons a request in flight and ends the sending thread (it starts again with the next report).
void shutdownTracker();
// The tracker worker's last act: frees the TLS library's state of this thread now, while the worker
// is still accounted for, rather than in the thread's exit, which may race with the process's own
// clean-up of that library.
void releaseTrackerThreadState();
// Makes every tracker worker look the host setting up again at its next report.
void rereadTrackerSetting();
// Time-out of one request (tests shorten it).
void setTrackerTimeoutMs(uint32_t ms);

}  // namespace tvx::crew
