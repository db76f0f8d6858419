// The flight tracker against a real HTTP server on 127.0.0.1: the report's body, the host setting,
// reports only while the workers run, and a silent service that holds up neither the crew nor a stop.
#include "crew/tracker/tracker.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <gtest/gtest.h>

#include "crew/core/crew_state.h"
#include "crew/core/settings.h"
#include "crew/core/workers.h"
#include "tests/tracker/http_server.h"
#include "tvx/clock.h"
#include "tvx/system.h"
#include "tvx/trace.h"

namespace plat = tvx::plat;
using namespace tvx::crew;
using tvx::test::HttpServer;

namespace {

// Each test gets a fresh temporary folder as TVX_APPDATA, no host variable, and a trace sink that
// collects the "body" and "error" fields of "tracker" traces; the number of bodies is the number
// of report passes.
class Tracker : public ::testing::Test {
 protected:
  // The host setting is reread only after the environment is set, so a variable or settings file
  // left by an earlier test cannot reach this one.
  void SetUp() override {
    plat::setTimeMode(plat::TimeMode::Virtual);
    resetCrewState();
    workers.stopRequested = 0;
    // mkdtemp rewrites the XXXXXX in place, so the template has to be a writable array rather than
    // a literal.
    char tmpl[] = "/tmp/tvx-tracker-XXXXXX";
    appData = mkdtemp(tmpl);
    setenv("TVX_APPDATA", appData.c_str(), 1);
    unsetenv("TVX_TRACKER_HOST");
    rereadTrackerSetting();
    setTrackerTimeoutMs(kTrackerTimeoutMs);
    // Pushes take traceMutex because the sink can be called while a test reads the vectors; traces
    // of other kinds are ignored.
    plat::setTraceSink([this](const char* kind, std::initializer_list<plat::TraceField> fields) {
      if (std::string(kind) != "tracker") return;
      std::lock_guard<std::mutex> lock(traceMutex);
      for (const plat::TraceField& f : fields) {
        if (std::string(f.key) == "body") bodies.push_back(f.value);
        if (std::string(f.key) == "error") errors.push_back(f.value);
      }
    });
  }

  // remove_all gets an error_code so a folder that is already gone does not throw during teardown.
  void TearDown() override {
    shutdownTracker();
    plat::setTraceSink(nullptr);
    unsetenv("TVX_TRACKER_HOST");
    std::error_code ec;
    std::filesystem::remove_all(appData, ec);
  }

  // The tests always call rereadTrackerSetting after changing the variable, before the next
  // report.
  void useHost(const std::string& setting) {
    setenv("TVX_TRACKER_HOST", setting.c_str(), 1);
    rereadTrackerSetting();
  }

  // Read under the lock, for the same reason the sink pushes under it.
  size_t passes() {
    std::lock_guard<std::mutex> lock(traceMutex);
    return bodies.size();
  }

  std::string appData;
  std::mutex traceMutex;
  std::vector<std::string> bodies;
  std::vector<std::string> errors;
};

// The first report goes out with the crew state as reset in SetUp; the second shows float
// rounding: 123.456f is stored as about 123.456001, which "%f" prints as 123.456001.
TEST_F(Tracker, PostsTheFormBodyByteForByte) {
  HttpServer server(HttpServer::Mode::Answer);
  useHost(server.hostSetting());

  // Before the main panel's first update the id is 0, written with "%f".
  reportPosition();
  ASSERT_TRUE(server.waitForRequests(1));
  // The crew state is changed only after the first request is done and the tracker is idle again.
  ASSERT_TRUE(waitTrackerIdle(10000));

  crew.trackerSeed = 123.456f;
  crew.latitudeDeg = 51.4706;
  crew.longitudeDeg = -0.4619;
  crew.groundSpeedKnots = 12;
  crew.headingInt = 270;
  crew.altitudeFeet = -83;
  reportPosition();
  ASSERT_TRUE(server.waitForRequests(2));

  std::vector<HttpServer::Request> got = server.requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].body,
            "id=0.000000&aircraft=Tarvex Voice PMDG J41&flightNumber=&dtd=N/A &lat=0.000000&lon=0.000000"
            "&speed=0&hdg=0&alt=0");
  EXPECT_EQ(got[1].body,
            "id=123.456001&aircraft=Tarvex Voice PMDG J41&flightNumber=&dtd=N/A &lat=51.470600&lon=-0.461900"
            "&speed=12&hdg=270&alt=-83");
  // rfind(..., 0) == 0 tests that the head starts with the POST line; the Host and Content-Type
  // headers are looked up anywhere after a line break.
  for (const HttpServer::Request& r : got) {
    EXPECT_EQ(r.head.rfind("POST /SimpleTracker/track.do HTTP/1.1\r\n", 0), 0u) << r.head;
    EXPECT_NE(r.head.find("\r\nHost: " + server.hostSetting()), std::string::npos) << r.head;
    EXPECT_NE(r.head.find("\r\nContent-Type: application/x-www-form-urlencoded"), std::string::npos)
        << r.head;
  }
  // The traced bodies must equal what the server received, in the same order.
  EXPECT_EQ(bodies, (std::vector<std::string>{got[0].body, got[1].body}));
}

// Extreme values: "%f" of 1e300 gives over 300 digits, yet the body must stay within
// kTrackerBodySize and still end with the whole altitude; "&alt=-2147483648" is 16 characters,
// hence the substr.
TEST_F(Tracker, BodyHoldsWhateverTheNumbersAre) {
  crew.latitudeDeg = 1e300;
  crew.longitudeDeg = -1e300;
  crew.trackerSeed = 3.0e38f;
  crew.altitudeFeet = INT32_MIN;
  char body[kTrackerBodySize];
  size_t n = formatTrackerReport(body, sizeof body);
  ASSERT_LT(n, sizeof body);
  std::string s(body, n);
  EXPECT_EQ(s.substr(s.size() - 16), "&alt=-2147483648") << "never cut short";
}

// Empty turns reports off without an error; a bare host gets port 8080; host:port and bracketed
// IPv6 keep their port; a scheme, a path, spaces, a semicolon, an empty, zero, out-of-range or
// non-digit port, a missing host and broken brackets are errors.
TEST(TrackerEndpoint, HostSettingForms) {
  struct Case {
    const char* setting;
    const char* url;  // null: reports off
    bool error;
  } cases[] = {
      {"", nullptr, false},
      {"127.0.0.1", "http://127.0.0.1:8080/SimpleTracker/track.do", false},
      {"tracker.example-air.org", "http://tracker.example-air.org:8080/SimpleTracker/track.do", false},
      {"localhost:9000", "http://localhost:9000/SimpleTracker/track.do", false},
      {"[::1]", "http://[::1]:8080/SimpleTracker/track.do", false},
      {"[::1]:81", "http://[::1]:81/SimpleTracker/track.do", false},
      {"http://x", nullptr, true},
      {"host/path", nullptr, true},
      {"a b", nullptr, true},
      {"h;rm", nullptr, true},
      {"host:", nullptr, true},
      {"host:0", nullptr, true},
      {"host:65536", nullptr, true},
      {"host:8o", nullptr, true},
      {":8080", nullptr, true},
      {"[::1", nullptr, true},
      {"[]", nullptr, true},
      {"[::1]x", nullptr, true},
  };
  for (const Case& c : cases) {
    TrackerEndpoint e = trackerEndpointFor(c.setting);
    EXPECT_EQ(e.enabled, c.url != nullptr) << c.setting;
    if (c.url) {
      EXPECT_EQ(e.url, c.url);
    }
    EXPECT_EQ(!e.error.empty(), c.error) << c.setting;
    if (c.error) {
      // Each error message has to contain the setting as given.
      EXPECT_NE(e.error.find(c.setting), std::string::npos) << "names the setting: " << e.error;
    }
  }
}

TEST_F(Tracker, HostSettingFromEnvironmentThenSettingsFileThenLoopback) {
  EXPECT_EQ(trackerHostSetting(), "127.0.0.1");
  std::string path = settingsPath();
  ASSERT_TRUE(plat::createFolders(std::filesystem::path(path).parent_path().string()));
  ASSERT_TRUE(plat::writeProfileString("TarvexData", "TrackerHost", "tracker.example.org", path));
  EXPECT_EQ(trackerHostSetting(), "tracker.example.org");
  setenv("TVX_TRACKER_HOST", "", 1);
  EXPECT_EQ(trackerHostSetting(), "") << "an empty variable still wins";
}

TEST_F(Tracker, EmptyOrBadSettingMakesNoRequest) {
  HttpServer server(HttpServer::Mode::Answer);
  useHost("");
  reportPosition();
  EXPECT_TRUE(errors.empty());
  useHost("127.0.0.1:" + std::to_string(server.port()) + "/x");
  reportPosition();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("127.0.0.1:"), std::string::npos);
  EXPECT_TRUE(waitTrackerIdle(10000));
  EXPECT_EQ(passes(), 2u) << "the passes happen; only the request is off";
  EXPECT_EQ(server.connections(), 0u);
}

// A pass with stopRequested set reports nothing, and nothing reports without workers; running them
// 10 s gives passes at 0, 1.5, ..., 9 s, 9 / 1.5 + 1 = 7, and none once they stop.
TEST_F(Tracker, ReportsOnlyWhileTheWorkersRun) {
  HttpServer server(HttpServer::Mode::Answer);
  useHost(server.hostSetting());

  // A pass after the stop has been asked for reports nothing.
  workers.stopRequested = 1;
  reportPosition();
  EXPECT_EQ(passes(), 0u);
  workers.stopRequested = 0;

  // Recognition off: no worker, no report, however long the flight.
  plat::sleepMs(20000);
  EXPECT_EQ(passes(), 0u);

  createWorkerLock();
  startWorkers();
  plat::sleepMs(10000);  // passes at 0, 1.5, ..., 9 s
  stopWorkers();
  destroyWorkerLock();
  EXPECT_EQ(passes(), 7u);
  ASSERT_TRUE(server.waitForRequests(1));
  ASSERT_TRUE(waitTrackerIdle(10000));
  std::vector<HttpServer::Request> got = server.requests();
  // Only the last request is compared with the last body; the test does not ask that every pass
  // reaches the server.
  EXPECT_EQ(got.back().body, bodies.back()) << "the newest report is always sent";

  plat::sleepMs(20000);
  EXPECT_EQ(passes(), 7u);
  EXPECT_TRUE(waitTrackerIdle(10000));
  EXPECT_EQ(server.requests().size(), got.size());
}

// With a server that never answers, 29 s of workers gives passes at 0, 1.5, ..., 28.5 s, 28.5 /
// 1.5 + 1 = 20, so the pending request never delayed a pass.
TEST_F(Tracker, SilentServiceHoldsUpNeitherTheWorkerNorTheStop) {
  HttpServer server(HttpServer::Mode::NeverAnswer);
  useHost(server.hostSetting());
  createWorkerLock();
  startWorkers();
  plat::sleepMs(29000);
  // The worker kept its 1.5 s rhythm while the service sat on the request.
  EXPECT_EQ(passes(), 20u);
  EXPECT_TRUE(server.waitForRequests(1));

  uint64_t before = plat::nowMs();
  stopWorkers();
  destroyWorkerLock();
  EXPECT_LE(plat::nowMs() - before, kWorkerSleepMs) << "the stop waits for one sleep at most";
  EXPECT_EQ(workers.trackerRunning, 0);

  // The request still hanging is abandoned well within its time-out.
  auto start = std::chrono::steady_clock::now();
  shutdownTracker();
  // Measured with steady_clock, not plat::nowMs, so the bound holds in real time.
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_LT(took.count(), static_cast<long>(kTrackerTimeoutMs));
}

// With a 200 ms time-out the request against the silent server ends by itself within 5 s, and a
// later report still goes out with the new altitude.
TEST_F(Tracker, RequestGivesUpAfterItsTimeOut) {
  HttpServer server(HttpServer::Mode::NeverAnswer);
  useHost(server.hostSetting());
  setTrackerTimeoutMs(200);
  reportPosition();
  ASSERT_TRUE(server.waitForRequests(1));
  EXPECT_TRUE(waitTrackerIdle(5000)) << "the request ended by itself";
  crew.altitudeFeet = 1000;
  reportPosition();  // and the next report goes out
  ASSERT_TRUE(server.waitForRequests(2));
  EXPECT_NE(server.requests()[1].body.find("&alt=1000"), std::string::npos);
}

}  // namespace
