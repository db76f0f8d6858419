#include "speech/adaptation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
#include <sphinxbase/fsg_model.h>
#include <sys/resource.h>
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

constexpr const char* kProfileMagic = "tarvex voice profile 2";
constexpr const char* kProfileMagicMllrOnly = "tarvex voice profile 1";  // a transform, nothing else
// Where Debian's sphinxtrain keeps its programs; $TVX_SPHINXTRAIN overrides.
constexpr const char* kSphinxtrainDir = "/usr/lib/sphinxtrain";
constexpr const char* kMdefConvert = "/usr/bin/pocketsphinx_mdef_convert";
constexpr int kBackgroundNiceness = 10;  // an estimate made while the crew listens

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

// The file's text header ("s3", "name value" lines, "endhdr"), padded for the binary part to
// start on a 4-byte boundary.
std::string parameterHeader() {
  std::string header = "s3\nversion 1.0\n";
  return header + std::string((4 - (header.size() + 7) % 4) % 4, ' ') + "endhdr\n";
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

// The front end's options that warp the frequency axis by a factor (1: none). sphinxbase's
// inverse_linear warp divides the frequencies by it before the mel scale; the filters still span
// the model's band, so a factor only moves them within it: 2 moves a 1 kHz filter about as far as
// a true 12 % stretch would, 1.12 a sixth of that.
std::vector<std::string> warpOptions(double factor) {
  if (factor == 1) return {};
  std::ostringstream value;
  value << factor;
  return {"-warp_type", "inverse_linear", "-warp_params", value.str()};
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
bool runTool(const std::vector<std::string>& args, const std::string& logPath, const AdaptationSteps& steps,
             std::string* error) {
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
  if (steps.background) setpriority(PRIO_PROCESS, static_cast<id_t>(pid), kBackgroundNiceness);
  // The tools retry a file they cannot open for minutes: one that runs too long is stopped.
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(steps.toolSeconds);
  pid_t done = 0;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 || (done < 0 && errno == EINTR)) {
    bool givenUp = steps.stop && steps.stop->load(std::memory_order_relaxed);
    if (givenUp || std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      *error = givenUp ? name + " was stopped: the estimate was given up"
                       : name + " took more than " + std::to_string(steps.toolSeconds) + " s and was stopped";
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
  std::string data = parameterHeader();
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

// Each reading as the decoder searches it: conditioned, then trimmed as the decoder does.
std::vector<std::vector<int16_t>> searchedReadings(const std::vector<ReadPhrase>& readings) {
  std::vector<std::vector<int16_t>> out;
  for (const ReadPhrase& r : readings) {
    std::vector<int16_t> heard = conditionedSpan(r.samples);
    out.push_back(searchedAudio(heard.data(), heard.size()));
  }
  return out;
}

// The cepstra of the searched readings, computed by the decoder's own front end (the model's
// feat.params, warped by the factor), as Sphinx feature files: a count of values, then the values.
bool writeFeatures(const std::vector<std::vector<int16_t>>& searched, const std::string& hmm,
                   const std::string& dir, double warpFactor, std::string* error) {
  cmd_ln_t* config = cmd_ln_parse_file_r(nullptr, ps_args(), (hmm + "/feat.params").c_str(), FALSE);
  if (!config) config = cmd_ln_init(nullptr, ps_args(), FALSE, nullptr);
  const std::vector<std::string> warp = warpOptions(warpFactor);
  for (size_t i = 0; config && i + 1 < warp.size(); i += 2)
    cmd_ln_set_str_r(config, warp[i].c_str(), warp[i + 1].c_str());
  fe_t* fe = nullptr;
  if (config) {
    std::lock_guard<std::mutex> building(frontEndBuildLock());
    fe = fe_init_auto_r(config);
  }
  if (!fe) {
    if (config) cmd_ln_free_r(config);
    *error = "cannot start the feature extraction for " + hmm;
    return false;
  }
  bool ok = true;
  const int width = fe_get_output_size(fe);
  for (size_t i = 0; i < searched.size() && ok; ++i) {
    const std::vector<int16_t>& audio = searched[i];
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

// Every pronunciation the decoder knows for the readings' words (the dictionary's, the spoken
// numbers' and the British readings, as "word(2)" entries), so that each word is aligned to the
// one the captain said.
bool writeDictionary(const std::vector<ReadPhrase>& readings, const std::string& modelDir,
                     const std::string& out, std::string* error) {
  std::set<std::string> words;
  for (const ReadPhrase& r : readings) {
    std::istringstream in(r.text);
    for (std::string w; in >> w;) words.insert(w);
  }
  std::string dictPath =
      (modelDir.empty() ? PhraseDecoder::defaultModelDir() : modelDir) + "/cmudict-en-us.dict";
  if (access(dictPath.c_str(), R_OK) != 0) {
    *error = "no pronunciation dictionary " + dictPath;
    return false;
  }
  std::vector<std::string> missing;
  std::string dict = exportDictionary({words.begin(), words.end()}, dictPath, &missing);
  if (!missing.empty()) {
    *error = "no pronunciation for \"" + missing.front() + "\"";
    return false;
  }
  return writeFile(out, dict);
}

// The words each reading is aligned to: its phrase, each word as the entry of the pronunciation
// the captain said ("nine(3)" for "niner"). The reading is searched against its own phrase, every
// pronunciation of its words allowed; a reading the search cannot place keeps the first ones.
std::vector<std::string> spokenTranscripts(const std::vector<ReadPhrase>& readings,
                                           const std::vector<std::vector<int16_t>>& searched,
                                           const std::string& hmm, const std::string& dictPath) {
  std::vector<std::string> out;
  for (const ReadPhrase& r : readings) out.push_back(r.text);
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-dict", dictPath.c_str(),
                                 "-logfn", "/dev/null", nullptr);
  ps_decoder_t* ps = nullptr;
  if (config) {
    std::lock_guard<std::mutex> building(frontEndBuildLock());
    ps = ps_init(config);
  }
  for (size_t i = 0; ps && i < readings.size(); ++i) {
    std::istringstream in(readings[i].text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    fsg_model_t* fsg =
        fsg_model_init("phrase", ps_get_logmath(ps), 1.0f, static_cast<int32>(words.size() + 1));
    fsg->start_state = 0;
    fsg->final_state = static_cast<int32>(words.size());
    for (size_t w = 0; w < words.size(); ++w)
      fsg_model_trans_add(fsg, static_cast<int32>(w), static_cast<int32>(w + 1), 0,
                          fsg_model_word_add(fsg, words[w].c_str()));
    bool set = ps_set_fsg(ps, "phrase", fsg) >= 0 && ps_set_search(ps, "phrase") >= 0;
    fsg_model_free(fsg);
    const std::vector<int16_t>& audio = searched[i];
    if (!set || ps_start_utt(ps) < 0) continue;
    ps_process_raw(ps, audio.data(), audio.size(), FALSE, TRUE);
    ps_end_utt(ps);
    std::vector<std::string> said;
    int32 score = 0;
    if (ps_get_hyp(ps, &score))
      for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
        std::string word = ps_seg_word(seg);
        if (word.substr(0, word.find('(')) == (said.size() < words.size() ? words[said.size()] : ""))
          said.push_back(word);
      }
    if (said.size() != words.size()) continue;
    std::string text;
    for (const std::string& w : said) text += (text.empty() ? "" : " ") + w;
    out[i] = text;
  }
  if (ps) ps_free(ps);
  if (config) cmd_ln_free_r(config);
  return out;
}

// Each reading's log likelihood as bw reports it: "utt> seq id frames deleted states", then for a
// reading it aligned the search's statistics, the likelihood per frame and the reading's (the last
// number on the line).
std::map<int, double> readingLikelihoods(const std::string& reportPath) {
  std::map<int, double> out;
  std::string report;
  readFile(reportPath, report);
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("utt>", 0) != 0) continue;
    std::istringstream fields(line.substr(4));
    std::string seq, id;
    fields >> seq >> id;
    std::vector<double> numbers;
    for (std::string token; fields >> token;) {
      char* end = nullptr;
      double v = std::strtod(token.c_str(), &end);
      if (end == token.c_str() || *end != '\0' || !std::isfinite(v)) break;
      numbers.push_back(v);
    }
    if (numbers.size() >= 5) out[std::atoi(seq.c_str())] = numbers.back();
  }
  return out;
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

// A Sphinx-III Gaussian parameter file (means or variances): for each codebook, each stream, each
// density, a vector of the stream's length.
struct GaussianTable {
  uint32_t codebooks = 0, densities = 0;
  std::vector<uint32_t> lengths;  // per stream
  std::vector<float> values;

  size_t perCodebook() const {
    size_t sum = 0;
    for (uint32_t n : lengths) sum += n;
    return sum * densities;
  }
  // Where one density's vector starts.
  size_t at(uint32_t codebook, uint32_t stream, uint32_t density) const {
    size_t before = 0;
    for (uint32_t s = 0; s < stream; ++s) before += lengths[s];
    return codebook * perCodebook() + before * densities + size_t{density} * lengths[stream];
  }
  bool sameShape(const GaussianTable& o) const {
    return codebooks == o.codebooks && densities == o.densities && lengths == o.lengths;
  }
};

bool readGaussians(const std::string& path, GaussianTable& table, std::string* error) {
  std::string data;
  size_t at = data.npos;
  if (readFile(path, data) && data.rfind("s3\n", 0) == 0) at = data.find("endhdr\n");
  auto word = [&](uint32_t& v) {
    if (at == data.npos || at + 4 > data.size()) return false;
    std::memcpy(&v, data.data() + at, 4);
    at += 4;
    return true;
  };
  if (at != data.npos) at += 7;
  uint32_t magic = 0, streams = 0, total = 0;
  bool ok = word(magic) && magic == 0x11223344 && word(table.codebooks) && word(streams) &&
            word(table.densities) && streams >= 1 && streams <= 8 && table.codebooks <= 65536 &&
            table.densities <= 65536;
  table.lengths.assign(ok ? streams : 0, 0);
  for (uint32_t& n : table.lengths) ok = ok && word(n) && n >= 1 && n <= 256;
  ok = ok && word(total) && total == table.codebooks * table.perCodebook() &&
       data.size() - at >= size_t{total} * sizeof(float);
  if (!ok) {
    *error = "cannot read the Gaussian parameters in " + path;
    return false;
  }
  table.values.resize(total);
  std::memcpy(table.values.data(), data.data() + at, size_t{total} * sizeof(float));
  return true;
}

bool writeGaussians(const std::string& path, const GaussianTable& table, std::string* error) {
  std::string data = parameterHeader();
  auto put = [&](uint32_t v) { data.append(reinterpret_cast<const char*>(&v), 4); };
  put(0x11223344);
  put(table.codebooks);
  put(static_cast<uint32_t>(table.lengths.size()));
  put(table.densities);
  for (uint32_t n : table.lengths) put(n);
  put(static_cast<uint32_t>(table.values.size()));
  data.append(reinterpret_cast<const char*>(table.values.data()), table.values.size() * sizeof(float));
  if (writeFile(path, data)) return true;
  *error = "cannot write " + path;
  return false;
}

// Applies a checked transform (as checkTransform writes it) to the means, and its variance scale to
// the variances, as PocketSphinx does when given -mllr: for each stream, mean' = A mean + b.
void applyTransform(const std::string& canonical, GaussianTable& means, GaussianTable& variances) {
  std::istringstream in(canonical);
  int classes = 0, streams = 0;
  in >> classes >> streams;
  for (uint32_t s = 0; s < static_cast<uint32_t>(streams); ++s) {
    int n = 0;
    in >> n;
    std::vector<double> a(static_cast<size_t>(n) * n), b(static_cast<size_t>(n)), h(static_cast<size_t>(n));
    for (double& v : a) in >> v;
    for (double& v : b) in >> v;
    for (double& v : h) in >> v;
    std::vector<double> mean(static_cast<size_t>(n));
    for (uint32_t cb = 0; cb < means.codebooks; ++cb)
      for (uint32_t d = 0; d < means.densities; ++d) {
        float* m = &means.values[means.at(cb, s, d)];
        float* var = &variances.values[variances.at(cb, s, d)];
        std::copy(m, m + n, mean.begin());
        for (int row = 0; row < n; ++row) {
          double sum = b[static_cast<size_t>(row)];
          for (int c = 0; c < n; ++c)
            sum += a[static_cast<size_t>(row) * n + c] * mean[static_cast<size_t>(c)];
          m[row] = static_cast<float>(sum);
          var[row] = static_cast<float>(var[row] * h[static_cast<size_t>(row)]);
        }
      }
  }
}

// The model's means and variances as the profile leaves them: the transform applied, then the moved
// means put in.
bool adaptedGaussians(const VoiceProfile& profile, GaussianTable& means, GaussianTable& variances,
                      std::string* error) {
  const std::string hmm = modelFolder(profile.model);
  if (!readGaussians(hmm + "/means", means, error) || !readGaussians(hmm + "/variances", variances, error))
    return false;
  if (!profile.mllr.empty()) applyTransform(profile.mllr, means, variances);
  for (const MovedMean& m : profile.means) {
    if (m.codebook >= means.codebooks || m.stream >= means.lengths.size() || m.density >= means.densities ||
        m.values.size() != means.lengths[m.stream]) {
      *error = "the profile's means do not fit the model";
      return false;
    }
    std::copy(m.values.begin(), m.values.end(),
              means.values.begin() + static_cast<std::ptrdiff_t>(means.at(m.codebook, m.stream, m.density)));
  }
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

// Every tenth from the least warp a profile may hold to the most (the bench's voices chose 0.9 to
// 1.9; near its best the fit moves little from one tenth to the next).
std::vector<double> AdaptationSteps::defaultWarpFactors() {
  std::vector<double> factors;
  for (int tenths = static_cast<int>(std::lround(kMinWarpFactor * 10));
       tenths <= static_cast<int>(std::lround(kMaxWarpFactor * 10)); ++tenths)
    factors.push_back(tenths / 10.0);
  return factors;
}

std::vector<std::string> spokenTranscripts(const std::vector<ReadPhrase>& readings,
                                           const std::string& modelDir) {
  TempFolder tmp;
  std::string error;
  if (tmp.path().empty() || !writeDictionary(readings, modelDir, tmp.path() + "/dict", &error)) return {};
  return spokenTranscripts(readings, searchedReadings(readings), modelFolder(modelDir), tmp.path() + "/dict");
}

bool estimateVoiceProfile(const std::vector<ReadPhrase>& readings, const std::string& modelDir,
                          std::string* profileText, std::string* error, const AdaptationSteps& steps) {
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
  if (steps.mllrPasses < 1 && !steps.mapMeans) {
    *error = "no adaptation asked for";
    return false;
  }
  TempFolder tmp;
  if (tmp.path().empty()) {
    *error = "cannot create a temporary folder";
    return false;
  }
  const std::string dir = tmp.path(), log = dir + "/tools.log";
  const std::vector<std::vector<int16_t>> searched = searchedReadings(readings);
  if (!writeDictionary(readings, modelDir, dir + "/dict", error) ||
      !writeMixtureWeights(hmm, dir + "/mixture_weights", error))
    return false;
  const std::vector<std::string> spoken = spokenTranscripts(readings, searched, hmm, dir + "/dict");
  std::string ctl, transcript;
  for (size_t i = 0; i < readings.size(); ++i) {
    ctl += std::to_string(i) + "\n";
    transcript += "<s> " + spoken[i] + " </s> (" + std::to_string(i) + ")\n";
  }
  if (!writeFile(dir + "/ctl", ctl) || !writeFile(dir + "/transcript", transcript)) {
    *error = "cannot write in " + dir;
    return false;
  }

  // A model packed for decoding has its definition in binary; the tools read it as text.
  std::string mdef = hmm + "/mdef";
  char head[4] = {};
  std::ifstream(mdef, std::ios::binary).read(head, sizeof head);
  if (std::memcmp(head, "BMDF", 4) == 0) {
    mdef = dir + "/mdef";
    if (!runTool({kMdefConvert, "-text", hmm + "/mdef", mdef}, log, steps, error)) return false;
  }
  // The codebook tying follows the model's kind: phonetically tied, semi-continuous or continuous.
  std::string kind = params.count("-model") ? params["-model"] : "cont";
  // A tool's command line with the model it works on (these means and variances).
  auto withModel = [&](const char* tool, const std::string& meansPath, const std::string& variancesPath) {
    // clang-format off
    return std::vector<std::string>{toolsDir() + "/" + tool,
        "-moddeffn", mdef,
        "-ts2cbfn", "." + kind + ".",
        "-meanfn", meansPath,
        "-varfn", variancesPath,
        "-mixwfn", dir + "/mixture_weights",
        "-tmatfn", hmm + "/transition_matrices"};
    // clang-format on
  };
  // The statistics of the readings' features in cepDir over the model (with these means, and a
  // transform applied to them when given), into their own folder; bw's report into toolLog.
  int pass = 0;
  auto collect = [&](const std::string& meansPath, const std::string& variancesPath,
                     const std::string& transformPath, std::string& accum, const std::string& cepDir,
                     const std::string& toolLog) {
    accum = dir + "/accum" + std::to_string(pass++);
    mkdir(accum.c_str(), 0700);
    std::vector<std::string> bw = withModel("bw", meansPath, variancesPath);
    // clang-format off
    bw.insert(bw.end(), {
        "-dictfn", dir + "/dict",
        "-fdictfn", hmm + "/noisedict",
        "-ctlfn", dir + "/ctl",
        "-lsnfn", dir + "/transcript",
        "-cepdir", cepDir,
        "-cepext", "mfc",
        "-timing", "no",
        "-accumdir", accum});
    // clang-format on
    if (!transformPath.empty()) bw.insert(bw.end(), {"-mllrmat", transformPath});
    for (const char* name : {"-feat", "-svspec", "-cmn", "-agc", "-varnorm", "-lda"})
      if (params.count(name)) bw.insert(bw.end(), {name, params[name]});
    return runTool(bw, toolLog, steps, error);
  };

  // The captain's vocal tract: of the warps tried, the one under which the readings aligned to
  // their phrases are likeliest in the model (the readings every warp could align, so that each
  // sum is over the same speech). Ties go to the factor nearest 1. A search pass that fails leaves
  // the voice unwarped (the estimate's own passes then say what is wrong).
  double warpFactor = 1;
  std::vector<std::map<int, double>> fits;  // per factor tried: reading -> log likelihood
  for (double factor : steps.warpFactors) {
    const std::string cepDir = dir + "/warp" + std::to_string(fits.size()), report = cepDir + ".log";
    std::string accum;
    if (mkdir(cepDir.c_str(), 0700) != 0 || !writeFeatures(searched, hmm, cepDir, factor, error) ||
        !collect(hmm + "/means", hmm + "/variances", "", accum, cepDir, report)) {
      error->clear();
      fits.clear();
      break;
    }
    fits.push_back(readingLikelihoods(report));
  }
  std::vector<int> alignedEverywhere;
  if (!fits.empty())
    for (const auto& first : fits[0]) {
      const int reading = first.first;  // a plain name: clang 14 cannot capture a structured binding
      if (std::all_of(fits.begin(), fits.end(), [&](const auto& f) { return f.count(reading) > 0; }))
        alignedEverywhere.push_back(reading);
    }
  double best = -HUGE_VAL;
  for (size_t w = 0; w < fits.size() && !alignedEverywhere.empty(); ++w) {
    double sum = 0;
    for (int reading : alignedEverywhere) sum += fits[w].at(reading);
    const double factor = steps.warpFactors[w];
    if (sum > best || (sum == best && std::fabs(factor - 1) < std::fabs(warpFactor - 1))) {
      best = sum;
      warpFactor = factor;
    }
  }
  if (!writeFeatures(searched, hmm, dir, warpFactor, error)) return false;

  // The transform: each pass aligns the readings with the model as the last transform left it.
  std::string transform, accum;
  const std::string transformPath = dir + "/mllr_matrix";
  for (int i = 0; i < steps.mllrPasses; ++i) {
    if (!collect(hmm + "/means", hmm + "/variances", i ? transformPath : "", accum, dir, log)) return false;
    // clang-format off
    std::vector<std::string> solve = {toolsDir() + "/mllr_solve",
        "-meanfn", hmm + "/means",
        "-varfn", hmm + "/variances",
        "-outmllrfn", transformPath,
        "-accumdir", accum};
    // clang-format on
    std::string raw;
    if (!runTool(solve, log, steps, error) || !readFile(transformPath, raw) ||
        !checkTransform(raw, lengths, transform, error)) {
      if (error->empty()) *error = "mllr_solve wrote no transform";
      return false;
    }
  }
  std::string body = transform.empty() ? "" : "mllr\n" + transform;

  // The codebooks' means, moved towards the captain's readings as far as they show them (MAP), the
  // transformed model being the prior. Only the densities that moved are kept.
  if (steps.mapMeans) {
    GaussianTable prior, variances, adapted;
    if (!readGaussians(hmm + "/means", prior, error) || !readGaussians(hmm + "/variances", variances, error))
      return false;
    if (!transform.empty()) applyTransform(transform, prior, variances);
    const std::string priorMeans = dir + "/prior_means", priorVariances = dir + "/prior_variances";
    if (!writeGaussians(priorMeans, prior, error) || !writeGaussians(priorVariances, variances, error) ||
        !collect(priorMeans, priorVariances, "", accum, dir, log))
      return false;
    std::vector<std::string> map = withModel("map_adapt", priorMeans, priorVariances);
    // clang-format off
    map.insert(map.end(), {
        "-accumdir", accum,
        "-mapmeanfn", dir + "/map_means",
        "-mapvarfn", dir + "/map_variances",
        "-mapmixwfn", dir + "/map_mixture_weights",
        "-maptmatfn", dir + "/map_transition_matrices"});
    // clang-format on
    if (steps.mapTau > 0)
      map.insert(map.end(), {"-bayesmean", "no", "-fixedtau", "yes", "-tau", std::to_string(steps.mapTau)});
    if (!runTool(map, log, steps, error) || !readGaussians(dir + "/map_means", adapted, error)) return false;
    if (!adapted.sameShape(prior)) {
      *error = "map_adapt wrote means of another shape";
      return false;
    }
    if (!std::all_of(adapted.values.begin(), adapted.values.end(),
                     [](float v) { return std::isfinite(v); })) {
      *error = "map_adapt wrote means that are not numbers";
      return false;
    }
    std::ostringstream moved;
    moved.precision(5);  // a thousandth of a standard deviation or finer
    size_t count = 0;
    for (uint32_t cb = 0; cb < prior.codebooks; ++cb)
      for (uint32_t s = 0; s < prior.lengths.size(); ++s)
        for (uint32_t d = 0; d < prior.densities; ++d) {
          const size_t at = prior.at(cb, s, d), n = prior.lengths[s];
          bool changed = false;
          for (size_t k = at; k < at + n; ++k)
            changed = changed || std::fabs(adapted.values[k] - prior.values[k]) >
                                     steps.movedDeviations * std::sqrt(variances.values[k]);
          if (!changed) continue;
          ++count;
          moved << cb << ' ' << s << ' ' << d;
          for (size_t k = at; k < at + n; ++k) moved << ' ' << adapted.values[k];
          moved << '\n';
        }
    if (count > 0) body += "means " + std::to_string(count) + "\n" + moved.str();
  }
  if (body.empty()) {
    *error = "the readings moved nothing in the model";
    return false;
  }
  std::string warpLine;
  if (warpFactor != 1) {
    std::ostringstream line;
    line << "warp " << warpFactor << "\n";
    warpLine = line.str();
  }
  *profileText = std::string(kProfileMagic) + "\nmodel " + fingerprint + "\nphrases " +
                 std::to_string(readings.size()) + "\n" + warpLine + body;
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
  std::string magic, modelLine, phrasesLine;
  std::getline(in, magic);
  if (magic != kProfileMagic && magic != kProfileMagicMllrOnly) {
    *error = "not a voice profile";
    return false;
  }
  std::getline(in, modelLine);
  std::getline(in, phrasesLine);
  int phrases = 0;
  char extra = 0;
  std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The voice's warp, when it has one: a line of its own before the sections.
  double warpFactor = 1;
  if (rest.rfind("warp", 0) == 0) {
    const std::string line = rest.substr(0, rest.find('\n'));
    rest.erase(0, line.size() + 1);
    if (std::sscanf(line.c_str(), "warp %lf %c", &warpFactor, &extra) != 1 || !std::isfinite(warpFactor) ||
        warpFactor < kMinWarpFactor || warpFactor > kMaxWarpFactor) {
      std::ostringstream why;
      why << "the profile's warp factor is damaged (\"" << line.substr(0, 40) << "\"; a number from "
          << kMinWarpFactor << " to " << kMaxWarpFactor << ")";
      *error = why.str();
      return false;
    }
  }
  // The sections: the transform ("mllr" and its lines), then the moved means ("means COUNT" and a
  // line for each), at least one of them.
  size_t meansAt = rest.rfind("means ", 0) == 0 ? 0 : rest.find("\nmeans ");
  if (meansAt != rest.npos && meansAt > 0) ++meansAt;
  std::string transformPart = rest.substr(0, meansAt),
              meansPart = meansAt == rest.npos ? "" : rest.substr(meansAt);
  const bool hasTransform = transformPart.rfind("mllr\n", 0) == 0;
  if (modelLine.rfind("model ", 0) != 0 ||
      std::sscanf(phrasesLine.c_str(), "phrases %d %c", &phrases, &extra) != 1 || phrases < 1 ||
      (!hasTransform && !transformPart.empty()) || (!hasTransform && meansPart.empty()) ||
      (magic == kProfileMagicMllrOnly && (!hasTransform || !meansPart.empty()))) {
    *error = "the profile's header is damaged";
    return false;
  }
  const std::string hmm = modelFolder(modelDir);
  if (modelLine.substr(6) != modelFingerprint(hmm)) {
    *error = "the profile was made for another acoustic model than " + hmm + " (enrol again)";
    return false;
  }
  profile = VoiceProfile{};
  if (hasTransform &&
      !checkTransform(transformPart.substr(5), streamLengths(featureParams(hmm)), profile.mllr, error))
    return false;
  if (!meansPart.empty()) {
    GaussianTable model;
    if (!readGaussians(hmm + "/means", model, error)) return false;
    std::istringstream lines(meansPart);
    std::string line;
    std::getline(lines, line);
    unsigned long count = 0;
    const size_t densities = model.codebooks * model.lengths.size() * size_t{model.densities};
    if (std::sscanf(line.c_str(), "means %lu %c", &count, &extra) != 1 || count == 0 || count > densities) {
      *error = "the profile's means are damaged (count)";
      return false;
    }
    std::vector<bool> seen(densities);
    for (unsigned long i = 0; i < count; ++i) {
      MovedMean m;
      std::string token;
      bool ok = static_cast<bool>(std::getline(lines, line));
      std::istringstream fields(line);
      long long cb = -1, s = -1, d = -1;
      ok = ok && fields >> cb >> s >> d && cb >= 0 && cb < model.codebooks && s >= 0 &&
           s < static_cast<long long>(model.lengths.size()) && d >= 0 && d < model.densities;
      if (ok) {
        m.codebook = static_cast<uint32_t>(cb), m.stream = static_cast<uint32_t>(s),
        m.density = static_cast<uint32_t>(d);
        size_t index = (size_t{m.codebook} * model.lengths.size() + m.stream) * model.densities + m.density;
        ok = !seen[index];
        seen[index] = true;
      }
      while (ok && fields >> token) {
        char* end = nullptr;
        double v = std::strtod(token.c_str(), &end);
        ok = end != token.c_str() && *end == '\0' && std::isfinite(v) && std::fabs(v) < 1e6;
        m.values.push_back(static_cast<float>(v));
      }
      if (!ok || m.values.size() != model.lengths[m.stream]) {
        *error = "the profile's means are damaged (line " + std::to_string(i + 1) + ")";
        return false;
      }
      profile.means.push_back(std::move(m));
    }
    if (lines >> line) {
      *error = "the profile's means are damaged (more lines than counted)";
      return false;
    }
  }
  profile.phrases = phrases;
  profile.warpFactor = warpFactor;
  profile.model = modelDir;
  return true;
}

ProfileOptions::~ProfileOptions() {
  for (const std::string& p : paths_) unlink(p.c_str());
}

bool ProfileOptions::use(const VoiceProfile& profile, std::string* error) {
  for (const std::string& p : paths_) unlink(p.c_str());
  paths_.clear();
  args_.clear();
  profile_ = profile;
  auto temp = [&](const std::string& data) {
    char path[] = "/tmp/tvx-voice-profile-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return std::string();
    paths_.push_back(path);
    bool written = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    close(fd);
    return written ? std::string(path) : std::string();
  };
  if (profile.means.empty()) {  // the transform alone: PocketSphinx applies it
    std::string path = temp(profile.mllr);
    if (path.empty()) {
      *error = "cannot write a temporary file";
      return false;
    }
    args_ = {"-mllr", path};
    for (const std::string& option : warpOptions(profile.warpFactor)) args_.push_back(option);
    return true;
  }
  // Moved means: the model's parameters as the profile leaves them, in files of their own.
  GaussianTable means, variances;
  if (!adaptedGaussians(profile, means, variances, error)) return false;
  std::string meansPath = temp(""), variancesPath = temp("");
  if (meansPath.empty() || variancesPath.empty()) {
    *error = "cannot write a temporary file";
    return false;
  }
  if (!writeGaussians(meansPath, means, error) || !writeGaussians(variancesPath, variances, error))
    return false;
  args_ = {"-mean", meansPath, "-var", variancesPath};
  for (const std::string& option : warpOptions(profile.warpFactor)) args_.push_back(option);
  return true;
}

bool writeAdaptedModel(const VoiceProfile& profile, const std::string& outDir, std::string* error) {
  namespace fs = std::filesystem;
  const fs::path base =
      fs::absolute(profile.model.empty() ? PhraseDecoder::defaultModelDir() : profile.model);
  const fs::path out = fs::absolute(outDir), acoustic = out / "en-us";
  const bool warped = profile.warpFactor != 1;
  GaussianTable means, variances;
  if (!adaptedGaussians(profile, means, variances, error)) return false;
  std::error_code ec;
  if (fs::equivalent(base, out, ec)) {
    *error = "the adapted model cannot replace the model it is made from (" + base.string() + ")";
    return false;
  }
  // Only a folder this wrote before (it names its base model) or one without files (a build makes
  // the folders of its outputs) is replaced.
  constexpr const char* kMarker = "adapted-from";
  bool foreign = false;
  if (fs::is_directory(out, ec) && !fs::exists(out / kMarker, ec))
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(out, ec))
      foreign = foreign || !e.is_directory();
  if (foreign || (fs::exists(out, ec) && !fs::is_directory(out, ec))) {
    *error = out.string() + " is not empty and holds no adapted model: not replaced";
    return false;
  }
  fs::remove_all(out, ec);
  fs::create_directories(acoustic, ec);
  if (ec || !writeFile((out / kMarker).string(), base.string() + "\n")) {
    *error = "cannot write the adapted model in " + out.string();
    return false;
  }
  // Every other file (dictionary, language model, model definition, mixture weights, ...) is the
  // base model's own, linked.
  for (const auto& [from, to] : {std::pair{base, out}, std::pair{base / "en-us", acoustic}}) {
    if (ec) break;  // the next folder's listing would clear the failure
    for (const fs::directory_entry& e : fs::directory_iterator(from, ec)) {
      const std::string name = e.path().filename().string();
      const bool ownCopy = name == "means" || name == "variances" || (name == "feat.params" && warped);
      if (e.is_directory() || name == kMarker || (to == acoustic && ownCopy)) continue;
      fs::create_symlink(fs::canonical(e.path()), to / name, ec);
      if (ec) break;
    }
  }
  if (ec) {
    *error = "cannot write the adapted model in " + out.string() + ": " + ec.message();
    return false;
  }
  if (warped) {  // the front end's settings with the voice's warp
    std::string params;
    readFile((base / "en-us" / "feat.params").string(), params);
    if (!params.empty() && params.back() != '\n') params += '\n';
    const std::vector<std::string> warp = warpOptions(profile.warpFactor);
    for (size_t i = 0; i + 1 < warp.size(); i += 2) params += warp[i] + " " + warp[i + 1] + "\n";
    if (!writeFile((acoustic / "feat.params").string(), params)) {
      *error = "cannot write the adapted model in " + out.string();
      return false;
    }
  }
  return writeGaussians((acoustic / "means").string(), means, error) &&
         writeGaussians((acoustic / "variances").string(), variances, error);
}

bool ProfileOptions::load(const std::string& name, const std::string& modelDir, std::string* message) {
  message->clear();
  args_.clear();
  std::string why, text;
  std::string path = validProfileName(name) ? voiceProfilePath(name) : "";
  if (path.empty()) {
    why = "the name is not letters, digits, '-' and '_'";
  } else if (access(path.c_str(), F_OK) != 0) {
    return false;  // none: the model alone, nothing to say
  } else if (!readFile(path, text)) {
    why = "cannot read " + path;
  }
  VoiceProfile profile;
  if (why.empty() && parseVoiceProfile(text, modelDir, profile, &why) && use(profile, &why)) return true;
  *message = "voice profile \"" + name + "\" refused: " + why + "; the crew hears without it";
  return false;
}

}  // namespace tvx::speech
