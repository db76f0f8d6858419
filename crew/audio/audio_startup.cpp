// Audio start-up and errors: binding the engine, handing it the sound banks, the streams, the error
// callback with its one pending error, and the "Tarvex_Audio" gauge that shows it.
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "crew/audio/audio.h"
#include "crew/audio/audio_library.h"
#include "crew/audio/cue_player.h"
#include "crew/core/crew_state.h"
#include "crew/core/sim.h"
#include "crew/core/tokens.h"
#include "tvx/system.h"

namespace tvx::crew {
namespace {

// ---- the bank files, relative to the simulator's folder ----
constexpr const char* kGlobalSettingsPath = "Tarvex2010\\Versions\\Zorazivod\\AudioXACT\\J41.xgs";
// All three bank paths are widened into buffers of kWidePathSize characters before the engine sees
// them.
constexpr const char* kWaveBankPath = "Tarvex2010\\Versions\\Zorazivod\\AudioXACT\\Wave Bank.xwb";
constexpr const char* kSoundBankPath = "Tarvex2010\\Versions\\Zorazivod\\AudioXACT\\Sound Bank.xsb";
// Room for 259 characters plus the terminator.
constexpr size_t kWidePathSize = 260;

// ---- the audio error table: kind, caption, text ("0x%x" takes the code) ----
constexpr const char* kContactText = "Please contact Tarvex.\n Error code 0x%x";
// kind matches the first argument of the error callback; text is a printf format that receives the
// code.
struct AudioErrorRow {
  int32_t kind;
  const char* caption;
  const char* text;
};
// Kind 0 is what audioStartup records when the library cannot be bound, with the platform's last
// error as the code. A kind that has no row here shows no box.
constexpr AudioErrorRow kAudioErrors[] = {
    {0, "TVXAUDIO.DLL Failed to Load.",
     "The TVXAUDIO.DLL Failed to load with Error Code 0x%x.\nBe sure the TVXAUDIO.DLL is in the "
     "\\Windows\\System32 folder.\n Then restart Flight Simulator."},
    {1, "Audio Create XACT Failure.", kContactText},
    {2, "XACT Audio Init Failed.", kContactText},
    {4, "XACT Audio Format Failed.", kContactText},
    {8, "XACT Audio Init X3D Failed.", kContactText},
    {16, "Audio Wavebank Failed.", kContactText},
    {32, "Audio Soundbank Failed.", kContactText},
    {64, "XACT.DLL Failed to Load.",
     "One or more DirectX DLL's failed to load with Error Code 0x%x.\nReinstall latest DirectX run-time.\n "
     "Then restart Flight Simulator."},
    {128, "Audio Com Init Failed.", "Please try re-booting your computer. \n Error code 0x%x"},
    {0x10000, "Invalid XGS Path.", kContactText},
    {0x20000, "Invalid XWB Path.", kContactText},
    {0x40000, "Invalid XBS Path.", kContactText},
    {0x80000, "Audio Que Failure.", kContactText},
    {0x4000000, "Audio Thread Error.", kContactText},
};

// ---- the pending audio error: only the first is kept until the audio gauge has shown it ----
enum : int32_t { kNoError = 0, kStoring = 1, kPending = 2 };
// The state moves from kNoError to kStoring to kPending. The compare-exchange lets only one caller
// store a kind and code, and the release store to kPending publishes both to the gauge's acquire
// load.
std::atomic<int32_t> gPendingState{kNoError};
std::atomic<int32_t> gPendingKind{0};
std::atomic<uint32_t> gPendingCode{0};

void recordAudioError(int32_t kind, uint32_t code) {
  int32_t expected = kNoError;
  // An error that arrives while another is being stored or is still pending is dropped.
  if (!gPendingState.compare_exchange_strong(expected, kStoring, std::memory_order_acq_rel)) return;
  gPendingKind.store(kind, std::memory_order_relaxed);
  gPendingCode.store(code, std::memory_order_relaxed);
  gPendingState.store(kPending, std::memory_order_release);
}

// Widens character by character; false when the path does not fit.
bool widenPath(const char* path, wchar_t (&out)[kWidePathSize]) {
  // Each byte is zero-extended into one wide character; there is no multibyte decoding.
  size_t i = 0;
  for (; path[i]; ++i) {
    // For example, a 259-character path fits (i reaches 259 only at the terminator), but a 260th
    // character fails.
    if (i + 1 >= kWidePathSize) return false;
    out[i] = wchar_t(static_cast<unsigned char>(path[i]));
  }
  out[i] = L'\0';
  return true;
}

// ---- the autopilot click's module variables ----
constexpr int32_t kAutopilotVariables[] = {token::kAutopilotMaster, token::kAutopilotHeadingLock,
                                           token::kAutopilotAltitudeLock, token::kAutopilotApproachHold,
                                           token::kAutopilotVerticalHold};
constexpr int kAutopilotCount = int(sizeof kAutopilotVariables / sizeof kAutopilotVariables[0]);
// The readings from the last call made while voice recognition was active; the stored flag stays
// false until the first such call.
int32_t gPreviousAutopilot[kAutopilotCount];
bool gPreviousAutopilotStored = false;

}  // namespace

int32_t audioErrorCallback(int32_t kind, int32_t code) {
  recordAudioError(kind, uint32_t(code));
  // Always 0, whatever was recorded.
  return 0;
}

bool audioErrorPending() { return gPendingState.load(std::memory_order_acquire) == kPending; }

int32_t audioStartup() {
  wchar_t globalSettings[kWidePathSize], waveBank[kWidePathSize], soundBank[kWidePathSize];
  if (!widenPath(kGlobalSettingsPath, globalSettings) || !widenPath(kWaveBankPath, waveBank) ||
      !widenPath(kSoundBankPath, soundBank)) {
    // A path that is too long fails before binding and records no pending error, so the audio
    // gauge shows nothing for it.
    plat::setLastError(plat::kErrorInvalidParameter);
    return 0;
  }
  if (!bindAudioLibrary()) {
    // The code is the platform's last error, which the failed load left behind.
    recordAudioError(0, plat::lastError());
    return 0;
  }
  int32_t started = tvxAudio.INITIALIZE_AUDIO_ENGINE.load(std::memory_order_relaxed)(
      globalSettings, waveBank, soundBank, &audioErrorCallback);
  // The engine has just started, so the next voice-stream renewal must ask it again.
  voiceStreamsChanged();
  return started;
}

void createStreams() {
  auto create = tvxAudio.CREATE_STREAM.load(std::memory_order_relaxed);
  // All three streams start on device 0; renewVoiceStream may later replace foStream with one on
  // the headset device.
  crew.cabinStream = create(0);
  crew.paStream = create(0);
  crew.foStream = create(0);
  auto setVolume = tvxAudio.SET_STREAM_VOLUME.load(std::memory_order_relaxed);
  // Only foStream and cabinStream receive the Volume setting here; paStream's volume is set by the
  // CAB wheel steps.
  setVolume(crew.foStream, crew.volume);
  setVolume(crew.cabinStream, crew.volume);
  voiceStreamsChanged();  // after the streams exist: a renewal that asked before them asks again
}

void shutdownAudio() {
  // Sounds are stopped and the queue emptied before any stream is destroyed.
  tvxAudio.STOP_SOUND.load(std::memory_order_relaxed)(0, 1);
  tvxAudio.EMPTY_QUE.load(std::memory_order_relaxed)();
  auto destroy = tvxAudio.DESTROY_STREAM.load(std::memory_order_relaxed);
  destroy(crew.foStream);
  destroy(crew.cabinStream);
  destroy(crew.paStream);
  voiceStreamsChanged();
}

void refreshVoicePrefix() {
  const char* letters = accentPrefix(crew.accent);
  // The letters and the stored prefix are compared case-insensitively. For example, a stored "US"
  // with Accent 0 ("us") is left as it is, while Accent 1 replaces it with "uk".
  if (!letters) return;  // outside the table (100 when the setting is absent): unchanged
  char current[10];
  crew.voiceSetPrefix.copyTo(current, sizeof current);
  bool same = std::strlen(current) == 2 &&
              std::tolower(static_cast<unsigned char>(current[0])) == letters[0] &&
              std::tolower(static_cast<unsigned char>(current[1])) == letters[1];
  if (!same) crew.voiceSetPrefix.set(letters);
}

void checkAutopilotClick() {
  // Readings are not refreshed while recognition is off. A mode change made in that time therefore
  // clicks on the first call after recognition comes back.
  if (crew.voiceRecognitionActive != 1) return;
  int32_t now[kAutopilotCount];
  for (int i = 0; i < kAutopilotCount; ++i) now[i] = int32_t(sim::lookupToken(kAutopilotVariables[i]));
  bool changed = false;
  for (int i = 0; i < kAutopilotCount; ++i) changed = changed || now[i] != gPreviousAutopilot[i];
  // The first call only records the readings. No click plays without a first-officer stream.
  if (gPreviousAutopilotStored && changed && crew.foStream != 0) playAutopilotClick();
  for (int i = 0; i < kAutopilotCount; ++i) gPreviousAutopilot[i] = now[i];
  gPreviousAutopilotStored = true;
}

void audioGaugeCallback(sdk::Gauge*, int32_t serviceId, uintptr_t) {
  if (serviceId != sdk::kPreUpdate) return;
  // The headset device is copied on every pre-update, whether or not an error is pending.
  crew.headsetDeviceCopy = int32_t(crew.usbDevice);
  if (!audioErrorPending()) return;
  int32_t kind = gPendingKind.load(std::memory_order_relaxed);
  uint32_t code = gPendingCode.load(std::memory_order_relaxed);
  // Only the first row whose kind matches is shown.
  for (const auto& row : kAudioErrors) {
    if (row.kind != kind) continue;
    char text[1024];
    std::snprintf(text, sizeof text, row.text, code);
    plat::messageBox(row.caption, text, plat::kMbOk);
    break;
  }
  // Cleared even when no row matched, so the next error can be recorded.
  gPendingState.store(kNoError, std::memory_order_release);
}

// Also unbinds, so every tvxAudio entry falls back to its substitute.
void resetAudioState() {
  gPendingState.store(kNoError);
  gPendingKind.store(0);
  gPendingCode.store(0);
  gPreviousAutopilotStored = false;
  for (auto& v : gPreviousAutopilot) v = 0;
  unbindAudioLibrary();
}

}  // namespace tvx::crew
