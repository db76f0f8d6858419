/*
 * Reads, checks and writes the engine's file formats. These are the line-based global-settings
 * text, the wave bank (a header, a table of frame ranges, then mono 16-bit samples) and the sound
 * bank (a header, a cue table, then a packed name table), along with whole-file helpers and a
 * small WAV reader. Integers are little-endian and read byte by byte, so parsing depends on
 * neither byte order nor alignment. Each bank stores a CRC-32 over everything after its header:
 * the parsers check it before reading table entries, and the writers fill it in last. A mapped
 * wave bank stays alive through the BankImage owner, which the parsed WaveBank keeps when it uses
 * samples in place.
 */
#include "banks.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include <fcntl.h>
#include <isa-l/crc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvx::audio {
namespace {

// Little-endian read at any alignment.
uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
void put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
// Overwrites four bytes already in the vector; used to patch the checksum once the rest is
// written.
void set32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}
// Reinterprets the stored bits as a float through memcpy, avoiding an aliasing cast.
float getFloat(const uint8_t* p) {
  uint32_t u = get32(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// Carriage returns are stripped too, so settings files with CRLF line ends parse the same.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The wave header is the 8-byte magic and six 32-bit fields (32 bytes); the sound header is the
// magic and four fields (24 bytes).
constexpr size_t kWaveHeader = 32;
constexpr size_t kSoundHeader = 24;
// Caps the wave count at 1,048,576, which keeps count * 8 and the table allocation bounded.
constexpr uint32_t kMaxWaves = 1u << 20;
constexpr size_t kChecksumChunk = size_t(1) << 20;

// The checksum of the image from `from` on. A mapped file is read through its descriptor, not the
// mapping: checking a bank must not make all of it resident nor fault in every page (the pages stay
// in the page cache, and a wave played later maps its own).
uint32_t imageChecksum(const BankImage& image, size_t from) {
  // Without a descriptor, the whole image is checksummed from memory. Otherwise it is read in 1
  // MiB preads, and if a read fails or hits end of file early, the rest is checksummed from the
  // mapping.
  if (image.fd < 0) return crc32(image.data + from, image.size - from);
  std::vector<uint8_t> chunk(kChecksumChunk);
  uint32_t c = 0;
  size_t at = from;
  while (at < image.size) {
    const ssize_t n = pread(image.fd, chunk.data(), std::min(chunk.size(), image.size - at), off_t(at));
    if (n <= 0) break;  // an unreadable file: the rest comes from the mapping
    c = crc32_gzip_refl(c, chunk.data(), size_t(n));
    at += size_t(n);
  }
  return at < image.size ? crc32_gzip_refl(c, image.data + at, image.size - at) : c;
}

}  // namespace

uint32_t crc32(const uint8_t* data, size_t size) {
  // ISA-L's gzip CRC-32 is this checksum (reflected 0xEDB88320, inverted in and out); it uses the
  // processor's carry-less multiply where there is one, about five times zlib's speed.
  return crc32_gzip_refl(0, data, size);
}

// Folds only ASCII A-Z: "Engine_Fire" becomes "engine_fire", and bytes above 0x7F are left
// unchanged. The cue index and the duplicate check both use this key.
std::string foldCueName(std::string_view name) {
  std::string s(name);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

bool validOutputMode(std::string_view m) {
  return m == "auto" || m == "device" || m == "wave" || m == "null" || m == "render";
}

// `out` is touched only on success. Section headers are accepted and ignored, a later line for the
// same key overrides an earlier one, and any NUL byte rejects the text. Line numbers in errors
// start at 1 and count blank and comment lines.
bool parseGlobalSettings(std::string_view text, GlobalSettings& out, std::string& error) {
  GlobalSettings s;
  bool sawFormat = false;
  int lineNo = 0;
  if (text.find('\0') != std::string_view::npos) {
    error = "not a text file";
    return false;
  }
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    ++lineNo;
    line = trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      if (line.back() != ']') {
        error = "line " + std::to_string(lineNo) + ": unterminated section header";
        return false;
      }
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      error = "line " + std::to_string(lineNo) + ": expected key = value";
      return false;
    }
    std::string_view key = trim(line.substr(0, eq));
    std::string_view value = trim(line.substr(eq + 1));
    auto bad = [&](const char* what) {
      error = "line " + std::to_string(lineNo) + ": " + what + " '" + std::string(value) + "'";
      return false;
    };
    if (key == "format") {
      if (value != kSettingsFormat) return bad("unknown format");
      sawFormat = true;
    } else if (key == "output") {
      if (!validOutputMode(value)) return bad("output must be auto, device, wave, null or render, not");
      s.output = value;
    } else if (key == "wave_file") {
      s.waveFile = value;
    } else if (key == "device") {
      s.device = value;
    } else if (key == "devices") {
      s.devices = value;
    } else if (key == "play_log") {
      if (value == "on" || value == "1" || value == "yes")
        s.playLog = true;
      else if (value == "off" || value == "0" || value == "no")
        s.playLog = false;
      else
        return bad("play_log must be on or off, not");
    } else if (key == "render_rate") {
      char* end = nullptr;
      std::string v(value);
      unsigned long r = std::strtoul(v.c_str(), &end, 10);
      // The value must be all digits once trimmed; "-1" wraps to a huge number and fails the range
      // test.
      if (v.empty() || *end || r < 8000 || r > 192000) return bad("render_rate must be 8000..192000, not");
      s.renderRate = uint32_t(r);
    } else {
      error = "line " + std::to_string(lineNo) + ": unknown key '" + std::string(key) + "'";
      return false;
    }
  }
  if (!sawFormat) {
    error = "missing 'format = " + std::string(kSettingsFormat) + "'";
    return false;
  }
  out = s;
  return true;
}

// Produces text that parseGlobalSettings accepts. Empty wave_file, device and devices are left
// out, while format, output, play_log and render_rate are always written.
std::string formatGlobalSettings(const GlobalSettings& s) {
  std::string t;
  t += "# Tarvex J41 audio engine global settings\n";
  t += "format = " + std::string(kSettingsFormat) + "\n";
  t += "# auto: a real device in real time, silent in virtual time; device; wave (a WAV file written\n";
  t += "# while playing); null (silent); render (the whole mix rendered offline into wave_file)\n";
  t += "output = " + s.output + "\n";
  if (!s.waveFile.empty()) t += "wave_file = " + s.waveFile + "\n";
  if (!s.device.empty()) t += "device = " + s.device + "\n";
  if (!s.devices.empty()) t += "devices = " + s.devices + "\n";
  t += std::string("play_log = ") + (s.playLog ? "on" : "off") + "\n";
  t += "render_rate = " + std::to_string(s.renderRate) + "\n";
  return t;
}

// Rounds up to whole milliseconds: 44101 frames at 44100 Hz give 1001, and 44100 frames give 1000.
// An unknown wave or a zero rate gives 0.
uint32_t WaveBank::lengthMs(uint32_t wave) const {
  if (wave >= waves.size() || sampleRate == 0) return 0;
  return uint32_t((uint64_t(waves[wave].frameCount) * 1000 + sampleRate - 1) / sampleRate);
}

// A bare pointer has no owner, so the samples are always copied.
bool parseWaveBank(const uint8_t* data, size_t size, WaveBank& out, std::string& error) {
  return parseWaveBank(BankImage{data, size, nullptr}, out, error);
}

bool parseWaveBank(const BankImage& image, WaveBank& out, std::string& error) {
  const uint8_t* data = image.data;
  const size_t size = image.size;
  // Checks run in this order: magic, version 1, 8000..192000 Hz mono 16-bit, table within the
  // file, an even sample byte count, the checksum, and then each wave's range.
  if (size < kWaveHeader || std::memcmp(data, kWaveBankMagic, 8) != 0) {
    error = "not a wave bank (bad header)";
    return false;
  }
  uint32_t version = get32(data + 8), rate = get32(data + 12), channels = get32(data + 16);
  uint32_t bits = get32(data + 20), count = get32(data + 24), crc = get32(data + 28);
  if (version != 1) {
    error = "unsupported wave bank version " + std::to_string(version);
    return false;
  }
  if (rate < 8000 || rate > 192000 || channels != 1 || bits != 16) {
    error = "unsupported wave format";
    return false;
  }
  // 64-bit arithmetic: three waves need at least 32 + 24 = 56 bytes.
  if (count > kMaxWaves || kWaveHeader + uint64_t(count) * 8 > size) {
    error = "wave table larger than the file";
    return false;
  }
  size_t dataStart = kWaveHeader + size_t(count) * 8;
  if ((size - dataStart) % 2 != 0) {
    error = "truncated wave data";
    return false;
  }
  if (imageChecksum(image, kWaveHeader) != crc) {
    error = "checksum mismatch (damaged file)";
    return false;
  }
  uint64_t total = (size - dataStart) / 2;
  WaveBank b;
  b.sampleRate = rate;
  b.waves.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = data + kWaveHeader + size_t(i) * 8;
    b.waves[i] = {get32(p), get32(p + 4)};
    // Summed in 64 bits so that firstFrame + frameCount cannot wrap past the check.
    if (uint64_t(b.waves[i].firstFrame) + b.waves[i].frameCount > total) {
      error = "wave " + std::to_string(i) + " runs past the end of the data";
      return false;
    }
  }
  // The file's samples are little-endian 16-bit at an even offset: a mapping on a little-endian
  // machine is used as it stands.
  if (image.owner && std::endian::native == std::endian::little) {
    // The WaveBank shares the mapping's owner, so the samples stay mapped as long as the bank
    // holds it.
    b.mapping = image.owner;
    b.mappedFrames = reinterpret_cast<const int16_t*>(data + dataStart);
  } else {
    b.frames.resize(total);
    for (uint64_t i = 0; i < total; ++i) b.frames[i] = int16_t(get16(data + dataStart + i * 2));
  }
  out = std::move(b);
  return true;
}

// Serialises in-memory frames, always as version 1, mono and 16-bit, as parseWaveBank requires.
// The checksum covers the table and samples and is patched in at offset 28.
std::vector<uint8_t> writeWaveBank(const WaveBank& b) {
  std::vector<uint8_t> v(kWaveBankMagic, kWaveBankMagic + 8);
  put32(v, 1);
  put32(v, b.sampleRate);
  put32(v, 1);
  put32(v, 16);
  put32(v, uint32_t(b.waves.size()));
  put32(v, 0);  // checksum, filled below
  v.reserve(v.size() + b.waves.size() * 8 + b.frames.size() * 2);
  for (const auto& w : b.waves) {
    put32(v, w.firstFrame);
    put32(v, w.frameCount);
  }
  for (int16_t s : b.frames) put16(v, uint16_t(s));
  set32(v, 28, crc32(v.data() + kWaveHeader, v.size() - kWaveHeader));
  return v;
}

// Samples stream to a scratch file beside the target, so a large bank need not sit in memory. ok_
// stays false if the scratch file cannot be opened.
WaveBankWriter::WaveBankWriter(std::string path, uint32_t sampleRate)
    : path_(std::move(path)), scratchPath_(path_ + ".samples.tmp"), sampleRate_(sampleRate) {
  scratch_ = std::fopen(scratchPath_.c_str(), "w+b");
  ok_ = scratch_ != nullptr;
}

// The scratch file is removed whether or not finish succeeded.
WaveBankWriter::~WaveBankWriter() {
  if (scratch_) std::fclose(scratch_);
  std::remove(scratchPath_.c_str());
}

// The table entry is recorded even if the write fails; ok_ then stays false, so finish fails.
// Returns the new wave's index.
uint32_t WaveBankWriter::add(const int16_t* samples, size_t count) {
  waves_.push_back({uint32_t(frames_), uint32_t(count)});
  frames_ += count;
  std::vector<uint8_t> bytes;
  bytes.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) put16(bytes, uint16_t(samples[i]));
  if (ok_ && std::fwrite(bytes.data(), 1, bytes.size(), scratch_) != bytes.size()) ok_ = false;
  return uint32_t(waves_.size() - 1);
}

// The size of the finished bank: two waves of 1000 frames in total give 32 + 16 + 2000 = 2048
// bytes.
uint64_t WaveBankWriter::bytesWritten() const { return kWaveHeader + waves_.size() * 8 + frames_ * 2; }

bool WaveBankWriter::finish() {
  if (!ok_ || std::fflush(scratch_) != 0) return false;
  std::vector<uint8_t> head(kWaveBankMagic, kWaveBankMagic + 8);
  put32(head, 1);
  put32(head, sampleRate_);
  put32(head, 1);
  put32(head, 16);
  put32(head, uint32_t(waves_.size()));
  put32(head, 0);  // checksum of the table and the samples, below
  for (const auto& w : waves_) {
    put32(head, w.firstFrame);
    put32(head, w.frameCount);
  }
  // The checksum covers the table, then the samples: one pass over the scratch file, a second copies it.
  uint32_t crc = crc32_gzip_refl(0, head.data() + kWaveHeader, head.size() - kWaveHeader);
  std::vector<uint8_t> chunk(1 << 20);
  std::rewind(scratch_);
  for (size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), scratch_)) > 0;)
    crc = crc32_gzip_refl(crc, chunk.data(), n);
  set32(head, 28, crc);
  // The bank is written to path.tmp and renamed, so the target is only ever replaced by a complete
  // file; on failure the temporary file is removed.
  const std::string tmp = path_ + ".tmp";
  std::FILE* out = std::fopen(tmp.c_str(), "wb");
  bool ok = out && std::fwrite(head.data(), 1, head.size(), out) == head.size();
  std::rewind(scratch_);
  for (size_t n; ok && (n = std::fread(chunk.data(), 1, chunk.size(), scratch_)) > 0;)
    ok = std::fwrite(chunk.data(), 1, n, out) == n;
  ok = !std::ferror(scratch_) && ok;
  if (out) ok = std::fclose(out) == 0 && ok;
  if (ok) ok = std::rename(tmp.c_str(), path_.c_str()) == 0;
  if (!ok) std::remove(tmp.c_str());
  return ok;
}

// Each 16-byte cue entry holds a name offset, a name length, a wave index and a float volume.
// Names must be 1..kMaxCueName printable ASCII without blanks and unique case-insensitively
// ("Fire" and "FIRE" clash). The wave index is checked only against the count in this header.
bool parseSoundBank(const uint8_t* data, size_t size, SoundBank& out, std::string& error) {
  if (size < kSoundHeader || std::memcmp(data, kSoundBankMagic, 8) != 0) {
    error = "not a sound bank (bad header)";
    return false;
  }
  uint32_t version = get32(data + 8), count = get32(data + 12), waves = get32(data + 16);
  uint32_t crc = get32(data + 20);
  if (version != 1) {
    error = "unsupported sound bank version " + std::to_string(version);
    return false;
  }
  if (count > kMaxWaves * 16u || kSoundHeader + uint64_t(count) * 16 > size) {
    error = "cue table larger than the file";
    return false;
  }
  if (crc32(data + kSoundHeader, size - kSoundHeader) != crc) {
    error = "checksum mismatch (damaged file)";
    return false;
  }
  size_t namesStart = kSoundHeader + size_t(count) * 16;
  size_t namesSize = size - namesStart;
  SoundBank b;
  b.waveCount = waves;
  b.cues.resize(count);
  std::unordered_set<std::string> seen;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = data + kSoundHeader + size_t(i) * 16;
    uint32_t off = get32(p), len = get32(p + 4), wave = get32(p + 8);
    float vol = getFloat(p + 12);
    if (len == 0 || len > kMaxCueName || uint64_t(off) + len > namesSize) {
      error = "cue " + std::to_string(i) + ": name outside the name table";
      return false;
    }
    std::string name(reinterpret_cast<const char*>(data + namesStart + off), len);
    for (unsigned char c : name) {
      if (c < 0x21 || c > 0x7e) {
        error = "cue " + std::to_string(i) + ": name holds a blank or control character";
        return false;
      }
    }
    if (wave >= waves) {
      error = "cue '" + name + "' names wave " + std::to_string(wave) + " of " + std::to_string(waves);
      return false;
    }
    // The volume must be finite and within 0..16.
    if (!std::isfinite(vol) || vol < 0.0f || vol > 16.0f) {
      error = "cue '" + name + "': volume out of range";
      return false;
    }
    if (!seen.insert(foldCueName(name)).second) {
      error = "cue '" + name + "' appears twice";
      return false;
    }
    b.cues[i] = {std::move(name), wave, vol};
  }
  out = std::move(b);
  return true;
}

std::vector<uint8_t> writeSoundBank(const SoundBank& b) {
  std::vector<uint8_t> v(kSoundBankMagic, kSoundBankMagic + 8);
  put32(v, 1);
  put32(v, uint32_t(b.cues.size()));
  put32(v, b.waveCount);
  put32(v, 0);
  // Names are packed in cue order with running offsets: "ab" then "cde" get offsets 0 and 2.
  uint32_t off = 0;
  for (const auto& c : b.cues) {
    put32(v, off);
    put32(v, uint32_t(c.name.size()));
    put32(v, c.wave);
    uint32_t u;
    std::memcpy(&u, &c.volume, 4);
    put32(v, u);
    off += uint32_t(c.name.size());
  }
  for (const auto& c : b.cues) v.insert(v.end(), c.name.begin(), c.name.end());
  set32(v, 20, crc32(v.data() + kSoundHeader, v.size() - kSoundHeader));
  return v;
}

// errnoOut is 0 on success, the open errno on open failure, and errno (or EIO if that is 0) on a
// read error.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& out, int& errnoOut) {
  errnoOut = 0;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    errnoOut = errno;
    return false;
  }
  out.clear();
  // Sized from the file up front: growing by doubling held up to three times the wave bank at once.
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long size = std::ftell(f);
    if (size > 0) out.reserve(size_t(size));
    std::rewind(f);
  }
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  bool ok = !std::ferror(f);
  if (!ok) errnoOut = errno ? errno : EIO;
  std::fclose(f);
  return ok;
}

// Only regular files are accepted. An empty file succeeds with null data, size 0, no owner and fd
// -1. Otherwise the descriptor stays open, and the owner's deleter unmaps and closes it when the
// last copy goes.
bool mapWholeFile(const std::string& path, BankImage& out, int& errnoOut) {
  errnoOut = 0;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    errnoOut = errno;
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    errnoOut = errno ? errno : EINVAL;
    close(fd);
    return false;
  }
  const size_t size = size_t(st.st_size);
  void* p = size > 0 ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
  // Saved straight after mmap, before close can change errno.
  const int mapErrno = errno;
  if (p == MAP_FAILED) {
    close(fd);
    errnoOut = mapErrno;
    return false;
  }
  out.data = static_cast<const uint8_t*>(p);
  out.size = size;
  if (!p) {  // an empty file
    close(fd);
    out.owner = nullptr;
    out.fd = -1;
    return true;
  }
  out.fd = fd;  // kept open with the mapping, for the checksum's reads
  out.owner = std::shared_ptr<const void>(p, [size, fd](const void* q) {
    munmap(const_cast<void*>(q), size);
    close(fd);
  });
  return true;
}

// Written to path.tmp and renamed. fclose is checked because buffered write errors can first
// appear there.
bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  ok = (std::fclose(f) == 0) && ok;
  if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(tmp.c_str());
  return ok;
}

// Walks the RIFF chunks. A fmt chunk must come before data and describe PCM (format 1) at 16 bits;
// samples are returned interleaved, as stored. A data length beyond the file is cut to the bytes
// present.
bool readWav(const std::string& path, WavInfo& out, std::string& error) {
  std::vector<uint8_t> d;
  int e;
  if (!readWholeFile(path, d, e)) {
    error = "cannot read " + path;
    return false;
  }
  if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) || std::memcmp(d.data() + 8, "WAVE", 4)) {
    error = "not a WAV file";
    return false;
  }
  size_t p = 12;
  bool haveFmt = false;
  while (p + 8 <= d.size()) {
    uint32_t len = get32(d.data() + p + 4);
    const uint8_t* body = d.data() + p + 8;
    size_t avail = d.size() - p - 8;
    if (!std::memcmp(d.data() + p, "fmt ", 4) && len >= 16 && avail >= 16) {
      if (get16(body) != 1 || get16(body + 14) != 16) {
        error = "not 16-bit PCM";
        return false;
      }
      out.channels = get16(body + 2);
      out.sampleRate = get32(body + 4);
      haveFmt = true;
    } else if (!std::memcmp(d.data() + p, "data", 4) && haveFmt) {
      size_t n = std::min<size_t>(len, avail) / 2;
      out.samples.resize(n);
      for (size_t i = 0; i < n; ++i) out.samples[i] = int16_t(get16(body + i * 2));
      return true;
    }
    // Chunks are padded to even length: an 11-byte chunk moves on 8 + 11 + 1 = 20 bytes.
    p += 8 + len + (len & 1);
  }
  error = "no data chunk";
  return false;
}

}  // namespace tvx::audio
