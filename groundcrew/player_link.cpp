// The ground crew's link to the outside video player: starting it, and its commands by window message.
#include <cstdio>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include "groundcrew/ground_crew.h"
#include "tvx/clock.h"
#include "tvx/copydata.h"
#include "tvx/trace.h"

extern char** environ;

namespace tvx::ground {
namespace {

constexpr uint32_t kCommandId = 1;

bool folderHasFile(const std::string& folder, const char* name) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  bool found = false;
  // The simulator's folder is looked at the way its own file system would: without regard to case.
  while (dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, name) == 0) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

// The window that takes the player's commands and the window named as sender.
struct Route {
  plat::WindowRef target;
  plat::WindowRef sender;
};

Route routeFor(int32_t simGeneration) {
  Route r;
  if (simGeneration == 9) {
    // Flight Simulator 2004: the player's child window, else its top-level one; no sender.
    if (plat::WindowRef frame = plat::findWindow("PelmoraWND$"))
      r.target = plat::findChildWindow(frame, "Pelmora");
    if (!r.target) r.target = plat::findWindow("Pelmora");
  } else if (simGeneration == 10) {
    // FSX: the player's top-level window, with the simulator's main window as sender.
    r.target = plat::findWindow("Pelmora");
    r.sender = plat::findWindow("FS98Main");
  }
  return r;
}

}  // namespace

int32_t simGenerationOfFolder(const std::string& folder) {
  if (folderHasFile(folder, "fsx.exe")) return 10;
  if (folderHasFile(folder, "fs9.exe")) return 9;
  return -1;
}

pid_t launchPlayer(const char* path) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return 0;
  // The player gets no input from us and none of the simulator's open files.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so a Ctrl-C meant for the simulator's terminal is not also the player's.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);

  const char* name = std::strrchr(path, '/');
  char* argv[] = {const_cast<char*>(name ? name + 1 : path), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, path, &actions, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) pid = 0;
  plat::trace("player", {{"launch", path}, plat::traceInt("started", pid != 0)});
  return pid;
}

void reapPlayer() {
  if (groundState.playerPid <= 0) return;
  int status = 0;
  if (waitpid(groundState.playerPid, &status, WNOHANG) == groundState.playerPid) groundState.playerPid = 0;
}

void endPlayer() {
  if (groundState.playerPid <= 0) return;
  bool signalled = kill(groundState.playerPid, SIGTERM) == 0;
  plat::trace("player", {plat::traceInt("ended", signalled)});
}

void reapPlayerEverySecond() {
  constexpr uint64_t kCheckIntervalMs = 1000;
  uint64_t now = plat::nowMs();
  // A clock reset to 0 (tests) checks at once.
  if (now >= groundState.playerCheckedMs && now - groundState.playerCheckedMs < kCheckIntervalMs) return;
  groundState.playerCheckedMs = now;
  reapPlayer();
}

bool sendPlayerCommand(const char* command) {
  Route route = routeFor(groundState.simGeneration);
  bool delivered = route.target &&
                   plat::sendCopyData(route.target, route.sender, kCommandId, command, std::strlen(command));
  plat::trace("player", {{"command", command}, plat::traceInt("delivered", delivered)});
  return delivered;
}

const char* timeOfDayWord(int32_t timeOfDay) {
  switch (timeOfDay) {
    case 0: return "dusk";  // dawn has no clips of its own
    case 1: return "day";
    case 2: return "dusk";
    case 3: return "night";
    default: return nullptr;
  }
}

void playClip(const char* clip) {
  const char* word = timeOfDayWord(groundState.timeOfDay);
  if (!word) return;
  char command[96];
  std::snprintf(command, sizeof command, "play:%s_%s.wmv", word, clip);
  sendPlayerCommand(command);
}

}  // namespace tvx::ground
