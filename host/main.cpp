// tarvex-sim: the simulator's stand-in. Loads the gauge modules, flies a scenario and prints the
// flight's timeline.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/enrol.h"
#include "host/layout.h"
#include "host/live_page.h"
#include "host/scenario.h"
#include "host/sim_presence.h"
#include "host/simulator.h"
#include "host/sweep.h"
#include "host/voice.h"
#include "panel-art/panel_art.h"
#include "tvx/system.h"

namespace {

using namespace tvx;

// Exit codes as the usage text lists them, passed up from runCommand, fly and sweepCommand and out
// of main. parseRunOptions and loadModulesAndBind use -1 to mean "carry on", and no code here is
// negative.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Returned by fly when runScenario stops at the frame limit before the scenario ends.
constexpr int kExitFrameLimit = 3;
constexpr int kExitInterrupted = 4;
// The port --live uses when no number follows it. With 0, the address printed comes from
// sim.liveViewPort(), not from this option.
constexpr uint16_t kDefaultLivePort = 8041;
// A prompt shorter than a second cannot be answered; one of more than ten minutes is a stalled run.
constexpr double kPromptLimitRange[] = {1, 600};

// Printed to standard output for --help, and to standard error after every usage error. It ends in
// a newline, so usageError's format adds none after it.
const char kUsage[] =
    "usage: tarvex-sim run FILE.flight [options]\n"
    "       tarvex-sim sweep FILE.flight --set NAME=V1,V2,... [--set ...] [--jobs N] [--out DIR] [options]\n"
    "       tarvex-sim enrol [--voice-device NAME] [--profile NAME] [--from-wav DIR] [--keep-wav DIR]\n"
    "                        [--phrases N]\n"
    "       tarvex-sim --help | --version\n"
    "\n"
    "Flies the scenario FILE.flight with the gauge modules loaded, in virtual time unless --realtime,\n"
    "and prints the flight's timeline.\n"
    "\n"
    "options:\n"
    "  --timeline F.jsonl  also write the timeline as JSON Lines to F.jsonl\n"
    "  --realtime          run against the wall clock (default: virtual time, as fast as possible)\n"
    "  --voice MODE        how the captain is heard: text, espeak, mic (a microphone), stream (the\n"
    "                      live page's), wav, off (default: $TVX_VOICE, else text); mic and stream\n"
    "                      imply --realtime\n"
    "  --voice-device NAME the capture device for --voice mic (PulseAudio source or ALSA device)\n"
    "  --ptt               push-to-talk: hear only while the key is held (joystick: key events\n"
    "                      69888/69889; terminal: Enter starts, Enter ends)\n"
    "  --captain me        you are the captain: 'say' lines become prompts to speak, then a score\n"
    "  --prompt-limit S    with --captain me: seconds a prompt waits for you (1 to 600, default 20)\n"
    "  --module PATH       load this gauge module (repeatable); default: libTarvexJ41.so and, if\n"
    "                      present, libPelmoraJ41.so beside this program\n"
    "  --panels DIR        'snapshot' lines write the open panels, composed, into DIR as PNG files\n"
    "  --live [PORT]       show the panels as a web page on http://127.0.0.1:PORT/ (default 8041;\n"
    "                      0: any free port): panels, the captain's controls, voice (--voice stream\n"
    "                      unless another is chosen), typed phrases, what the crew heard, said and\n"
    "                      did; implies --realtime\n"
    "  --live-bind ADDR    listen on ADDR instead of 127.0.0.1 (0.0.0.0: every network); anyone who\n"
    "                      can reach it can fly the crew\n"
    "  --frames-limit N    stop after N frames (exit code 3) if the scenario has not ended\n"
    "  --quiet             no timeline on standard output\n"
    "  --show KINDS        print only timeline lines of these kinds (comma-separated, as the JSON\n"
    "                      Lines 'kind': cue,phrase,key,...); --hide KINDS prints all but these\n"
    "  --strict            a 'say' line the crew's grammar does not hold is an error, not a warning\n"
    "  --sim-folder DIR    the simulator's folder (default: the installation's, beside the modules)\n"
    "  --set NAME=VALUE    as a scenario line 'set NAME VALUE' at 00:00 after the file's own (repeatable)\n"
    "\n"
    "sweep flies the scenario once per combination of the --set values, each flight its own process,\n"
    "--jobs N at a time (default: one per processor), in virtual time, and prints one line per flight:\n"
    "phases reached, checklists completed, warnings, cues missing, and whether it failed. The flights'\n"
    "timelines and output go into --out DIR (default: the scenario's name with '-sweep', here), each\n"
    "with its own application-data folder. --module, --sim-folder, --frames-limit, --voice and --strict\n"
    "are passed on to every flight. Exit code 1 when a flight failed.\n"
    "\n"
    "The simulator's folder holds the voice bank and the ground crew's player; the program finds it\n"
    "from its own location, so it runs from any folder. A marker fsx.exe is put there for the run when\n"
    "it has none. Ctrl-C ends the run early and shuts the modules down. Exit codes: 0 done, 1 failure\n"
    "(a module or a file), 2 bad command line or scenario, 3 frame limit reached, 4 interrupted.\n"
    "enrol: you read about sixty phrases and the recogniser learns your voice (README, Fly it\n"
    "yourself); the profile (default: the one the crew uses) is kept in the application-data folder.\n"
    "--phrases N reads only the first N of each set (to try the microphone; too few to learn much).\n"
    "Scenario names: docs/SCENARIOS.md. Fly it yourself (README): in real time, a line typed on the\n"
    "terminal is spoken to the crew.\n"
    "\n"
    "environment (paths are taken relative to the folder the program is started in):\n"
    "  TVX_APPDATA          application-data folder: settings, logs (default $XDG_DATA_HOME or\n"
    "                       ~/.local/share)\n"
    "  TVX_WINDOWS_DIR      where the programs' message windows meet (default $XDG_RUNTIME_DIR/tvx-windows)\n"
    "  TVX_AUDIO_OUTPUT     auto, device, wave, null or render: where the crew's voices go\n"
    "  TVX_AUDIO_WAV        the recording's file: FLAC, or WAV / Ogg Vorbis when named .wav / .ogg\n"
    "  TVX_AUDIO_RENDER_RATE  the recording's sample rate in Hz, 8000 to 192000\n"
    "  TVX_AUDIO_DEVICE, TVX_AUDIO_DEVICES  the audio device(s) to speak on\n"
    "  TVX_AUDIO_PLAY_LOG   off: no timeline line for each cue played\n"
    "  TVX_VOICE            text, espeak, mic, stream, wav or off: how the captain's words arrive (or "
    "--voice)\n"
    "  TVX_VOICE_ESPEAK, TVX_VOICE_SNR  the espeak voice and its noise floor in dB\n"
    "  TVX_VOICE_DEVICE, TVX_VOICE_WAV  the microphone, or a recording to hear\n"
    "  TVX_SPHINX_MODEL     the recogniser's acoustic model folder (default: the cockpit model; general:\n"
    "                       Debian's general model)\n"
    "  TVX_VOICE_PROFILE    the voice profile the recogniser uses (tarvex-sim enrol --profile; default:\n"
    "                       default)\n"
    "  TVX_VOICE_LEARNING   off, or after how many commands heard (default 20) the crew adapts to a\n"
    "                       voice that has no profile, and again after as many more\n"
    "  TVX_SPHINXTRAIN      where sphinxtrain's programs are, for enrol (default /usr/lib/sphinxtrain)\n"
    "  TVX_TRACKER_HOST     the flight tracking service's host (empty: no position reports)\n"
    "  PELMORA_LOG, PELMORA_PLAYER, PELMORA_CLIPS  the ground crew's player: its log, video program, clips\n";

#ifndef TVX_VERSION
// Kept a string literal because run joins it to "tarvex-sim " by literal concatenation inside
// std::puts.
#define TVX_VERSION "unknown"
#endif

// Path settings a user gives relative to the folder they start us in; the run itself is in the
// simulator's folder.
const char* const kPathVariables[] = {"TVX_APPDATA",      "TVX_WINDOWS_DIR", "TVX_AUDIO_WAV", "TVX_VOICE_WAV",
                                      "TVX_SPHINX_MODEL", "PELMORA_LOG",     "PELMORA_CLIPS"};

// R_OK asks whether this process may read the file, which is more than whether it exists. Only the
// optional ground crew module is tested this way.
bool fileExists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

// TVX_SPHINX_MODEL=general names Debian's general model, not a folder.
bool isGeneralModelSetting(const char* name, const char* value) {
  // Only this exact name and value pair match. moveToSimFolder then leaves the value as it is
  // instead of turning it into a path.
  return std::strcmp(name, "TVX_SPHINX_MODEL") == 0 && std::strcmp(value, "general") == 0;
}

// What an installer leaves in the user's application-data folder.
void prepareAppData() {
  // The folder names begin with '/', so each is appended to the base as it stands. A folder that
  // cannot be made gives a warning, and the run goes on.
  std::string base = plat::appDataFolder();
  const char* folders[] = {"/Tarvex2010/Versions/Zorazivod/SavedData", "/Tarvex2010/Versions/Zorazivod/CVR",
                           "/Tarvex2010/Speech Engine Log"};
  for (const char* f : folders)
    if (!plat::createFolders(base + f))
      std::fprintf(stderr, "tarvex-sim: warning: cannot create %s%s\n", base.c_str(), f);
}

// Returns kExitUsage so that every caller can write "return usageError(...)".
int usageError(const std::string& message) {
  std::fprintf(stderr, "tarvex-sim: %s\n%s", message.c_str(), kUsage);
  return kExitUsage;
}

// Ctrl-C and SIGTERM end the run at the next frame, so the modules still shut down (settings written,
// player told to quit, the marker removed). A second one ends the program at once.
std::atomic<host::Simulator*> interruptible{nullptr};
// Set by a stop signal that arrives while no Simulator is published, such as during loading. fly
// reads it after publishing the simulator and stops the run at once.
std::atomic<bool> interruptedEarly{false};

// Only loads an atomic and calls requestStop or stores a flag. The run itself ends at the next
// frame, not inside the handler.
void onStopSignal(int) {
  if (host::Simulator* sim = interruptible.load())
    sim->requestStop();
  else
    interruptedEarly.store(true);
}

void catchStopSignals() {
  // Zero-initialised, so every field not set below, the flags included, starts clear.
  struct sigaction sa {};
  sa.sa_handler = onStopSignal;
  // SA_RESETHAND puts the default action back after the first signal. A second Ctrl-C or SIGTERM
  // therefore ends the process at once, as the comment above says.
  sa.sa_flags = SA_RESETHAND;
  // No other signals are blocked while the handler runs.
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

// Everything "tarvex-sim run" takes from its command line.
struct RunOptions {
  // An empty string means the option was not given. Paths here are relative to the starting folder
  // until moveToSimFolder makes them absolute.
  std::string scenarioPath, timelinePath, panelsDir, simFolder, shownKinds, hiddenKinds;
  // The loopback address by default. startLiveView warns for any other value.
  std::string liveBind = "127.0.0.1";
  host::VoiceOptions voice;
  std::vector<std::string> modules;
  bool realtime = false, quiet = false, live = false, strict = false;
  // Overwritten only by a number that follows --live and passes the 0 to 65535 check.
  uint16_t livePort = kDefaultLivePort;
  // 0 is the value when --frames-limit is absent. The parser refuses 0 from the user, so 0 never
  // comes from the command line.
  uint64_t frameLimit = 0;
  std::vector<host::Setting> settings;
};

// Reads the options after "run"; returns -1 when the run goes ahead, else the exit code (help shown,
// or a usage error already printed).
int parseRunOptions(const std::vector<std::string>& args, RunOptions* o) {
  // Starts at 1 because args[0] is the word "run".
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument and advances i past it, so the loop does not read it again as an
    // option. Returns false when the option is the last argument.
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) return false;
      *out = args[++i];
      return true;
    };
    std::string v;
    // --help anywhere after "run" prints the usage and ends with kExitOk. Any options already read
    // are then ignored.
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    } else if (a == "--timeline") {
      if (!value(&o->timelinePath)) return usageError("--timeline needs a file");
    } else if (a == "--realtime") {
      o->realtime = true;
    } else if (a == "--quiet") {
      o->quiet = true;
    } else if (a == "--strict") {
      o->strict = true;
    } else if (a == "--voice") {
      // The value is stored before isVoiceMode checks it. A rejected value stays in o, but the run
      // stops with a usage error anyway.
      if (!value(&o->voice.mode) || !host::isVoiceMode(o->voice.mode))
        return usageError("--voice takes text, espeak, mic, stream, wav or off");
    } else if (a == "--voice-device") {
      if (!value(&o->voice.device)) return usageError("--voice-device needs a device name");
    } else if (a == "--ptt") {
      o->voice.pushToTalk = true;
    } else if (a == "--captain") {
      if (!value(&v) || v != "me") return usageError("--captain takes 'me'");
      o->voice.captainMe = true;
    } else if (a == "--prompt-limit") {
      if (!value(&v)) return usageError("--prompt-limit needs a number of seconds");
      char* end = nullptr;
      // strtod leaves end at the first unread character. For "20s" that is 's', so the check below
      // refuses it.
      double seconds = std::strtod(v.c_str(), &end);
      // The emptiness test is needed because strtod on "" leaves *end at '\0'. The negated range
      // test also refuses NaN, because every comparison with NaN is false.
      if (v.empty() || *end != '\0' || !(seconds >= kPromptLimitRange[0] && seconds <= kPromptLimitRange[1]))
        return usageError("--prompt-limit takes 1 to 600 seconds, not '" + v + "'");
      // Rounds to the nearest millisecond before truncation. For example, 20.0007 s gives 20000.7
      // + 0.5 = 20001.2, which becomes 20001 ms.
      o->voice.promptLimitMs = static_cast<uint64_t>(seconds * 1000 + 0.5);
    } else if (a == "--module") {
      if (!value(&v)) return usageError("--module needs a path");
      o->modules.push_back(v);
    } else if (a == "--panels") {
      if (!value(&o->panelsDir)) return usageError("--panels needs a folder");
    } else if (a == "--sim-folder") {
      if (!value(&o->simFolder)) return usageError("--sim-folder needs a folder");
    } else if (a == "--show" || a == "--hide") {
      // One branch serves both options, and the option's name chooses which field takes the kinds.
      if (!value(a == "--show" ? &o->shownKinds : &o->hiddenKinds))
        return usageError(a + " needs kinds (cue,key,...)");
    } else if (a == "--live") {
      // --live also forces real time, whatever else was given.
      o->live = o->realtime = true;
      // The port is optional: a following number is it.
      const std::string next = i + 1 < args.size() ? args[i + 1] : "";
      // Only an argument made entirely of digits is taken as the port. Anything else is left for
      // the loop's next pass.
      if (!next.empty() && next.find_first_not_of("0123456789") == std::string::npos) {
        // More than five digits becomes 65536, so it fails the range check without strtoul ever
        // seeing a long number. For example, "8041" gives 8041, "65536" is refused, and "000080"
        // (six digits) is refused.
        unsigned long port = next.size() <= 5 ? std::strtoul(next.c_str(), nullptr, 10) : 65536;
        if (port > 65535) return usageError("--live takes a port 0 to 65535, not '" + next + "'");
        o->livePort = static_cast<uint16_t>(port);
        // Skips the port argument that was just consumed.
        ++i;
      }
    } else if (a == "--live-bind") {
      if (!value(&o->liveBind)) return usageError("--live-bind needs an address");
    } else if (a == "--set") {
      host::Setting setting;
      std::string error;
      if (!value(&v)) return usageError("--set needs NAME=VALUE");
      // parseSetting writes its own message into error, and that message becomes the usage error.
      if (!host::parseSetting(v, &setting, &error)) return usageError(error);
      o->settings.push_back(setting);
    } else if (a == "--frames-limit") {
      if (!value(&v)) return usageError("--frames-limit needs a number");
      char* end = nullptr;
      // strtoull accepts a leading minus sign and wraps the result. The test below therefore
      // refuses a leading '-' explicitly, as well as trailing text and zero.
      unsigned long long n = std::strtoull(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || v[0] == '-' || n == 0)
        return usageError("--frames-limit takes a positive number, not '" + v + "'");
      o->frameLimit = n;
    } else if (!a.empty() && a[0] == '-') {
      return usageError("unknown option '" + a + "'");
    } else if (o->scenarioPath.empty()) {
      o->scenarioPath = a;
    } else {
      return usageError("more than one scenario file ('" + o->scenarioPath + "' and '" + a + "')");
    }
  }
  if (o->scenarioPath.empty()) return usageError("run needs a scenario file");
  // Done after the loop, so a --voice mode given anywhere on the line can turn real time on.
  o->realtime = o->realtime || host::needsRealTime(o->voice);
  // -1 tells runCommand to go ahead.
  return -1;
}

// Everything the user named is taken from where they are; the run then moves to the simulator's
// folder. Fills in the default modules; *moduleFiles are the modules' absolute paths.
bool moveToSimFolder(RunOptions* o, std::vector<std::string>* moduleFiles) {
  // The layout is found from where the program itself lies, so the run does not depend on the
  // starting folder.
  host::Layout layout = host::findLayout(host::runningProgramFolder());
  // An explicit --sim-folder is made absolute before the chdir below changes what a relative path
  // means.
  o->simFolder = o->simFolder.empty() ? layout.simFolder : host::absolutePath(o->simFolder);
  // The timeline file and panels folder are resolved against the starting folder for the same
  // reason.
  for (std::string* path : {&o->timelinePath, &o->panelsDir}) *path = host::absolutePath(*path);
  // Entries match o->modules by index. loadModulesAndBind relies on this pairing to name each
  // module and find its file.
  for (const std::string& m : o->modules) moduleFiles->push_back(host::absolutePath(m));
  // Each listed variable that is set and not empty is rewritten with an absolute path and
  // overwritten in place, so that after the chdir the modules read the folder the user meant. The
  // general-model setting is left as it is.
  for (const char* name : kPathVariables)
    if (const char* v = std::getenv(name); v && *v && !isGeneralModelSetting(name, v))
      setenv(name, host::absolutePath(v).c_str(), 1);
  // A folder that cannot be entered ends the run; runCommand returns kExitFailure.
  if (chdir(o->simFolder.c_str()) != 0) {
    std::fprintf(stderr, "tarvex-sim: cannot use the simulator's folder %s: %s\n", o->simFolder.c_str(),
                 std::strerror(errno));
    return false;
  }
  // The test inside adds the first name, the crew's module, unconditionally. The ground crew's
  // module is added only when it is readable. The list is then copied into moduleFiles, so both
  // lists hold the same entries.
  if (o->modules.empty()) {
    for (const char* name : {"/libTarvexJ41.so", "/libPelmoraJ41.so"})
      if (o->modules.empty() || fileExists(layout.moduleFolder + name))
        o->modules.push_back(layout.moduleFolder + name);
    *moduleFiles = o->modules;
  }
  // Done before any module is loaded, so a module can find the audio engine when it loads.
  plat::addLibrarySearchDir(layout.moduleFolder);  // the modules find the audio engine beside them
  // Runs after the chdir and after TVX_APPDATA has been made absolute, so the folders land where
  // the user's setting points.
  prepareAppData();
  return true;
}

host::SimOptions simOptionsFor(const RunOptions& o) {
  host::SimOptions options;
  // --realtime, or anything that implied it, selects the wall clock. Otherwise frames run in
  // virtual time.
  options.timeMode = o.realtime ? plat::TimeMode::Real : plat::TimeMode::Virtual;
  // A null echo stream keeps the timeline off standard output for --quiet.
  options.echo = o.quiet ? nullptr : stdout;
  options.panelsDir = o.panelsDir;
  // Always on, whatever the options.
  options.samples = true;  // the flight report draws the flight from them
  // Panels are drawn only for someone who looks: the pictures of snapshots, or the live page.
  options.drawPanels = !o.panelsDir.empty() || o.live;
  return options;
}

// Loads the modules, then checks the scenario against them (its say lines against the crew's
// grammar, its gauges and names). Returns -1 when the flight can go ahead, else the exit code.
int loadModulesAndBind(RunOptions& o, const std::vector<std::string>& moduleFiles,
                       const host::Scenario& scenario, host::Simulator& sim) {
  // crew and groundCrew record which of the two known modules were loaded, judged only by the file
  // name's ending. A module with any other name counts as neither.
  std::string error;
  bool crew = false, groundCrew = false;
  for (size_t i = 0; i < o.modules.size(); ++i) {
    // The first module that fails to load ends the run, and any modules after it are not tried.
    if (!sim.loadModule(moduleFiles[i], &error)) {
      std::fprintf(stderr, "tarvex-sim: cannot load module %s: %s\n", o.modules[i].c_str(), error.c_str());
      return kExitFailure;
    }
    crew |= moduleFiles[i].ends_with("/libTarvexJ41.so");
    groundCrew |= moduleFiles[i].ends_with("/libPelmoraJ41.so");
  }
  // The crew's grammar is known once its module is loaded, before the flight: with --strict a say
  // line it lacks stops the run here.
  const std::vector<std::string> unheard = host::sayLinesOutsideGrammar(scenario, o.modules);
  for (const std::string& w : unheard)
    std::fprintf(stderr, "%s%s\n", o.strict ? "" : "tarvex-sim: warning: ", w.c_str());
  if (o.strict && !unheard.empty()) return kExitUsage;
  // Missing pieces of the simulator's folder give warnings only; the flight still goes ahead.
  for (const std::string& w : host::missingParts(o.simFolder, crew, groundCrew))
    std::fprintf(stderr, "tarvex-sim: warning: %s\n", w.c_str());
  std::vector<std::string> errors;
  // A scenario that names gauges or items the loaded modules do not have is a usage error, and
  // every message is printed.
  if (!host::bindScenario(scenario, sim, &errors)) {
    for (const std::string& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
    return kExitUsage;
  }
  // -1 means the modules are loaded and the scenario is bound.
  return -1;
}

bool startLiveView(const RunOptions& o, host::Simulator& sim) {
  std::string error;
  // error is filled when the view cannot start, and the run then ends with kExitFailure.
  if (!sim.startLiveView(o.livePort, &error, o.liveBind)) {
    std::fprintf(stderr, "tarvex-sim: no live view: %s\n", error.c_str());
    return false;
  }
  // Called only after the view exists. It hands the view the page's voice sink, the grammar and
  // cue documents, and the check for typed phrases.
  host::connectLivePage(sim);
  // The port printed is the one actually in use, which differs from the option when 0 was given.
  std::fprintf(stderr, "tarvex-sim: live view on http://%s:%u/\n", o.liveBind.c_str(), sim.liveViewPort());
  if (o.liveBind != "127.0.0.1")
    std::fprintf(stderr,
                 "tarvex-sim: warning: the live view listens on %s: anyone who can reach it can "
                 "fly the crew (no password, no encryption)\n",
                 o.liveBind.c_str());
  return true;
}

// Flies the bound scenario to its end, shuts the modules down and says how it ended.
int fly(const RunOptions& o, const host::Scenario& scenario, host::Simulator& sim,
        host::VoiceInput& voiceInput) {
  // The simulator as the modules look for it: its program file here and its main window.
  host::SimulatorPresence presence;
  std::vector<std::string> warnings;
  // "." is the simulator's folder, because moveToSimFolder has already changed into it.
  presence.setUp(".", sim.options().simGeneration, &warnings);
  for (const std::string& w : warnings) std::fprintf(stderr, "tarvex-sim: warning: %s\n", w.c_str());

  // The simulator is published before the early flag is read. A signal during loading is then seen
  // here, and a later one reaches requestStop through the pointer.
  interruptible.store(&sim);
  if (interruptedEarly.load()) sim.requestStop();
  // Returns whether the flight ended normally, hit the frame limit or was interrupted. The cleanup
  // below runs in every case.
  host::RunResult result = host::runScenario(scenario, sim, o.frameLimit);
  // Voice input is finished before the simulator and its modules shut down.
  voiceInput.finish();
  sim.shutdown();
  // Cleared only after shutdown, so a first signal during shutdown still goes to requestStop and
  // does not set the early flag.
  interruptible.store(nullptr);
  presence.tearDown();
  // Closed last, after the modules have shut down and the presence is gone.
  sim.timeline().close();
  // Cleanup has already run when the frame limit or an interruption is reported. Any other result
  // is kExitOk.
  if (result == host::RunResult::FrameLimit) {
    std::fprintf(stderr, "tarvex-sim: stopped at the frame limit (%llu frames)\n",
                 static_cast<unsigned long long>(o.frameLimit));
    return kExitFrameLimit;
  }
  if (result == host::RunResult::Interrupted) {
    std::fprintf(stderr, "tarvex-sim: interrupted; the run ended early\n");
    return kExitInterrupted;
  }
  return kExitOk;
}

int runCommand(const std::vector<std::string>& args) {
  RunOptions o;
  // Help, or a usage error already printed, ends the command here.
  if (int code = parseRunOptions(args, &o); code >= 0) return code;

  // The scenario first: a mistake in it costs nothing.
  host::Scenario scenario;
  // The scenario and the --set values are loaded before the chdir, so the scenario path is still
  // relative to the starting folder.
  std::vector<std::string> errors;
  if (!host::loadScenario(o.scenarioPath, &scenario, &errors) ||
      !host::applySettings(o.settings, &scenario, &errors)) {
    for (const std::string& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
    return kExitUsage;
  }
  std::vector<std::string> moduleFiles;
  // From here on the working folder is the simulator's, and every user path is absolute.
  if (!moveToSimFolder(&o, &moduleFiles)) return kExitFailure;

  // Built after the chdir, from the options as moveToSimFolder left them.
  host::Simulator sim(simOptionsFor(o));
  // Applies --show and --hide to the echoed timeline only.
  sim.timeline().setEchoKinds(host::splitKinds(o.shownKinds), host::splitKinds(o.hiddenKinds));
  // Lines are not kept in memory, only echoed and written as they happen.
  sim.timeline().setKeep(false);  // written as it happens; nobody reads it back from memory
  std::string error;
  // Opened through the path made absolute before the chdir.
  if (!o.timelinePath.empty() && !sim.timeline().openJsonl(o.timelinePath, &error)) {
    std::fprintf(stderr, "tarvex-sim: %s\n", error.c_str());
    return kExitFailure;
  }
  // Lines typed on the terminal are taken only in real time.
  o.voice.typedLines = o.realtime;
  // The live page's microphone is heard through the pushed stream; 'say' lines are then spoken by
  // espeak-ng into the same recogniser.
  if (o.live && o.voice.mode.empty() && !std::getenv("TVX_VOICE")) o.voice.mode = "stream";
  host::VoiceInput voiceInput;
  // The voice input is installed before the modules load. A failure ends the run before any module
  // is touched.
  if (!voiceInput.install(sim, o.voice, &error)) {
    std::fprintf(stderr, "tarvex-sim: %s\n", error.c_str());
    return kExitFailure;
  }
  // Module loading and binding end the command on any non-negative code.
  if (int code = loadModulesAndBind(o, moduleFiles, scenario, sim); code >= 0) return code;
  // The live view starts only after the scenario is bound. If it cannot start, nothing flies.
  if (o.live && !startLiveView(o, sim)) return kExitFailure;
  return fly(o, scenario, sim, voiceInput);
}

// tarvex-sim sweep: the sweep's own options, and those passed on to every flight.
int sweepCommand(const std::vector<std::string>& args) {
  // seen holds each axis name so that a name given twice is refused.
  host::SweepOptions options;
  std::vector<std::string> seen;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Computed once per argument. Each branch that needs a value consumes args[i + 1].
    const bool hasValue = i + 1 < args.size();
    std::string error;
    if (a == "--set") {
      host::SweepAxis axis;
      if (!hasValue) return usageError("--set needs NAME=V1,V2,...");
      if (!host::parseSweepAxis(args[++i], &axis, &error)) return usageError(error);
      if (std::find(seen.begin(), seen.end(), axis.name) != seen.end())
        return usageError("--set " + axis.name + " is given twice");
      seen.push_back(axis.name);
      options.axes.push_back(axis);
    } else if (a == "--jobs") {
      // A missing value becomes an empty string and is reported like a bad number, as ''.
      const std::string v = hasValue ? args[++i] : "";
      char* end = nullptr;
      long n = std::strtol(v.c_str(), &end, 10);
      // Trailing text, a number below 1 and a number above 1024 are all refused.
      if (v.empty() || *end != '\0' || n < 1 || n > 1024)
        return usageError("--jobs takes a number 1 to 1024, not '" + v + "'");
      options.jobs = static_cast<int>(n);
    } else if (a == "--out") {
      if (!hasValue) return usageError("--out needs a folder");
      options.outDir = args[++i];
    } else if (a == "--module" || a == "--sim-folder" || a == "--frames-limit" || a == "--voice") {
      if (!hasValue) return usageError(a + " needs a value");
      // Each flight is its own process, so module and folder paths are made absolute. The voice
      // mode passes through as given.
      const std::string v = a == "--voice" ? args[i + 1] : host::absolutePath(args[i + 1]);
      // The --frames-limit value is passed as typed, not as a path.
      options.runArgs.insert(options.runArgs.end(), {a, a == "--frames-limit" ? args[i + 1] : v});
      ++i;
    } else if (a == "--strict") {
      // --strict takes no value and is passed on as it stands.
      options.runArgs.push_back(a);
    } else if (!a.empty() && a[0] == '-') {
      return usageError(
          "sweep takes --set, --jobs, --out, --module, --sim-folder, --frames-limit, --voice "
          "and --strict, not '" +
          a + "'");
    } else if (options.scenarioPath.empty()) {
      // Made absolute so the flights find the scenario whatever their working folder.
      options.scenarioPath = host::absolutePath(a);
    } else {
      return usageError("more than one scenario file ('" + options.scenarioPath + "' and '" + a + "')");
    }
  }
  if (options.scenarioPath.empty()) return usageError("sweep needs a scenario file");
  if (options.axes.empty()) return usageError("sweep needs at least one --set NAME=V1,V2,...");
  // Every name and value is checked as a scenario line before anything flies.
  host::Scenario scenario;
  std::vector<std::string> errors;
  // Each value of each axis is applied on its own to the one loaded scenario. Because ok sits
  // after &&, every applySettings call still runs, so all errors are gathered before anything is
  // printed.
  bool ok = host::loadScenario(options.scenarioPath, &scenario, &errors);
  for (const host::SweepAxis& axis : options.axes)
    for (const std::string& value : axis.values)
      ok = host::applySettings({{axis.name, value}}, &scenario, &errors) && ok;
  if (!ok) {
    for (const std::string& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
    return kExitUsage;
  }
  // The default folder is named from the file name. For example, "/x/climb.flight" becomes
  // "climb-sweep" in the current folder. With no '/', find_last_of gives npos, and npos + 1 wraps
  // to 0, which keeps the whole name.
  if (options.outDir.empty()) {
    std::string stem = options.scenarioPath.substr(options.scenarioPath.find_last_of('/') + 1);
    // 7 is the length of ".flight".
    if (stem.ends_with(".flight")) stem.resize(stem.size() - 7);
    options.outDir = stem + "-sweep";
  }
  // Made absolute before the flights start.
  options.outDir = host::absolutePath(options.outDir);
  std::vector<host::FlightOutcome> outcomes;
  std::string error;
  // Each flight starts this same program, found beside itself, with the passed-on run arguments.
  if (!host::runSweep(host::runningProgramFolder() + "/tarvex-sim", options, &outcomes, &error)) {
    std::fprintf(stderr, "tarvex-sim: %s\n", error.c_str());
    return kExitFailure;
  }
  const std::string table = host::sweepTable(outcomes);
  std::fputs(table.c_str(), stdout);
  // The printed table is also written to summary.txt inside the output folder.
  std::ofstream(options.outDir + "/summary.txt") << table;
  // A flight counts as flown when its failure text is empty. With no outcomes at all, std::all_of
  // gives true.
  const bool allFlown = std::all_of(outcomes.begin(), outcomes.end(),
                                    [](const host::FlightOutcome& o) { return o.failure.empty(); });
  return allFlown ? kExitOk : kExitFailure;
}

int run(int argc, char** argv) {
  // The program's name is dropped, so args[0] is the command.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usageError("no command");
  // "help" is accepted here as a command as well as the two option forms.
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (args[0] == "--version") {
    std::puts("tarvex-sim " TVX_VERSION);
    return kExitOk;
  }
  if (args[0] == "run") return runCommand(args);
  if (args[0] == "sweep") return sweepCommand(args);
  // enrol receives its arguments without the word "enrol".
  if (args[0] == "enrol") return host::enrolCommand({args.begin() + 1, args.end()});
  return usageError("unknown command '" + args[0] + "'");
}

}  // namespace

int main(int argc, char** argv) {
  // The timeline is read as it happens, also through a pipe (a --realtime flight piped into tee).
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Installed before any command runs, so a signal during startup sets interruptedEarly rather
  // than killing the process.
  catchStopSignals();
  int code = run(argc, argv);
  // Every module is shut down and the simulator gone: the process-wide font and drawing caches can go,
  // so a leak checker sees nothing left behind.
  tvx::panelart::releaseDrawingCaches();
  // The exit code of whichever command ran.
  return code;
}
