// The exported TVX_AUDIO_* functions: each takes the engine's one lock, does its bookkeeping, and
// reports errors and timeline events after letting go of the lock.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine.h"
#include "mix_tap.h"
#include "output.h"
#include "tvx/clock.h"
#include "tvx/system.h"
#include "tvx/trace.h"
#include "tvxaudio/tvxaudio.h"

using namespace tvx::audio;

namespace {

constexpr size_t kMaxPath = 260;

// All library state that the single mutex guards: the engine, the live output and mix tap (each is
// handed this same mutex), the callback kept for errors raised later, and whether the render the
// settings asked for has been written.
struct Global {
  std::mutex lock;
  Engine engine;
  LiveOutput live;
  MixTap tap;
  TvxAudioErrorCallback callback = nullptr;
  // Set once the "render" output has been written or claimed by shutdown, so shutdown and the
  // process-exit hook never both render; shutdown clears it again when it rebuilds the engine.
  bool rendered = false;
};

// Every exported function reaches the state through here, so it exists before its first use, even
// when that use is the RenderAtExit destructor during static destruction.
Global& g() {
  static Global* global = new Global;  // never destroyed: workers may call during process exit
  return *global;
}

// Called with the lock released, so a callback may call back into the library without blocking on
// the non-recursive mutex; the callback's return value is ignored.
void report(TvxAudioErrorCallback cb, const std::vector<PendingError>& errors) {
  if (!cb) return;
  for (const auto& e : errors) cb(e.kind, e.code);
}

// Missing cues are traced whenever tracing is on; played and queued cues only when the play log is
// also on. The angle is the bearing in the x-z plane, in degrees from +x towards +z, kept in
// 0..360 to one decimal: x=0, z=-1 gives atan2 = -90, which becomes 270.0.
void emitTraces(const std::vector<CueTrace>& traces, bool playLog) {
  if (traces.empty() || !tvx::plat::traceEnabled()) return;
  for (const auto& t : traces) {
    if (t.missing) {
      tvx::plat::trace("cue-missing", {{"cue", t.cue}});
      continue;
    }
    if (!playLog) continue;
    double angle = std::atan2(double(t.z), double(t.x)) * 180.0 / 3.14159265358979323846;
    if (angle < 0) angle += 360.0;
    angle = std::round(angle * 10.0) / 10.0;
    // Rounding can lift 359.96 to 360.0, which wraps to 0.0 so the range stays below 360.
    if (angle >= 360.0) angle -= 360.0;
    tvx::plat::trace("cue", {tvx::plat::traceInt("stream", t.stream),
                             {"cue", t.cue},
                             tvx::plat::traceNumber("angle", angle),
                             tvx::plat::traceNumber("x", t.x),
                             tvx::plat::traceNumber("z", t.z),
                             tvx::plat::traceNumber("volume", t.volume),
                             {"mode", t.queued ? "queued" : "played"},
                             tvx::plat::traceInt("start_ms", t.startMs == kNever ? -1 : (long long)t.startMs),
                             tvx::plat::traceInt("end_ms", t.endMs == kNever ? -1 : (long long)t.endMs)});
  }
}

// Wide path -> native path, or the reason it is unusable.
bool nativeBankPath(const wchar_t* wide, std::string& out, int32_t& code) {
  if (!wide) {
    code = kCodeInvalidParameter;
    return false;
  }
  // The scan stops at kMaxPath, so it never reads past 260 characters; an empty path and one of
  // 260 or more characters are both refused.
  size_t n = 0;
  while (n < kMaxPath && wide[n]) ++n;
  if (n == 0 || n == kMaxPath) {
    code = kCodeInvalidParameter;
    return false;
  }
  std::string narrow;
  // Each wide character is encoded to UTF-8 by hand: one byte below 0x80, two below 0x800, three
  // below 0x10000, four above. For example, 0xE9 becomes 0xC3 0xA9. A control character below 0x20
  // rejects the whole path.
  for (size_t i = 0; i < n; ++i) {
    wchar_t c = wide[i];
    if (c < 0x20) {
      code = kCodeInvalidParameter;
      return false;
    }
    if (c < 0x80) {
      narrow += char(c);
    } else if (c < 0x800) {
      narrow += char(0xC0 | (c >> 6));
      narrow += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      narrow += char(0xE0 | (c >> 12));
      narrow += char(0x80 | ((c >> 6) & 0x3F));
      narrow += char(0x80 | (c & 0x3F));
    } else {
      narrow += char(0xF0 | (c >> 18));
      narrow += char(0x80 | ((c >> 12) & 0x3F));
      narrow += char(0x80 | ((c >> 6) & 0x3F));
      narrow += char(0x80 | (c & 0x3F));
    }
  }
  // Only the containing folder is checked here. A missing file in an existing folder passes, and
  // is reported later as a file error. The folder is the text before the last '/', "/" for a file
  // at the root, or "." when there is no slash.
  out = tvx::plat::nativePath(narrow);
  size_t slash = out.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : out.substr(0, slash));
  if (!tvx::plat::folderExists(folder)) {
    code = kCodePathNotFound;
    return false;
  }
  return true;
}

// The variable wins only when it is set and non-empty. The result lives in `store`, so the
// returned pointer is valid as long as `store` is; callers here read `store` directly.
const char* envOr(const char* name, const std::string& fallback, std::string& store) {
  const char* v = std::getenv(name);
  store = v && *v ? v : fallback;
  return store.c_str();
}

// Settings and environment -> output mode, devices; starts live output where it applies.
void applyOutput(Global& gl, std::vector<PendingError>& errors) {
  Engine& e = gl.engine;
  std::string mode, wav, device, devices, playLog;
  envOr("TVX_AUDIO_OUTPUT", e.settings.output, mode);
  envOr("TVX_AUDIO_WAV", e.settings.waveFile, wav);
  envOr("TVX_AUDIO_DEVICE", e.settings.device, device);
  envOr("TVX_AUDIO_DEVICES", e.settings.devices, devices);
  // Any value other than "off" or "0" turns the play log on, even an empty one. When the variable
  // is unset, the settings' value stands.
  if (const char* pl = std::getenv("TVX_AUDIO_PLAY_LOG"))
    e.settings.playLog = !(std::strcmp(pl, "off") == 0 || std::strcmp(pl, "0") == 0);
  // The offline render's sample rate, as the settings' render_rate (a long flight at 44.1 kHz is a
  // gigabyte of mostly silence).
  if (const char* rr = std::getenv("TVX_AUDIO_RENDER_RATE"); rr && *rr) {
    char* end = nullptr;
    // The whole string must be a decimal in range ("44100x" is refused). A refused value leaves
    // the settings' rate unchanged and reports kErrorInit.
    long r = std::strtol(rr, &end, 10);
    if (*end || r < 8000 || r > 192000)
      e.noteError(errors, kErrorInit, kCodeInvalidData,
                  std::string("TVX_AUDIO_RENDER_RATE must be 8000..192000, not '") + rr + "'");
    else
      e.settings.renderRate = uint32_t(r);
  }
  // An unknown mode is reported and then treated as "null", so start-up still continues silently.
  if (!validOutputMode(mode)) {
    e.noteError(errors, kErrorInit, kCodeInvalidData, "TVX_AUDIO_OUTPUT: unknown output '" + mode + "'");
    mode = "null";
  }
  e.settings.waveFile = wav.empty() ? wav : tvx::plat::nativePath(wav);
  e.settings.device = device;
  bool virtualTime = tvx::plat::timeMode() == tvx::plat::TimeMode::Virtual;
  // Live sound needs the wall clock; in virtual time "auto" is silent and "wave" renders offline.
  if (mode == "auto") mode = virtualTime ? "null" : "device";
  if (virtualTime && (mode == "device" || mode == "wave")) mode = mode == "wave" ? "render" : "null";
  // Both file-writing modes need a path; without one they fall back to null after reporting the
  // missing wave_file.
  if ((mode == "wave" || mode == "render") && e.settings.waveFile.empty()) {
    e.noteError(errors, kErrorInit, kCodeInvalidParameter, "output '" + mode + "' needs wave_file");
    mode = "null";
  }
  // Everything above still updates the settings on a repeated start-up, but the output mode and
  // device list stay as the running live output set them.
  if (gl.live.running()) return;  // a second start-up keeps the output it has
  e.outputMode = mode;
  std::vector<std::string> names;
  if (mode == "wave") selectWaveBackend(e.settings.waveFile);
  if (mode == "device" || mode == "wave") names = enumerateOutputDevices(mode == "wave" ? "" : device);
  if (mode == "null" || mode == "render") {
    // The devices list is split on ';' and empty pieces are dropped: "a;;b;" gives "a" and "b".
    // The loop ends at the break once no ';' remains.
    for (size_t p = 0; !devices.empty();) {
      size_t q = devices.find(';', p);
      std::string name = devices.substr(p, q == std::string::npos ? std::string::npos : q - p);
      if (!name.empty()) names.push_back(name);
      if (q == std::string::npos) break;
      p = q + 1;
    }
    // Each start-up that gets this far leaves at least one device name, even with no real output.
    if (names.empty()) names.push_back(mode == "render" ? "Offline render" : "No sound output");
  } else if (names.empty()) {
    e.noteError(errors, kErrorCreate, kCodeFail, "no output device found; playing silently");
    names.push_back("No sound output");
    e.outputMode = "null";
  }
  e.devices = names;
  if (e.outputMode == "device" || e.outputMode == "wave") {
    std::string err;
    // The caller already holds the lock here. Live output is given the engine, that same mutex and
    // the callback; if it fails to start, the mode drops to null and kErrorThread is reported.
    if (!gl.live.start(e, gl.lock, gl.callback, err)) {
      e.noteError(errors, kErrorThread, kCodeFail, err);
      e.outputMode = "null";
    }
  }
}

// The callback is stored and the engine initialised under the lock; collected errors are reported
// only after it is released. The engine's result is returned only when no error at all was
// collected. Any path, file, settings or output error gives 0, even one that fell back to silent
// output. A null bank pointer means that file could not be read.
int32_t initializeFrom(const std::vector<uint8_t>* xgs, const std::string& xgsName, const BankImage* xwb,
                       const std::string& xwbName, const std::vector<uint8_t>* xsb,
                       const std::string& xsbName, std::vector<PendingError>& errors,
                       TvxAudioErrorCallback cb) {
  Global& gl = g();
  int32_t result;
  {
    std::lock_guard<std::mutex> lk(gl.lock);
    gl.callback = cb;
    result = gl.engine.initialize(xgs, xgsName, xwb, xwbName, xsb, xsbName, errors);
    applyOutput(gl, errors);
  }
  report(cb, errors);
  return errors.empty() ? result : 0;
}

// Declared before the lock_guard in each caller, so it is destroyed after the guard: traces and
// errors go out with the lock released, even on an early return. With cb left null, the collected
// errors are dropped.
struct Traced {
  std::vector<CueTrace> traces;
  std::vector<PendingError> errors;
  bool playLog = true;
  TvxAudioErrorCallback cb = nullptr;
  ~Traced() {
    emitTraces(traces, playLog);
    report(cb, errors);
  }
};

}  // namespace

extern "C" {

// The three files are converted and loaded independently. A failure of one does not stop the
// others, and the engine is still initialised, with null for each file that failed.
int32_t TVX_AUDIO_INITIALIZE_AUDIO_ENGINE(const wchar_t* globalSettings, const wchar_t* waveBank,
                                          const wchar_t* soundBank, TvxAudioErrorCallback callback) {
  std::vector<PendingError> errors;
  struct File {
    const wchar_t* wide;
    int32_t pathKind, fileKind;
    std::string path;
    std::vector<uint8_t> data;
    bool ok = false;
  } files[3] = {{globalSettings, kErrorXgsPath, kErrorInit, {}, {}},
                {waveBank, kErrorXwbPath, kErrorWaveBank, {}, {}},
                {soundBank, kErrorXsbPath, kErrorSoundBank, {}, {}}};
  // The wave bank is mapped, not read: its samples are read from the file as waves are played.
  BankImage waves;
  for (auto& f : files) {
    int32_t code = 0;
    // Bank errors go to the caller's callback only: the program that loads us says so once, its way.
    if (!nativeBankPath(f.wide, f.path, code)) {
      errors.push_back({f.pathKind, code});
      continue;
    }
    int err = 0;
    // Only files[1], the wave bank, is mapped into `waves`; the settings and sound bank are read
    // into memory.
    if (!(&f == &files[1] ? mapWholeFile(f.path, waves, err) : readWholeFile(f.path, f.data, err))) {
      // ENOENT is reported as file-not-found; every other open, map or read failure is reported as
      // kCodeFail.
      errors.push_back({f.fileKind, err == ENOENT ? kCodeFileNotFound : kCodeFail});
      continue;
    }
    f.ok = true;
  }
  return initializeFrom(files[0].ok ? &files[0].data : nullptr, files[0].path, files[1].ok ? &waves : nullptr,
                        files[1].path, files[2].ok ? &files[2].data : nullptr, files[2].path, errors,
                        callback);
}

// The settings and sound bank images are copied. The wave bank is wrapped without an owner, so
// parseWaveBank copies its samples and keeps no pointer into the caller's memory. A null pointer,
// whatever its size, counts as missing and is reported as an invalid-parameter path error.
int32_t TVX_AUDIO_INITIALIZE_ENGINE_W_IMAGES(const void* globalSettings, uint32_t globalSettingsSize,
                                             const void* waveBank, uint32_t waveBankSize,
                                             const void* soundBank, uint32_t soundBankSize,
                                             TvxAudioErrorCallback callback) {
  std::vector<PendingError> errors;
  auto image = [](const void* p, uint32_t n) {
    auto b = static_cast<const uint8_t*>(p);
    return p ? std::vector<uint8_t>(b, b + n) : std::vector<uint8_t>();
  };
  std::vector<uint8_t> xgs = image(globalSettings, globalSettingsSize);
  const BankImage xwb{static_cast<const uint8_t*>(waveBank), waveBankSize,
                      nullptr};  // copied as it is parsed
  std::vector<uint8_t> xsb = image(soundBank, soundBankSize);
  if (!globalSettings) errors.push_back({kErrorXgsPath, kCodeInvalidParameter});
  if (!waveBank) errors.push_back({kErrorXwbPath, kCodeInvalidParameter});
  if (!soundBank) errors.push_back({kErrorXsbPath, kCodeInvalidParameter});
  return initializeFrom(globalSettings ? &xgs : nullptr, "global settings image", waveBank ? &xwb : nullptr,
                        "wave bank image", soundBank ? &xsb : nullptr, "sound bank image", errors, callback);
}

int32_t TVX_AUDIO_GET_DEVICE_COUNT() {
  std::lock_guard<std::mutex> lk(g().lock);
  return g().engine.deviceCount();
}

// An unknown device index yields an empty string rather than null.
const char* TVX_AUDIO_GET_DEVICE_NAME_A(int32_t device) {
  std::lock_guard<std::mutex> lk(g().lock);
  const char* name = g().engine.deviceName(device);
  return name ? name : "";
}

int32_t TVX_AUDIO_PAUSE_ENGINE(int32_t pause) {
  std::lock_guard<std::mutex> lk(g().lock);
  g().engine.pauseAll(pause != 0);
  return 1;
}

float TVX_AUDIO_GET_VOLUME() {
  std::lock_guard<std::mutex> lk(g().lock);
  return g().engine.engineVolume;
}

// A non-finite volume is ignored and a negative one clamps to 0 (-2 becomes 0); the previous
// volume is returned either way.
float TVX_AUDIO_SET_VOLUME(float volume) {
  std::lock_guard<std::mutex> lk(g().lock);
  float old = g().engine.engineVolume;
  if (std::isfinite(volume)) g().engine.engineVolume = std::max(0.0f, volume);
  return old;
}

int32_t TVX_AUDIO_CREATE_STREAM(int32_t device) {
  std::lock_guard<std::mutex> lk(g().lock);
  return g().engine.createStream(device);
}

void TVX_AUDIO_DESTROY_STREAM(int32_t stream) {
  std::lock_guard<std::mutex> lk(g().lock);
  g().engine.destroyStream(stream);
}

int32_t TVX_AUDIO_PAUSE_STREAM(int32_t stream, int32_t pause) {
  std::lock_guard<std::mutex> lk(g().lock);
  if (!g().engine.stream(stream)) return 0;
  g().engine.pauseStream(stream, pause != 0);
  return 1;
}

float TVX_AUDIO_GET_STREAM_VOLUME(int32_t stream) {
  std::lock_guard<std::mutex> lk(g().lock);
  Stream* s = g().engine.stream(stream);
  return s ? s->volume : 0.0f;
}

// Returns the stream's previous volume, or 0 when the stream does not exist.
float TVX_AUDIO_SET_STREAM_VOLUME(int32_t stream, float volume) {
  std::lock_guard<std::mutex> lk(g().lock);
  Stream* s = g().engine.stream(stream);
  if (!s) return 0.0f;
  float old = s->volume;
  g().engine.setStreamVolume(stream, volume);
  return old;
}

// The position is refused as a whole if any coordinate is not finite; y is stored, though the
// traces use only x and z.
int32_t TVX_AUDIO_SET_STREAM_POSITION(int32_t stream, float x, float y, float z) {
  std::lock_guard<std::mutex> lk(g().lock);
  Stream* s = g().engine.stream(stream);
  if (!s || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return 0;
  s->x = x, s->y = y, s->z = z;
  return 1;
}

// No callback is set on `t`, so only traces leave this call.
int32_t TVX_AUDIO_PLAY_SOUND(int32_t stream, const char* cue, float x, float y, float z, float volume) {
  Traced t;
  std::lock_guard<std::mutex> lk(g().lock);
  t.playLog = g().engine.settings.playLog;
  return g().engine.play(stream, cue, x, y, z, volume, t.traces);
}

// Sound 0 is never playing, and the engine is not asked about it.
int32_t TVX_AUDIO_IS_SOUND_PLAYING(int32_t sound) {
  std::lock_guard<std::mutex> lk(g().lock);
  return sound != 0 && g().engine.soundPlaying(sound) ? 1 : 0;
}

void TVX_AUDIO_STOP_SOUND(int32_t sound, int32_t /*immediate: our banks have no release tails*/) {
  std::lock_guard<std::mutex> lk(g().lock);
  g().engine.stopSound(sound);
}

int32_t TVX_AUDIO_PAUSE_SOUND(int32_t sound, int32_t pause) {
  std::lock_guard<std::mutex> lk(g().lock);
  // The engine is advanced to now() before the lookup, as in each sound accessor below, so the
  // lookup reflects the current time.
  g().engine.advance(g().engine.now());
  Sound* s = g().engine.sound(sound);
  if (!s) return 0;
  g().engine.pauseSound(*s, pause != 0);
  return 1;
}

float TVX_AUDIO_GET_SOUND_VOLUME(int32_t sound) {
  std::lock_guard<std::mutex> lk(g().lock);
  g().engine.advance(g().engine.now());
  Sound* s = g().engine.sound(sound);
  return s ? s->volume : 0.0f;
}

float TVX_AUDIO_SET_SOUND_VOLUME(int32_t sound, float volume) {
  std::lock_guard<std::mutex> lk(g().lock);
  g().engine.advance(g().engine.now());
  Sound* s = g().engine.sound(sound);
  if (!s) return 0.0f;
  float old = s->volume;
  if (std::isfinite(volume)) s->volume = std::max(0.0f, volume);
  return old;
}

// Cue variables: "Volume" is the sound's volume; other names are kept for the caller.
float TVX_AUDIO_GET_CUE_VARIABLE(int32_t sound, const char* variable) {
  std::lock_guard<std::mutex> lk(g().lock);
  g().engine.advance(g().engine.now());
  Sound* s = g().engine.sound(sound);
  if (!s || !variable) return 0.0f;
  if (std::strcmp(variable, "Volume") == 0) return s->volume;
  for (auto& [k, v] : s->variables)
    if (k == variable) return v;
  return 0.0f;
}

// Empty names and non-finite values are refused. An existing name is overwritten. A sound holds at
// most 64 other names, so a 65th new one returns 0; "Volume" does not count towards them.
int32_t TVX_AUDIO_SET_CUE_VARIABLE(int32_t sound, const char* variable, float value) {
  std::lock_guard<std::mutex> lk(g().lock);
  g().engine.advance(g().engine.now());
  Sound* s = g().engine.sound(sound);
  if (!s || !variable || !*variable || !std::isfinite(value)) return 0;
  if (std::strcmp(variable, "Volume") == 0) {
    s->volume = std::max(0.0f, value);
    return 1;
  }
  for (auto& [k, v] : s->variables)
    if (k == variable) return v = value, 1;
  if (s->variables.size() >= 64) return 0;
  s->variables.emplace_back(variable, value);
  return 1;
}

// Unlike PLAY_SOUND, errors from enqueue, such as a full queue, reach the callback after the lock
// is released.
static int32_t enqueueOne(int32_t stream, const char* cue, float x, float y, float z, float volume,
                          bool front) {
  Traced t;
  std::lock_guard<std::mutex> lk(g().lock);
  t.playLog = g().engine.settings.playLog;
  t.cb = g().callback;
  return g().engine.enqueue(stream, cue, x, y, z, volume, front, t.traces, t.errors);
}

int32_t TVX_AUDIO_ADD_TO_QUE(int32_t stream, const char* cue, float x, float y, float z, float volume) {
  return enqueueOne(stream, cue, x, y, z, volume, false);
}

int32_t TVX_AUDIO_PRIORITY_ADD_TO_QUE(int32_t stream, const char* cue, float x, float y, float z,
                                      float volume) {
  return enqueueOne(stream, cue, x, y, z, volume, true);
}

// Returns how many entries were accepted; an unknown list gives 0. For the front, entries go in
// last to first, each at the front: for a list A, B, C, C is queued first, then B, then A, so the
// queue starts A, B, C.
static int32_t enqueueList(int32_t list, bool front) {
  Traced t;
  std::lock_guard<std::mutex> lk(g().lock);
  Engine& e = g().engine;
  t.playLog = e.settings.playLog;
  t.cb = g().callback;
  auto* entries = e.list(list);
  if (!entries) return 0;
  int32_t queued = 0;
  // Priority lists keep their own order: each entry goes in behind the one queued before it.
  std::vector<Engine::ListEntry> copy = *entries;
  if (front) {
    for (auto it = copy.rbegin(); it != copy.rend(); ++it)
      queued += e.enqueue(it->stream, it->cue.c_str(), it->x, it->y, it->z, it->volume, true, t.traces,
                          t.errors) != 0;
  } else {
    for (const auto& en : copy)
      queued +=
          e.enqueue(en.stream, en.cue.c_str(), en.x, en.y, en.z, en.volume, false, t.traces, t.errors) != 0;
  }
  return queued;
}

int32_t TVX_AUDIO_ADD_LIST_TO_QUE(int32_t list) { return enqueueList(list, false); }
int32_t TVX_AUDIO_PRIORITY_LIST_TO_QUE(int32_t list) { return enqueueList(list, true); }

void TVX_AUDIO_EMPTY_QUE() {
  std::lock_guard<std::mutex> lk(g().lock);
  g().engine.emptyQueue();
}

int32_t TVX_AUDIO_IS_QUE_PLAYING() {
  std::lock_guard<std::mutex> lk(g().lock);
  return g().engine.queuePlaying() ? 1 : 0;
}

int32_t TVX_AUDIO_CREATE_LIST() {
  std::lock_guard<std::mutex> lk(g().lock);
  return g().engine.createList();
}

void TVX_AUDIO_DESTROY_LIST(int32_t list) {
  std::lock_guard<std::mutex> lk(g().lock);
  g().engine.destroyList(list);
}

// strnlen stops at kMaxCueName + 1, so an over-long name is detected without reading all of it and
// is refused, not truncated. A list holds at most kMaxQueued entries. The stream is not checked
// until the entry is queued.
int32_t TVX_AUDIO_APPEND_LIST(int32_t list, int32_t stream, const char* cue, float x, float y, float z,
                              float volume) {
  std::lock_guard<std::mutex> lk(g().lock);
  auto* entries = g().engine.list(list);
  if (!entries || !cue || entries->size() >= kMaxQueued) return 0;
  size_t n = strnlen(cue, kMaxCueName + 1);
  if (n == 0 || n > kMaxCueName) return 0;
  entries->push_back({stream, std::string(cue, n), x, y, z, volume});
  return 1;
}

// The list keeps its handle but gives back its storage.
void TVX_AUDIO_CLEAR_LIST(int32_t list) {
  std::lock_guard<std::mutex> lk(g().lock);
  if (auto* entries = g().engine.list(list)) {
    entries->clear();
    entries->shrink_to_fit();
  }
}

// The history is copied under the lock and rendered outside it, so playback continues meanwhile;
// the file covers what was recorded at the moment of copying. A failure is printed to stderr and
// reported as kErrorFormat.
int64_t TVX_AUDIO_RENDER_WAV(const char* path) {
  if (!path || !*path) return -1;
  std::vector<Segment> segments;
  uint32_t rate;
  TvxAudioErrorCallback cb;
  {
    std::lock_guard<std::mutex> lk(g().lock);
    segments = g().engine.history;
    rate = g().engine.settings.renderRate;
    cb = g().callback;
  }
  std::string err;
  int64_t frames = renderSegments(std::move(segments), rate, tvx::plat::nativePath(path), err);
  if (frames < 0) {
    std::fprintf(stderr, "tvxaudio: render failed: %s\n", err.c_str());
    if (cb) cb(kErrorFormat, kCodeFail);
  }
  return frames;
}

// Order matters. The pending render is claimed under the lock so the exit hook will not repeat it.
// It is rendered with the lock free, and live output is stopped before the lock is retaken. The
// engine is then rebuilt in place, so Global, its mutex and the handles given out to workers keep
// their addresses.
void TVX_AUDIO_SHUTDOWN(void) {
  Global& gl = g();
  std::string renderPath;
  {
    std::lock_guard<std::mutex> lk(gl.lock);
    if (gl.engine.outputMode == "render" && !gl.rendered) renderPath = gl.engine.settings.waveFile;
    gl.rendered = true;
  }
  if (!renderPath.empty()) TVX_AUDIO_RENDER_WAV(renderPath.c_str());
  gl.live.stop();
  std::lock_guard<std::mutex> lk(gl.lock);
  gl.engine.~Engine();
  new (&gl.engine) Engine();
  gl.callback = nullptr;
  gl.rendered = false;
}

// Any current tap is stopped first, so a refused rate or a null tap also ends tapping; the new tap
// gets the lock to take for itself.
int32_t TVX_AUDIO_SET_MIX_TAP(uint32_t rate, TvxAudioMixTap tap, void* user) {
  Global& gl = g();
  gl.tap.stop();
  if (!tap || rate < 8000 || rate > 96000) return 0;
  gl.tap.start(gl.engine, gl.lock, rate, tap, user);
  return 1;
}

// Cue names are looked up case-insensitively through foldCueName. The length is rounded up to
// whole milliseconds: 22050 frames at 44100 Hz give 500.
int32_t TVX_AUDIO_GET_CUE_LENGTH_MS(const char* cue) {
  std::lock_guard<std::mutex> lk(g().lock);
  const auto& banks = g().engine.banks;
  if (!cue || !banks) return -1;
  auto it = banks->cueIndex.find(foldCueName(cue));
  if (it == banks->cueIndex.end()) return -1;
  return int32_t(banks->waves.lengthMs(banks->sounds.cues[it->second].wave));
}

}  // extern "C"

namespace {
// An offline render asked for by the settings happens at the latest when the process ends.
struct RenderAtExit {
  // Runs in static destruction. g() is still valid because Global is never destroyed. Nothing
  // happens unless the mode is "render" and the render has not already been written.
  ~RenderAtExit() {
    Global& gl = g();
    std::string path;
    {
      std::lock_guard<std::mutex> lk(gl.lock);
      if (gl.engine.outputMode != "render" || gl.rendered) return;
      gl.rendered = true;
      path = gl.engine.settings.waveFile;
    }
    TVX_AUDIO_RENDER_WAV(path.c_str());
  }
} renderAtExit;
}  // namespace
