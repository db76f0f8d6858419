// The player program: its reading of commands, and the real program receiving the ground crew's
// commands over the window channel.
#include <cstring>
#include <filesystem>
#include <set>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "groundcrew/ground_crew.h"
#include "tests/groundcrew/ground_sim.h"
#include "tools/pelmora/pelmora_commands.h"
#include "tvx/copydata.h"

extern char** environ;

using namespace tvx;
using namespace tvx::ground;

namespace {

TEST(PlayerCommands, AcceptsTheFourCommandsAndSafeClipNamesOnly) {
  using pelmora::CommandKind;
  struct Case {
    uint32_t id;
    std::string data;
    CommandKind kind;
    const char* clip;
  } cases[] = {
      {1, "open:", CommandKind::Open, ""},
      {1, "close:", CommandKind::Close, ""},
      {1, "quit:", CommandKind::Quit, ""},
      {1, "play:day_chocks_in.wmv", CommandKind::Play, "day_chocks_in.wmv"},
      {1, "play:night_start_engine_two.wmv", CommandKind::Play, "night_start_engine_two.wmv"},
      {2, "open:", CommandKind::Rejected, ""},
      {1, "", CommandKind::Rejected, ""},
      {1, "open", CommandKind::Rejected, ""},
      {1, "OPEN:", CommandKind::Rejected, ""},
      {1, std::string("open:\0", 6), CommandKind::Rejected, ""},
      {1, "play:", CommandKind::Rejected, ""},
      {1, "play:.wmv", CommandKind::Rejected, ""},
      {1, "play:../../etc/passwd", CommandKind::Rejected, ""},
      {1, "play:../day_chocks_in.wmv", CommandKind::Rejected, ""},
      {1, "play:/tmp/day.wmv", CommandKind::Rejected, ""},
      {1, "play:day_chocks_in.wmv;rm", CommandKind::Rejected, ""},
      {1, "play:day_chocks_in.wmv rm -rf", CommandKind::Rejected, ""},
      {1, "play:$(reboot).wmv", CommandKind::Rejected, ""},
      {1, "play:Day_Chocks_In.wmv", CommandKind::Rejected, ""},
      {1, "play:day_chocks_in.mp4", CommandKind::Rejected, ""},
      {1, "play:" + std::string(64, 'a') + ".wmv", CommandKind::Play, nullptr},
      {1, "play:" + std::string(65, 'a') + ".wmv", CommandKind::Rejected, ""},
      {1, std::string(200, 'x'), CommandKind::Rejected, ""},
  };
  for (const Case& c : cases) {
    pelmora::Command cmd = pelmora::parseCommand(c.id, c.data);
    EXPECT_EQ(cmd.kind, c.kind) << pelmora::printable(c.data);
    if (c.kind == CommandKind::Rejected) {
      EXPECT_FALSE(cmd.error.empty()) << pelmora::printable(c.data);
    }
    if (c.kind == CommandKind::Play && c.clip) {
      EXPECT_EQ(cmd.clip, c.clip);
    }
  }
  EXPECT_EQ(pelmora::printable(std::string("a\n\\\x01", 4)), "a\\x0A\\x5C\\x01");
}

// Lines a child process writes, read with a guard against a program that never writes them.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  ~LineReader() { close(fd_); }
  bool next(std::string& line, int timeoutMs = 10000) {
    for (;;) {
      size_t nl = buf_.find('\n');
      if (nl != std::string::npos) {
        line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return true;
      }
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, timeoutMs) <= 0) return false;
      char tmp[512];
      ssize_t n = read(fd_, tmp, sizeof tmp);
      if (n <= 0) return false;
      buf_.append(tmp, static_cast<size_t>(n));
    }
  }
  std::string next() {
    std::string line;
    return next(line) ? line : "<nothing within the time-out>";
  }

 private:
  int fd_;
  std::string buf_;
};

class PlayerProgram : public test::GroundCrewTest {
 protected:
  void SetUp() override {
    GroundCrewTest::SetUp();
    unsetenv("PELMORA_LOG");
    unsetenv("PELMORA_CLIPS");
    setenv("PELMORA_PLAYER", "none", 1);
    groundState.playerLaunched = 1;  // the tests start the player themselves unless they say otherwise
  }
  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    GroundCrewTest::TearDown();
  }

  // Starts the player with its standard output and error on a pipe.
  std::unique_ptr<LineReader> start() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    char* argv[] = {const_cast<char*>("pelmora"), nullptr};
    EXPECT_EQ(posix_spawn(&pid, PELMORA_PROGRAM, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    auto reader = std::make_unique<LineReader>(fds[0]);
    std::string ready = reader->next();
    EXPECT_EQ(ready.rfind("pelmora: ready", 0), 0u) << ready;
    return reader;
  }

  std::unique_ptr<LineReader> startFromSimFolder(int32_t generation);
  void expectPlayerGone(LineReader& log);

  int waitExit() {
    int status = -1;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    pid = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::unique_ptr<plat::CopyDataWindow> makeWindow(const std::string& title) {
    std::string error;
    auto w = plat::CopyDataWindow::create(title, nullptr, &error);
    EXPECT_TRUE(w) << error;
    return w;
  }

  pid_t pid = 0;
};

TEST_F(PlayerProgram, ReceivesTheGroundCrewsCommandsUnderBothSimulators) {
  auto log = start();
  auto fs98 = makeWindow("FS98Main");

  groundState.simGeneration = 10;
  click("left screw");
  EXPECT_EQ(log->next(), "pelmora: command open: sender=FS98Main");
  EXPECT_EQ(log->next(), "pelmora: marshaller shown");

  sim.timeOfDay = 2;
  click("WAVE OFF");
  updates(41);
  EXPECT_EQ(log->next(), "pelmora: command play:dusk_wave_off.wmv sender=FS98Main");
  EXPECT_EQ(log->next(), "pelmora: no video player; dusk_wave_off.wmv not shown");

  groundState.simGeneration = 9;  // to the child window, with no sender
  click("left screw");
  EXPECT_EQ(log->next(), "pelmora: command close: sender=none");
  EXPECT_EQ(log->next(), "pelmora: marshaller hidden");

  iconCallback(&iconGauge(), sdk::kDisconnect, 0);
  EXPECT_EQ(log->next(), "pelmora: command quit: sender=none");
  EXPECT_EQ(log->next(), "pelmora: quitting");
  EXPECT_EQ(waitExit(), 0);
  EXPECT_FALSE(plat::findWindow("Pelmora")) << "the player's windows go with it";
}

TEST_F(PlayerProgram, RejectsOutsideInputItCannotTrust) {
  auto log = start();
  plat::WindowRef player = plat::findWindow("Pelmora");
  ASSERT_TRUE(player);
  auto send = [&](uint32_t id, const std::string& data) {
    EXPECT_TRUE(plat::sendCopyData(player, {}, id, data.data(), data.size()));
  };
  send(2, "open:");
  EXPECT_EQ(log->next(), "pelmora: rejected (message identifier 2 is not a command) sender=none: open:");
  send(1, "play:../../etc/passwd");
  EXPECT_EQ(log->next(),
            "pelmora: rejected (not a clip name: ../../etc/passwd) sender=none: play:../../etc/passwd");
  send(1, "play:day_wave_off.wmv; rm -rf ~");
  EXPECT_EQ(log->next(),
            "pelmora: rejected (command is not plain text) sender=none: play:day_wave_off.wmv; rm -rf ~");
  // A datagram that is not a message at all.
  int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, player.path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(sendto(fd, "hello", 5, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 5);
  close(fd);
  EXPECT_EQ(log->next(), "pelmora: rejected message: not a copy-data message");
  // Still there and listening.
  send(1, "quit:");
  EXPECT_EQ(log->next(), "pelmora: command quit: sender=none");
  EXPECT_EQ(waitExit(), 0);
}

TEST_F(PlayerProgram, PlaysAClipWithTheVideoPlayerWithoutAShell) {
  std::string clips = root + "/clips";
  std::filesystem::create_directories(clips);
  std::fclose(std::fopen((clips + "/day_chocks_in.mp4").c_str(), "w"));
  setenv("PELMORA_CLIPS", clips.c_str(), 1);
  setenv("PELMORA_PLAYER", "/bin/echo", 1);  // prints the argument it was given
  auto log = start();
  groundState.simGeneration = 10;
  groundState.timeOfDay = 1;
  playClip("chocks_in");
  EXPECT_EQ(log->next(), "pelmora: command play:day_chocks_in.wmv sender=none");
  // The player's log line and the video player's own output, in either order.
  std::set<std::string> lines = {log->next(), log->next()};
  EXPECT_EQ(lines, (std::set<std::string>{"pelmora: playing " + clips + "/day_chocks_in.mp4 with /bin/echo",
                                          clips + "/day_chocks_in.mp4"}));
  playClip("wave_off");
  EXPECT_EQ(log->next(), "pelmora: command play:day_wave_off.wmv sender=none");
  EXPECT_EQ(log->next(), "pelmora: no clip day_wave_off.wmv in " + clips);
  sendPlayerCommand("quit:");
  EXPECT_EQ(log->next(), "pelmora: command quit: sender=none");
  EXPECT_EQ(waitExit(), 0);
}

// The update looks for the player's end now and then, not every frame: a player that ended is still
// collected within a second, and no dead process is left behind.
TEST_F(PlayerProgram, APlayerThatEndedIsCollectedWithinASecond) {
  pid_t ended = 0;
  char* argv[] = {const_cast<char*>("true"), nullptr};
  ASSERT_EQ(posix_spawn(&ended, "/bin/true", nullptr, nullptr, argv, environ), 0);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, ended, &info, WEXITED | WNOWAIT), 0);  // ended, not yet collected
  groundState.playerPid = ended;
  updates(20);  // the last one 1.045 s after the first
  EXPECT_EQ(groundState.playerPid, 0);
  EXPECT_EQ(waitpid(ended, nullptr, WNOHANG), -1) << "collected by the module";
}

// The module starts the player from Pelmora/pelmora in the simulator's folder (of the given
// generation: -1 none, 10 FSX); its log is a pipe the test reads (opened for both ends, so it never
// sees an end), and it has said it is ready.
std::unique_ptr<LineReader> PlayerProgram::startFromSimFolder(int32_t generation) {
  if (generation == 10) touch("fsx.exe");
  std::filesystem::create_directories(simFolder + "/Pelmora");
  std::filesystem::create_symlink(PELMORA_PROGRAM, simFolder + "/Pelmora/pelmora");
  std::string fifo = root + "/player.log";
  EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int fd = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return nullptr;
  auto log = std::make_unique<LineReader>(fd);
  setenv("PELMORA_LOG", fifo.c_str(), 1);

  groundState.playerLaunched = 0;
  marshallerCallback(&marshallerGauge(), sdk::kPreInitialize, 0);
  EXPECT_EQ(groundState.simGeneration, generation);
  updates(1);
  if (groundState.playerPid <= 0) return nullptr;
  pid = groundState.playerPid;
  std::string ready = log->next();
  EXPECT_EQ(ready.rfind("pelmora: ready", 0), 0u) << ready;
  return log;
}

// Once the module has disconnected: the player has quit (collected by the module, or here).
void PlayerProgram::expectPlayerGone(LineReader& log) {
  EXPECT_EQ(log.next(), "pelmora: quitting");
  if (groundState.playerPid == 0)
    pid = 0;  // already collected by the module
  else
    EXPECT_EQ(waitExit(), 0);
}

TEST_F(PlayerProgram, TheModuleStartsThePlayerFromTheSimulatorFolder) {
  auto log = startFromSimFolder(10);
  ASSERT_TRUE(log);
  click("left screw");
  EXPECT_EQ(log->next(), "pelmora: command open: sender=none");
  EXPECT_EQ(log->next(), "pelmora: marshaller shown");
  iconCallback(&iconGauge(), sdk::kDisconnect, 0);
  EXPECT_EQ(log->next(), "pelmora: command quit: sender=none");
  expectPlayerGone(*log);
}

// In a folder with no simulator generation "quit:" reaches no window (as when the player's windows are
// not up yet): the module still ends the player it started rather than leave it running.
TEST_F(PlayerProgram, APlayerThatCannotTakeQuitIsEndedAtDisconnect) {
  auto log = startFromSimFolder(-1);
  ASSERT_TRUE(log);
  iconCallback(&iconGauge(), sdk::kDisconnect, 0);
  expectPlayerGone(*log);
}

}  // namespace
