/*
 * Captures the captain's 16 kHz mono speech through three kinds of AudioSource: a capture device
 * (PulseAudio's threaded client first, ALSA when that fails), a WAV recording handed out in
 * tenth-of-a-second pieces, or audio that other code pushes through streamTalkBegin, streamPush
 * and streamTalkEnd. Device and pushed reads wait about 50 ms at most and may return true having
 * produced nothing, so the listener's loop can check whether to stop. False means the source has
 * ended or failed. The pushed stream is one process-wide queue under one mutex; one StreamSource
 * at a time may listen, and pushes are taken only while it listens and a talk is open.
 */
#include "speech/audio_input.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include <alsa/asoundlib.h>
#include <pulse/pulseaudio.h>

#include "speech/synth.h"

namespace tvx::speech {
namespace {

// A fiftieth of the sample rate: at 16 kHz that is 320 samples, which is ALSA's read size and, as
// 640 bytes, the fragment size asked of PulseAudio.
constexpr size_t kReadSamples = kSampleRate / 50;  // 20 ms: small reads keep the reaction quick

// ---- capture devices ----

// The sound server's record stream, read through its own thread (pa_threaded_mainloop): a read
// waits at most briefly even when the source sends nothing (a silent pipe, a suspended device), so
// the listener can always stop; a source that goes away fails the stream, and the next read says so.
class PulseSource final : public AudioSource {
 public:
  explicit PulseSource(std::string device) : device_(std::move(device)) {}
  // Nothing to undo when open never made the loop. The stream and context are released under the
  // loop's lock so no callback runs meanwhile, and the loop thread is stopped only after the lock
  // is released.
  ~PulseSource() override {
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    if (stream_) {
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }

  // connect waits with pa_threaded_mainloop_wait, which needs the loop's lock held, so the lock is
  // taken around it.
  bool open(std::string* error) override {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_ || pa_threaded_mainloop_start(loop_) < 0) {
      if (error) *error = "the PulseAudio client cannot start";
      return false;
    }
    pa_threaded_mainloop_lock(loop_);
    bool ok = connect(error);
    pa_threaded_mainloop_unlock(loop_);
    return ok;
  }

  // Hands over every sample the read callback gathered since the last call, whatever their count.
  // Samples buffered before a failure are still delivered first; the failure is reported on a
  // later call.
  bool read(AudioChunk& chunk, std::string* error) override {
    std::unique_lock<std::mutex> lock(bufferLock_);
    arrived_.wait_for(lock, std::chrono::milliseconds(50), [&] { return !buffer_.empty() || failed_; });
    if (!buffer_.empty()) {
      chunk.samples.swap(buffer_);
      buffer_.clear();
      return true;
    }
    // Timed out with nothing buffered and no failure: true, so the listener can look at its stop
    // flag.
    if (!failed_) return true;
    if (error) *error = description() + " is gone: " + why_;
    return false;
  }

  std::string description() const override {
    return "PulseAudio source " + (device_.empty() ? std::string("(default)") : device_);
  }

 private:
  // Under the loop's lock.
  bool connect(std::string* error) {
    // NOAUTOSPAWN: with no server running, the connect fails rather than starting one, and
    // DeviceSource falls back to ALSA. The loop waits until the state callback signals READY or a
    // failed state.
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Tarvex J41");
    pa_context_set_state_callback(context_, &PulseSource::onContextState, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return fail(error);
    for (;;) {
      pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state)) return fail(error);
      pa_threaded_mainloop_wait(loop_);
    }
    // The server converts the source's own format into this signed 16-bit mono stream.
    pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(kSampleRate), 1};
    stream_ = pa_stream_new(context_, "captain's voice", &spec, nullptr);
    if (!stream_) return fail(error);
    pa_stream_set_state_callback(stream_, &PulseSource::onStreamState, this);
    pa_stream_set_read_callback(stream_, &PulseSource::onReadable, this);
    pa_buffer_attr attr{};
    // maxlength -1 leaves the buffer's size to the server; fragsize with ADJUST_LATENCY asks for
    // fragments of about one read.
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(kReadSamples * sizeof(int16_t));
    // Not moved to another source when this one goes (a headset unplugged): the laptop's own
    // microphone would hear the crew on the speakers, and the captain would not know. It fails.
    if (pa_stream_connect_record(
            stream_, device_.empty() ? nullptr : device_.c_str(), &attr,
            static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) < 0)
      return fail(error);
    for (;;) {
      pa_stream_state_t state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) return true;
      if (!PA_STREAM_IS_GOOD(state)) return fail(error);
      pa_threaded_mainloop_wait(loop_);
    }
  }

  bool fail(std::string* error) {
    if (error) *error = pa_strerror(pa_context_errno(context_));
    return false;
  }

  // Runs on the loop thread. Only the first failure's reason is kept, and read is woken to report
  // it.
  void lost() {
    std::lock_guard<std::mutex> lock(bufferLock_);
    if (!failed_) why_ = pa_strerror(pa_context_errno(context_));
    failed_ = true;
    arrived_.notify_all();
  }

  // The signal wakes connect's wait, which then rechecks the state.
  static void onContextState(pa_context* c, void* self) {
    auto* me = static_cast<PulseSource*>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) me->lost();
    pa_threaded_mainloop_signal(me->loop_, 0);
  }
  static void onStreamState(pa_stream* s, void* self) {
    auto* me = static_cast<PulseSource*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s))) me->lost();
    pa_threaded_mainloop_signal(me->loop_, 0);
  }
  // Drains every readable fragment. A fragment with no data is a hole and becomes that many zeros.
  // pa_stream_drop is needed for holes too, or the same fragment would be peeked again.
  static void onReadable(pa_stream* s, size_t, void* self) {
    auto* me = static_cast<PulseSource*>(self);
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) {
      {
        std::lock_guard<std::mutex> lock(me->bufferLock_);
        size_t n = bytes / sizeof(int16_t);
        if (data) {
          const auto* samples = static_cast<const int16_t*>(data);
          me->buffer_.insert(me->buffer_.end(), samples, samples + n);
        } else {
          me->buffer_.insert(me->buffer_.end(), n, 0);  // a hole in the stream: quiet
        }
      }
      pa_stream_drop(s);
    }
    me->arrived_.notify_all();
  }

  std::string device_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::mutex bufferLock_;
  std::condition_variable arrived_;
  std::vector<int16_t> buffer_;
  bool failed_ = false;
  std::string why_;
};

// An ALSA error handler that discards every message.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

class AlsaSource final : public AudioSource {
 public:
  explicit AlsaSource(std::string device) : device_(device.empty() ? "default" : std::move(device)) {}
  ~AlsaSource() override {
    if (pcm_) snd_pcm_close(pcm_);
  }
  // The arguments are 1 channel at kSampleRate, with ALSA allowed to resample, and 100000 µs (100
  // ms) of latency. On failure pcm_ is closed and nulled so the destructor does not close it
  // again.
  bool open(std::string* error) override {
    snd_lib_error_set_handler(quietAlsa);  // its own messages would garble the terminal; we report
    int rc = snd_pcm_open(&pcm_, device_.c_str(), SND_PCM_STREAM_CAPTURE, 0);
    if (rc >= 0)
      rc = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kSampleRate, 1,
                              100000);
    if (rc < 0) {
      if (pcm_) snd_pcm_close(pcm_);
      pcm_ = nullptr;
      if (error) *error = snd_strerror(rc);
      return false;
    }
    return true;
  }
  bool read(AudioChunk& chunk, std::string* error) override {
    // Timed out: the chunk is left as it is and true returned.
    if (snd_pcm_wait(pcm_, 50) == 0) return true;  // nothing yet: the listener may want to stop
    chunk.samples.resize(kReadSamples);
    snd_pcm_sframes_t n = snd_pcm_readi(pcm_, chunk.samples.data(), kReadSamples);
    // snd_pcm_recover with silent set restarts the device; the chunk comes back empty and true.
    // Only when recovery fails does the error below report it.
    if (n == -EPIPE || n == -ESTRPIPE || n == -EINTR) {  // an overrun or a suspend: carry on
      n = snd_pcm_recover(pcm_, static_cast<int>(n), 1);
      chunk.samples.clear();
      if (n >= 0) return true;
    }
    if (n < 0) {
      chunk.samples.clear();
      if (error) *error = description() + " failed: " + snd_strerror(static_cast<int>(n));
      return false;
    }
    chunk.samples.resize(static_cast<size_t>(n));
    return true;
  }
  std::string description() const override { return "ALSA device " + device_; }

 private:
  std::string device_;
  snd_pcm_t* pcm_ = nullptr;
};

// PulseAudio first (the desktop's sound server, which follows the user's choice of headset); ALSA
// when there is no server or it does not know the device.
class DeviceSource final : public AudioSource {
 public:
  explicit DeviceSource(std::string device) : device_(std::move(device)) {}
  // Both back ends get the same device name; AlsaSource uses "default" for an empty one. When both
  // fail, the error carries both reasons. read needs a successful open first, since open_ is null
  // until then.
  bool open(std::string* error) override {
    std::string pulseWhy, alsaWhy;
    auto pulse = std::make_unique<PulseSource>(device_);
    if (pulse->open(&pulseWhy)) {
      open_ = std::move(pulse);
      return true;
    }
    auto alsa = std::make_unique<AlsaSource>(device_);
    if (alsa->open(&alsaWhy)) {
      open_ = std::move(alsa);
      return true;
    }
    if (error)
      *error = "no capture device " + (device_.empty() ? std::string("(default)") : "\"" + device_ + "\"") +
               ": PulseAudio: " + pulseWhy + "; ALSA: " + alsaWhy;
    return false;
  }
  bool read(AudioChunk& chunk, std::string* error) override { return open_->read(chunk, error); }
  std::string description() const override {
    return open_ ? open_->description()
                 : "capture device " + (device_.empty() ? std::string("(default)") : device_);
  }

 private:
  std::string device_;
  std::unique_ptr<AudioSource> open_;
};

// ---- a recording ----

class WavSource final : public AudioSource {
 public:
  explicit WavSource(std::string path) : path_(std::move(path)) {}
  bool open(std::string* error) override { return readWav(path_, all_, error); }
  // open loaded the whole file. Each read gives 1/10 s, the last piece shorter: 4000 samples at 16
  // kHz come out as 1600, 1600 and 800, then false with no error, marking the recording's end.
  bool read(AudioChunk& chunk, std::string*) override {
    if (next_ >= all_.size()) return false;
    size_t n = std::min<size_t>(kSampleRate / 10, all_.size() - next_);
    chunk.samples.assign(all_.begin() + static_cast<long>(next_),
                         all_.begin() + static_cast<long>(next_ + n));
    next_ += n;
    return true;
  }
  std::string description() const override { return "recording " + path_; }

 private:
  std::string path_;
  std::vector<int16_t> all_;
  size_t next_ = 0;
};

// ---- the pushed stream ----

struct PushedStream {
  std::mutex lock;
  std::condition_variable arrived;
  bool listening = false;
  // Set between streamTalkBegin and streamTalkEnd; pushes outside it are refused.
  bool talkOpen = false;
  std::deque<AudioChunk> chunks;  // the last one is still growing unless it has talkEnded
  // Samples queued and not yet read. streamPush keeps it at or below kStreamBacklogSamples, so the
  // subtraction there cannot wrap.
  size_t backlog = 0;

  void clear() {  // under lock
    chunks.clear();
    backlog = 0;
    talkOpen = false;
  }
};

// A function-local static, made on first use and shared by every StreamSource and push function.
PushedStream& pushed() {
  static PushedStream stream;
  return stream;
}

class StreamSource final : public AudioSource {
 public:
  // Only the source that opened the stream gives it up. Unread audio and any open talk are dropped
  // so the next listener starts fresh.
  ~StreamSource() override {
    if (!listening_) return;
    PushedStream& s = pushed();
    std::lock_guard<std::mutex> lock(s.lock);
    s.listening = false;
    s.clear();
  }
  // Leftovers from before are cleared so the new listener hears only what is pushed from now on.
  bool open(std::string* error) override {
    PushedStream& s = pushed();
    std::lock_guard<std::mutex> lock(s.lock);
    if (s.listening) {
      if (error) *error = "the pushed audio stream has a listener already";
      return false;
    }
    s.clear();
    s.listening = listening_ = true;
    return true;
  }
  bool read(AudioChunk& chunk, std::string*) override {
    PushedStream& s = pushed();
    std::unique_lock<std::mutex> lock(s.lock);
    // The oldest chunk is taken whole, even when streamPush is still growing it. A talk can
    // therefore arrive in several chunks, the last carrying talkEnded.
    s.arrived.wait_for(lock, std::chrono::milliseconds(50), [&] { return !s.chunks.empty(); });
    if (s.chunks.empty()) return true;
    chunk = std::move(s.chunks.front());
    s.chunks.pop_front();
    s.backlog -= chunk.samples.size();
    return true;
  }
  std::string description() const override { return "pushed audio stream"; }

 private:
  bool listening_ = false;
};

}  // namespace

std::unique_ptr<AudioSource> makeDeviceSource(const std::string& device) {
  return std::make_unique<DeviceSource>(device);
}
std::unique_ptr<AudioSource> makeWavSource(const std::string& path) {
  return std::make_unique<WavSource>(path);
}
std::unique_ptr<AudioSource> makeStreamSource() { return std::make_unique<StreamSource>(); }

bool streamTalkBegin() {
  PushedStream& s = pushed();
  std::lock_guard<std::mutex> lock(s.lock);
  if (!s.listening || s.talkOpen) return false;
  s.talkOpen = true;
  return true;
}

// Returns how many samples were queued, which may be fewer than count. With room for 100 more
// samples, a push of 300 queues 100 and returns 100. A null pointer, no listener, no open talk or
// a full backlog gives 0.
size_t streamPush(const int16_t* pcm16k, size_t count) {
  if (!pcm16k) return 0;
  PushedStream& s = pushed();
  std::lock_guard<std::mutex> lock(s.lock);
  if (!s.listening || !s.talkOpen) return 0;
  size_t taken = std::min(count, kStreamBacklogSamples - s.backlog);
  if (taken == 0) return 0;
  // A new chunk starts when the reader took the growing one or the last one ended a previous talk.
  if (s.chunks.empty() || s.chunks.back().talkEnded) s.chunks.emplace_back();
  std::vector<int16_t>& tail = s.chunks.back().samples;
  tail.insert(tail.end(), pcm16k, pcm16k + taken);
  s.backlog += taken;
  s.arrived.notify_one();
  return taken;
}

void streamTalkEnd() {
  PushedStream& s = pushed();
  std::lock_guard<std::mutex> lock(s.lock);
  // Nothing happens when no talk is open, so a repeated end is harmless.
  if (!s.talkOpen) return;
  s.talkOpen = false;
  // When the reader already took this talk's samples, an empty chunk carries the end mark.
  if (s.chunks.empty() || s.chunks.back().talkEnded) s.chunks.emplace_back();
  s.chunks.back().talkEnded = true;
  s.arrived.notify_one();
}

bool streamListening() {
  PushedStream& s = pushed();
  std::lock_guard<std::mutex> lock(s.lock);
  return s.listening;
}

}  // namespace tvx::speech
