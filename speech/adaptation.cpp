#include "speech/adaptation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <ftw.h>
#include <pocketsphinx.h>
#include <spawn.h>
#include <sphinxbase/cmd_ln.h>
#include <sphinxbase/fe.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "speech/grammar.h"
#include "speech/sphinx_decoder.h"
#include "speech/synth.h"
#include "tvx/system.h"

extern char** environ;

namespace tvx::speech {
namespace {

constexpr const char* kProfileMagic = "tarvex voice profile 1";
// Where Debian's sphinxtrain keeps its programs; $TVX_SPHINXTRAIN overrides.
constexpr const char* kSphinxtrainDir = "/usr/lib/sphinxtrain";
constexpr int kToolSeconds = 120;  // bw takes a few seconds for sixty phrases
constexpr const char* kMdefConvert = "/usr/bin/pocketsphinx_mdef_convert";

// ---- readings ----

// A reading's checks (16-bit samples): speech below kQuietDbfs is too quiet for the model (the
// microphone path's gain control brings speech to about -12 dBFS); more than kClippedShare of the
// samples at full scale is clipped; speech within kEdgeMs of either end was cut off.
constexpr double kQuietDbfs = -42;
constexpr int16_t kFullScale = 32000;
constexpr double kClippedShare = 0.001;
constexpr size_t kEdgeMs = 40;
constexpr double kSpeechSpanDb = 12;  // the loudest frames over the quietest: below, no speech at all

std::string toolsDir() {
  const char* env = std::getenv("TVX_SPHINXTRAIN");
  return env && *env ? env : kSphinxtrainDir;
}

std::string modelFolder(const std::string& modelDir) {
  return (modelDir.empty() ? PhraseDecoder::defaultModelDir() : modelDir) + "/en-us";
}

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return !in.bad();
}

bool writeFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
  out.close();
  return !out.fail();
}

// What identifies the acoustic model: a hash of the files a transform is tied to. Kept for the
// process's life (the model is 5 MB).
std::string hashModel(const std::string& hmm) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (const char* file : {"mdef", "means", "variances"}) {
    std::string data;
    if (!readFile(hmm + "/" + file, data)) return "";
    for (unsigned char c : data) h = (h ^ c) * 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

std::string modelFingerprint(const std::string& hmm) {
  static std::mutex lock;
  static std::map<std::string, std::string> known;
  std::lock_guard<std::mutex> guard(lock);
  auto [at, added] = known.try_emplace(hmm);
  if (added) at->second = hashModel(hmm);
  return at->second;
}

// The model's feature settings (feat.params: "-name value" lines).
std::map<std::string, std::string> featureParams(const std::string& hmm) {
  std::map<std::string, std::string> params;
  std::ifstream in(hmm + "/feat.params");
  for (std::string name, value; in >> name >> value;) params[name] = value;
  return params;
}

// The streams' lengths of the model's features ("0-12/13-25/26-38": 13 13 13).
std::vector<int> streamLengths(const std::map<std::string, std::string>& params) {
  auto sv = params.find("-svspec");
  if (sv == params.end()) return {39};
  std::vector<int> lengths;
  std::istringstream in(sv->second);
  for (std::string stream; std::getline(in, stream, '/');) {
    int first = 0, last = 0;
    if (std::sscanf(stream.c_str(), "%d-%d", &first, &last) != 2 || last < first) return {};
    lengths.push_back(last - first + 1);
  }
  return lengths;
}

// A temporary folder removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    char path[] = "/tmp/tvx-enrol-XXXXXX";
    if (mkdtemp(path)) path_ = path;
  }
  ~TempFolder() {
    if (!path_.empty())
      nftw(
          path_.c_str(), [](const char* p, const struct stat*, int, FTW*) { return remove(p); }, 16,
          FTW_DEPTH | FTW_PHYS);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs a program with these arguments (no shell), its output into logPath; true when it exits 0.
bool runTool(const std::vector<std::string>& args, const std::string& logPath, std::string* error) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  std::string name = args[0].substr(args[0].rfind('/') + 1);
  if (rc != 0) {
    *error =
        "cannot run " + args[0] + ": " + std::strerror(rc) + " (are sphinxtrain and pocketsphinx installed?)";
    return false;
  }
  // The tools retry a file they cannot open for minutes: one that runs too long is stopped.
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kToolSeconds);
  pid_t done = 0;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 || (done < 0 && errno == EINTR)) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      *error = name + " took more than " + std::to_string(kToolSeconds) + " s and was stopped";
      return false;
    }
    usleep(20000);
  }
  if (done > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  // The tool's last error line says most.
  std::string log, last;
  readFile(logPath, log);
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("ERROR", 0) == 0 || line.rfind("FATAL", 0) == 0) last = line;
  *error = name + " failed" + (last.empty() ? "" : ": " + last);
  return false;
}

// The model's mixture weights as sphinxtrain reads them. A model packed for decoding ships them
// only quantised (sendump: 8-bit negated logarithms, one byte per senone for each codeword); they
// are unpacked into a Sphinx-III parameter file.
bool writeMixtureWeights(const std::string& hmm, const std::string& out, std::string* error) {
  std::string mixw;
  if (readFile(hmm + "/mixture_weights", mixw)) return writeFile(out, mixw);
  std::string dump;
  if (!readFile(hmm + "/sendump", dump)) {
    *error = "the acoustic model in " + hmm + " has neither mixture_weights nor sendump";
    return false;
  }
  size_t at = 0;
  auto int32At = [&](uint32_t& v) {
    if (at + 4 > dump.size()) return false;
    std::memcpy(&v, dump.data() + at, 4);
    at += 4;
    return true;
  };
  int features = 1, shift = 10, clusters = 0;
  for (uint32_t len = 0;;) {  // a title, then "name value" strings up to an empty one
    if (!int32At(len) || len > 65536 || at + len > dump.size()) break;
    std::string text(dump.data() + at, len ? len - 1 : 0);
    at += len;
    if (len == 0) break;
    std::sscanf(text.c_str(), "feature_count %d", &features);
    std::sscanf(text.c_str(), "mixw_shift %d", &shift);
    std::sscanf(text.c_str(), "cluster_count %d", &clusters);
  }
  uint32_t codewords = 0, senones = 0;
  if (!int32At(codewords) || !int32At(senones) || clusters != 0 || features < 1 || features > 8 ||
      codewords == 0 || codewords > 4096 || senones == 0 ||
      dump.size() - at != size_t{codewords} * senones * static_cast<size_t>(features)) {
    *error = "cannot read the mixture weights in " + hmm + "/sendump";
    return false;
  }
  // Stored codeword-major; written senone-major, each senone's weights summing to one.
  const size_t n = size_t{senones} * features * codewords;
  std::vector<float> w(n);
  const double logBase = std::log(1.0001) * std::ldexp(1.0, shift);
  for (int f = 0; f < features; ++f)
    for (uint32_t c = 0; c < codewords; ++c)
      for (uint32_t s = 0; s < senones; ++s) {
        auto q =
            static_cast<unsigned char>(dump[at + (static_cast<size_t>(f) * codewords + c) * senones + s]);
        w[(static_cast<size_t>(s) * features + static_cast<size_t>(f)) * codewords + c] =
            static_cast<float>(std::exp(-logBase * q));
      }
  for (size_t row = 0; row < n; row += codewords) {
    double sum = 0;
    for (size_t c = 0; c < codewords; ++c) sum += w[row + c];
    for (size_t c = 0; c < codewords; ++c) w[row + c] = static_cast<float>(w[row + c] / sum);
  }
  std::string header = "s3\nversion 1.0\n";
  header += std::string((4 - (header.size() + 7) % 4) % 4, ' ') + "endhdr\n";
  std::string data = header;
  auto put = [&](uint32_t v) { data.append(reinterpret_cast<const char*>(&v), 4); };
  put(0x11223344);
  put(senones);
  put(static_cast<uint32_t>(features));
  put(codewords);
  put(static_cast<uint32_t>(n));
  data.append(reinterpret_cast<const char*>(w.data()), n * sizeof(float));
  if (!writeFile(out, data)) {
    *error = "cannot write " + out;
    return false;
  }
  return true;
}

// The cepstra of each reading, computed by the decoder's own front end (the model's feat.params),
// as Sphinx feature files: a count of values, then the values.
bool writeFeatures(const std::vector<ReadPhrase>& readings, const std::string& hmm, const std::string& dir,
                   std::string* error) {
  cmd_ln_t* config = cmd_ln_parse_file_r(nullptr, ps_args(), (hmm + "/feat.params").c_str(), FALSE);
  if (!config) config = cmd_ln_init(nullptr, ps_args(), FALSE, nullptr);
  fe_t* fe = config ? fe_init_auto_r(config) : nullptr;
  if (!fe) {
    if (config) cmd_ln_free_r(config);
    *error = "cannot start the feature extraction for " + hmm;
    return false;
  }
  bool ok = true;
  const int width = fe_get_output_size(fe);
  for (size_t i = 0; i < readings.size() && ok; ++i) {
    std::vector<int16_t> audio = searchedAudio(readings[i].samples.data(), readings[i].samples.size());
    mfcc_t** cep = nullptr;
    int32 frames = 0;
    fe_start_utt(fe);
    ok = fe_process_utt(fe, audio.data(), audio.size(), &cep, &frames) >= 0;
    std::vector<float> values;
    for (int32 f = 0; ok && f < frames; ++f) values.insert(values.end(), cep[f], cep[f] + width);
    if (cep) fe_free_2d(cep);
    std::vector<float> last(static_cast<size_t>(width));
    int32 more = 0;
    fe_end_utt(fe, last.data(), &more);
    if (more > 0) values.insert(values.end(), last.begin(), last.end());
    auto count = static_cast<int32_t>(values.size());
    std::string data(reinterpret_cast<const char*>(&count), 4);
    data.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
    ok = ok && writeFile(dir + "/" + std::to_string(i) + ".mfc", data);
  }
  fe_free(fe);
  cmd_ln_free_r(config);
  if (!ok) *error = "cannot compute the features of the readings";
  return ok;
}

// Pronunciations of the readings' words, from the model's dictionary (and our own for the few
// words it lacks).
bool writeDictionary(const std::vector<ReadPhrase>& readings, const std::string& modelDir,
                     const std::string& out, std::string* error) {
  std::set<std::string> words;
  for (const ReadPhrase& r : readings) {
    std::istringstream in(r.text);
    for (std::string w; in >> w;) words.insert(w);
  }
  std::string dictPath =
      (modelDir.empty() ? PhraseDecoder::defaultModelDir() : modelDir) + "/cmudict-en-us.dict";
  std::ifstream full(dictPath);
  if (!full) {
    *error = "no pronunciation dictionary " + dictPath;
    return false;
  }
  std::string dict;
  std::set<std::string> found;
  for (std::string line; std::getline(full, line);) {
    std::string word = line.substr(0, line.find_first_of(" ("));
    if (words.count(word)) dict += line + "\n", found.insert(word);
  }
  for (const std::string& w : words) {
    if (found.count(w)) continue;
    const char* own = suppliedPronunciation(w);
    if (!own) {
      *error = "no pronunciation for \"" + w + "\"";
      return false;
    }
    dict += w + " " + own + "\n";
  }
  return writeFile(out, dict);
}

// The transform's text, checked: one class, the model's streams, every value a finite number, nothing
// more. Written back in the form PocketSphinx reads.
bool checkTransform(const std::string& text, const std::vector<int>& lengths, std::string& canonical,
                    std::string* error) {
  std::istringstream in(text);
  std::vector<double> values;
  for (std::string token; in >> token;) {
    char* end = nullptr;
    double v = std::strtod(token.c_str(), &end);
    if (end == token.c_str() || *end != '\0' || !std::isfinite(v) || std::fabs(v) > 1e6) {
      *error = "the transform holds \"" + token.substr(0, 20) + "\", not a number";
      return false;
    }
    values.push_back(v);
  }
  size_t expected = 2;
  for (int n : lengths) expected += 1 + static_cast<size_t>(n) * n + 2 * static_cast<size_t>(n);
  if (values.size() != expected || values[0] != 1 || values[1] != static_cast<double>(lengths.size())) {
    *error = "the transform is incomplete or not for this model's features";
    return false;
  }
  std::ostringstream out;
  out.precision(9);
  out << "1\n" << lengths.size() << "\n";
  size_t at = 2;
  for (int n : lengths) {
    if (values[at++] != n) {
      *error = "the transform is not for this model's features";
      return false;
    }
    out << n << "\n";
    for (int row = 0; row < n + 2; ++row) {  // the matrix's rows, the shift, the variance scale
      for (int c = 0; c < n; ++c) out << values[at++] << (c + 1 < n ? " " : "\n");
    }
  }
  canonical = out.str();
  return true;
}

}  // namespace

// ---- readings ----

std::string readingProblem(const std::vector<int16_t>& samples) {
  constexpr size_t kFrame = kSampleRate / 100;
  if (samples.size() < kFrame * 20) return "too short";
  std::vector<double> db;
  size_t clipped = 0;
  for (size_t from = 0; from + kFrame <= samples.size(); from += kFrame) {
    double p = 0;
    for (size_t i = from; i < from + kFrame; ++i) {
      p += double(samples[i]) * samples[i];
      clipped += std::abs(int{samples[i]}) >= kFullScale;
    }
    db.push_back(10 * std::log10(p / kFrame + 1));
  }
  std::vector<double> sorted = db;
  std::sort(sorted.begin(), sorted.end());
  double floorDb = sorted[sorted.size() / 10], peakDb = sorted[sorted.size() * 98 / 100];
  if (static_cast<double>(clipped) > kClippedShare * static_cast<double>(samples.size()))
    return "clipped (too loud)";
  if (peakDb - floorDb < kSpeechSpanDb) return "no speech heard";
  if (10 * std::log10(speechPower(samples)) - 20 * std::log10(32768.0) < kQuietDbfs) return "too quiet";
  // Speech (within 15 dB of the loud frames) right at an end: the reading was cut off there.
  const double loud = peakDb - 15;
  const size_t edge = kEdgeMs / 10;
  if (std::any_of(db.begin(), db.begin() + edge, [&](double d) { return d > loud; }))
    return "cut off at the start";
  if (std::any_of(db.end() - edge, db.end(), [&](double d) { return d > loud; })) return "cut off at the end";
  return "";
}

// ---- estimating ----

bool estimateVoiceProfile(const std::vector<ReadPhrase>& readings, const std::string& modelDir,
                          std::string* profileText, std::string* error) {
  const std::string hmm = modelFolder(modelDir);
  auto params = featureParams(hmm);
  std::vector<int> lengths = streamLengths(params);
  std::string fingerprint = modelFingerprint(hmm);
  if (fingerprint.empty() || lengths.empty()) {
    *error = "no usable acoustic model in " + hmm;
    return false;
  }
  if (readings.empty()) {
    *error = "no phrases to estimate from";
    return false;
  }
  TempFolder tmp;
  if (tmp.path().empty()) {
    *error = "cannot create a temporary folder";
    return false;
  }
  const std::string dir = tmp.path(), log = dir + "/tools.log";
  std::string ctl, transcript;
  for (size_t i = 0; i < readings.size(); ++i) {
    ctl += std::to_string(i) + "\n";
    transcript += "<s> " + readings[i].text + " </s> (" + std::to_string(i) + ")\n";
  }
  mkdir((dir + "/accum").c_str(), 0700);
  if (!writeFile(dir + "/ctl", ctl) || !writeFile(dir + "/transcript", transcript)) {
    *error = "cannot write in " + dir;
    return false;
  }
  if (!writeDictionary(readings, modelDir, dir + "/dict", error) ||
      !writeMixtureWeights(hmm, dir + "/mixture_weights", error) || !writeFeatures(readings, hmm, dir, error))
    return false;

  // A model packed for decoding has its definition in binary; the tools read it as text.
  std::string mdef = hmm + "/mdef";
  char head[4] = {};
  std::ifstream(mdef, std::ios::binary).read(head, sizeof head);
  if (std::memcmp(head, "BMDF", 4) == 0) {
    mdef = dir + "/mdef";
    if (!runTool({kMdefConvert, "-text", hmm + "/mdef", mdef}, log, error)) return false;
  }
  // The codebook tying follows the model's kind: phonetically tied, semi-continuous or continuous.
  std::string kind = params.count("-model") ? params["-model"] : "cont";
  // clang-format off
  std::vector<std::string> bw = {toolsDir() + "/bw",
      "-moddeffn", mdef,
      "-ts2cbfn", "." + kind + ".",
      "-meanfn", hmm + "/means",
      "-varfn", hmm + "/variances",
      "-mixwfn", dir + "/mixture_weights",
      "-tmatfn", hmm + "/transition_matrices",
      "-dictfn", dir + "/dict",
      "-fdictfn", hmm + "/noisedict",
      "-ctlfn", dir + "/ctl",
      "-lsnfn", dir + "/transcript",
      "-cepdir", dir,
      "-cepext", "mfc",
      "-accumdir", dir + "/accum"};
  // clang-format on
  for (const char* name : {"-feat", "-svspec", "-cmn", "-agc", "-varnorm", "-lda"})
    if (params.count(name)) bw.insert(bw.end(), {name, params[name]});
  if (!runTool(bw, log, error)) return false;
  // clang-format off
  std::vector<std::string> solve = {toolsDir() + "/mllr_solve",
      "-meanfn", hmm + "/means",
      "-varfn", hmm + "/variances",
      "-outmllrfn", dir + "/mllr_matrix",
      "-accumdir", dir + "/accum"};
  // clang-format on
  if (!runTool(solve, log, error)) return false;

  std::string transform, canonical;
  if (!readFile(dir + "/mllr_matrix", transform) || !checkTransform(transform, lengths, canonical, error)) {
    if (error->empty()) *error = "mllr_solve wrote no transform";
    return false;
  }
  *profileText = std::string(kProfileMagic) + "\nmodel " + fingerprint + "\nphrases " +
                 std::to_string(readings.size()) + "\nmllr\n" + canonical;
  return true;
}

// ---- storing and loading ----

bool validProfileName(const std::string& name) {
  return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  });
}

std::string voiceProfilePath(const std::string& name) {
  return plat::appDataFolder() + "/Tarvex2010/Voice Profiles/" + name + ".profile";
}

std::string activeVoiceProfileName() {
  const char* env = std::getenv("TVX_VOICE_PROFILE");
  return env && *env ? env : kDefaultVoiceProfile;
}

bool saveVoiceProfile(const std::string& name, const std::string& profileText, std::string* error) {
  if (!validProfileName(name)) {
    *error = "the profile name \"" + name + "\" is not letters, digits, '-' and '_'";
    return false;
  }
  std::string path = voiceProfilePath(name), folder = path.substr(0, path.rfind('/'));
  if (!plat::createFolders(folder)) {
    *error = "cannot create " + folder;
    return false;
  }
  std::string temp = folder + "/." + name + ".profile-XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    *error = "cannot write in " + folder + ": " + std::strerror(errno);
    return false;
  }
  bool written =
      write(fd, profileText.data(), profileText.size()) == static_cast<ssize_t>(profileText.size());
  written = fsync(fd) == 0 && written;
  close(fd);
  if (!written || rename(temp.c_str(), path.c_str()) != 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    unlink(temp.c_str());
    return false;
  }
  return true;
}

bool parseVoiceProfile(const std::string& text, const std::string& modelDir, VoiceProfile& profile,
                       std::string* error) {
  std::istringstream in(text);
  std::string magic, modelLine, phrasesLine, mllrLine;
  std::getline(in, magic);
  if (magic != kProfileMagic) {
    *error = "not a voice profile";
    return false;
  }
  std::getline(in, modelLine);
  std::getline(in, phrasesLine);
  std::getline(in, mllrLine);
  int phrases = 0;
  char extra = 0;
  if (modelLine.rfind("model ", 0) != 0 ||
      std::sscanf(phrasesLine.c_str(), "phrases %d %c", &phrases, &extra) != 1 || phrases < 1 ||
      mllrLine != "mllr") {
    *error = "the profile's header is damaged";
    return false;
  }
  const std::string hmm = modelFolder(modelDir);
  if (modelLine.substr(6) != modelFingerprint(hmm)) {
    *error = "the profile was made for another acoustic model than " + hmm + " (enrol again)";
    return false;
  }
  std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!checkTransform(rest, streamLengths(featureParams(hmm)), profile.mllr, error)) return false;
  profile.phrases = phrases;
  return true;
}

ProfileOptions::~ProfileOptions() {
  if (!path_.empty()) unlink(path_.c_str());
}

bool ProfileOptions::use(const VoiceProfile& profile, std::string* error) {
  char path[] = "/tmp/tvx-voice-profile-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    *error = "cannot write a temporary file";
    return false;
  }
  if (!path_.empty()) unlink(path_.c_str());
  path_ = path;
  bool written =
      write(fd, profile.mllr.data(), profile.mllr.size()) == static_cast<ssize_t>(profile.mllr.size());
  close(fd);
  if (!written) {
    *error = "cannot write a temporary file";
    return false;
  }
  args_ = {"-mllr", path_};
  return true;
}

bool ProfileOptions::load(const std::string& name, const std::string& modelDir, std::string* message) {
  message->clear();
  args_.clear();
  std::string why, text;
  std::string path = validProfileName(name) ? voiceProfilePath(name) : "";
  if (path.empty()) {
    why = "the name is not letters, digits, '-' and '_'";
  } else if (access(path.c_str(), F_OK) != 0) {
    return false;  // none: the general model, nothing to say
  } else if (!readFile(path, text)) {
    why = "cannot read " + path;
  }
  VoiceProfile profile;
  if (why.empty() && parseVoiceProfile(text, modelDir, profile, &why) && use(profile, &why)) return true;
  *message = "voice profile \"" + name + "\" refused: " + why + "; the general model is used";
  return false;
}

}  // namespace tvx::speech
