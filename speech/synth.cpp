/*
 * Turns text into 16 kHz mono speech with espeak-ng, lays a pink-noise-and-drone floor under a
 * clip at a chosen SNR, and reads and writes 16-bit PCM WAV files. espeak-ng is shared
 * process-wide behind one lock. On first use synthesize initialises it and installs collect as its
 * callback, then for each call points g_sink at a local buffer while one synchronous synthesis
 * runs. The buffer is resampled with the same windowed-sinc resample that readWav uses.
 * addNoiseFloor measures the unpadded speech with speechPower and scales the noise against that
 * level.
 */
#include "speech/synth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>

#include <espeak-ng/speak_lib.h>

namespace tvx::speech {
namespace {

// Held for each whole synthesize call, including the first-time initialisation, because
// g_espeakRate, g_sink and espeak-ng's current voice and parameters are shared between calls.
std::mutex g_espeakLock;
int g_espeakRate = 0;  // espeak-ng's output rate once initialised; -1 when it could not start
// Points at synthesize's local buffer only while espeak_Synth and espeak_Synchronize run, and is
// null otherwise, so collect drops any audio that arrives outside a call.
std::vector<int16_t>* g_sink = nullptr;

// espeak-ng's synth callback appends each block of samples to g_sink; returning 0 lets synthesis
// go on.
int collect(short* wav, int count, espeak_EVENT*) {
  if (wav && count > 0 && g_sink) g_sink->insert(g_sink->end(), wav, wav + count);
  return 0;
}

// Normalised sinc, sin(pi x)/(pi x), with its limit 1 taken near x = 0 so there is no division by
// zero.
double sinc(double x) { return std::fabs(x) < 1e-9 ? 1.0 : std::sin(M_PI * x) / (M_PI * x); }

// Reads n bytes as a little-endian value, highest byte first into the shift: bytes 0x10 0x27 with
// n = 2 give 0x27, then 0x2710 = 10000.
uint32_t readLe(const unsigned char* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Appends v as n little-endian bytes, lowest first; bits above 8*n are dropped.
void putLe(std::string& out, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// By name ("en-us", "en-us+f3"), else by language ("en-gb" is the language of the voice "gmw/en").
bool selectVoice(const std::string& name) {
  if (espeak_SetVoiceByName(name.c_str()) == EE_OK) return true;
  size_t plus = name.find('+');
  // With no '+', substr(0, npos) keeps the whole name, so the full name is tried as a language.
  std::string language = name.substr(0, plus);
  espeak_VOICE wanted{};
  wanted.languages = language.c_str();
  if (espeak_SetVoiceByProperties(&wanted) != EE_OK) return false;
  const espeak_VOICE* chosen = espeak_GetCurrentVoice();
  // A '+variant' is put back on the identifier the language lookup chose: "en-gb+f3" has plus = 5,
  // language "en-gb", chosen "gmw/en", and tries "gmw/en+f3".
  if (plus == std::string::npos || !chosen || !chosen->identifier) return true;
  std::string withVariant = std::string(chosen->identifier) + name.substr(plus);
  return espeak_SetVoiceByName(withVariant.c_str()) == EE_OK;
}

}  // namespace

// Each output sample i sits at input time t = i*step and sums the inputs within half taps on
// either side, each weighted by a band-limited sinc and a Hann window.
std::vector<int16_t> resample(const std::vector<int16_t>& in, int fromRate, int toRate) {
  if (fromRate == toRate || in.empty()) return in;
  const double step = static_cast<double>(fromRate) / toRate;
  // The cutoff lies below the lower of the two Nyquist limits, with an 8% margin: 22050 to 16000
  // Hz gives min(1, 0.7256)*0.92 ≈ 0.668.
  const double cutoff = std::min(1.0, static_cast<double>(toRate) / fromRate) * 0.92;
  // A lower cutoff widens the kernel: ceil(12/0.668) = 18 taps per side, while upsampling gives
  // ceil(12/0.92) = 14.
  const int half = static_cast<int>(std::ceil(12 / cutoff));
  // Truncated: 1000 samples from 22050 to 16000 Hz have step 1.378125 and give 725 outputs.
  const size_t outCount = static_cast<size_t>(in.size() / step);
  std::vector<int16_t> out(outCount);
  for (size_t i = 0; i < outCount; ++i) {
    double t = i * step;
    long center = static_cast<long>(t);
    double acc = 0;
    for (long n = center - half + 1; n <= center + half; ++n) {
      // Taps beyond either end of the clip count as zero.
      if (n < 0 || n >= static_cast<long>(in.size())) continue;
      double d = t - n;
      double w = 0.5 + 0.5 * std::cos(M_PI * d / half);  // Hann window
      // Scaling by cutoff keeps the passband gain near 1 as the narrowed sinc widens.
      acc += in[n] * cutoff * sinc(cutoff * d) * w;
    }
    // Clamped before narrowing, so overshoot from ringing saturates instead of wrapping.
    out[i] = static_cast<int16_t>(std::clamp(acc, -32768.0, 32767.0));
  }
  return out;
}

std::vector<int16_t> synthesize(const std::string& text, const SynthVoice& voice, std::string* error) {
  std::lock_guard<std::mutex> lock(g_espeakLock);
  // 0 means not yet tried; a failed start is stored as -1, so later calls fail at once without
  // retrying.
  if (g_espeakRate == 0) {
    g_espeakRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
    if (g_espeakRate <= 0)
      g_espeakRate = -1;
    else
      espeak_SetSynthCallback(collect);
  }
  if (g_espeakRate < 0) {
    if (error) *error = "espeak-ng could not start (is espeak-ng-data installed?)";
    return {};
  }
  if (!selectVoice(voice.name)) {
    if (error) *error = "espeak-ng has no voice \"" + voice.name + "\"";
    return {};
  }
  // Set on every call because espeak-ng keeps these parameters from one synthesis to the next.
  espeak_SetParameter(espeakRATE, voice.rateWpm, 0);
  espeak_SetParameter(espeakPITCH, voice.pitch, 0);
  espeak_SetParameter(espeakRANGE, voice.range, 0);
  std::vector<int16_t> raw;
  g_sink = &raw;
  espeak_ERROR rc =
      espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
  // Waits until espeak-ng has finished, so every block has reached raw before g_sink is cleared.
  espeak_Synchronize();
  g_sink = nullptr;
  // Silence is reported as a failure, just like an error code.
  if (rc != EE_OK || raw.empty()) {
    if (error) *error = "espeak-ng could not speak \"" + text + "\"";
    return {};
  }
  return resample(raw, g_espeakRate, kSampleRate);
}

double speechPower(const std::vector<int16_t>& samples) {
  // 320 samples per 20 ms frame; a trailing partial frame is left out.
  const size_t frame = kSampleRate / 50;
  std::vector<double> framePower;
  for (size_t f = 0; f + frame <= samples.size(); f += frame) {
    double p = 0;
    for (size_t i = f; i < f + frame; ++i) p += double(samples[i]) * samples[i];
    framePower.push_back(p / frame);
  }
  double peak = framePower.empty() ? 0 : *std::max_element(framePower.begin(), framePower.end());
  double sum = 0;
  int active = 0;
  for (double p : framePower)
    if (p > peak * 1e-3) sum += p, ++active;
  return active ? sum / active : 1e6;
}

void addNoiseFloor(std::vector<int16_t>& samples, double snrDb, uint32_t seed, int paddingMs) {
  // The default 300 ms gives 16000*300/1000 = 4800 samples on each side; negative padding counts
  // as zero.
  const size_t pad = static_cast<size_t>(kSampleRate) * std::max(paddingMs, 0) / 1000;
  std::vector<double> x(samples.size() + 2 * pad, 0.0);
  for (size_t i = 0; i < samples.size(); ++i) x[pad + i] = samples[i];
  // Measured on the unpadded clip, so the added silence does not lower the level.
  const double level = speechPower(samples);

  // Cockpit noise: pink noise (Kellet's filter) plus a propeller drone at the blade-pass frequency
  // and its harmonics.
  std::mt19937 rng(seed);
  std::normal_distribution<double> white(0.0, 1.0);
  std::vector<double> noise(x.size());
  double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
  // The drone's base frequency is 92 to 108 Hz, picked by the seed.
  const double bladePass = 92.0 + (seed % 17);
  for (size_t i = 0; i < noise.size(); ++i) {
    double w = white(rng);
    b0 = 0.99886 * b0 + w * 0.0555179;
    b1 = 0.99332 * b1 + w * 0.0750759;
    b2 = 0.96900 * b2 + w * 0.1538520;
    b3 = 0.86650 * b3 + w * 0.3104856;
    b4 = 0.55000 * b4 + w * 0.5329522;
    b5 = -0.7616 * b5 - w * 0.0168980;
    double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
    // Updated after use, so b6 carries the previous sample's white value into the next sum.
    b6 = w * 0.115926;
    double t = static_cast<double>(i) / kSampleRate;
    double drone = 0;
    // Four harmonics at 1/h amplitude, each with a phase offset of h radians.
    for (int h = 1; h <= 4; ++h) drone += std::sin(2 * M_PI * bladePass * h * t + h) / h;
    noise[i] = pink + 0.8 * drone;
  }
  double noisePower = 0;
  for (double n : noise) noisePower += n * n;
  // The max avoids a division by zero for an empty clip with no padding.
  noisePower /= std::max<size_t>(noise.size(), 1);
  // Puts the noise power snrDb below the speech: at 30 dB with level 1e6 and noisePower 4, gain =
  // sqrt(1e6/1000/4) ≈ 15.8.
  double gain = std::sqrt(level / std::pow(10.0, snrDb / 10.0) / std::max(noisePower, 1e-12));
  // Grows the caller's clip to the padded length; every sample is overwritten below.
  samples.resize(x.size());
  for (size_t i = 0; i < x.size(); ++i)
    samples[i] = static_cast<int16_t>(std::clamp(x[i] + gain * noise[i], -32768.0, 32767.0));
}

bool readWav(const std::string& path, std::vector<int16_t>& samples, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = path + ": " + why;
    return false;
  };
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot be opened");
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  if (data.size() < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
    return fail("not a RIFF/WAVE file");
  uint32_t channels = 0, rate = 0, bits = 0, format = 0;
  size_t pos = 12;
  const unsigned char* pcm = nullptr;
  size_t pcmBytes = 0;
  // Walks the chunks after the 12-byte RIFF header; each is a 4-byte id and a 4-byte size,
  // followed by its body.
  while (pos + 8 <= data.size()) {
    uint32_t size = readLe(p + pos + 4, 4);
    size_t body = pos + 8;
    // The body is clipped to the bytes present, so a truncated data chunk still yields the samples
    // it has.
    size_t avail = std::min<size_t>(size, data.size() - body);
    if (std::memcmp(p + pos, "fmt ", 4) == 0 && avail >= 16) {
      format = readLe(p + body, 2);
      channels = readLe(p + body + 2, 2);
      rate = readLe(p + body + 4, 4);
      bits = readLe(p + body + 14, 2);
    } else if (std::memcmp(p + pos, "data", 4) == 0) {
      pcm = p + body;
      pcmBytes = avail;
    }
    // Odd-sized chunks are followed by one pad byte, which is skipped.
    pos = body + size + (size & 1);
  }
  // A file with no usable fmt chunk leaves format at 0 and fails here.
  if (format != 1 || bits != 16) return fail("only 16-bit PCM is supported");
  if (channels < 1 || channels > 8 || rate < 4000 || rate > 192000) return fail("bad format block");
  if (!pcm) return fail("no data chunk");
  // A frame is 2 bytes per channel; a trailing partial frame is dropped.
  size_t frames = pcmBytes / (2 * channels);
  std::vector<int16_t> mono(frames);
  for (size_t f = 0; f < frames; ++f) {
    int sum = 0;
    for (uint32_t c = 0; c < channels; ++c)
      sum += static_cast<int16_t>(readLe(pcm + 2 * (f * channels + c), 2));
    // Channels are averaged into mono, and integer division truncates toward zero.
    mono[f] = static_cast<int16_t>(sum / static_cast<int>(channels));
  }
  samples = resample(mono, static_cast<int>(rate), kSampleRate);
  return true;
}

// Writes the 44-byte header: a RIFF size of 36 plus the data bytes, a 16-byte PCM fmt chunk (mono,
// kSampleRate, 32000 bytes per second, 2-byte frames, 16 bits), then the data chunk.
bool writeWav(const std::string& path, const std::vector<int16_t>& samples, std::string* error) {
  std::string out = "RIFF";
  uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
  putLe(out, 36 + bytes, 4);
  out += "WAVEfmt ";
  putLe(out, 16, 4);
  putLe(out, 1, 2);
  putLe(out, 1, 2);
  putLe(out, kSampleRate, 4);
  putLe(out, kSampleRate * 2, 4);
  putLe(out, 2, 2);
  putLe(out, 16, 2);
  out += "data";
  putLe(out, bytes, 4);
  // The cast to uint16_t keeps the two's-complement bits for putLe's shifts.
  for (int16_t s : samples) putLe(out, static_cast<uint16_t>(s), 2);
  std::ofstream f(path, std::ios::binary);
  if (!f || !f.write(out.data(), static_cast<std::streamsize>(out.size()))) {
    if (error) *error = path + ": cannot be written";
    return false;
  }
  return true;
}

}  // namespace tvx::speech
