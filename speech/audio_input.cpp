#include "speech/audio_input.h"

#include <alsa/asoundlib.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "speech/synth.h"

namespace tvx::speech {
namespace {

constexpr size_t kReadSamples = kSampleRate / 50;  // 20 ms: small reads keep the reaction quick

// ---- capture devices ----

class PulseSource final : public AudioSource {
 public:
  explicit PulseSource(std::string device) : device_(std::move(device)) {}
  ~PulseSource() override {
    if (stream_) pa_simple_free(stream_);
  }
  bool open(std::string* error) override {
    pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(kSampleRate), 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(kReadSamples * sizeof(int16_t));
    int code = 0;
    stream_ = pa_simple_new(nullptr, "Tarvex J41", PA_STREAM_RECORD, device_.empty() ? nullptr : device_.c_str(),
                            "captain's voice", &spec, nullptr, &attr, &code);
    if (!stream_ && error) *error = pa_strerror(code);
    return stream_ != nullptr;
  }
  bool read(AudioChunk& chunk, std::string* error) override {
    chunk.samples.resize(kReadSamples);
    int code = 0;
    if (pa_simple_read(stream_, chunk.samples.data(), kReadSamples * sizeof(int16_t), &code) < 0) {
      chunk.samples.clear();
      if (error) *error = description() + " failed: " + pa_strerror(code);
      return false;
    }
    return true;
  }
  std::string description() const override {
    return "PulseAudio source " + (device_.empty() ? std::string("(default)") : device_);
  }

 private:
  std::string device_;
  pa_simple* stream_ = nullptr;
};

void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

class AlsaSource final : public AudioSource {
 public:
  explicit AlsaSource(std::string device) : device_(device.empty() ? "default" : std::move(device)) {}
  ~AlsaSource() override {
    if (pcm_) snd_pcm_close(pcm_);
  }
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
    chunk.samples.resize(kReadSamples);
    snd_pcm_sframes_t n = snd_pcm_readi(pcm_, chunk.samples.data(), kReadSamples);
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
  bool read(AudioChunk& chunk, std::string*) override {
    if (next_ >= all_.size()) return false;
    size_t n = std::min<size_t>(kSampleRate / 10, all_.size() - next_);
    chunk.samples.assign(all_.begin() + static_cast<long>(next_), all_.begin() + static_cast<long>(next_ + n));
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
  bool talkOpen = false;
  std::deque<AudioChunk> chunks;  // the last one is still growing unless it has talkEnded
  size_t backlog = 0;

  void clear() {  // under lock
    chunks.clear();
    backlog = 0;
    talkOpen = false;
  }
};

PushedStream& pushed() {
  static PushedStream stream;
  return stream;
}

class StreamSource final : public AudioSource {
 public:
  ~StreamSource() override {
    if (!listening_) return;
    PushedStream& s = pushed();
    std::lock_guard<std::mutex> lock(s.lock);
    s.listening = false;
    s.clear();
  }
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
std::unique_ptr<AudioSource> makeWavSource(const std::string& path) { return std::make_unique<WavSource>(path); }
std::unique_ptr<AudioSource> makeStreamSource() { return std::make_unique<StreamSource>(); }

bool streamTalkBegin() {
  PushedStream& s = pushed();
  std::lock_guard<std::mutex> lock(s.lock);
  if (!s.listening || s.talkOpen) return false;
  s.talkOpen = true;
  return true;
}

size_t streamPush(const int16_t* pcm16k, size_t count) {
  if (!pcm16k) return 0;
  PushedStream& s = pushed();
  std::lock_guard<std::mutex> lock(s.lock);
  if (!s.listening || !s.talkOpen) return 0;
  size_t taken = std::min(count, kStreamBacklogSamples - s.backlog);
  if (taken == 0) return 0;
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
  if (!s.talkOpen) return;
  s.talkOpen = false;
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
