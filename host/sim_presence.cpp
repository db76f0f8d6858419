#include "host/sim_presence.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tvx/copydata.h"

namespace tvx::host {

const char* simulatorProgramFile(int generation) {
  return generation == 10 ? "fsx.exe" : generation == 9 ? "fs9.exe" : "";
}

bool folderHasFileNoCase(const std::string& folder, const char* name) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (dirent* entry = readdir(dir))
    if (strcasecmp(entry->d_name, name) == 0) {
      found = true;
      break;
    }
  closedir(dir);
  return found;
}

namespace {

// What our marker holds: a first line any run recognises, and the process that made it. A file of any
// other content (an empty one too) is the user's and is never touched.
constexpr const char kMarkerSignature[] =
    "tarvex-sim: simulator marker for one run, removed at its end; pid ";
constexpr size_t kMarkerMaxBytes = 128;

std::string markerText() { return kMarkerSignature + std::to_string(::getpid()) + "\n"; }

// The pid in our marker at path, 0 when the file is not our marker (or not a plain file).
long markerOwner(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat st {};
  char buf[kMarkerMaxBytes + 1] = {};
  ssize_t n = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::read(fd, buf, kMarkerMaxBytes) : -1;
  ::close(fd);
  const size_t sigLen = sizeof kMarkerSignature - 1;
  if (n <= static_cast<ssize_t>(sigLen) || std::memcmp(buf, kMarkerSignature, sigLen) != 0) return 0;
  char* end = nullptr;
  long pid = std::strtol(buf + sigLen, &end, 10);
  return pid > 0 && end && *end == '\n' && end + 1 == buf + n ? pid : 0;
}

// A marker left by a run that ended without its tear-down (a kill, a second Ctrl-C).
void removeStaleMarkers(const std::string& folder) {
  for (const char* name : {"fsx.exe", "fs9.exe"}) {  // the names we create
    std::string path = folder + "/" + name;
    long pid = markerOwner(path);
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) ::unlink(path.c_str());
  }
}

}  // namespace

SimulatorPresence::SimulatorPresence() = default;

SimulatorPresence::~SimulatorPresence() { tearDown(); }

void SimulatorPresence::setUp(const std::string& folder, int generation, std::vector<std::string>* warnings) {
  tearDown();
  const char* program = simulatorProgramFile(generation);
  if (!*program) return;
  auto warn = [&](const std::string& w) {
    if (warnings) warnings->push_back(w);
  };
  removeStaleMarkers(folder);
  // Either generation's file already there: that folder is a simulator's already; leave it as it is.
  if (!folderHasFileNoCase(folder, "fsx.exe") && !folderHasFileNoCase(folder, "fs9.exe")) {
    std::string path = folder + "/" + program;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && errno != EEXIST) {
      warn("cannot create " + path + " (" + std::strerror(errno) +
           "): the ground crew will not recognise the simulator");
    } else if (fd >= 0) {
      const std::string text = markerText();
      struct stat st {};
      if (::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
          ::fstat(fd, &st) == 0) {
        marker_ = path;
        markerInode_ = st.st_ino;
      } else {
        warn("cannot write " + path + " (" + std::strerror(errno) +
             "): the ground crew will not recognise the simulator");
        ::unlink(path.c_str());
      }
      ::close(fd);
    }
  }
  std::string error;
  window_ = plat::CopyDataWindow::create(kSimulatorMainWindow, nullptr, &error);
  if (!window_) warn(std::string("no main window ") + kSimulatorMainWindow + ": " + error);
}

void SimulatorPresence::tearDown() {
  window_.reset();
  if (marker_.empty()) return;
  // Only the marker we made: someone may have replaced it meanwhile.
  struct stat st {};
  if (::lstat(marker_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_ino == markerInode_ &&
      markerOwner(marker_) == ::getpid())
    ::unlink(marker_.c_str());
  marker_.clear();
  markerInode_ = 0;
}

}  // namespace tvx::host
