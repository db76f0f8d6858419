/*
 * Drives sound through OpenAL. LiveOutput runs a thread that polls the engine's history every 10
 * ms under the caller's lock. It starts a source on the segment's device when a segment becomes
 * due, joining it at the right sample if it is late, and deletes the source once the segment has
 * ended. renderSegments instead mixes a sorted segment list on a loopback device, chunk by chunk,
 * straight into a libsndfile file. Both share BufferCache, which makes one OpenAL buffer per bank
 * wave. selectWaveBackend and convertRecording route live output into a file: OpenAL Soft writes a
 * WAV, which stop converts to the wanted format.
 */
#include "output.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <sndfile.h>
#include <strings.h>
#include <unistd.h>

#include "tvx/clock.h"

namespace tvx::audio {
namespace {

using SetThreadContextFn = ALCboolean(ALC_APIENTRY*)(ALCcontext*);

// Looked up once per process. When the thread-local context extension exists, the contexts set by
// these threads do not replace the process-wide current one.
SetThreadContextFn threadContextFn() {
  static SetThreadContextFn fn = [] {
    if (!alcIsExtensionPresent(nullptr, "ALC_EXT_thread_local_context")) return SetThreadContextFn(nullptr);
    return reinterpret_cast<SetThreadContextFn>(alcGetProcAddress(nullptr, "alcSetThreadContext"));
  }();
  return fn;
}

// Our positions are x right, y up, z front; OpenAL's front is -z.
void placeSource(ALuint src, const Segment& g) {
  alSource3f(src, AL_POSITION, g.x, g.y, -g.z);
  alSourcef(src, AL_MAX_GAIN, kMaxGain);
  alSourcef(src, AL_GAIN, g.gain);
}

// One OpenAL buffer per wave of a bank, made when first needed.
struct BufferCache {
  // Keyed by the bank's address and wave index, so the same wave is uploaded only once per cache.
  std::map<std::pair<const Banks*, uint32_t>, ALuint> buffers;
  // Holds each cached bank alive, so the address in a key cannot be reused by a different bank
  // while the entry exists.
  std::vector<std::shared_ptr<const Banks>> keep;
  ALuint get(const Segment& g) {
    auto key = std::make_pair(g.banks.get(), g.wave);
    auto it = buffers.find(key);
    if (it != buffers.end()) return it->second;
    const WaveBank& wb = g.banks->waves;
    const auto& w = wb.waves[g.wave];
    ALuint b = 0;
    alGenBuffers(1, &b);
    static const int16_t silence[2] = {0, 0};
    // A wave with no frames gets one silent frame instead, so the buffer is never empty. Its size
    // in bytes is frames·2 for mono 16-bit.
    const int16_t* data = w.frameCount ? wb.samples() + w.firstFrame : silence;
    alBufferData(b, AL_FORMAT_MONO16, data, ALsizei(std::max<uint32_t>(w.frameCount, 1) * 2),
                 ALsizei(wb.sampleRate));
    buffers[key] = b;
    keep.push_back(g.banks);
    return b;
  }
  void clear() {
    for (auto& [k, b] : buffers) alDeleteBuffers(1, &b);
    buffers.clear();
    keep.clear();
  }
};

bool endsWith(const std::string& path, const char* suffix) {
  size_t n = std::strlen(suffix);
  return path.size() >= n && strcasecmp(path.c_str() + path.size() - n, suffix) == 0;
}

}  // namespace

int recordingFormat(const std::string& path) {
  // A flight is mostly silence: FLAC keeps every sample in a fraction of the space.
  if (endsWith(path, ".wav")) return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  if (endsWith(path, ".ogg") || endsWith(path, ".oga")) return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
}

std::vector<std::string> enumerateOutputDevices(const std::string& preferred) {
  std::vector<std::string> out;
  // The all-devices list, when offered, names every output rather than only the basic ones.
  bool all = alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT");
  const ALCchar* list = alcGetString(nullptr, all ? ALC_ALL_DEVICES_SPECIFIER : ALC_DEVICE_SPECIFIER);
  const ALCchar* def =
      alcGetString(nullptr, all ? ALC_DEFAULT_ALL_DEVICES_SPECIFIER : ALC_DEFAULT_DEVICE_SPECIFIER);
  // The preferred name, or else the default, comes first; the loop below skips it when the list
  // contains it again.
  std::string first = !preferred.empty() ? preferred : (def ? def : "");
  if (!first.empty()) out.push_back(first);
  // OpenAL's list is a run of NUL-terminated names ended by an empty name.
  for (const ALCchar* p = list; p && *p; p += std::strlen(p) + 1)
    if (first != p) out.push_back(p);
  return out;
}

// OpenAL Soft's writer makes WAV only: a recording meant in another format is written beside it first
// and converted when the live output stops.
std::string g_liveRecording, g_liveRecordingWav;

// The WAV at `from` rewritten in `to`'s format; `from` removed when that worked.
void convertRecording(const std::string& from, const std::string& to) {
  SF_INFO in{};
  SNDFILE* src = sf_open(from.c_str(), SFM_READ, &in);
  SF_INFO outInfo{};
  outInfo.samplerate = in.samplerate;
  outInfo.channels = in.channels;
  outInfo.format = recordingFormat(to);
  SNDFILE* dst = src ? sf_open(to.c_str(), SFM_WRITE, &outInfo) : nullptr;
  bool ok = dst != nullptr;
  // Room for 4096 frames of every channel; at least one channel when the source failed to open and
  // reports zero.
  std::vector<short> block(size_t(4096) * std::max(in.channels, 1));
  for (sf_count_t n; ok && (n = sf_readf_short(src, block.data(), 4096)) > 0;)
    ok = sf_writef_short(dst, block.data(), n) == n;
  if (dst && sf_close(dst) != 0) ok = false;
  if (src) sf_close(src);
  // The WAV is removed only when every block was written and the output closed without error.
  if (ok)
    std::remove(from.c_str());
  else
    std::fprintf(stderr, "tvxaudio: cannot write %s (%s); the recording is in %s\n", to.c_str(),
                 sf_strerror(dst ? nullptr : src), from.c_str());
}

void selectWaveBackend(const std::string& recordingPath) {
  // Runs once per process; later calls, even with another path, change nothing.
  static bool done = false;
  if (done) return;
  done = true;
  char conf[] = "/tmp/tvxaudio-alsoft-XXXXXX";
  int fd = mkstemp(conf);
  if (fd < 0) return;
  std::string wavPath = recordingPath;
  // For a non-WAV target the writer gets path + ".part.wav", and both names are kept so stop can
  // convert it.
  if ((recordingFormat(recordingPath) & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV) {
    g_liveRecording = recordingPath;
    g_liveRecordingWav = wavPath = recordingPath + ".part.wav";
  }
  std::string text = "[general]\ndrivers = wave\n[wave]\nfile = " + wavPath + "\n";
  if (write(fd, text.data(), text.size()) < 0) text.clear();
  close(fd);
  // Both variables must be set before OpenAL Soft first initialises, since they are read at that
  // point.
  setenv("ALSOFT_CONF", conf, 1);
  setenv("ALSOFT_DRIVERS", "wave", 1);
}

// ---- live output ----

struct LiveOutput::Impl {
  Engine* engine = nullptr;
  std::mutex* lock = nullptr;
  TvxAudioErrorCallback onError = nullptr;
  std::thread thread;
  std::atomic<bool> quit{false};
  struct Device {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool failed = false;
    BufferCache buffers;
  };
  std::map<int32_t, Device> devices;
  // Keyed by history index, so each segment gets at most one source.
  std::map<size_t, std::pair<int32_t, ALuint>> sources;  // history index -> device, source
  // First history index still to be looked at; lower ones are finished.
  size_t from = 0;
};

bool LiveOutput::start(Engine& engine, std::mutex& lock, TvxAudioErrorCallback onError, std::string& error) {
  if (running_) return true;
  impl_ = new Impl;
  impl_->engine = &engine;
  impl_->lock = &lock;
  impl_->onError = onError;
  // Only segments added after start are played; the existing history is not replayed.
  impl_->from = engine.history.size();
  try {
    impl_->thread = std::thread([this] { pump(); });
  } catch (...) {
    error = "cannot start the output thread";
    delete impl_;
    impl_ = nullptr;
    return false;
  }
  running_ = true;
  return true;
}

void LiveOutput::stop() {
  if (!running_) return;
  impl_->quit = true;
  // The thread uses impl_, so it must finish before impl_ is deleted.
  impl_->thread.join();
  delete impl_;
  impl_ = nullptr;
  running_ = false;
  // Conversion runs after the devices are closed, once the wave writer has finished its file.
  if (!g_liveRecordingWav.empty() && access(g_liveRecordingWav.c_str(), F_OK) == 0)
    convertRecording(g_liveRecordingWav, g_liveRecording);
}

void LiveOutput::pump() {
  Impl& m = *impl_;
  auto setContext = [](ALCcontext* c) {
    if (auto fn = threadContextFn())
      fn(c);
    else
      alcMakeContextCurrent(c);
  };
  while (!m.quit) {
    // Device failures are collected here and reported after the lock is released.
    std::vector<std::pair<int32_t, int32_t>> failures;
    {
      std::lock_guard<std::mutex> g(*m.lock);
      Engine& e = *m.engine;
      uint64_t t = plat::nowMs();
      for (size_t i = m.from; i < e.history.size(); ++i) {
        const Segment& s = e.history[i];
        auto it = m.sources.find(i);
        bool due = s.startMs <= t && t < s.endMs;
        if (it != m.sources.end()) {
          // A segment that has a source is only checked for its end; once its end has passed, its
          // source is stopped and deleted.
          if (t >= s.endMs) {
            Impl::Device& d = m.devices[it->second.first];
            setContext(d.context);
            alSourceStop(it->second.second);
            alDeleteSources(1, &it->second.second);
            m.sources.erase(it);
          }
          continue;
        }
        if (!due) continue;
        Impl::Device& d = m.devices[s.device];
        // Each device is opened on first use. A failed device stays marked, so it is not retried
        // and its error is reported only once.
        if (!d.device && !d.failed) {
          const char* name = e.deviceName(s.device);
          d.device =
              alcOpenDevice(name && s.device != 0 ? name : (e.settings.device.empty() ? nullptr : name));
          if (d.device) d.context = alcCreateContext(d.device, nullptr);
          if (!d.context) {
            d.failed = true;
            if (d.device) alcCloseDevice(d.device);
            d.device = nullptr;
            std::fprintf(stderr, "tvxaudio: cannot open output device '%s'\n", name ? name : "default");
            failures.push_back({kErrorCreate, kCodeFail});
          } else {
            setContext(d.context);
            // With no distance model, distance does not scale the gain; position only sets the
            // direction.
            alDistanceModel(AL_NONE);
          }
        }
        if (d.failed) continue;
        setContext(d.context);
        ALuint src = 0;
        alGenSources(1, &src);
        alSourcei(src, AL_BUFFER, ALint(d.buffers.get(s)));
        placeSource(src, s);
        uint32_t rate = s.banks->waves.sampleRate;
        // A segment found late starts part-way in: offset 200 ms and 50 ms late at 22050 Hz starts
        // at sample 250·22050/1000 = 5512.
        alSourcei(src, AL_SAMPLE_OFFSET, ALint(uint64_t(s.offsetMs + (t - s.startMs)) * rate / 1000));
        alSourcePlay(src);
        m.sources[i] = {s.device, src};
      }
      // Everything before the first segment still sounding or still to come is done with.
      while (m.from < e.history.size() && !m.sources.count(m.from) && e.history[m.from].endMs <= t) ++m.from;
    }
    for (auto [kind, code] : failures)
      if (m.onError) m.onError(kind, code);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Sources are deleted before the buffers they use, each in its own device's context.
  for (auto& [i, ds] : m.sources) {
    setContext(m.devices[ds.first].context);
    alDeleteSources(1, &ds.second);
  }
  for (auto& [i, d] : m.devices) {
    if (!d.context) continue;
    setContext(d.context);
    d.buffers.clear();
    // The context is released from this thread before it is destroyed.
    setContext(nullptr);
    alcDestroyContext(d.context);
    alcCloseDevice(d.device);
  }
  setContext(nullptr);
}

// ---- offline render ----

int64_t renderSegments(std::vector<Segment> segs, uint32_t rate, const std::string& path,
                       std::string& error) {
  // Segments of zero or negative length are dropped.
  segs.erase(std::remove_if(segs.begin(), segs.end(), [](const Segment& s) { return s.endMs <= s.startMs; }),
             segs.end());
  // Sorted by start, so next can walk them in order; stable sort keeps the order of equal starts.
  std::stable_sort(segs.begin(), segs.end(),
                   [](const Segment& a, const Segment& b) { return a.startMs < b.startMs; });
  if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
    error = "OpenAL lacks ALC_SOFT_loopback";
    return -1;
  }
  auto openLoopback =
      reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  auto renderSamples =
      reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  ALCdevice* dev = openLoopback ? openLoopback(nullptr) : nullptr;
  if (!dev || !renderSamples) {
    error = "cannot open an OpenAL loopback device";
    return -1;
  }
  // Loopback output as stereo 16-bit at the requested rate, with HRTF off.
  ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT,
                    ALC_STEREO_SOFT,
                    ALC_FORMAT_TYPE_SOFT,
                    ALC_SHORT_SOFT,
                    ALC_FREQUENCY,
                    ALCint(rate),
                    ALC_HRTF_SOFT,
                    ALC_FALSE,
                    0};
  ALCcontext* ctx = alcCreateContext(dev, attrs);
  if (!ctx) {
    alcCloseDevice(dev);
    error = "OpenAL refused the render format";
    return -1;
  }
  SetThreadContextFn setCtx = threadContextFn();
  if (setCtx)
    setCtx(ctx);
  else
    alcMakeContextCurrent(ctx);
  alDistanceModel(AL_NONE);

  SF_INFO format{};
  format.samplerate = int(rate);
  format.channels = 2;
  format.format = recordingFormat(path);
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &format);
  int64_t frames = -1;
  if (!f) {
    error = "cannot write " + path + ": " + sf_strerror(nullptr);
  } else {
    BufferCache cache;
    uint64_t t0 = segs.empty() ? 0 : segs.front().startMs;
    // Milliseconds to output frames from the earliest start, e.g. t0 1000 and ms 1500 at 44100 Hz
    // gives 22050.
    auto frameOf = [&](uint64_t ms) { return uint64_t((ms - t0) * rate / 1000); };
    uint64_t lastFrame = 0;
    for (const auto& s : segs) lastFrame = std::max(lastFrame, frameOf(s.endMs));
    struct Playing {
      ALuint src;
      uint64_t endFrame;
    };
    std::vector<Playing> playing;
    std::vector<int16_t> chunk;
    size_t next = 0;
    uint64_t pos = 0;
    while (pos < lastFrame || next < segs.size()) {
      // Every segment whose start frame has been reached begins now. Because it starts on its own
      // frame, only its offset sets the sample.
      while (next < segs.size() && frameOf(segs[next].startMs) <= pos) {
        const Segment& s = segs[next++];
        ALuint src = 0;
        alGenSources(1, &src);
        alSourcei(src, AL_BUFFER, ALint(cache.get(s)));
        placeSource(src, s);
        alSourcei(src, AL_SAMPLE_OFFSET, ALint(uint64_t(s.offsetMs) * s.banks->waves.sampleRate / 1000));
        alSourcePlay(src);
        playing.push_back({src, frameOf(s.endMs)});
      }
      // Ended sources are removed by moving the last entry into their slot, so the order of
      // playing is not kept.
      for (size_t i = 0; i < playing.size();) {
        if (playing[i].endFrame <= pos) {
          alSourceStop(playing[i].src);
          alDeleteSources(1, &playing[i].src);
          playing[i] = playing.back();
          playing.pop_back();
        } else {
          ++i;
        }
      }
      // Each chunk stops at the next start or end, and has at most 4096 frames, so sources change
      // exactly on their frames.
      uint64_t until = lastFrame;
      if (next < segs.size()) until = std::min(until, frameOf(segs[next].startMs));
      for (const auto& p : playing) until = std::min(until, p.endFrame);
      uint64_t n = std::min<uint64_t>(until - pos, 4096);
      if (n == 0) {
        // Zero frames with every segment started and the last frame reached means the render is
        // done.
        if (pos >= lastFrame && next >= segs.size()) break;
        continue;
      }
      chunk.resize(size_t(n) * 2);
      // Fills n stereo frames of 16-bit samples from the loopback device.
      renderSamples(dev, chunk.data(), ALCsizei(n));
      if (sf_writef_short(f, chunk.data(), sf_count_t(n)) != sf_count_t(n)) {
        error = "cannot write " + path + ": " + sf_strerror(f);
        break;
      }
      pos += n;
    }
    for (auto& p : playing) alDeleteSources(1, &p.src);
    cache.clear();
    // Frames written equals pos when no write failed.
    frames = error.empty() ? int64_t(pos) : -1;
    if (sf_close(f) != 0 && frames >= 0) {
      error = "cannot finish " + path;
      frames = -1;
    }
  }
  // The context is released from the thread before it is destroyed, then the device is closed.
  if (setCtx)
    setCtx(nullptr);
  else
    alcMakeContextCurrent(nullptr);
  alcDestroyContext(ctx);
  alcCloseDevice(dev);
  return frames;
}

}  // namespace tvx::audio
