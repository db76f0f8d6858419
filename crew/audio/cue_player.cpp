// The cue player: cue names from the accent prefix and a literal, delivered by kind on one of the
// three streams with a position (radius 6 at the kind's angle) and a volume.
#include "crew/audio/cue_player.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "crew/audio/audio_library.h"
#include "crew/core/crew_state.h"

namespace tvx::crew {
namespace {

// ---- the accent table (setting value, prefix, panel text) ----
struct AccentRow {
  // The prefix selects the voice-set cue names and the panel text is shown on the panel; for
  // Accent 4 the two differ ("ir" and "IE").
  int32_t accent;
  const char* prefix;
  const char* panel;
};
constexpr AccentRow kAccents[] = {
    {0, "us", "US"}, {1, "uk", "UK"}, {2, "eu", "EU"}, {3, "de", "DE"}, {4, "ir", "IE"},
    {5, "au", "AU"}, {6, "es", "ES"}, {7, "fr", "FR"}, {8, "nl", "NL"},
};

// ---- the delivery table, one row per kind ----
enum class Kind { CrewLine, CrewSentence, CockpitVoice, CockpitSound, Announcement, AutopilotClick };
enum class StreamOf { Fo, Cabin, Pa };
enum class Call { Queue, List, Play };
enum class AngleOf { Headset, CockpitVoice, Fixed, Announcement };
enum class VolumeOf { Setting, Pa, One };
// The row for one kind: which stream, which engine call (queue, list or immediate play), how the
// angle is chosen, the angle used when it is fixed, and which volume.
struct Delivery {
  Kind kind;
  StreamOf stream;
  Call call;
  AngleOf angle;
  double fixedAngle;
  VolumeOf volume;
};
// deliver reads only the stream, angle and volume of the first two rows; speakSentence and
// queueComposedSentence handle lists themselves.
constexpr Delivery kDelivery[] = {
    {Kind::CrewLine, StreamOf::Fo, Call::Queue, AngleOf::Headset, 0, VolumeOf::Setting},
    {Kind::CrewSentence, StreamOf::Fo, Call::List, AngleOf::Headset, 0, VolumeOf::Setting},
    {Kind::CockpitVoice, StreamOf::Cabin, Call::Queue, AngleOf::CockpitVoice, 0, VolumeOf::Setting},
    {Kind::CockpitSound, StreamOf::Cabin, Call::Play, AngleOf::Fixed, 315, VolumeOf::Setting},
    {Kind::Announcement, StreamOf::Pa, Call::Play, AngleOf::Announcement, 45, VolumeOf::Pa},
    {Kind::AutopilotClick, StreamOf::Fo, Call::Play, AngleOf::Fixed, 45, VolumeOf::One},
};

// Cockpit voices heard from behind on the right (the cabin door); the others come from the seat at 0.
constexpr const char* kCockpitVoicesAt315[] = {
    "_boarding", "_ramp", "_cabin_ready_pushback", "_door_open", "_door_close", "_here_drinks", "_here_food",
};
constexpr double kCockpitVoiceRearAngle = 315;
constexpr double kAnnouncementDoorAngle = 225;  // "_door_close1" comes from the rear left door
constexpr const char* kDoorCloseAnnouncement = "_door_close1";
constexpr const char* kAutopilotClick = "ap_bug_sound_temp";
constexpr double kRadius = 6.0;
constexpr double kHeadsetAngle = 45;

// A linear search; each Kind has a row, so the fallback to the first row is not reached for the
// kinds listed.
const Delivery& deliveryOf(Kind kind) {
  for (const auto& d : kDelivery)
    if (d.kind == kind) return d;
  return kDelivery[0];
}

// Streams are read at each call, so a renewed foStream is used at once.
int32_t streamOf(StreamOf s) {
  switch (s) {
    case StreamOf::Fo: return crew.foStream;
    case StreamOf::Cabin: return crew.cabinStream;
    case StreamOf::Pa: return crew.paStream;
  }
  return 0;
}

float volumeOf(VolumeOf v) {
  switch (v) {
    case VolumeOf::Setting: return crew.volume;
    case VolumeOf::Pa: return crew.paVolume;
    case VolumeOf::One: return 1.0f;
  }
  return 0.0f;
}

// The headset case is here for completeness; deliver handles headset kinds before it calls this.
double angleOf(const Delivery& d, const char* literal) {
  switch (d.angle) {
    case AngleOf::Headset: return crewLineAngle();
    case AngleOf::Fixed: return d.fixedAngle;
    case AngleOf::CockpitVoice:
      for (const char* l : kCockpitVoicesAt315)
        if (std::strcmp(l, literal) == 0) return kCockpitVoiceRearAngle;
      return 0;
    case AngleOf::Announcement:
      // Announcements come from 45 degrees, except "_door_close1", which comes from 225.
      return std::strcmp(literal, kDoorCloseAnnouncement) == 0 ? kAnnouncementDoorAngle : d.fixedAngle;
  }
  return 0;
}

struct Position {
  float x, y, z;
};
// Places the sound on a circle of radius 6 in the x/z plane with y at 0. For example, 0 degrees
// gives (6, 0, 0), 45 degrees gives about (4.243, 0, 4.243) and 315 degrees gives about (4.243, 0,
// -4.243).
Position positionAt(double angleDeg) {
  double a = angleDeg * 3.14159265358979323846 / 180.0;
  return {float(kRadius * std::cos(a)), 0.0f, float(kRadius * std::sin(a))};
}

void deliver(Kind kind, const char* literal) {
  if (!literal) return;
  const Delivery& d = deliveryOf(kind);
  int32_t stream = streamOf(d.stream);
  float volume = volumeOf(d.volume);
  // Crew lines depend on headsetMode; a value other than 0 or 1 says nothing.
  if (d.angle == AngleOf::Headset) {
    // The crew line tests headsetMode once for each setting and speaks for whichever holds.
    if (crew.headsetMode == 0) queueCue(stream, literal, 0, volume);
    if (crew.headsetMode == 1) queueCue(stream, literal, kHeadsetAngle, volume);
    return;
  }
  double angle = angleOf(d, literal);
  // Queued kinds go through ADD_TO_QUE; the others go straight to PLAY_SOUND.
  if (d.call == Call::Queue)
    queueCue(stream, literal, angle, volume);
  else
    playCue(stream, literal, angle, volume);
}

}  // namespace

// Returns null outside 0 to 8; refreshVoicePrefix relies on that to leave the prefix unchanged.
const char* accentPrefix(int32_t accent) {
  for (const auto& a : kAccents)
    if (a.accent == accent) return a.prefix;
  return nullptr;
}

const char* accentPanelText(int32_t accent) {
  for (const auto& a : kAccents)
    if (a.accent == accent) return a.panel;
  return nullptr;
}

void composeCueName(char (&out)[kCueNameSize], const char* literal) {
  // Zeroing the whole buffer first means every exit, including a null literal, leaves a terminated
  // string (empty in that case).
  std::memset(out, 0, kCueNameSize);
  if (!literal) return;
  size_t n = 0;
  // Only literals that start with "_" get the prefix. For example, with prefix "us", "_standby"
  // becomes "us_standby"; n continues from the count copyTo returns.
  if (literal[0] == '_') n = crew.voiceSetPrefix.copyTo(out, kCueNameSize);
  // The name is cut at 259 characters.
  for (size_t i = 0; literal[i] && n + 1 < kCueNameSize; ++i) out[n++] = literal[i];
}

double crewLineAngle() { return crew.headsetMode == 1 ? kHeadsetAngle : 0.0; }

// 0 becomes 1, and any other value becomes 0.
void toggleHeadsetMode() { crew.headsetMode = crew.headsetMode == 0 ? 1 : 0; }
void headsetModeOff() { crew.headsetMode = 0; }

void queueCue(int32_t stream, const char* literal, double angleDeg, float volume) {
  char name[kCueNameSize];
  composeCueName(name, literal);
  Position p = positionAt(angleDeg);
  tvxAudio.ADD_TO_QUE.load(std::memory_order_relaxed)(stream, name, p.x, p.y, p.z, volume);
}

void playCue(int32_t stream, const char* literal, double angleDeg, float volume) {
  char name[kCueNameSize];
  composeCueName(name, literal);
  Position p = positionAt(angleDeg);
  tvxAudio.PLAY_SOUND.load(std::memory_order_relaxed)(stream, name, p.x, p.y, p.z, volume);
}

void speak(const char* literal) { deliver(Kind::CrewLine, literal); }
void speakCockpitVoice(const char* literal) { deliver(Kind::CockpitVoice, literal); }
void playCockpitSound(const char* literal) { deliver(Kind::CockpitSound, literal); }
void playAnnouncement(const char* literal) { deliver(Kind::Announcement, literal); }
void playAutopilotClick() { deliver(Kind::AutopilotClick, kAutopilotClick); }

// The names are sent as given, without a prefix. One position, taken from the crew line's angle,
// is shared by every cue in the list.
void queueComposedSentence(const char* const* names, size_t count) {
  const Delivery& d = deliveryOf(Kind::CrewSentence);
  int32_t stream = streamOf(d.stream);
  float volume = volumeOf(d.volume);
  Position p = positionAt(crewLineAngle());
  int32_t list = tvxAudio.CREATE_LIST.load(std::memory_order_relaxed)();
  auto append = tvxAudio.APPEND_LIST.load(std::memory_order_relaxed);
  for (size_t i = 0; i < count; ++i) append(list, stream, names[i], p.x, p.y, p.z, volume);
  tvxAudio.ADD_LIST_TO_QUE.load(std::memory_order_relaxed)(list);
  // The list is cleared only after it has been handed to the queue.
  tvxAudio.CLEAR_LIST.load(std::memory_order_relaxed)(list);
}

void speakSentence(const char* const* literals, size_t count) {
  const Delivery& d = deliveryOf(Kind::CrewSentence);
  int32_t stream = streamOf(d.stream);
  float volume = volumeOf(d.volume);
  Position p = positionAt(crewLineAngle());
  int32_t list = tvxAudio.CREATE_LIST.load(std::memory_order_relaxed)();
  auto append = tvxAudio.APPEND_LIST.load(std::memory_order_relaxed);
  char name[kCueNameSize];
  // A single name buffer is recomposed for each literal before it is appended.
  for (size_t i = 0; i < count; ++i) {
    composeCueName(name, literals[i]);
    append(list, stream, name, p.x, p.y, p.z, volume);
  }
  tvxAudio.ADD_LIST_TO_QUE.load(std::memory_order_relaxed)(list);
  tvxAudio.CLEAR_LIST.load(std::memory_order_relaxed)(list);
}

void stopAllSounds() { tvxAudio.STOP_SOUND.load(std::memory_order_relaxed)(0, 1); }

namespace {

// The last renewal's question and answer. The engine gives a device that has a stream that stream
// back, and streams come and go only with the crew's start-up and shutdown, so while the device,
// foStream, the bound function and the streams stay as they were, asking again would only get the same
// answer. Written by the flows worker, read by whichever thread tests whether a renewal is due.
Relaxed<int32_t> gRenewedDevice{-1};
// The generation starts at 0 while gStreamsGeneration starts at 1, and gRenewedWith starts null,
// so the first renewal always asks the engine.
Relaxed<int32_t> gRenewedStream{0};
Relaxed<uint32_t> gRenewedGeneration{0};
std::atomic<int32_t (*)(int32_t)> gRenewedWith{nullptr};
Relaxed<uint32_t> gStreamsGeneration{1};

// Device 0 unless the voice is on the headset, in which case it is the device copied by the audio
// gauge.
int32_t voiceDevice() { return crew.headsetMode == 1 ? int32_t(crew.headsetDeviceCopy) : 0; }

}  // namespace

// Any one difference makes a renewal due: a new stream generation, another device, a foStream
// changed from elsewhere, or a rebound CREATE_STREAM.
bool voiceStreamRenewalDue() {
  return gRenewedGeneration != gStreamsGeneration || gRenewedDevice != voiceDevice() ||
         gRenewedStream != crew.foStream ||
         gRenewedWith.load(std::memory_order_relaxed) !=
             tvxAudio.CREATE_STREAM.load(std::memory_order_relaxed);
}

// Bumped at engine start-up, after the streams are created and after they are destroyed.
void voiceStreamsChanged() { gStreamsGeneration = gStreamsGeneration + 1; }

void renewVoiceStream() {
  if (!voiceStreamRenewalDue()) return;
  int32_t device = voiceDevice();
  auto create = tvxAudio.CREATE_STREAM.load(std::memory_order_relaxed);
  // The generation is read before the engine is asked. A voiceStreamsChanged that happens during
  // the call therefore leaves the renewal still due.
  uint32_t generation = gStreamsGeneration;
  int32_t stream = create(device);
  crew.foStream = stream;
  gRenewedStream = stream;
  gRenewedDevice = device;
  // No stream (no engine): asked again next time.
  gRenewedWith.store(stream != 0 ? create : nullptr, std::memory_order_relaxed);
  gRenewedGeneration = generation;
}

void volumeStepDown() {
  // Moves in steps of 0.25, for example 10 to 9.75. At exactly 0 the value is unchanged, but the
  // volume is still sent.
  if (crew.volume != 0.0f) crew.volume -= 0.25f;
  tvxAudio.SET_STREAM_VOLUME.load(std::memory_order_relaxed)(crew.foStream, crew.volume);
}

void volumeStepUp() {
  if (crew.volume != 10.0f) crew.volume += 0.25f;
  tvxAudio.SET_STREAM_VOLUME.load(std::memory_order_relaxed)(crew.foStream, crew.volume);
}

void paVolumeStepDown() {
  // Down only while above 0 and up only while below 9, so stepping up from 8.75 stops at 9.
  if (crew.paVolume > 0.0f) crew.paVolume -= 0.25f;
  tvxAudio.SET_STREAM_VOLUME.load(std::memory_order_relaxed)(crew.paStream, crew.paVolume);
}

void paVolumeStepUp() {
  if (crew.paVolume < 9.0f) crew.paVolume += 0.25f;
  tvxAudio.SET_STREAM_VOLUME.load(std::memory_order_relaxed)(crew.paStream, crew.paVolume);
}

int32_t audioDeviceCount() { return tvxAudio.GET_DEVICE_COUNT.load(std::memory_order_relaxed)(); }

const char* audioDeviceName(int32_t device) {
  // A null name from the library becomes an empty string.
  const char* name = tvxAudio.GET_DEVICE_NAME_A.load(std::memory_order_relaxed)(device);
  return name ? name : "";
}

}  // namespace tvx::crew
