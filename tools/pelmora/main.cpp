// pelmora: the ground crew's video player. It makes the windows the ground-crew module looks for
// ("PelmoraWND$" with its child "Pelmora", and a top-level "Pelmora"), logs every command it receives
// and, where a video player program is installed and the clip exists, plays the clip with it.
//
//   pelmora [--clips DIR] [--no-video]
//
// Clips: --clips, else $PELMORA_CLIPS, else "clips" beside this program. A clip "day_chocks_in.wmv"
// may also be given as .mp4, .webm or .mkv. Video player: $PELMORA_PLAYER (a program run as
// "PROGRAM CLIP"; "none" for no video), else the first of mpv, ffplay and vlc found on the PATH.
// Log: the file named by $PELMORA_LOG (appended), else standard error.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/pelmora/pelmora_commands.h"
#include "tvx/copydata.h"

extern char** environ;

namespace {

using tvx::pelmora::Command;
using tvx::pelmora::CommandKind;

FILE* logFile = stderr;
volatile sig_atomic_t stopSignal = 0;

// A line goes out in one write: the video player shares our standard output and error, and on an
// unbuffered stream its own output could otherwise land in the middle of one of our lines.
void logLine(const char* fmt, ...) {
  std::va_list ap, again;
  va_start(ap, fmt);
  va_copy(again, ap);
  int size = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string line = "pelmora: ";
  size_t prefix = line.size();
  line.resize(prefix + static_cast<size_t>(std::max(size, 0)) + 1);
  std::vsnprintf(line.data() + prefix, line.size() - prefix, fmt, again);
  va_end(again);
  line.back() = '\n';  // over the terminating zero
  std::fwrite(line.data(), 1, line.size(), logFile);
  std::fflush(logFile);
}

void onSignal(int) { stopSignal = 1; }

bool isExecutable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool isFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A program by name along the PATH (a name with a '/' is taken as it is).
std::string findProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return isExecutable(name) ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty() && isExecutable(dir + "/" + name)) return dir + "/" + name;
    start = end + 1;
  }
  return {};
}

std::string ownFolder() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string exe(buf, static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? "." : exe.substr(0, slash);
}

struct VideoPlayer {
  std::string program;            // empty: none
  std::vector<std::string> args;  // before the clip
};

VideoPlayer chooseVideoPlayer(bool noVideo) {
  if (noVideo) return {};
  if (const char* chosen = std::getenv("PELMORA_PLAYER"); chosen && *chosen) {
    if (std::strcmp(chosen, "none") == 0) return {};
    std::string program = findProgram(chosen);
    if (program.empty()) logLine("video player %s not found; clips are only logged", chosen);
    return {program, {}};
  }
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return {};  // nowhere to show a video
  const VideoPlayer known[] = {
      {"mpv", {"--really-quiet", "--keep-open=no"}},
      {"ffplay", {"-autoexit", "-loglevel", "quiet"}},
      {"vlc", {"-I", "dummy", "--play-and-exit", "--quiet"}},
  };
  for (const VideoPlayer& p : known) {
    std::string program = findProgram(p.program);
    if (!program.empty()) return {program, p.args};
  }
  return {};
}

// The clip's file: the name as sent, or the same clip in a format more common here.
std::string findClip(const std::string& folder, const std::string& name) {
  if (isFile(folder + "/" + name)) return folder + "/" + name;
  std::string stem = name.substr(0, name.size() - 4);
  for (const char* ext : {".mp4", ".webm", ".mkv"})
    if (isFile(folder + "/" + stem + ext)) return folder + "/" + stem + ext;
  return {};
}

class Player {
 public:
  Player(std::string clips, VideoPlayer video) : clips_(std::move(clips)), video_(std::move(video)) {}
  ~Player() { stopClip(); }

  // Returns false when the player should end.
  bool handle(const tvx::plat::CopyDataMessage& msg) {
    const char* sender = msg.senderTitle.empty() ? "none" : msg.senderTitle.c_str();
    Command cmd = tvx::pelmora::parseCommand(msg.id, msg.data);
    if (cmd.kind == CommandKind::Rejected) {
      logLine("rejected (%s) sender=%s: %s", cmd.error.c_str(), sender,
              tvx::pelmora::printable(msg.data).c_str());
      return true;
    }
    logLine("command %s sender=%s", msg.data.c_str(), sender);
    switch (cmd.kind) {
      case CommandKind::Open:
        open_ = true;
        logLine("marshaller shown");
        break;
      case CommandKind::Close:
        stopClip();
        open_ = false;
        logLine("marshaller hidden");
        break;
      case CommandKind::Quit: return false;
      case CommandKind::Play: play(cmd.clip); break;
      case CommandKind::Rejected: break;
    }
    return true;
  }

  void reap() {
    int status;
    pid_t pid;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0)
      if (pid == clipPid_) clipPid_ = 0;
  }

 private:
  void play(const std::string& clip) {
    if (video_.program.empty()) {
      logLine("no video player; %s not shown", clip.c_str());
      return;
    }
    std::string file = findClip(clips_, clip);
    if (file.empty()) {
      logLine("no clip %s in %s", clip.c_str(), clips_.c_str());
      return;
    }
    stopClip();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(video_.program.c_str()));
    for (std::string& a : video_.args) argv.push_back(a.data());
    argv.push_back(file.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    int rc = posix_spawn(&clipPid_, video_.program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      clipPid_ = 0;
      logLine("cannot start %s: %s", video_.program.c_str(), std::strerror(rc));
      return;
    }
    logLine("playing %s with %s", file.c_str(), video_.program.c_str());
  }

  // Ends the clip that is showing, if any.
  void stopClip() {
    if (clipPid_ <= 0) return;
    kill(clipPid_, SIGTERM);
    int status;
    for (int i = 0; i < 20; ++i) {
      if (waitpid(clipPid_, &status, WNOHANG) == clipPid_) {
        clipPid_ = 0;
        return;
      }
      usleep(50000);
    }
    kill(clipPid_, SIGKILL);
    waitpid(clipPid_, &status, 0);
    clipPid_ = 0;
  }

  std::string clips_;
  VideoPlayer video_;
  pid_t clipPid_ = 0;
  bool open_ = false;
};

void usage() { std::fprintf(stderr, "usage: pelmora [--clips DIR] [--no-video]\n"); }

}  // namespace

int main(int argc, char** argv) {
  // Taken first: a simulator that ends while we set up must still be seen to have gone.
  const pid_t simulator = getppid();
  std::string clips;
  bool noVideo = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--clips" && i + 1 < argc) {
      clips = argv[++i];
    } else if (a == "--no-video") {
      noVideo = true;
    } else {
      usage();
      return 2;
    }
  }
  if (const char* path = std::getenv("PELMORA_LOG"); path && *path) {
    if (FILE* f = std::fopen(path, "a"))
      logFile = f;
    else
      std::fprintf(stderr, "pelmora: cannot open log %s: %s\n", path, std::strerror(errno));
  }
  if (clips.empty()) {
    const char* env = std::getenv("PELMORA_CLIPS");
    clips = env && *env ? env : ownFolder() + "/clips";
  }

  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // The windows: the 2004 simulator looks for the child "Pelmora" of "PelmoraWND$", FSX for "Pelmora".
  std::string error;
  auto frame = tvx::plat::CopyDataWindow::create("PelmoraWND$", nullptr, &error);
  if (!frame) {
    logLine("%s", error.c_str());
    return 1;
  }
  auto child = tvx::plat::CopyDataWindow::create("Pelmora", frame.get(), &error);
  if (!child) {
    logLine("%s", error.c_str());
    return 1;
  }
  auto top = tvx::plat::CopyDataWindow::create("Pelmora", nullptr, &error);
  if (!top) {
    logLine("%s", error.c_str());
    return 1;
  }
  tvx::plat::CopyDataWindow* windows[] = {frame.get(), child.get(), top.get()};

  VideoPlayer video = chooseVideoPlayer(noVideo);
  logLine("ready; windows in %s; clips in %s; video player %s", tvx::plat::windowsFolder().c_str(),
          clips.c_str(), video.program.empty() ? "none" : video.program.c_str());

  Player player(clips, video);
  bool running = true;
  while (running && !stopSignal) {
    pollfd fds[3];
    for (int i = 0; i < 3; ++i) fds[i] = {windows[i]->fd(), POLLIN, 0};
    int n = poll(fds, 3, 500);
    if (n < 0 && errno != EINTR) {
      logLine("poll failed: %s", std::strerror(errno));
      break;
    }
    for (int i = 0; i < 3 && running && n > 0; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      tvx::plat::CopyDataMessage msg;
      tvx::plat::CopyDataWindow::Receive r;
      while (running && (r = windows[i]->receive(msg, &error)) != tvx::plat::CopyDataWindow::Receive::None) {
        if (r == tvx::plat::CopyDataWindow::Receive::Malformed)
          logLine("rejected message: %s", error.c_str());
        else
          running = player.handle(msg);
      }
    }
    player.reap();
    // A simulator that went away without "quit:" leaves us to another parent: end as well.
    if (getppid() != simulator) {
      logLine("the simulator has gone");
      break;
    }
  }
  logLine("quitting");
  return 0;
}
