#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/jsgf.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>

#include "crew/speech/engine/sphinx_decoder.h"

namespace tvx::speech {
namespace {

constexpr const char* kGrammarSearch = "command";
constexpr const char* kPhoneSearch = "phones";
// The rejection, tuned on the benchmark's synthetic captains (bench/speech): a command's words trail
// the free phone loop by about 20 score units a frame (the loop's choice is free; the words are
// not), other English sentences forced onto the grammar by 35 to 100. In noise both gaps widen, so
// the limit rises as the clip's loud frames come closer to its quiet ones. Short commands ("set",
// "flaps up") trail the loop further (a few frames' misfit weighs more), while sentences forced onto
// the grammar come out as longer paths: the limit adds kGapShortWords divided by the path's words.
constexpr double kGapLimit = 35;
constexpr double kGapShortWords = 25;
constexpr double kNoisySpanDb = 27;  // about 20 dB signal-to-noise
constexpr double kGapPerNoisyDb = 1.0;
constexpr int kLoudSilenceLimit = 6;  // 60 ms of loud sound filed under silence
constexpr const char* kPhoneBeam = "1e-15";
constexpr double kCleanSpanDb = 32;      // above about 25 dB signal-to-noise ...
constexpr double kAddedFloorSnrDb = 22;  // ... a floor is added at this

std::once_flag g_quietOnce;

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

bool fileExists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

struct Segment {
  std::string text;
  bool word;        // a word or phone, not silence or a filler
  int first, last;  // frames
  int32_t ascr;
};

struct Score {
  std::string words;
  int64_t ascr = 0;
  int speechFrames = 0;  // frames inside words, silence and fillers left out
  std::vector<Segment> segments;
};

// Frame levels in dB (10 ms steps, 25 ms windows), with the quiet (10th percentile) and loud (98th)
// levels of the clip.
struct Levels {
  std::vector<double> db;
  double floorDb = 0, peakDb = 0;
};

Levels frameLevels(const int16_t* samples, size_t count) {
  Levels l;
  for (size_t from = 0; from < count; from += 160) {
    size_t to = std::min(count, from + 400);
    double p = 0;
    for (size_t i = from; i < to; ++i) p += double(samples[i]) * samples[i];
    l.db.push_back(10 * std::log10(p / static_cast<double>(to - from) + 1.0));
  }
  std::vector<double> sorted = l.db;
  std::sort(sorted.begin(), sorted.end());
  if (!sorted.empty()) {
    l.floorDb = sorted[sorted.size() / 10];
    l.peakDb = sorted[sorted.size() * 98 / 100];
  }
  return l;
}

double levelSpanDb(const int16_t* samples, size_t count) {
  Levels l = frameLevels(samples, count);
  return l.peakDb - l.floorDb;
}

// Loud frames (well above the clip's quiet ones) that the grammar path files under silence: speech it
// could not place. Frames next to a word are left out, as word boundaries are not exact.
void measureLoudSilence(const int16_t* samples, size_t count, const std::vector<Segment>& segs,
                        DecodeResult& r) {
  Levels l = frameLevels(samples, count);
  l.db.resize(std::max<size_t>(l.db.size(), r.frames), 0.0);
  double loud = std::max(l.floorDb + 6, l.peakDb - 20);
  r.levelSpanDb = l.peakDb - l.floorDb;
  constexpr int kMargin = 20;
  for (size_t i = 0; i < segs.size(); ++i) {
    if (segs[i].word) continue;
    int first = segs[i].first + (i > 0 && segs[i - 1].word ? kMargin : 0);
    int last = segs[i].last - (i + 1 < segs.size() && segs[i + 1].word ? kMargin : 0);
    int run = 0;
    for (int f = first; f <= last && f < r.frames; ++f) {
      run = l.db[f] > loud ? run + 1 : 0;
      r.loudSilenceFrames = std::max(r.loudSilenceFrames, run);
    }
  }
}

// The phone loop's acoustic score over the frames of the path's words (each phone's score spread over
// its frames) against the words' own, per frame.
void measureWordGap(const std::vector<Segment>& path, const std::vector<Segment>& loop, DecodeResult& r) {
  std::vector<double> perFrame(r.frames + 1, 0.0);
  for (const Segment& p : loop)
    for (int f = p.first; f <= p.last && f < static_cast<int>(perFrame.size()); ++f)
      perFrame[f] = static_cast<double>(p.ascr) / (p.last - p.first + 1);
  double loopInWords = 0, pathInWords = 0;
  int wordFrames = 0;
  for (const Segment& w : path) {
    if (!w.word) continue;
    for (int f = w.first; f <= w.last && f < static_cast<int>(perFrame.size()); ++f)
      loopInWords += perFrame[f];
    pathInWords += w.ascr;
    wordFrames += w.last - w.first + 1;
  }
  r.speechFrames = wordFrames;
  if (wordFrames > 0) r.wordGap = (loopInWords - pathInWords) / wordFrames;
}

}  // namespace

struct PhraseDecoder::Impl {
  const Grammar* grammar = nullptr;
  RuleMask active = 0;
  DecoderConfig config;
  ps_decoder_t* ps = nullptr;  // the grammar search
  cmd_ln_t* cfg = nullptr;
  ps_decoder_t* phonePs = nullptr;  // the free phone loop, with narrower beams of its own
  cmd_ln_t* phoneCfg = nullptr;

  ~Impl() {
    if (phonePs) ps_free(phonePs);
    if (phoneCfg) cmd_ln_free_r(phoneCfg);
    if (ps) ps_free(ps);
    if (cfg) cmd_ln_free_r(cfg);
  }

  // Runs the utterance through one search; words of the best path (fillers left out) and its
  // acoustic score.
  bool run(ps_decoder_t* ps, const char* search, const int16_t* s, size_t n, Score& out) {
    if (ps_set_search(ps, search) < 0) return false;
    if (ps_start_utt(ps) < 0) return false;
    ps_process_raw(ps, s, n, FALSE, TRUE);
    ps_end_utt(ps);
    int32 best = 0;
    const char* hyp = ps_get_hyp(ps, &best);
    out.words = hyp ? hyp : "";
    out.ascr = 0;
    out.speechFrames = 0;
    out.segments.clear();
    for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
      int32 ascr = 0, lscr = 0, lback = 0;
      ps_seg_prob(seg, &ascr, &lscr, &lback);
      out.ascr += ascr;
      const char* word = ps_seg_word(seg);
      int sf = 0, ef = 0;
      ps_seg_frames(seg, &sf, &ef);
      bool isWord = word && word[0] != '<' && word[0] != '[' && std::strcmp(word, "SIL") != 0;
      if (isWord) out.speechFrames += ef - sf + 1;
      if (word && sf >= 0 && ef >= sf) out.segments.push_back({word ? word : "", isWord, sf, ef, ascr});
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
    impl_->cfg = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-dict", dictPath, "-logfn",
                             "/dev/null", nullptr);
    if (impl_->cfg) impl_->ps = ps_init(impl_->cfg);
    // The phone loop only has to be good enough to compare with: narrow beams keep it quick.
    if (impl_->ps && config.rejection) {
      impl_->phoneCfg =
          cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-dict", dictPath, "-logfn", "/dev/null",
                      "-allphone_ci", "yes", "-beam", kPhoneBeam, "-pbeam", kPhoneBeam, nullptr);
      if (impl_->phoneCfg) impl_->phonePs = ps_init(impl_->phoneCfg);
    }
  }
  unlink(dictPath);
  if (!impl_->ps) return fail("PocketSphinx could not load the model in " + dir);
  if (config.rejection &&
      (!impl_->phonePs || ps_set_allphone_file(impl_->phonePs, kPhoneSearch, phoneLm.c_str()) < 0))
    return fail("PocketSphinx could not load the phone model " + phoneLm);
  std::string why;
  if (!setActiveRules(active, &why)) return fail(why);
  return true;
}

bool PhraseDecoder::setActiveRules(RuleMask active, std::string* error) {
  if (!isOpen()) return false;
  // Parsed and turned into a search here rather than by ps_set_jsgf_string, which keeps the parsed
  // grammar for ever.
  std::string text = exportJsgf(*impl_->grammar, active);
  jsgf_t* jsgf = jsgf_parse_string(text.c_str(), nullptr);
  jsgf_rule_t* rule = jsgf ? jsgf_get_public_rule(jsgf) : nullptr;
  fsg_model_t* fsg =
      rule ? jsgf_build_fsg(jsgf, rule, ps_get_logmath(impl_->ps), cmd_ln_float32_r(impl_->cfg, "-lw"))
           : nullptr;
  bool set = fsg && ps_set_fsg(impl_->ps, kGrammarSearch, fsg) >= 0;
  if (fsg) fsg_model_free(fsg);
  if (jsgf) jsgf_grammar_free(jsgf);
  if (!set) {
    if (error) *error = "PocketSphinx refused the command grammar";
    return false;
  }
  impl_->active = active;
  return true;
}

DecodeResult PhraseDecoder::decode(const int16_t* samples, size_t count) {
  if (!isOpen() || count == 0) return DecodeResult{};
  auto start = std::chrono::steady_clock::now();
  double cpuStart = threadCpuSeconds();
  // The acoustic model hears very clean sound worse than sound with some noise in it (it confuses
  // "eight" and "six" at 40 dB, not at 20): very clean clips get a noise floor first.
  if (levelSpanDb(samples, count) > kCleanSpanDb) {
    std::vector<int16_t> floored(samples, samples + count);
    addNoiseFloor(floored, kAddedFloorSnrDb, 1, 0);
    DecodeResult r = decodeUtterance(floored.data(), floored.size());
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.cpuSeconds = threadCpuSeconds() - cpuStart;
    return r;
  }
  DecodeResult r = decodeUtterance(samples, count);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.cpuSeconds = threadCpuSeconds() - cpuStart;
  return r;
}

DecodeResult PhraseDecoder::decodeUtterance(const int16_t* samples, size_t count) {
  DecodeResult r;
  Score grammar;
  if (impl_->run(impl_->ps, kGrammarSearch, samples, count, grammar)) {
    r.frames = ps_get_n_frames(impl_->ps);
    r.text = grammar.words;
    r.heard = !r.text.empty() && isGrammarPath(*impl_->grammar, r.text, impl_->active);
  }
  if (r.heard && impl_->config.rejection && r.frames > 0) {
    measureLoudSilence(samples, count, grammar.segments, r);
    Score phones;
    if (impl_->run(impl_->phonePs, kPhoneSearch, samples, count, phones))
      measureWordGap(grammar.segments, phones.segments, r);
    // Speech filed under silence, or words the free phones explain much better: not a command.
    double gapLimit = impl_->config.gapLimit > 0 ? impl_->config.gapLimit : kGapLimit;
    gapLimit += kGapShortWords / std::max<size_t>(1, std::count(r.text.begin(), r.text.end(), ' ') + 1);
    if (r.levelSpanDb < kNoisySpanDb)
      gapLimit += kGapPerNoisyDb * (kNoisySpanDb - std::max(r.levelSpanDb, 10.0));
    if (r.loudSilenceFrames >= kLoudSilenceLimit || r.wordGap > gapLimit) {
      r.heard = false;
      r.rejected = true;
    }
  }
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
  constexpr int kStartFrames = 3;    // 30 ms above the floor starts speech
  constexpr int kEndFrames = 60;     // 600 ms of quiet ends it
  constexpr size_t kPreRoll = 4000;  // 250 ms kept from before the start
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
