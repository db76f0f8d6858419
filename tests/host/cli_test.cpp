// tarvex-sim as a program: its exit codes, its error messages, the same flight twice giving the
// same bytes on standard output and in the JSON Lines file, the simulator's marker file and main window
// the ground crew looks for, the real player, and the live view served to a real HTTP client.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/sim_presence.h"
#include "panel-art/panel_art.h"
#include "tests/host/http_client.h"
#include "tvx/copydata.h"

extern char** environ;

namespace {

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("TVX_TEST_BIN");
    if (!bin) GTEST_SKIP() << "TVX_TEST_BIN not set";
    program = std::string(bin) + "/tarvex-sim";
    char tmpl[] = "/tmp/tvx-host-cli-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    unsetenv("TVX_WINDOWS_DIR");
  }
  std::string write(const std::string& name, const std::string& text) {
    std::string path = dir + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  static std::string slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // Runs the program in the temporary folder, which is also the simulator's folder of a flight; returns
  // its exit code, with stdout and stderr.
  int run(std::string args, std::string* out = nullptr, std::string* err = nullptr) {
    if (args.starts_with("run ")) args += simFolderOption;
    // Each test has its own windows folder: runs of other tests make their own "FS98Main".
    std::string cmd = "cd '" + dir + "' && TVX_TRACKER_HOST= TVX_APPDATA='" + dir +
                      "/appdata' TVX_WINDOWS_DIR='" + dir + "/windows' PELMORA_LOG='" + dir +
                      "/pelmora.log' '" + program + "' " + args + " >'" + dir + "/out.txt' 2>'" + dir +
                      "/err.txt'";
    int status = std::system(cmd.c_str());
    if (out) *out = slurp(dir + "/out.txt");
    if (err) *err = slurp(dir + "/err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string program, dir, simFolderOption = " --sim-folder .";
};

TEST_F(Cli, HelpAndUsageErrors) {
  std::string out, err;
  EXPECT_EQ(run("--help", &out), 0);
  EXPECT_NE(out.find("usage: tarvex-sim run FILE.flight"), std::string::npos);
  for (const char* option : {"--voice MODE", "--voice-device NAME", "--ptt", "--captain me",
                             "--prompt-limit S", "Fly it yourself"})
    EXPECT_NE(out.find(option), std::string::npos) << option;
  EXPECT_EQ(run("", &out, &err), 2);
  EXPECT_EQ(run("fly x.flight", &out, &err), 2);
  EXPECT_NE(err.find("unknown command 'fly'"), std::string::npos);
  EXPECT_EQ(run("run", &out, &err), 2);
  EXPECT_EQ(run("run a.flight --voice telepathy", &out, &err), 2);
  EXPECT_NE(err.find("--voice takes text, espeak, mic, stream, wav or off"), std::string::npos);
  EXPECT_EQ(run("run a.flight --captain you", &out, &err), 2);
  EXPECT_NE(err.find("--captain takes 'me'"), std::string::npos);
  EXPECT_EQ(run("run a.flight --voice mic --voice-device", &out, &err), 2);
  EXPECT_EQ(run("run a.flight --frames-limit -3", &out, &err), 2);
  for (const char* limit : {"0.5", "601", "nan", "20s", "-5", ""}) {
    EXPECT_EQ(run(std::string("run a.flight --captain me --prompt-limit '") + limit + "'", &out, &err), 2)
        << limit;
    EXPECT_NE(err.find("--prompt-limit takes 1 to 600 seconds, not '" + std::string(limit) + "'"),
              std::string::npos)
        << err;
  }
  EXPECT_EQ(run("run a.flight --bogus", &out, &err), 2);
}

TEST_F(Cli, ScenarioErrorsNameFileAndLine) {
  std::string path = write("bad.flight", "# fine\nat 00:01 set altitude 100\nat 00:02 key 1\n");
  std::string out, err;
  EXPECT_EQ(run("run bad.flight --module " TEST_MODULE_PATH, &out, &err), 2);
  EXPECT_NE(err.find("bad.flight:2: unknown name 'altitude'"), std::string::npos) << err;
  EXPECT_NE(err.find("bad.flight:3: write 'key EVENT VALUE'"), std::string::npos) << err;
  EXPECT_EQ(run("run missing.flight", &out, &err), 2);
  EXPECT_NE(err.find("missing.flight: cannot be read"), std::string::npos) << err;
  write("nogauge.flight", "at 00:01 click Tarvex_Icon 0\n");
  EXPECT_EQ(run("run nogauge.flight --module " TEST_MODULE_PATH, &out, &err), 2);
  EXPECT_NE(err.find("nogauge.flight:1: no gauge named Tarvex_Icon"), std::string::npos) << err;
}

// The crew's grammar is known before the flight: a line it does not hold is named with its file and
// line, as a warning, or as an error with --strict (nothing is flown then). The crew module is the
// default one beside the program.
TEST_F(Cli, SayLinesOutsideTheGrammarAreNamed) {
  write("say.flight",
        "at 00:01 say \"turn check\"\n"
        "at 00:02 say \"flaps up pleese\"\n"
        "end at 00:03\n");
  const char* warning = "say.flight:2: \"flaps up pleese\" is not a phrase of the crew's command grammar";
  std::string out, err;
  EXPECT_EQ(run("run say.flight --quiet --strict", &out, &err), 2);
  EXPECT_EQ(err.rfind(warning, 0), 0u) << err;
  EXPECT_EQ(err.find("say.flight:1:"), std::string::npos) << err;
  EXPECT_EQ(run("run say.flight --quiet", &out, &err), 0) << err;
  EXPECT_NE(err.find(std::string("tarvex-sim: warning: ") + warning), std::string::npos) << err;
}

TEST_F(Cli, ModuleThatWillNotLoad) {
  write("ok.flight", "end at 00:01\n");
  std::string out, err;
  EXPECT_EQ(run("run ok.flight --module ./libNothing.so", &out, &err), 1);
  EXPECT_NE(err.find("cannot load module ./libNothing.so"), std::string::npos) << err;
}

// --version, and every variable of ours any part of the program reads is explained in --help.
TEST_F(Cli, VersionAndTheEnvironmentInHelp) {
  std::string out;
  EXPECT_EQ(run("--version", &out), 0);
  EXPECT_TRUE(std::regex_match(out, std::regex("tarvex-sim [0-9]+\\.[0-9]+(\\.[0-9]+)*\n"))) << out;
  ASSERT_EQ(run("--help", &out), 0);
  const std::regex read(R"re((getenv|envOr)\("((TVX|PELMORA)_[A-Z_]+)")re");
  int names = 0;
  for (const char* folder :
       {"platform", "speech", "audio-engine", "crew", "groundcrew", "host", "panel-art", "tools/pelmora"})
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(std::string(HOST_DOCS_DIR) + "/../" + folder)) {
      if (entry.path().extension() != ".cpp") continue;
      std::string source = slurp(entry.path());
      for (std::sregex_iterator m(source.begin(), source.end(), read), end; m != end; ++m, ++names)
        EXPECT_NE(out.find((*m)[2].str()), std::string::npos) << (*m)[2] << " (" << entry.path() << ")";
    }
  EXPECT_GT(names, 10);
}

// What the printed timeline shows: all but the samples, only the kinds asked for, or all but those
// hidden. The JSON Lines file always has everything.
TEST_F(Cli, TimelineShowAndHide) {
  write("kinds.flight",
        "at 00:00.5 key 66507 1002\n"
        "at 00:01 key 65599 0\n"
        "at 00:02 set altitude_ft 900\n"
        "end at 00:03\n");
  const struct {
    const char* options;
    std::vector<std::string> printed;  // the kinds printed, each at least once
    bool only;                         // and no other
  } cases[] = {
      {"", {"module", "sim", "key"}, false},
      {"--show key", {"key"}, true},
      {"--show key,sample", {"key", "sample"}, true},
      {"--hide key,module", {"sim"}, false},
      {"--show key,module --hide module", {"key"}, true},
  };
  for (const auto& c : cases) {
    std::string out, err;
    ASSERT_EQ(
        run(std::string("run kinds.flight --timeline t.jsonl --module " TEST_MODULE_PATH " ") + c.options,
            &out, &err),
        0)
        << c.options << err;
    std::set<std::string> kinds;
    std::istringstream lines(out);
    for (std::string time, kind, rest; lines >> time >> kind && std::getline(lines, rest);)
      kinds.insert(kind);
    for (const std::string& k : c.printed)
      EXPECT_EQ(kinds.erase(k), 1u) << c.options << ": no " << k << "\n" << out;
    if (c.only) {
      EXPECT_TRUE(kinds.empty()) << c.options << "\n" << out;
    }
    EXPECT_EQ(kinds.count("sample") + kinds.count("key") + kinds.count("module"), 0u) << c.options;
    EXPECT_NE(slurp(dir + "/t.jsonl").find("\"kind\":\"sample\""), std::string::npos) << c.options;
  }
}

// A flight without the voice bank or without the player says so, once each, and plainly.
// Settings that could not be saved are told once at shutdown, in the printed timeline or, when the
// timeline is not printed, on standard error: it may be the user's only word that they were lost.
TEST_F(Cli, SettingsNotSavedAreToldHoweverTheTimelineIsShown) {
  write("f.flight", "end at 00:01\n");
  ASSERT_EQ(
      std::system(
          ("mkdir -p '" + dir + "/appdata/Tarvex2010/Versions/Zorazivod/SavedData/TarvexData.ini'").c_str()),
      0);  // the settings file is a folder
  const std::string told = "were not saved to " + dir + "/appdata/";
  struct Case {
    const char* options;
    bool onStandardError;
  } cases[] = {{"", false}, {" --quiet", true}, {" --show player", true}, {" --hide message-box", true}};
  for (const Case& c : cases) {
    std::string out, err;
    ASSERT_EQ(run(std::string("run f.flight") + c.options, &out, &err), 0) << c.options << err;
    const std::string& where = c.onStandardError ? err : out;
    const std::string& elsewhere = c.onStandardError ? out : err;
    const size_t at = where.find(told);
    EXPECT_NE(at, std::string::npos) << c.options << "\n" << out << err;
    EXPECT_EQ(where.find(told, at + 1), std::string::npos) << c.options << ": told twice\n" << where;
    EXPECT_EQ(elsewhere.find(told), std::string::npos) << c.options << ": told twice\n" << elsewhere;
  }
}

TEST_F(Cli, AMissingVoiceBankOrPlayerIsSaidOnce) {
  write("short.flight", "end at 00:02\n");
  std::string out, err;
  ASSERT_EQ(run("run short.flight --quiet", &out, &err), 0) << err;
  auto count = [&](const std::string& what) {
    int n = 0;
    for (size_t at = err.find(what); at != std::string::npos; at = err.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("warning: no voice bank: the crew will be mute"), 1) << err;
  EXPECT_EQ(count("warning: no ground-crew player"), 1) << err;
  EXPECT_EQ(count("\n"), 2) << err;
}

// Installed with `cmake --install` into a prefix, or straight from the build folder, the program finds
// its modules, voice bank and player from where it is, and flies from any folder, leaving nothing in it.
TEST_F(Cli, InstalledOrBuiltItFliesFromAnyFolder) {
  const std::string build = std::string(std::getenv("TVX_TEST_BIN")) + "/..", prefix = dir + "/prefix";
  ASSERT_EQ(std::system(
                ("cmake --install '" + build + "' --prefix '" + prefix + "' >'" + dir + "/install.log' 2>&1")
                    .c_str()),
            0)
      << slurp(dir + "/install.log");
  for (const char* file :
       {"bin/tarvex-sim", "bin/flight-report", "lib/tarvex/libTarvexJ41.so", "lib/tarvex/libPelmoraJ41.so",
        "lib/tarvex/libtvxaudio.so", "lib/tarvex/Pelmora/pelmora",
        "lib/tarvex/Tarvex2010/Versions/Zorazivod/AudioXACT/Sound Bank.xsb",
        "share/tarvex/Tarvex2010/Versions/Zorazivod/AudioXACT/J41.xgs",
        "share/tarvex/scenarios/gate-to-gate.flight", "share/tarvex/panels/4401.png"})
    EXPECT_EQ(access((prefix + "/" + file).c_str(), R_OK), 0) << file;
  write("player.flight",
        "at 00:00.1 wait window Pelmora up to 60s\n"
        "at 00:03 key 66507 2777\n"
        "at 00:03.1 click Marshaller @10,30\n"
        "end at 00:04\n");
  simFolderOption = "";
  for (const std::string& where : {prefix + "/bin", build + "/bin"}) {
    program = where + "/tarvex-sim";
    std::string out, err;
    ASSERT_EQ(run("run player.flight --timeline t.jsonl --show player", &out, &err), 0) << where << err;
    EXPECT_EQ(err, "") << where;
    EXPECT_NE(out.find("launch=Pelmora/pelmora started=1"), std::string::npos) << where << out;
    EXPECT_NE(out.find("command=open: delivered=1"), std::string::npos) << where << out;
    EXPECT_EQ(slurp(dir + "/t.jsonl").find("\"kind\":\"message-box\""), std::string::npos) << where;
    EXPECT_NE(access((dir + "/fsx.exe").c_str(), F_OK), 0) << where;
  }
}

TEST_F(Cli, SameFlightTwiceSameBytes) {
  write("flight.flight",
        "at 00:00.5 key 66507 1002\n"
        "at 00:01 ramp altitude_ft 800 over 3s\n"
        "at 00:01 click Test_Main 0 right\n"
        "at 00:02 key 65599 0\n"
        "at 00:03 say \"flaps fifteen\"\n"
        "at 00:04 snapshot\n"
        "end at 00:15\n");
  std::string out1, out2, err;
  ASSERT_EQ(
      run("run flight.flight --module " TEST_MODULE_PATH " --timeline a.jsonl --panels panels", &out1, &err),
      0)
      << err;
  ASSERT_EQ(run("run flight.flight --module " TEST_MODULE_PATH " --timeline b.jsonl", &out2, &err), 0) << err;
  std::string a = slurp(dir + "/a.jsonl"), b = slurp(dir + "/b.jsonl");
  // The snapshot line names the files written only when there is a panels folder.
  EXPECT_NE(a, "");
  EXPECT_NE(a.find("{\"t\":0.000,\"kind\":\"sim\",\"state\":\"start\"}"), std::string::npos) << a;
  EXPECT_NE(a.find("\"kind\":\"say\",\"phrase\":\"flaps fifteen\""), std::string::npos);
  EXPECT_NE(out1.find("key"), std::string::npos);
  ASSERT_EQ(
      run("run flight.flight --module " TEST_MODULE_PATH " --timeline c.jsonl --panels panels", &out2, &err),
      0);
  EXPECT_EQ(a, slurp(dir + "/c.jsonl"));
  EXPECT_EQ(out1, out2);
  // Whole gauges, composed: the main one with the pixel it drew.
  tvx::panelart::Image main;
  ASSERT_TRUE(tvx::panelart::readPng((dir + "/panels/001-Test_Main.png").c_str(), &main));
  EXPECT_EQ(main.width, 80);
  EXPECT_EQ(main.pixel(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(access((dir + "/panels/001-Tarvex_PanelSwitcher.png").c_str(), R_OK), 0);
  // The installer's folders.
  EXPECT_EQ(access((dir + "/appdata/Tarvex2010/Versions/Zorazivod/CVR").c_str(), R_OK), 0);
  EXPECT_EQ(access((dir + "/appdata/Tarvex2010/Speech Engine Log").c_str(), R_OK), 0);
}

// A sweep flies every combination as its own process: each flight's timeline holds its settings at
// 00:00, is the same as the one flight flown alone with those settings (nothing shared between the
// parallel flights), and the table has one row per combination in order.
TEST_F(Cli, SweepFliesEveryCombinationOnceInItsOwnProcess) {
  write("small.flight",
        "at 00:00 set temperature_c 5\n"
        "at 00:01 ramp altitude_ft 800 over 3s\n"
        "at 00:02 key 65599 0\n"
        "end at 00:08\n");
  const std::string common = " --module " TEST_MODULE_PATH " --sim-folder . --jobs 2 --out swept";
  std::string out, err;
  ASSERT_EQ(run("sweep small.flight --set temperature_c=-20,30 --set total_weight_kg=14000,15500" + common,
                &out, &err),
            0)
      << err;
  const char* rows[] = {"temperature_c=-20 total_weight_kg=14000", "temperature_c=-20 total_weight_kg=15500",
                        "temperature_c=30 total_weight_kg=14000", "temperature_c=30 total_weight_kg=15500"};
  size_t at = out.find("settings");
  ASSERT_NE(at, std::string::npos) << out;
  for (int i = 0; i < 4; ++i) {
    at = out.find(std::to_string(i + 1) + "    " + rows[i], at);
    ASSERT_NE(at, std::string::npos) << "row " << i + 1 << "\n" << out;
    EXPECT_LT(out.find(" ok\n", at), out.find('\n', at) + 1) << out;
  }
  EXPECT_EQ(slurp(dir + "/swept/summary.txt"), out);
  const std::string third = slurp(dir + "/swept/03.jsonl");
  // The file's own value comes first, the sweep's after it (and wins).
  EXPECT_LT(third.find("\"name\":\"temperature_c\",\"value\":5"),
            third.find("\"name\":\"temperature_c\",\"value\":30"));
  EXPECT_NE(third.find("\"name\":\"total_weight_kg\",\"value\":14000"), std::string::npos);
  ASSERT_EQ(run("run small.flight --quiet --module " TEST_MODULE_PATH
                " --timeline alone.jsonl --set temperature_c=30 --set total_weight_kg=14000",
                &out, &err),
            0)
      << err;
  EXPECT_EQ(slurp(dir + "/alone.jsonl"), third);
}

// A flight that fails is a row that says so, and the sweep's exit code is 1.
TEST_F(Cli, ASweepReportsItsFailedFlights) {
  write("long.flight", "end at 10:00\n");
  std::string out, err;
  EXPECT_EQ(run("sweep long.flight --set temperature_c=0,10 --frames-limit 20 --module " TEST_MODULE_PATH
                " --sim-folder . --out failing",
                &out, &err),
            1)
      << err;
  for (const char* settings : {"temperature_c=0", "temperature_c=10"}) {
    const size_t row = out.find(settings);
    ASSERT_NE(row, std::string::npos) << out;
    EXPECT_NE(out.substr(row, out.find('\n', row) - row).find("failed: frame limit reached (exit 3)"),
              std::string::npos)
        << out;
  }
}

// Bad --set input stops the sweep before anything flies, with an error naming what was wrong.
TEST_F(Cli, BadSweepSettingsAreNamedAndNothingFlies) {
  write("ok.flight", "end at 00:01\n");
  const struct {
    const char* args;
    const char* error;
  } cases[] = {
      {"--set", "--set needs NAME=V1,V2,..."},
      {"--set temperature_c", "--set takes NAME=V1,V2,..., not 'temperature_c'"},
      {"--set =1,2", "--set takes NAME=V1,V2,..., not '=1,2'"},
      {"--set temperature_c=1,,2", "--set temperature_c: an empty value in '1,,2'"},
      {"--set temperature_c=1 --set temperature_c=2", "--set temperature_c is given twice"},
      {"--set altitude=1,2", "--set altitude=1: unknown name 'altitude'"},
      {"--set temperature_c=warm", "--set temperature_c=warm: 'warm' is not a number"},
      {"--set \"arr_apt=a b\"", "--set arr_apt: 'a b' is not one word"},
      {"--set temperature_c=1 --jobs 0", "--jobs takes a number 1 to 1024, not '0'"},
      {"--set temperature_c=1 --live", "sweep takes --set, --jobs, --out"},
      {"", "sweep needs at least one --set"},
  };
  for (const auto& c : cases) {
    std::string out, err;
    EXPECT_EQ(
        run(std::string("sweep ok.flight --module " TEST_MODULE_PATH " --out none ") + c.args, &out, &err), 2)
        << c.args;
    EXPECT_NE(err.find(c.error), std::string::npos) << c.args << ": " << err;
    EXPECT_NE(access((dir + "/none").c_str(), F_OK), 0) << c.args;
  }
  std::string out, err;
  EXPECT_EQ(run("run ok.flight --set temperature_c=1,2", &out, &err), 2);
  EXPECT_NE(err.find("--set takes one value here (NAME=VALUE)"), std::string::npos) << err;
}

TEST_F(Cli, FrameLimitExitCode) {
  write("long.flight", "end at 01:00:00\n");
  std::string out, err;
  EXPECT_EQ(run("run long.flight --quiet --module " TEST_MODULE_PATH " --frames-limit 50", &out, &err), 3);
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("frame limit"), std::string::npos);
}

// The simulator's program file and main window, as the ground crew looks for them: "fsx.exe" is put in
// the current folder for the run (and taken away after it), and the commands name "FS98Main" as sender.
// A folder that already is a simulator's keeps its own file.
TEST_F(Cli, TheGroundCrewFindsTheSimulatorAndItsMainWindow) {
  write("screw.flight",
        "at 00:03 key 66507 2777\n"
        "at 00:03.1 click Marshaller @10,30   # the left screw: open the player\n"
        "end at 00:04\n");
  std::string windows = dir + "/windows";
  ASSERT_EQ(mkdir(windows.c_str(), 0700), 0);
  setenv("TVX_WINDOWS_DIR", windows.c_str(), 1);
  std::string error;
  auto player = tvx::plat::CopyDataWindow::create("Pelmora", nullptr, &error);
  ASSERT_TRUE(player) << error;
  auto received = [&]() {
    tvx::plat::CopyDataMessage m;
    std::string why;
    if (player->receive(m, &why) != tvx::plat::CopyDataWindow::Receive::Message)
      return std::string("nothing");
    return (m.senderTitle.empty() ? "none" : m.senderTitle) + "|" + m.data;
  };
  const struct {
    const char* existing;  // a file the folder has before the run ("": none)
    const char* message;   // what the player gets first
  } cases[] = {{"", "FS98Main|open:"}, {"FSX.EXE", "FS98Main|open:"}, {"fs9.exe", "none|open:"}};
  for (const auto& c : cases) {
    if (*c.existing) write(c.existing, "the simulator's own");
    std::string out, err;
    ASSERT_EQ(run("run screw.flight --module " PELMORA_MODULE_PATH " --timeline t.jsonl", &out, &err), 0)
        << err;
    EXPECT_EQ(received(), c.message) << c.existing;
    EXPECT_EQ(received(), std::string(c.message).substr(0, std::string(c.message).find('|')) + "|quit:");
    std::string timeline = slurp(dir + "/t.jsonl");
    EXPECT_NE(timeline.find("\"command\":\"open:\",\"delivered\":1"), std::string::npos) << timeline;
    // Nothing left behind but what was there before.
    EXPECT_NE(access((dir + "/fsx.exe").c_str(), F_OK), 0) << c.existing;
    EXPECT_NE(access((windows + "/FS98Main").c_str(), F_OK), 0);
    if (*c.existing) {
      EXPECT_EQ(slurp(dir + "/" + c.existing), "the simulator's own");
      std::remove((dir + "/" + c.existing).c_str());
    }
  }
}

// The marker says it is ours: a run that was killed leaves one behind, and the next run takes it away
// (then makes and removes its own); a marker of a run still going, and any file of the user's, stay.
TEST(SimulatorMarker, AStaleMarkerOfOursGoesAndNothingElseIsTouched) {
  char tmpl[] = "/tmp/tvx-marker-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, fsx = dir + "/fsx.exe";
  auto slurp = [](const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  };
  // A marker written by a run that has ended without its tear-down.
  std::string leftOver;
  {
    tvx::host::SimulatorPresence run;
    run.setUp(dir, 10, nullptr);
    ASSERT_EQ(run.createdMarker(), fsx);
    leftOver = slurp(fsx);
  }
  ASSERT_FALSE(leftOver.empty());
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string pidText = std::to_string(getpid());
  auto byPid = [&](pid_t pid) {
    std::string text = leftOver;
    return text.replace(text.rfind(pidText), pidText.size(), std::to_string(pid));
  };
  const struct {
    const char* name;
    std::string before;
    bool keptByTheRun;  // the file is there, unchanged, during and after the run
  } cases[] = {
      {"ours, its run gone", byPid(gone), false},
      {"ours, its run going", byPid(getppid()), true},
      {"the user's, empty", "", true},
      {"the user's, a program", "MZ\x90 the simulator", true},
      {"ours with more after it", byPid(gone) + "x", true},
  };
  for (const auto& c : cases) {
    std::ofstream(fsx, std::ios::binary) << c.before;
    {
      tvx::host::SimulatorPresence run;
      run.setUp(dir, 10, nullptr);
      EXPECT_EQ(run.createdMarker(), c.keptByTheRun ? "" : fsx) << c.name;
      EXPECT_EQ(slurp(fsx), c.keptByTheRun ? c.before : leftOver) << c.name;
    }
    EXPECT_EQ(access(fsx.c_str(), F_OK) == 0, c.keptByTheRun) << c.name;
    if (c.keptByTheRun) {
      EXPECT_EQ(slurp(fsx), c.before) << c.name;
    }
    std::remove(fsx.c_str());
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

// The player itself, started by the ground crew from Pelmora/pelmora in the simulator's folder: the
// scenario waits (on the wall clock) for its window, so the commands are delivered on any machine.
TEST_F(Cli, TheRealPlayerGetsTheCommands) {
  ASSERT_EQ(
      symlink((std::string(std::getenv("TVX_TEST_BIN")) + "/Pelmora").c_str(), (dir + "/Pelmora").c_str()),
      0);
  write("player.flight",
        "at 00:00.1 wait window Pelmora up to 60s\n"
        "at 00:03 key 66507 2777\n"
        "at 00:03.1 click Marshaller @10,30\n"
        "end at 00:04\n");
  std::string out, err;
  ASSERT_EQ(run("run player.flight --module " PELMORA_MODULE_PATH " --timeline t.jsonl", &out, &err), 0)
      << err;
  std::string timeline = slurp(dir + "/t.jsonl");
  EXPECT_NE(timeline.find("\"launch\":\"Pelmora/pelmora\",\"started\":1"), std::string::npos) << timeline;
  EXPECT_NE(timeline.find("\"kind\":\"wait\",\"window\":\"Pelmora\",\"found\":1"), std::string::npos);
  EXPECT_NE(timeline.find("\"command\":\"open:\",\"delivered\":1"), std::string::npos) << timeline;
  EXPECT_NE(timeline.find("\"command\":\"quit:\",\"delivered\":1"), std::string::npos) << timeline;
  // The player logs what it got; it ends on "quit:" by itself, a moment after the run.
  std::string log;
  for (int i = 0; i < 1000 && log.find("quit:") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    log = slurp(dir + "/pelmora.log");
  }
  EXPECT_NE(log.find("command open: sender=FS98Main"), std::string::npos) << log;
  EXPECT_NE(log.find("command quit: sender=FS98Main"), std::string::npos) << log;
}

// The live view of a real-time run, to a real HTTP client: the page, a picture, a click on the crew's
// icon that opens the main crew panel; Ctrl-C then ends the run cleanly.
// A real-time run with the live view, in the background; the program never outlives the test.
class LiveRun : public Cli {
 protected:
  void TearDown() override {
    if (pid > 0 && status == -1) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    Cli::TearDown();
  }
  // Starts the run with the default modules; port is the live view's once it listens (0: it did not).
  void start(const std::string& scenario) {
    write("live.flight", scenario);
    std::string cmd = "cd '" + dir + "' && TVX_APPDATA='" + dir + "/appdata' TVX_WINDOWS_DIR='" + dir +
                      "/windows' exec '" + program +
                      "' run live.flight --live 0 --quiet --timeline t.jsonl --sim-folder ." + " 2>'" + dir +
                      "/err.txt'";
    const char* argv[] = {"sh", "-c", cmd.c_str(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    const std::string marker = "live view on http://127.0.0.1:";
    for (int i = 0; i < 3000 && port == 0; ++i) {
      std::string err = slurp(dir + "/err.txt");
      size_t at = err.find(marker);
      if (at != std::string::npos && err.find('/', at + marker.size()) != std::string::npos)
        port = static_cast<unsigned>(std::stoul(err.substr(at + marker.size())));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Ctrl-C; the exit code.
  int interrupt() {
    if (kill(pid, SIGINT) != 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  pid_t pid = 0;
  int status = -1;
  unsigned port = 0;
};

TEST_F(LiveRun, PagePicturesAndAClickOnTheCrewIcon) {
  start("end at 10:00\n");
  ASSERT_NE(port, 0u) << slurp(dir + "/err.txt");
  using tvx::hosttest::httpRequest;
  using tvx::hosttest::liveUrl;
  // The view runs on the wall clock beside a busy machine: give its first answer a few tries.
  auto page = httpRequest(liveUrl(port, "/"));
  for (int i = 0; i < 50 && page.status != 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    page = httpRequest(liveUrl(port, "/"));
  }
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Tarvex J41 crew panels"), std::string::npos);
  std::string list;
  for (int i = 0; i < 500 && list.find("Tarvex_Icon") == std::string::npos; ++i) {
    list = httpRequest(liveUrl(port, "/gauges")).body;
    if (list.find("Tarvex_Icon") == std::string::npos)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(list.find("{\"name\":\"Tarvex_MainPanel\",\"width\":740,\"height\":57,\"open\":false}"),
            std::string::npos)
      << list;
  auto icon = httpRequest(liveUrl(port, "/gauge/Tarvex_Icon.png"));
  EXPECT_EQ(icon.status, 200);
  EXPECT_TRUE(tvx::hosttest::looksLikePng(icon.body));

  EXPECT_EQ(httpRequest(liveUrl(port, "/click"), "gauge=Tarvex_Icon&x=23&y=23&button=left").status, 202);
  for (int i = 0; i < 500 && list.find("\"lastClick\":\"Tarvex_Icon 23,23 left\"") == std::string::npos;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    list = httpRequest(liveUrl(port, "/gauges")).body;
  }
  EXPECT_NE(list.find("\"lastClick\":\"Tarvex_Icon 23,23 left\""), std::string::npos) << list;
  for (int i = 0;
       i < 500 && list.find("\"name\":\"Tarvex_MainPanel\",\"width\":740,\"height\":57,\"open\":true") ==
                      std::string::npos;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    list = httpRequest(liveUrl(port, "/gauges")).body;
  }
  EXPECT_NE(list.find("\"name\":\"Tarvex_MainPanel\",\"width\":740,\"height\":57,\"open\":true"),
            std::string::npos)
      << list;
  EXPECT_EQ(access((dir + "/fsx.exe").c_str(), F_OK), 0);  // the simulator's marker, for the run

  EXPECT_EQ(interrupt(), 4) << slurp(dir + "/err.txt");
  std::string timeline = slurp(dir + "/t.jsonl");
  EXPECT_NE(timeline.find("\"kind\":\"click\",\"gauge\":\"Tarvex_Icon\",\"area\":0,\"button\":\"left\""),
            std::string::npos)
      << timeline;
  EXPECT_NE(timeline.find("\"kind\":\"window\",\"id\":1000,\"state\":\"open\""), std::string::npos);
  EXPECT_NE(timeline.find("\"kind\":\"interrupted\""), std::string::npos);
  EXPECT_NE(timeline.find("\"name\":\"libTarvexJ41.so\",\"state\":\"deinit\""), std::string::npos);
  EXPECT_NE(access((dir + "/fsx.exe").c_str(), F_OK), 0);
  EXPECT_EQ(httpRequest(liveUrl(port, "/")).status, 0);
}

// The page in a real browser, when one is installed (chromium; not needed by CI): it shows the panels.
TEST_F(LiveRun, TheBrowserShowsThePanels) {
  if (std::system("command -v chromium >/dev/null 2>&1") != 0) GTEST_SKIP() << "no chromium";
#if defined(__SANITIZE_THREAD__)
  // The host runs many times slower under ThreadSanitizer than the browser's time budget allows.
  GTEST_SKIP() << "the browser's time budget is too short for a ThreadSanitizer build";
#endif
  start("at 00:00.5 click Tarvex_Icon 0\nend at 10:00\n");
  ASSERT_NE(port, 0u) << slurp(dir + "/err.txt");
  using tvx::hosttest::httpRequest;
  using tvx::hosttest::liveUrl;
  // The browser gets a few seconds of page time; a slow (sanitized) host must have the main panel
  // open and drawn before it starts, or the picture shows the page without it.
  const std::string mainPanelOpen = "\"name\":\"Tarvex_MainPanel\",\"width\":740,\"height\":57,\"open\":true";
  std::string list = httpRequest(liveUrl(port, "/gauges")).body;
  for (int i = 0; i < 1500 && list.find(mainPanelOpen) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    list = httpRequest(liveUrl(port, "/gauges")).body;
  }
  ASSERT_NE(list.find(mainPanelOpen), std::string::npos) << list;
  ASSERT_TRUE(tvx::hosttest::looksLikePng(httpRequest(liveUrl(port, "/gauge/Tarvex_MainPanel.png")).body));
  std::string shot = dir + "/shot.png";
  std::string cmd =
      "timeout 60 chromium --headless --no-sandbox --disable-gpu --hide-scrollbars"
      " --user-data-dir='" +
      dir +
      "/chromium' --window-size=1400,700"
      " --virtual-time-budget=8000 --screenshot='" +
      shot + "' " + liveUrl(port, "/") + " >'" + dir + "/chromium.log' 2>&1";
  std::system(cmd.c_str());
  EXPECT_EQ(interrupt(), 4);
  tvx::panelart::Image img;
  ASSERT_TRUE(tvx::panelart::readPng(shot.c_str(), &img)) << slurp(dir + "/chromium.log");
  // The page is dark; the panel pictures cover much of it (a page without them is text only).
  int64_t painted = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      uint32_t p = img.pixel(x, y);
      if (std::abs(int((p >> 16) & 0xFF) - 0x15) + std::abs(int((p >> 8) & 0xFF) - 0x18) +
              std::abs(int(p & 0xFF) - 0x1b) >
          12)
        ++painted;
    }
  EXPECT_GT(painted, int64_t(img.width) * img.height / 5);
}

// The printed timeline is written line by line also when it is not a terminal, so a real-time run's
// lines are there as they happen.
TEST_F(LiveRun, ThePrintedTimelineArrivesAsItHappens) {
  write("rt.flight", "at 00:00.2 key 66507 1002\nend at 10:00\n");
  std::string cmd = "cd '" + dir + "' && TVX_APPDATA='" + dir + "/appdata' TVX_WINDOWS_DIR='" + dir +
                    "/windows' exec '" + program + "' run rt.flight --realtime --sim-folder . --module " +
                    TEST_MODULE_PATH + " >'" + dir + "/out.txt' 2>'" + dir + "/err.txt'";
  const char* argv[] = {"sh", "-c", cmd.c_str(), nullptr};
  ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  std::string out;
  for (int i = 0; i < 3000 && out.find(" key ") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    out = slurp(dir + "/out.txt");
  }
  EXPECT_NE(out.find(" key "), std::string::npos) << slurp(dir + "/err.txt");
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the run was over already";
  EXPECT_EQ(interrupt(), 4);
}

TEST_F(Cli, LiveTakesAnOptionalPort) {
  std::string out, err;
  EXPECT_EQ(run("run a.flight --live 70000", &out, &err), 2);
  EXPECT_NE(err.find("--live takes a port 0 to 65535, not '70000'"), std::string::npos) << err;
}

}  // namespace
