/*
 * Sends position reports to a tracking service over HTTP. reportPosition runs on the tracker
 * worker: it formats a form body from the crew state, checks through endpointEnabled whether
 * reports are on for this thread, traces the report and hands it over. handOver stores the body in
 * gSender's single slot, replacing any report still waiting, and starts the sending thread lazily.
 * senderLoop copies the slot under the mutex and posts it with libcurl outside the lock. gSender's
 * flags and condition variable coordinate handOver, senderLoop, waitTrackerIdle and stop; the
 * atomic abandon is polled by curl's progress callback to cut a request short.
 */
#include "crew/tracker/tracker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include <curl/curl.h>
#include <openssl/crypto.h>

#include "crew/core/crew_state.h"
#include "crew/core/settings.h"
#include "crew/core/workers.h"
#include "tvx/system.h"
#include "tvx/trace.h"

namespace tvx::crew {
namespace {

// Nine fields in fixed order, filled by formatTrackerReport from formatted numbers and constant
// strings.
constexpr const char* kReportFormat =
    "id=%s&aircraft=%s&flightNumber=%s&dtd=%s&lat=%s&lon=%s&speed=%s&hdg=%s&alt=%s";

// Only letters, digits, dot and hyphen, so a name with an underscore is refused.
bool isHostChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}
// Hex digits, colon and dot (for an embedded IPv4 tail).
bool isV6Char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// The report waiting to be sent and the thread that sends it.
struct Sender {
  // Guards every field except abandon; cv signals changes to pending, busy, quit and running.
  std::mutex m;
  std::condition_variable cv;
  std::thread thread;
  bool running = false;
  bool quit = false;
  bool busy = false;
  // pending: body holds a report the sending thread has not taken yet. busy: that thread is
  // posting outside the lock.
  bool pending = false;
  // Atomic because checkAbandon reads it from inside curl_easy_perform without the mutex.
  std::atomic<bool> abandon{false};
  char body[kTrackerBodySize] = {};
  size_t bodyLength = 0;
  std::string url;
  uint32_t timeoutMs = kTrackerTimeoutMs;
  // Set once curl_global_init has succeeded, under m.
  bool curlReady = false;

  ~Sender() { stop(); }

  // The join happens with the lock released, because senderLoop needs m to wake and see quit.
  // Clearing pending drops a waiting report, and abandon ends a post in flight at its next
  // progress callback. The flags are then reset so that a later handOver starts a fresh thread,
  // and waitTrackerIdle waiters are woken.
  void stop() {
    std::unique_lock<std::mutex> lock(m);
    if (!running) return;
    quit = true;
    pending = false;
    abandon = true;
    cv.notify_all();
    lock.unlock();
    thread.join();
    lock.lock();
    running = false;
    quit = false;
    abandon = false;
    cv.notify_all();
  }
};

Sender gSender;

// Returning the full size tells libcurl the reply was consumed; it is thrown away.
size_t discardReply(char*, size_t size, size_t count, void*) { return size * count; }

// Called periodically during the transfer because CURLOPT_NOPROGRESS is set to 0.
int checkAbandon(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return gSender.abandon.load() ? 1 : 0;  // non-zero ends the transfer
}

// One request: the reply and any error are ignored; a failed report is simply dropped.
void post(const std::string& url, const char* body, size_t length, uint32_t timeoutMs) {
  CURL* h = curl_easy_init();
  if (!h) return;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body);
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(length));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
  // Connect time-out is the smaller of the whole time-out and the connect limit: 4000 gives 2000,
  // a test's 500 stays 500.
  uint32_t connectMs = timeoutMs < kTrackerConnectTimeoutMs ? timeoutMs : kTrackerConnectTimeoutMs;
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectMs));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discardReply);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, checkAbandon);
  // Loopback destinations, including the default host, bypass any proxy taken from the
  // environment.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  curl_easy_perform(h);
  curl_easy_cleanup(h);
}

// Body, URL and time-out are copied under the lock, so handOver can refill the slot while post
// runs.
void senderLoop() {
  char body[kTrackerBodySize];
  std::unique_lock<std::mutex> lock(gSender.m);
  for (;;) {
    // The predicate covers spurious wake-ups, and quit is checked first so a stop wins over a
    // waiting report.
    gSender.cv.wait(lock, [] { return gSender.pending || gSender.quit; });
    if (gSender.quit) break;
    std::memcpy(body, gSender.body, gSender.bodyLength);
    size_t length = gSender.bodyLength;
    std::string url = gSender.url;
    uint32_t timeoutMs = gSender.timeoutMs;
    gSender.pending = false;
    gSender.busy = true;
    lock.unlock();
    post(url, body, length, timeoutMs);
    lock.lock();
    gSender.busy = false;
    gSender.cv.notify_all();
  }
}

// Hands a report over; a report still waiting is replaced by the newer one.
void handOver(const char* body, size_t length) {
  std::lock_guard<std::mutex> lock(gSender.m);
  // If initialisation fails, this report is dropped and curlReady stays false, so the next report
  // tries again.
  if (!gSender.curlReady) {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return;
    gSender.curlReady = true;
  }
  // length must not exceed kTrackerBodySize; formatTrackerReport with a buffer of that size
  // returns at most one less.
  std::memcpy(gSender.body, body, length);
  gSender.bodyLength = length;
  gSender.pending = true;
  if (!gSender.running) {
    try {
      // Started while m is held, so senderLoop blocks until handOver returns and then finds
      // pending set.
      gSender.thread = std::thread(senderLoop);
      gSender.running = true;
    } catch (const std::system_error&) {
      gSender.pending = false;  // no thread to send it: the report is dropped, the next one tries again
      return;
    }
  }
  gSender.cv.notify_all();
}

// The endpoint is looked up again by every new tracker worker (with each start of recognition), so an
// edited setting takes effect then. Returns whether reports are on.
std::atomic<uint32_t> gSettingGeneration{1};
// The generation the running worker found with reports off (0: reports on, or not looked up yet).
// While it is still the current one, a report is no more than its trace line, which needs nothing of
// the worker's thread.
std::atomic<uint32_t> gReportsOffGeneration{0};

bool endpointEnabled() {
  // Per-thread cache: gSettingGeneration starts at 1, so each thread's first call looks the
  // setting up. The URL in gSender is shared, so the last thread to resolve sets it.
  thread_local uint32_t resolvedGeneration = 0;
  thread_local bool enabled = false;
  if (resolvedGeneration != gSettingGeneration.load()) {
    resolvedGeneration = gSettingGeneration.load();
    TrackerEndpoint e = trackerEndpointFor(trackerHostSetting());
    enabled = e.enabled;
    if (!e.error.empty()) {
      std::fprintf(stderr, "flight tracker: %s; position reports are off\n", e.error.c_str());
      plat::trace("tracker", {{"error", e.error}});
    }
    {
      std::lock_guard<std::mutex> lock(gSender.m);
      gSender.url = e.url;
    }
    // 0 while reports are on, so reportPositionWithoutWorker declines and the worker makes the
    // report.
    gReportsOffGeneration = enabled ? 0 : resolvedGeneration;
  }
  return enabled;
}

}  // namespace

TrackerEndpoint trackerEndpointFor(const std::string& hostSetting) {
  TrackerEndpoint e;
  if (hostSetting.empty()) return e;  // reports switched off
  auto bad = [&](const char* why) {
    e.error = "tracker host \"" + hostSetting + "\" " + why;
    return e;
  };
  std::string host;
  std::string rest;
  if (hostSetting[0] == '[') {
    size_t close = hostSetting.find(']');
    // close < 3 refuses "[]" and a single character such as "[1]"; "[::]" is accepted.
    if (close == std::string::npos || close < 3) return bad("has an unclosed or empty [address]");
    for (size_t i = 1; i < close; ++i)
      if (!isV6Char(hostSetting[i])) return bad("holds a character not allowed in an IPv6 address");
    host = hostSetting.substr(0, close + 1);
    rest = hostSetting.substr(close + 1);
  } else {
    // The first colon splits the setting, so a bare "::1" leaves an empty host and is refused.
    size_t colon = hostSetting.find(':');
    host = hostSetting.substr(0, colon);
    rest = colon == std::string::npos ? "" : hostSetting.substr(colon);
    if (host.empty() || host.size() > 253) return bad("has no host name or one too long");
    for (char c : host)
      if (!isHostChar(c)) return bad("holds a character not allowed in a host name");
  }
  long port = kTrackerPort;
  if (!rest.empty()) {
    // One to five digits after the colon. ":08080" reads as 8080, while ":0" and ":99999" fail the
    // range check.
    if (rest[0] != ':' || rest.size() < 2 || rest.size() > 6) return bad("has a bad port");
    port = 0;
    for (size_t i = 1; i < rest.size(); ++i) {
      if (rest[i] < '0' || rest[i] > '9') return bad("has a bad port");
      port = port * 10 + (rest[i] - '0');
    }
    if (port < 1 || port > 65535) return bad("has a port outside 1 to 65535");
  }
  e.enabled = true;
  e.url = "http://" + host + ":" + std::to_string(port) + kTrackerPath;
  return e;
}

std::string trackerHostSetting() {
  // A variable that is set but empty returns "" and so turns reports off.
  if (const char* v = std::getenv("TVX_TRACKER_HOST")) return v;
  return plat::getProfileString("TarvexData", "TrackerHost", kTrackerDefaultHost, settingsPath());
}

size_t formatTrackerReport(char* out, size_t size) {
  // 352 bytes holds any double printed with %f, whose integer part can run to 309 digits.
  char id[352], lat[352], lon[352], speed[16], hdg[16], alt[16];
  std::snprintf(id, sizeof id, "%f", static_cast<double>(crew.trackerSeed));
  std::snprintf(lat, sizeof lat, "%f", static_cast<double>(crew.latitudeDeg));
  std::snprintf(lon, sizeof lon, "%f", static_cast<double>(crew.longitudeDeg));
  std::snprintf(speed, sizeof speed, "%d", static_cast<int>(crew.groundSpeedKnots));
  std::snprintf(hdg, sizeof hdg, "%d", static_cast<int>(crew.headingInt));
  std::snprintf(alt, sizeof alt, "%d", static_cast<int>(crew.altitudeFeet));
  const char* aircraft = "Tarvex Voice PMDG J41";
  const char* flightNumber = "";
  const char* dtd = "N/A ";
  int n = std::snprintf(out, size, kReportFormat, id, aircraft, flightNumber, dtd, lat, lon, speed, hdg, alt);
  if (n < 0) return 0;
  // A truncated body is reported as size-1, its stored length: n = 1600 with size 1536 gives 1535.
  // An encoding error gives 0.
  return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

namespace {

void traceReport(const char* body, bool sent) {
  // sent records whether reports are on, not whether the post succeeded.
  if (plat::traceEnabled()) plat::trace("tracker", {{"body", body}, plat::traceInt("sent", sent ? 1 : 0)});
}

}  // namespace

void reportPosition() {
  // Only the value 1 skips; reportPositionWithoutWorker declines on any non-zero value.
  if (workers.stopRequested == 1) return;
  char body[kTrackerBodySize];
  size_t length = formatTrackerReport(body, sizeof body);
  bool enabled = endpointEnabled();
  traceReport(body, enabled);
  if (enabled) handOver(body, length);
}

bool reportPositionWithoutWorker() {
  // Declines unless the worker found reports off for the current generation. Once
  // rereadTrackerSetting bumps the generation, the worker must look the setting up again.
  if (workers.stopRequested != 0 || gReportsOffGeneration != gSettingGeneration) return false;
  if (plat::traceEnabled()) {
    char body[kTrackerBodySize];
    formatTrackerReport(body, sizeof body);
    traceReport(body, false);
  }
  return true;
}

// False on time-out. True at once when nothing is pending or in flight, including before any
// thread was started.
bool waitTrackerIdle(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(gSender.m);
  return gSender.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [] { return !gSender.pending && !gSender.busy; });
}

void shutdownTracker() { gSender.stop(); }

void rereadTrackerSetting() { ++gSettingGeneration; }

// Affects the next request the sending thread takes, not one already in flight.
void setTrackerTimeoutMs(uint32_t ms) {
  std::lock_guard<std::mutex> lock(gSender.m);
  gSender.timeoutMs = ms;
}

// Frees only the calling thread's OpenSSL state, so it must run on the worker thread itself.
void releaseTrackerThreadState() { OPENSSL_thread_stop(); }

}  // namespace tvx::crew
