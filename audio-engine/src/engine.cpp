/*
 * Keeps the audio engine's bookkeeping: it loads banks and settings, hands out stream, sound and
 * list ids, and schedules each sound on the platform clock. Most public calls first run
 * advance(now) so that sounds already ended are retired before anything else changes. Playing or
 * queuing a sound puts a Sound in sounds_, and each time it is scheduled startSegment appends a
 * Segment to history. Pausing, stopping or rescheduling trims that segment through endSegment, so
 * history records only what actually sounds. Queued sounds also sit in queue_, whose start times
 * reschedule recomputes after every change.
 */
#include "engine.h"

#include <algorithm>
#include <cmath>

#include "tvx/clock.h"

namespace tvx::audio {

uint64_t Engine::now() const { return plat::nowMs(); }

// Only the kind and code are kept for the callback; the message text goes to stderr alone.
void Engine::noteError(std::vector<PendingError>& errors, int32_t kind, int32_t code,
                       const std::string& what) {
  std::fprintf(stderr, "tvxaudio: %s\n", what.c_str());
  errors.push_back({kind, code});
}

namespace {
// The files' fixed headers (each with the checksum of the rest), as banks.cpp reads them.
constexpr size_t kWaveHeaderBytes = 32;
constexpr size_t kSoundHeaderBytes = 24;
}  // namespace

// Returns 1 only when both banks are usable and at least one cue is indexed, otherwise 0.
int32_t Engine::initialize(const std::vector<uint8_t>* settingsData, const std::string& settingsName,
                           const BankImage* wavesData, const std::string& wavesName,
                           const std::vector<uint8_t>* soundsData, const std::string& soundsName,
                           std::vector<PendingError>& errors) {
  std::string err;
  // A settings file that fails to parse leaves the previous settings in place, because s is
  // assigned only on success.
  if (settingsData) {
    GlobalSettings s;
    std::string_view text(reinterpret_cast<const char*>(settingsData->data()), settingsData->size());
    if (parseGlobalSettings(text, s, err))
      settings = s;
    else
      noteError(errors, kErrorInit, kCodeInvalidData, settingsName + ": " + err);
  }
  // The same two files again (the crew's module initialisation runs its audio start-up twice): keep
  // the banks loaded, rather than holding a second copy of every wave while the copy is parsed.
  std::string source;
  // The key is built from the two sizes plus the fixed header bytes, which carry checksums of the
  // rest, so a repeat load is recognised without comparing the wave data. For example, a
  // 1000000-byte wave bank and a 2048-byte sound bank give "1000000/2048/" followed by 32 + 24
  // header bytes. Files shorter than their headers leave the key empty, so they never match.
  if (wavesData && soundsData && wavesData->size >= kWaveHeaderBytes &&
      soundsData->size() >= kSoundHeaderBytes) {
    source = std::to_string(wavesData->size) + "/" + std::to_string(soundsData->size()) + "/";
    source.append(reinterpret_cast<const char*>(wavesData->data), kWaveHeaderBytes);
    source.append(reinterpret_cast<const char*>(soundsData->data()), kSoundHeaderBytes);
  }
  // A match keeps the loaded banks and resets the once-only reports, so missing cues and a full
  // queue can be reported again.
  if (banks && !source.empty() && banks->source == source) {
    reportedMissing.clear();
    queueErrorReported = false;
    return banks->cueIndex.empty() ? 0 : 1;
  }
  // A bank that fails keeps the one loaded before (a second start-up never loses working sound).
  auto next = std::make_shared<Banks>();
  bool wavesOk = false, soundsOk = false;
  if (wavesData) {
    if (parseWaveBank(*wavesData, next->waves, err))
      wavesOk = true;
    else
      noteError(errors, kErrorWaveBank, kCodeInvalidData, wavesName + ": " + err);
  }
  // When the new wave bank failed or was not given, the old waves are copied along with their
  // shared mapping, so mapped samples stay mapped.
  if (!wavesOk && banks && !banks->waves.waves.empty()) {
    next->waves = banks->waves;
    wavesOk = true;
  }
  if (soundsData) {
    if (!parseSoundBank(soundsData->data(), soundsData->size(), next->sounds, err)) {
      noteError(errors, kErrorSoundBank, kCodeInvalidData, soundsName + ": " + err);
    } else if (wavesOk && next->sounds.waveCount != next->waves.waves.size()) {
      noteError(errors, kErrorSoundBank, kCodeInvalidData,
                soundsName + ": built for " + std::to_string(next->sounds.waveCount) +
                    " waves, the wave bank holds " + std::to_string(next->waves.waves.size()));
    } else {
      soundsOk = true;
    }
  }
  // Old cues are kept only if their wave count matches the waves now in next, which may themselves
  // be the new ones.
  if (!soundsOk && banks && !banks->sounds.cues.empty() &&
      banks->sounds.waveCount == next->waves.waves.size()) {
    next->sounds = banks->sounds;
    soundsOk = true;
  }
  // When two cues fold to the same name, the later one wins the index entry.
  for (uint32_t i = 0; i < next->sounds.cues.size(); ++i)
    next->cueIndex[foldCueName(next->sounds.cues[i].name)] = i;
  // A rejected sound bank may still hold cues; clearing the index makes every lookup fail rather
  // than reach them.
  if (!soundsOk) next->cueIndex.clear();
  // The key is recorded only when both banks came from these files, so a load that fell back to
  // old banks is parsed again next time.
  if (wavesOk && soundsOk && wavesData && soundsData) next->source = source;
  banks = std::move(next);
  reportedMissing.clear();
  queueErrorReported = false;
  // Only the first initialize fixes the owner thread used by createStream.
  if (!initialized) ownerThread = std::this_thread::get_id();
  initialized = true;
  return wavesOk && soundsOk && !banks->cueIndex.empty() ? 1 : 0;
}

int32_t Engine::nextId(int32_t& counter) {
  // Wraps from INT32_MAX to 1, so ids stay positive and 0 stays free for "none"; callers skip any
  // id still in use.
  counter = counter == INT32_MAX ? 1 : counter + 1;
  return counter;
}

// ---- devices and streams ----

int32_t Engine::deviceCount() { return int32_t(devices.size()); }

const char* Engine::deviceName(int32_t device) {
  if (device < 0 || device >= int32_t(devices.size())) return nullptr;
  return devices[size_t(device)].c_str();
}

// The thread that initialised the engine sets streams up and always gets new ones; any other thread
// (the crew's flows worker renewing its voice stream on every cycle) gets back the newest stream the
// device already has, so repeated renewals never pile up streams.
int32_t Engine::createStream(int32_t device) {
  // An out-of-range device falls back to device 0.
  if (device < 0 || device >= int32_t(devices.size())) device = 0;
  // Before initialize, every thread counts as the owner.
  bool owner = !initialized || std::this_thread::get_id() == ownerThread;
  if (!owner) {
    // Searches newest first; if no stream exists on that device, a new one is created below.
    for (auto it = streamOrder_.rbegin(); it != streamOrder_.rend(); ++it)
      if (streams_[*it].device == device) return *it;
  }
  Stream s;
  s.id = nextId(streamCounter_);
  while (streams_.count(s.id)) s.id = nextId(streamCounter_);
  s.device = device;
  s.creator = std::this_thread::get_id();
  streams_[s.id] = s;
  streamOrder_.push_back(s.id);
  return s.id;
}

Stream* Engine::stream(int32_t id) {
  auto it = streams_.find(id);
  return it == streams_.end() ? nullptr : &it->second;
}

// Ended sounds are retired first; each remaining sound on the stream has its segment cut at t, and
// the queue behind them is then rescheduled.
void Engine::destroyStream(int32_t id) {
  if (!stream(id)) return;
  uint64_t t = now();
  advance(t);
  std::vector<int32_t> doomed;
  for (auto& [sid, s] : sounds_)
    if (s.stream == id) doomed.push_back(sid);
  for (int32_t sid : doomed) {
    endSegment(sounds_[sid], t);
    retire(sid);
  }
  streams_.erase(id);
  streamOrder_.erase(std::remove(streamOrder_.begin(), streamOrder_.end(), id), streamOrder_.end());
  reschedule(t);
}

void Engine::setStreamVolume(int32_t id, float volume) {
  // A non-finite volume leaves the old one; a negative volume becomes 0.
  if (Stream* s = stream(id)) s->volume = std::isfinite(volume) ? std::max(0.0f, volume) : s->volume;
}

// ---- sounds ----

float Engine::gainOf(const Sound& s) const {
  auto it = streams_.find(s.stream);
  float streamVolume = it == streams_.end() ? kUnityVolume : it->second.volume;
  // Volumes are relative to kUnityVolume (3.0). Sound 3, cue 1, stream 1.5 and engine 1 give 1 * 1
  // * 0.5 * 1 = 0.5; non-finite or negative results become 0, and the result is capped at
  // kMaxGain.
  float g = (s.volume / kUnityVolume) * s.cueGain * (streamVolume / kUnityVolume) * engineVolume;
  if (!std::isfinite(g) || g < 0) g = 0;
  return std::min(g, kMaxGain);
}

bool Engine::lookupCue(const char* cue, uint32_t& index, std::vector<CueTrace>* traces) {
  if (!cue || !*cue || !banks) return false;
  std::string folded = foldCueName(cue);
  auto it = banks->cueIndex.find(folded);
  if (it != banks->cueIndex.end()) {
    index = it->second;
    return true;
  }
  // A missing cue is traced only the first time its folded name is seen, until initialize clears
  // reportedMissing.
  if (reportedMissing.insert(folded).second && traces)
    traces->push_back({0, std::string(cue), 0, 0, 0, false, kNever, kNever, true});
  return false;
}

int32_t Engine::newSound(int32_t streamId, const char* cue, float x, float y, float z, float volume) {
  uint32_t index;
  // Expects streamId to name an existing stream; play and enqueue check that first.
  if (!lookupCue(cue, index, nullptr)) return 0;
  const auto& c = banks->sounds.cues[index];
  Stream* st = stream(streamId);
  Sound s;
  s.id = nextId(soundCounter_);
  while (sounds_.count(s.id)) s.id = nextId(soundCounter_);
  s.stream = streamId;
  s.cue = cue;
  s.wave = c.wave;
  // At least 1 ms, so even an empty wave ends after its start.
  s.lengthMs = std::max<uint32_t>(1, banks->waves.lengthMs(c.wave));
  s.cueGain = c.volume;
  s.x = x + st->x;
  s.y = y + st->y;
  s.z = z + st->z;
  s.volume = std::isfinite(volume) ? std::max(0.0f, volume) : 0.0f;
  // A sound made on a paused stream or engine starts paused and unscheduled.
  s.paused = st->paused || enginePaused;
  int32_t id = s.id;
  sounds_[id] = std::move(s);
  return id;
}

// The segment plays the wave from playedMs to its end. It holds its own reference to the banks, so
// a later reload does not change what it plays; s.segment lets endSegment find it.
void Engine::startSegment(Sound& s, uint64_t at) {
  s.scheduled = true;
  s.startMs = at;
  Segment g;
  g.sound = s.id;
  g.stream = s.stream;
  Stream* st = stream(s.stream);
  g.device = st ? st->device : 0;
  g.banks = banks;
  g.wave = s.wave;
  g.startMs = at;
  g.offsetMs = s.playedMs;
  g.endMs = s.endMs();
  g.x = s.x, g.y = s.y, g.z = s.z;
  g.gain = gainOf(s);
  s.segment = history.size();
  history.push_back(std::move(g));
}

void Engine::endSegment(Sound& s, uint64_t at) {
  if (s.segment == SIZE_MAX) return;
  Segment& g = history[s.segment];
  // Clamps the end into [startMs, endMs]: a segment of 1000–3000 stopped at 1800 ends at 1800.
  // Passing 0, or any time before the start, collapses it to zero length.
  g.endMs = std::max(g.startMs, std::min(g.endMs, at));
  if (!s.scheduled || s.startMs > at) g.endMs = g.startMs;  // never began
  s.segment = SIZE_MAX;
}

// Does not touch history; callers that cut a sound short call endSegment first, while sounds
// retired by advance keep their full segment.
void Engine::retire(int32_t id) {
  sounds_.erase(id);
  queue_.erase(std::remove(queue_.begin(), queue_.end(), id), queue_.end());
}

int32_t Engine::play(int32_t streamId, const char* cue, float x, float y, float z, float volume,
                     std::vector<CueTrace>& traces) {
  if (!stream(streamId)) return 0;
  uint64_t t = now();
  advance(t);
  uint32_t index;
  if (!lookupCue(cue, index, &traces)) return 0;
  int32_t id = newSound(streamId, cue, x, y, z, volume);
  Sound& s = sounds_[id];
  // play bypasses the queue and sounds at once unless it is paused; the trace then gets kNever as
  // its end.
  if (!s.paused) startSegment(s, t);
  traces.push_back({streamId, s.cue, s.x, s.z, s.volume, false, t, s.paused ? kNever : s.endMs(), false});
  return id;
}

int32_t Engine::enqueue(int32_t streamId, const char* cue, float x, float y, float z, float volume,
                        bool front, std::vector<CueTrace>& traces, std::vector<PendingError>& errors) {
  if (!stream(streamId)) return 0;
  uint64_t t = now();
  advance(t);
  uint32_t index;
  if (!lookupCue(cue, index, &traces)) return 0;
  // The queue-full error is reported once until the next initialize.
  if (queue_.size() >= kMaxQueued) {
    if (!queueErrorReported) {
      queueErrorReported = true;
      noteError(errors, kErrorQueue, kCodeFail, "queue full, cue '" + std::string(cue) + "' dropped");
    }
    return 0;
  }
  int32_t id = newSound(streamId, cue, x, y, z, volume);
  Sound& s = sounds_[id];
  s.queued = true;
  s.enqueueMs = t;
  // Priority entries go right after the one playing now.
  size_t at = queue_.size();
  // Skips the entries already sounding and a paused head. In the queue [A sounding, B waiting], a
  // front entry goes between A and B.
  if (front) {
    at = 0;
    while (at < queue_.size()) {
      const Sound& q = sounds_[queue_[at]];
      if (!(q.scheduled && q.startMs <= t) && !(q.paused && at == 0)) break;
      ++at;
    }
  }
  queue_.insert(queue_.begin() + long(at), id);
  reschedule(t);
  const Sound& r = sounds_[id];
  traces.push_back(
      {streamId, r.cue, r.x, r.z, r.volume, true, r.scheduled ? r.startMs : kNever, r.endMs(), false});
  return id;
}

// Queue times: each entry starts when the one before it ends, or when it was queued if the queue
// was idle then. A paused entry holds up everything behind it.
void Engine::reschedule(uint64_t t) {
  // Each waiting entry starts at max(previous end, time queued, now). If A ends at 5000 and B was
  // queued at 4200, then at t = 4500 B starts at 5000. When a start moves, the old segment
  // collapses to zero length and a new one is appended.
  uint64_t prevEnd = 0;
  bool blocked = false;
  for (size_t i = 0; i < queue_.size(); ++i) {
    Sound& s = sounds_[queue_[i]];
    bool started = s.scheduled && s.startMs <= t;
    if (started) {
      prevEnd = s.endMs();
      continue;
    }
    // Everything after a paused entry loses its schedule until that entry resumes.
    if (blocked || s.paused) {
      if (s.scheduled) {
        endSegment(s, 0);
        s.scheduled = false;
      }
      blocked = true;
      continue;
    }
    uint64_t start = std::max({prevEnd, s.enqueueMs, t});
    if (!s.scheduled || s.startMs != start) {
      if (s.scheduled) {
        endSegment(s, 0);
        s.scheduled = false;
      }
      startSegment(s, start);
    }
    prevEnd = s.endMs();
  }
}

// Paused and unscheduled sounds never end here, since their endMs is kNever or they are skipped.
void Engine::advance(uint64_t t) {
  std::vector<int32_t> ended;
  for (auto& [id, s] : sounds_)
    if (s.scheduled && !s.paused && s.endMs() <= t) ended.push_back(id);
  if (ended.empty()) return;
  for (int32_t id : ended) retire(id);
}

void Engine::emptyQueue() {
  uint64_t t = now();
  advance(t);
  std::vector<int32_t> keep;
  for (int32_t id : queue_) {
    Sound& s = sounds_[id];
    // Waiting entries, including a paused head, are dropped; the queue is replaced as a whole, so
    // entries are erased directly instead of through retire.
    if (s.scheduled && s.startMs <= t) {
      keep.push_back(id);  // the cue playing now finishes
    } else {
      endSegment(s, 0);
      sounds_.erase(id);
    }
  }
  queue_ = keep;
}

bool Engine::queuePlaying() {
  advance(now());
  return !queue_.empty();
}

bool Engine::soundPlaying(int32_t id) {
  advance(now());
  return sounds_.count(id) != 0;
}

Sound* Engine::sound(int32_t id) {
  auto it = sounds_.find(id);
  return it == sounds_.end() ? nullptr : &it->second;
}

// Sound 0 stops every sound that is sounding or paused now; what is still waiting in the queue then
// starts at once.
void Engine::stopSound(int32_t id) {
  uint64_t t = now();
  advance(t);
  std::vector<int32_t> doomed;
  // With id 0, the stop takes sounds that have started, paused non-queued sounds and a paused
  // queue head; waiting entries then get start time t from reschedule.
  if (id == 0) {
    for (auto& [sid, s] : sounds_)
      if ((s.scheduled && s.startMs <= t) ||
          (s.paused && (!s.queued || (!queue_.empty() && queue_[0] == sid))))
        doomed.push_back(sid);
  } else if (sounds_.count(id)) {
    doomed.push_back(id);
  }
  for (int32_t sid : doomed) {
    endSegment(sounds_[sid], t);
    retire(sid);
  }
  reschedule(t);
}

// Does not call advance itself; pauseStream and pauseAll do that before calling it.
void Engine::pauseSound(Sound& s, bool pause) {
  uint64_t t = now();
  if (pause && !s.paused) {
    // Adds the time played so that resuming plays only the rest: started at 1000 with length 3000
    // and paused at 1800, playedMs is 800, and resuming at 5000 ends at 7200.
    if (s.scheduled && s.startMs <= t) {
      endSegment(s, t);
      s.playedMs += uint32_t(t - s.startMs);
    } else if (s.scheduled) {
      endSegment(s, 0);
    }
    s.scheduled = false;
    s.paused = true;
  } else if (!pause && s.paused) {
    s.paused = false;
    bool head = s.queued && !queue_.empty() && queue_[0] == s.id;
    // Queued sounds behind the head stay unscheduled; reschedule places them.
    if (!s.queued || head) startSegment(s, t);
  }
  reschedule(t);
}

void Engine::pauseStream(int32_t id, bool pause) {
  Stream* st = stream(id);
  if (!st) return;
  advance(now());
  st->paused = pause;
  std::vector<int32_t> ids;
  for (auto& [sid, s] : sounds_)
    if (s.stream == id) ids.push_back(sid);
  // Unpausing a stream keeps its sounds paused while the engine is paused.
  for (int32_t sid : ids) pauseSound(sounds_[sid], pause || enginePaused);
}

void Engine::pauseAll(bool pause) {
  advance(now());
  enginePaused = pause;
  std::vector<int32_t> ids;
  for (auto& [sid, s] : sounds_) ids.push_back(sid);
  for (int32_t sid : ids) {
    Stream* st = stream(sounds_[sid].stream);
    // Likewise, resuming the engine keeps the sounds of paused streams paused.
    pauseSound(sounds_[sid], pause || (st && st->paused));
  }
}

// ---- lists ----

int32_t Engine::createList() {
  int32_t id = nextId(listCounter_);
  while (lists_.count(id)) id = nextId(listCounter_);
  // operator[] creates the empty list.
  lists_[id];
  return id;
}

std::vector<Engine::ListEntry>* Engine::list(int32_t id) {
  auto it = lists_.find(id);
  return it == lists_.end() ? nullptr : &it->second;
}

void Engine::destroyList(int32_t id) { lists_.erase(id); }

}  // namespace tvx::audio
