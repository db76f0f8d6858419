#include "host/sim_presence.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

SimulatorPresence::SimulatorPresence() = default;

SimulatorPresence::~SimulatorPresence() { tearDown(); }

void SimulatorPresence::setUp(const std::string& folder, int generation, std::vector<std::string>* warnings) {
  tearDown();
  const char* program = simulatorProgramFile(generation);
  if (!*program) return;
  auto warn = [&](const std::string& w) {
    if (warnings) warnings->push_back(w);
  };
  // Either generation's file already there: that folder is a simulator's already; leave it as it is.
  if (!folderHasFileNoCase(folder, "fsx.exe") && !folderHasFileNoCase(folder, "fs9.exe")) {
    std::string path = folder + "/" + program;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && errno != EEXIST) {
      warn("cannot create " + path + " (" + std::strerror(errno) +
           "): the ground crew will not recognise the simulator");
    } else if (fd >= 0) {
      struct stat st {};
      if (::fstat(fd, &st) == 0) {
        marker_ = path;
        markerInode_ = st.st_ino;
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
  // Only the empty file we made: someone may have replaced it meanwhile.
  struct stat st {};
  if (::lstat(marker_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 &&
      st.st_ino == markerInode_)
    ::unlink(marker_.c_str());
  marker_.clear();
  markerInode_ = 0;
}

}  // namespace tvx::host
