#include "crew/speech/engine/sphinx_decoder.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <unistd.h>

namespace tvx::speech {
namespace {

constexpr const char* kGrammarSearch = "command";
constexpr const char* kPhoneSearch = "phones";
// Tuned on the benchmark's synthetic captains (see bench/speech): grammar phrases lose at most a
// few score units per frame to the phone loop; other English sentences lose far more.
constexpr double kDefaultRejectPerFrame = 0;

std::once_flag g_quietOnce;

bool fileExists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

struct Score {
  std::string words;
  int64_t ascr = 0;
};

}  // namespace

struct PhraseDecoder::Impl {
  const Grammar* grammar = nullptr;
  RuleMask active = 0;
  DecoderConfig config;
  double rejectPerFrame = kDefaultRejectPerFrame;
  ps_decoder_t* ps = nullptr;
  cmd_ln_t* cfg = nullptr;

  ~Impl() {
    if (ps) ps_free(ps);
    if (cfg) cmd_ln_free_r(cfg);
  }

  // Runs the utterance through one search; words of the best path (fillers left out) and its
  // acoustic score.
  bool run(const char* search, const int16_t* s, size_t n, Score& out) {
    if (ps_set_search(ps, search) < 0) return false;
    if (ps_start_utt(ps) < 0) return false;
    ps_process_raw(ps, s, n, FALSE, TRUE);
    ps_end_utt(ps);
    int32 best = 0;
    const char* hyp = ps_get_hyp(ps, &best);
    out.words = hyp ? hyp : "";
    out.ascr = 0;
    for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
      int32 ascr = 0, lscr = 0, lback = 0;
      ps_seg_prob(seg, &ascr, &lscr, &lback);
      out.ascr += ascr;
    }
    return true;
  }
};

PhraseDecoder::PhraseDecoder() = default;
PhraseDecoder::~PhraseDecoder() = default;

std::string PhraseDecoder::defaultModelDir() {
  const char* env = std::getenv("TVX_SPHINX_MODEL");
  return env && *env ? env : "/usr/share/pocketsphinx/model/en-us";
}

double PhraseDecoder::defaultRejectPerFrame() { return kDefaultRejectPerFrame; }

bool PhraseDecoder::isOpen() const { return impl_ && impl_->ps; }
RuleMask PhraseDecoder::activeRules() const { return impl_ ? impl_->active : 0; }

bool PhraseDecoder::open(const Grammar& grammar, RuleMask active, const DecoderConfig& config,
                         std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    impl_.reset();
    return false;
  };
  std::call_once(g_quietOnce, [] { err_set_logfp(nullptr); });
  impl_ = std::make_unique<Impl>();
  impl_->grammar = &grammar;
  impl_->config = config;
  if (config.rejectPerFrame > 0) impl_->rejectPerFrame = config.rejectPerFrame;
  std::string dir = config.modelDir.empty() ? defaultModelDir() : config.modelDir;
  std::string hmm = dir + "/en-us", fullDict = dir + "/cmudict-en-us.dict";
  std::string phoneLm = dir + "/en-us-phone.lm.bin";
  if (!fileExists(hmm + "/mdef")) return fail("no acoustic model in " + hmm);
  if (!fileExists(fullDict)) return fail("no pronunciation dictionary " + fullDict);

  std::vector<std::string> missing;
  std::string dict = exportDictionary(grammar, fullDict, &missing);
  if (!missing.empty()) return fail("no pronunciation for \"" + missing.front() + "\"");
  char dictPath[] = "/tmp/tvx-grammar-dict-XXXXXX";
  int fd = mkstemp(dictPath);
  if (fd < 0) return fail("cannot write a temporary dictionary");
  bool written = write(fd, dict.data(), dict.size()) == static_cast<ssize_t>(dict.size());
  close(fd);
  if (written) {
    impl_->cfg = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-dict", dictPath,
                             "-logfn", "/dev/null", nullptr);
    if (impl_->cfg) impl_->ps = ps_init(impl_->cfg);
  }
  unlink(dictPath);
  if (!impl_->ps) return fail("PocketSphinx could not load the model in " + dir);
  if (config.rejection && ps_set_allphone_file(impl_->ps, kPhoneSearch, phoneLm.c_str()) < 0)
    return fail("PocketSphinx could not load the phone model " + phoneLm);
  std::string why;
  if (!setActiveRules(active, &why)) return fail(why);
  return true;
}

bool PhraseDecoder::setActiveRules(RuleMask active, std::string* error) {
  if (!isOpen()) return false;
  std::string jsgf = exportJsgf(*impl_->grammar, active);
  if (ps_set_jsgf_string(impl_->ps, kGrammarSearch, jsgf.c_str()) < 0) {
    if (error) *error = "PocketSphinx refused the command grammar";
    return false;
  }
  impl_->active = active;
  return true;
}

DecodeResult PhraseDecoder::decode(const int16_t* samples, size_t count) {
  DecodeResult r;
  if (!isOpen() || count == 0) return r;
  auto start = std::chrono::steady_clock::now();
  Score grammar;
  if (impl_->run(kGrammarSearch, samples, count, grammar)) {
    r.frames = ps_get_n_frames(impl_->ps);
    r.text = grammar.words;
    r.heard = !r.text.empty() && isGrammarPath(*impl_->grammar, r.text, impl_->active);
  }
  if (r.heard && impl_->config.rejection && r.frames > 0) {
    Score phones;
    if (impl_->run(kPhoneSearch, samples, count, phones)) {
      r.grammarAscrPerFrame = static_cast<double>(grammar.ascr) / r.frames;
      r.phoneAscrPerFrame = static_cast<double>(phones.ascr) / r.frames;
      if (impl_->rejectPerFrame > 0 && r.phoneAscrPerFrame - r.grammarAscrPerFrame > impl_->rejectPerFrame) {
        r.heard = false;
        r.rejected = true;
      }
    }
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return r;
}

// ---- utterance cutting ----

void UtteranceCutter::feed(const int16_t* samples, size_t count, std::vector<std::vector<int16_t>>& done) {
  pending_.insert(pending_.end(), samples, samples + count);
  size_t used = 0;
  while (pending_.size() - used >= kFrame) {
    frame(pending_.data() + used, done);
    used += kFrame;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(used));
}

void UtteranceCutter::finish(std::vector<std::vector<int16_t>>& done) {
  if (inSpeech_ && !utterance_.empty()) done.push_back(std::move(utterance_));
  utterance_.clear();
  inSpeech_ = false;
  loudRun_ = quietRun_ = 0;
}

void UtteranceCutter::frame(const int16_t* f, std::vector<std::vector<int16_t>>& done) {
  constexpr int kStartFrames = 3;     // 30 ms above the floor starts speech
  constexpr int kEndFrames = 60;      // 600 ms of quiet ends it
  constexpr size_t kPreRoll = 4000;   // 250 ms kept from before the start
  constexpr size_t kMaxUtterance = kSampleRate * 15;
  double power = 0;
  for (size_t i = 0; i < kFrame; ++i) power += double(f[i]) * f[i];
  double db = 10 * std::log10(power / kFrame + 1.0);
  if (noiseDb_ < 0) noiseDb_ = db;
  bool loud = db > noiseDb_ + 12;
  // The floor follows quiet frames quickly and loud ones very slowly.
  noiseDb_ += (db < noiseDb_ ? 0.2 : loud ? 0.0005 : 0.02) * (db - noiseDb_);

  if (!inSpeech_) {
    preRoll_.insert(preRoll_.end(), f, f + kFrame);
    if (preRoll_.size() > kPreRoll) preRoll_.erase(preRoll_.begin(), preRoll_.end() - kPreRoll);
    loudRun_ = loud ? loudRun_ + 1 : 0;
    if (loudRun_ >= kStartFrames) {
      inSpeech_ = true;
      quietRun_ = 0;
      utterance_ = preRoll_;
      preRoll_.clear();
    }
    return;
  }
  utterance_.insert(utterance_.end(), f, f + kFrame);
  quietRun_ = loud ? 0 : quietRun_ + 1;
  if (quietRun_ >= kEndFrames || utterance_.size() >= kMaxUtterance) {
    done.push_back(std::move(utterance_));
    utterance_.clear();
    inSpeech_ = false;
    loudRun_ = 0;
  }
}

}  // namespace tvx::speech
