/*
 * Finds the module, simulator and data folders from the program's own folder by testing where the
 * J41 module file is, resolves the running executable's folder, makes paths absolute, and lists
 * the voice bank or player files a flight would miss.
 */
#include "host/layout.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace tvx::host {
namespace {

bool exists(const std::string& path, int mode = F_OK) { return access(path.c_str(), mode) == 0; }

// `folder/..` without a trailing "/." or "/.." left for the user to read.
std::string parentOf(const std::string& folder) {
  size_t slash = folder.find_last_of('/');
  // No slash or only a leading slash gives "/"; "/opt/x/bin" gives "/opt/x".
  return slash == std::string::npos || slash == 0 ? "/" : folder.substr(0, slash);
}

}  // namespace

Layout findLayout(const std::string& programFolder) {
  Layout layout;
  const std::string prefix = parentOf(programFolder);
  // The installed layout is chosen only when the module is absent beside the program yet present
  // under <prefix>/lib/tarvex; otherwise data is the program folder's parent.
  if (!exists(programFolder + "/libTarvexJ41.so") && exists(prefix + "/lib/tarvex/libTarvexJ41.so")) {
    layout.moduleFolder = prefix + "/lib/tarvex";
    layout.dataFolder = prefix + "/share/tarvex";
  } else {
    layout.moduleFolder = programFolder;
    layout.dataFolder = prefix;
  }
  layout.simFolder = layout.moduleFolder;
  return layout;
}

std::string runningProgramFolder() {
  char buf[PATH_MAX];
  // readlink adds no terminator, so one byte is kept for it; on failure the current folder is
  // used.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return absolutePath(".");
  buf[n] = '\0';
  return parentOf(buf);
}

std::string absolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return path == "." ? cwd : std::string(cwd) + "/" + path;
}

std::vector<std::string> missingParts(const std::string& simFolder, bool crewLoaded, bool groundCrewLoaded) {
  std::vector<std::string> missing;
  auto check = [&](const char* file, int mode, std::string consequence) {
    std::string path = simFolder + "/" + file;
    if (exists(path, mode)) return true;
    missing.push_back(consequence + (" (" + path + ": " + std::strerror(errno) + ")"));
    return false;
  };
  if (crewLoaded)
    for (const char* file : kVoiceBankFiles)
      if (!check(file, R_OK, "no voice bank: the crew will be mute")) break;
  if (groundCrewLoaded)
    check(kPlayerProgram, X_OK, "no ground-crew player: the marshaller's commands go nowhere");
  return missing;
}

}  // namespace tvx::host
