#include "speech/sphinx_decoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <sstream>

#include <dlfcn.h>
#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/jsgf.h>
#include <sphinxbase/ngram_model.h>
#include <unistd.h>

namespace tvx::speech {
namespace {

constexpr const char* kGrammarSearch = "command";
constexpr const char* kCheckSearch = "near-miss check";
constexpr const char* kOrdinaryWordsSearch = "ordinary words";
// The rejection, tuned on the benchmark's synthetic captains (bench/speech). Beside the commands the
// search may take a run of the commonest English words that are no command words; each such word
// costs kCommonWordProbability where a command's words cost nothing, so a command wins whenever it
// fits the sound about as well, and other speech goes to the common words. 400 words turn away all
// but a few sentences of small talk; more slow the search down, and a dearer word lets more through.
constexpr size_t kCommonWords = 400;
constexpr double kCommonWordProbability = 0.005;
// Sound filed under silence counts as lost speech from 50 ms no more than 9 dB under the loud part of
// the path's words (their upper quartile of frame levels: their vowels; the median sinks with a
// phrase's share of hisses, "flaps fifteen please"). Measured against the clip's loudest frames
// instead (20 dB under them, for 100 ms), bursts of wind and chatter between a command's words turned
// it away: with an enrolled voice, nearly half the commands heard right at 10 dB.
constexpr int kLoudSilenceLimit = 5;
constexpr double kLostSpeechUnderWordsDb = 9;
// Words on frames no louder than this over the quiet (10th percentile) frames lie on noise: noise alone
// gives about 3.5 dB, commands at 10 dB signal-to-noise 7.5 dB and more.
constexpr double kWordsAboveFloorDb = 5;
// Silence between words is likelier than PocketSphinx assumes for read text: captains pause between
// a command's parts ("bug speed ... one nine six").
constexpr const char* kSilenceProbability = "0.6";
// Speed: at most 0.05 x real time for commands and small talk. The default number of Gaussians
// scored per codebook (8 told "nine" from "one" and "five" a little better in a fast, low voice, but
// cost 45 % more time), at most 1500 active HMMs a frame (the common words beside the commands keep
// many alive in small talk), and narrower phone and word-exit beams.
// clang-format off
constexpr const char* kSpeedOptions[] = {
    "-topn",     "4",
    "-maxhmmpf", "1500",
    "-pbeam",    "1e-40",
    "-wbeam",    "1e-20",
};
// clang-format on
// PocketSphinx's own voice-activity detection is off: it drops quiet frames (before the speech and in
// long pauses) before the search, so the path's frame numbers would no longer index the clip's frame
// levels. The clips reaching us are already cut to an utterance.
constexpr const char* kDropQuietFrames = "no";
constexpr double kCleanSpanDb = 32;      // above about 25 dB signal-to-noise ...
constexpr double kAddedFloorSnrDb = 22;  // ... a floor is added at this

// A heard command is checked against its near misses: the same words with one word swapped for one
// that sounds alike or means the opposite ("gear down please" against "gear up please"), or an
// opposite with a sound-alike besides. The clip is searched again with the command and its near
// misses alone, and the N-best list of that search ranks them: the command must beat the best near
// miss, and the best opposite, by a margin (PocketSphinx path score per second of the frames where
// they differ), the larger the worse a mistake would be.
struct RivalWords {
  const char* word;
  const char* rivals;              // blank-separated
  const char* onlyWith = nullptr;  // a word the phrase must hold for these to be its near misses
  double bar = 0;                  // for opposites: the margin a reversing command needs over them
  double apartBar = 0;             // the same, when the check searched them apart (another scale)
};
// Swapping one of these for the other reverses what the command does. Start/stop only with an engine:
// through a browser's voice processing a plainly said "before start check" fits "before stop check"
// better, and the grammar has no "stop"; but "stop left engine" fired "start left engine". The two
// differ in their last sounds alone, so a deliberate "stop" came close: up to 460 on the tuning voices
// (right "start ... engine": a third under 500, the captain says it again).
// Up/down at 400: a "gear up" was heard as "gear down" at 235 (festival's HTS voice, reverberant drone);
// right "gear up/down" commands lay at 550 and more over their opposite, most above 1400.
// A flap setting heard for another one (or for a setting said wrong: "flaps five" heard as "flaps
// nine") is a wrong configuration flown, as up for down: the same bar. Said wrong, "flaps five" came
// within 120-570 of "flaps nine"; right "flaps up" lay at 568 and more over "flaps five", right "flaps
// nine" at 2900 and more over "flaps five" (tuning voices, 20 and 10 dB). "Fifteen" and "fifty" stay
// sound-alikes: right "flaps fifteen" came within -23 to 360 of "flaps fifty", no setting.
// "On" must beat "off" by far: the "f" is the faintest sound of the pair, and where noise or a room's
// echo covers it, what is left (the vowel and a murmur after it) fits "on" better. "Off" said was
// heard as "on" by up to 1400 a second in the check's list and up to 1730 searched apart (one at
// 2590); right "on" commands fit by more in most clips (list: 6 of 13 under 1500; apart: 1 of 53
// under 1800).
// clang-format off
constexpr RivalWords kOppositeWords[] = {
    {"up",         "down",   nullptr,  400},
    {"down",       "up",     nullptr,  400},
    {"on",         "off of", nullptr, 1500, 1800},  // "of": "off" said short
    {"off",        "on",     nullptr,  200},
    {"open",       "closed", nullptr,  200},
    {"closed",     "open",   nullptr,  200},
    {"arm",        "off",    nullptr,  200},
    {"armed",      "off",    nullptr,  200},
    {"continuous", "off",    nullptr,  200},
    {"start",      "stop",   "engine", 500},
    {"up",         "ten five nine", "flaps", 400},
    {"nine",       "ten five",      "flaps", 400},
};
// Words heard for one another that do not reverse the command, and "on" without its "n" (the vowel
// alone, "awe"): "on" must show its nasal. "Off" said in noise keeps its vowel and loses its faint
// "f", and the bare vowel fits it better than "on" does.
constexpr RivalWords kSoundAlikeWords[] = {
    {"on",         "awe"},
    {"left",       "right"},
    {"right",      "left"},
    {"continuous", "normal"},
    {"normal",     "continuous off"},
    {"nine",       "ten five nineteen down"},
    {"fifteen",    "fifty five ten"},
    {"twenty",     "twelve thirty"},
};
// clang-format on
// Every command must fit better than its near misses (a wrong answer is asked again); commands that
// reverse a configuration (a word of theirs is here) must fit clearly better than their opposites, by
// the bar of the opposite's row (a wrong configuration is flown). Margins are path score per second of
// the frames where the phrases differ. The bars are measured (docs/DECISIONS.md, "Near misses"): right
// reversing commands against near misses said on purpose, on the tuning and the enrolment voices; a
// bar over sound-alikes above the answers' stopped none and cost right commands. When the check's
// N-best list holds no near miss at all, they are searched apart on the decoder whose searches score
// alike: another scale than the list's, with a bar of its own.
constexpr const char* kReversingWords[] = {"gear",  "flaps",     "autopilot", "engine", "start",    "door",
                                           "light", "seatbelts", "director",  "ice",    "ignition", "deice"};
constexpr double kAnswerMargin = 0;
constexpr double kApartMargin = 0;  // right commands: 4 of 204 under 0, 13 under 200 (rows without a bar)
// When no opposite came among the paths looked at, the margin is only a bound (the opposite lies
// further behind): the plain bar. Six right "on" commands were bounded at 1330-1500, under their row's.
constexpr double kOppositeBoundMargin = 200;
// The frames where a phrase and a near miss differ: the swapped words, and this much of each neighbour
// (whose sounds next to them take their context); at least kMinEvidenceFrames in all.
constexpr int kSwapContextFrames = 5;
constexpr int kMinEvidenceFrames = 20;
// Paths of the check's N-best list looked at: enough to pass the same words with other silences.
constexpr size_t kRankedPaths = 30;
constexpr size_t kShortNumberWords = 3;
// A number whose last word lies this far under the loudest word before it ends on the room's echo of
// those words, read as one more digit ("two five hundred" heard as "two five hundred two" in
// reverberant chatter: 24 dB under). A last word said lay within 10 dB of the loudest before it (116
// numbers heard right, five enrolled voices, every noise, reverberant or not, 20 and 10 dB).
constexpr double kEchoUnderWordsDb = 15;
// Ordinary words, free to take any order, now and then fit a right short number better than its
// own words do (most right ones lie above zero, a few down to about -350 per second); speech heard
// as a wrong short number they fit far better (about -270 to -980).
constexpr double kShortNumberMargin = -250;

std::once_flag g_quietOnce;

// PocketSphinx and its base library log to standard error unless told otherwise.
void quietSphinx() {
  std::call_once(g_quietOnce, [] { err_set_logfp(nullptr); });
}

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

bool fileExists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

struct Segment {
  bool word;        // a word, not silence or a filler
  int first, last;  // frames
};

struct BestPath {
  std::string words;  // fillers left out
  std::vector<Segment> segments;
};

struct BestScore {
  BestPath path;
  double score = 0;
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

double loudLevelDb(const Levels& l) { return std::max(l.floorDb + 6, l.peakDb - 20); }

// The samples worth searching: from a little before the first loud frame to a little after the last.
// Long quiet either side costs decoding time and tells the search nothing.
std::pair<size_t, size_t> speechSpan(const Levels& l, size_t count) {
  constexpr long kMarginFrames = 25;
  double loud = loudLevelDb(l);
  long first = -1, last = -1;
  for (long f = 0; f < static_cast<long>(l.db.size()); ++f)
    if (l.db[f] > loud) last = f, first = first < 0 ? f : first;
  if (first < 0) return {0, count};
  size_t from = static_cast<size_t>(std::max(0L, first - kMarginFrames)) * 160;
  size_t to = static_cast<size_t>(last + 1 + kMarginFrames) * 160 + 240;
  return {from, std::min(to, count)};
}

// Speech the grammar path could not place: a run of frames it files under silence that are about as
// loud as its own words (see kLostSpeechUnderWordsDb). Speech off the grammar with a command inside
// it leaves such runs; a gust of wind or chatter between a command's words is well under the
// captain's voice and does not, though it may stand far above the clip's quiet frames. Frames next to
// a word are left out, as word boundaries are not exact.
// Also how far the words stand above the clip's quiet frames: a path laid over noise alone has its
// words no louder than the rest.
void measureLoudSilence(const int16_t* samples, size_t count, const std::vector<Segment>& segs,
                        DecodeResult& r) {
  Levels l = frameLevels(samples, count);
  l.db.resize(std::max<size_t>(l.db.size(), r.frames), 0.0);
  std::vector<double> wordDb;
  for (const Segment& s : segs)
    for (int f = s.first; s.word && f <= s.last && f < r.frames; ++f) wordDb.push_back(l.db[f]);
  if (wordDb.empty()) return;
  double meanDb = 0;
  for (double db : wordDb) meanDb += db;
  r.wordsAboveFloorDb = meanDb / static_cast<double>(wordDb.size()) - l.floorDb;
  auto voiced = wordDb.begin() + static_cast<long>(wordDb.size() * 3 / 4);
  std::nth_element(wordDb.begin(), voiced, wordDb.end());
  double loud = *voiced - kLostSpeechUnderWordsDb;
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

// How far the loud part (upper quartile of frame levels) of the last of the path's `words` words lies
// under the loudest word before it; 0 for a single word.
double lastWordUnderWordsDb(const int16_t* samples, size_t count, const std::vector<Segment>& segs,
                            size_t words) {
  Levels l = frameLevels(samples, count);
  std::vector<double> loudDb;
  for (const Segment& s : segs) {
    if (!s.word || loudDb.size() == words) continue;
    std::vector<double> db;
    for (int f = s.first; f <= s.last && f < static_cast<int>(l.db.size()); ++f) db.push_back(l.db[f]);
    if (db.empty()) return 0;
    auto upper = db.begin() + static_cast<long>(db.size() * 3 / 4);
    std::nth_element(db.begin(), upper, db.end());
    loudDb.push_back(*upper);
  }
  if (loudDb.size() < 2) return 0;
  return *std::max_element(loudDb.begin(), loudDb.end() - 1) - loudDb.back();
}

std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::string joinWords(const std::vector<std::string>& words, const std::string& between = " ") {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : between) + w;
  return out;
}

std::span<const RivalWords> rivalTable(bool opposite) {
  return opposite ? std::span<const RivalWords>(kOppositeWords)
                  : std::span<const RivalWords>(kSoundAlikeWords);
}

struct NearMiss {
  std::string phrase;
  bool opposite = false;        // reverses what the phrase does
  double bar = 0;               // of an opposite: the margin a reversing command needs over it
  double apartBar = 0;          // the same, searched apart
  std::vector<size_t> swapped;  // the positions of the words that differ from the phrase's
};

// The phrase with one word swapped for each of its rivals in turn, and each opposite with one more
// word swapped for a sound-alike ("stop left engine" for "start right engine": the slip and the
// mishearing together).
std::vector<NearMiss> nearMisses(const std::string& phrase) {
  // Near misses of `from` with one more word swapped for a rival of the table.
  auto swapOne = [](const NearMiss& from, bool opposites, std::vector<NearMiss>& out) {
    std::vector<std::string> words = splitWords(from.phrase);
    for (size_t i = 0; i < words.size(); ++i)
      for (const RivalWords& r : rivalTable(opposites)) {
        if (std::find(from.swapped.begin(), from.swapped.end(), i) != from.swapped.end() ||
            words[i] != r.word ||
            (r.onlyWith && std::find(words.begin(), words.end(), r.onlyWith) == words.end()))
          continue;
        for (const std::string& rival : splitWords(r.rivals)) {
          std::vector<std::string> swapped = words;
          swapped[i] = rival;
          NearMiss m = from;
          m.phrase = joinWords(swapped);
          m.swapped.push_back(i);
          if (opposites) m.opposite = true, m.bar = r.bar, m.apartBar = r.apartBar;
          out.push_back(std::move(m));
        }
      }
  };
  std::vector<NearMiss> opposites, out;
  const NearMiss unchanged{phrase, false, 0, 0, {}};
  swapOne(unchanged, true, opposites);
  swapOne(unchanged, false, out);
  for (const NearMiss& m : opposites) swapOne(m, false, out);
  // A rival that is an opposite here is checked as one, not once more as a sound-alike.
  std::erase_if(out, [&](const NearMiss& m) {
    return std::any_of(opposites.begin(), opposites.end(),
                       [&](const NearMiss& o) { return o.phrase == m.phrase; });
  });
  out.insert(out.begin(), opposites.begin(), opposites.end());
  return out;
}

std::vector<std::string> missPhrases(const std::vector<NearMiss>& misses) {
  std::vector<std::string> out;
  for (const NearMiss& m : misses) out.push_back(m.phrase);
  return out;
}

// Seconds of the path's words at these positions, with kSwapContextFrames either side: where a phrase
// and a near miss with those words swapped can differ.
double evidenceSeconds(const std::vector<Segment>& segments, const std::vector<size_t>& positions) {
  std::vector<std::pair<int, int>> spans;
  size_t word = 0;
  for (const Segment& seg : segments) {
    if (!seg.word) continue;
    if (std::find(positions.begin(), positions.end(), word) != positions.end())
      spans.emplace_back(seg.first - kSwapContextFrames, seg.last + kSwapContextFrames);
    ++word;
  }
  std::sort(spans.begin(), spans.end());
  int frames = 0, covered = INT32_MIN;
  for (auto [first, last] : spans) {
    first = std::max(first, covered + 1);
    if (last >= first) frames += last - first + 1, covered = last;
  }
  return std::max(frames, kMinEvidenceFrames) / 100.0;
}

bool endsWithPlease(const std::string& phrase) {
  std::vector<std::string> words = splitWords(phrase);
  return !words.empty() && words.back() == "please";
}

// The phrase without its last word when that is "please".
std::string withoutPleaseAfter(const std::string& phrase) {
  std::vector<std::string> words = splitWords(phrase);
  if (!words.empty() && words.back() == "please") words.pop_back();
  return joinWords(words);
}

std::vector<std::string> withPhrase(const std::string& phrase, std::vector<std::string> others) {
  others.insert(others.begin(), phrase);
  return others;
}

// How much better a phrase fits than its near misses, path score per second of the frames where they
// differ; infinite when none came near.
struct NearMissMargins {
  double overAny = HUGE_VAL;       // over the best near miss
  double overOpposite = HUGE_VAL;  // over the best near miss of opposite meaning
  const NearMiss* closest = nullptr;
  const NearMiss* closestOpposite = nullptr;
  bool searchedApart = false;  // a margin came from searching apart (kApartMargin is its bar)
};

// A phrase of a rule made of fixed words only (no numbers or other sub-rules).
bool fixedPhrase(const Grammar& grammar, const std::string& phrase, RuleMask active) {
  int rule = findRuleById(grammar, matchingRule(grammar, phrase, active));
  if (rule < 0) return false;
  for (const GrammarSlot& slot : grammar.rules[static_cast<size_t>(rule)].body)
    if (slot.ruleRef) return false;
  return true;
}

bool reversesConfiguration(const std::string& phrase) {
  for (const std::string& w : splitWords(phrase))
    for (const char* r : kReversingWords)
      if (w == r) return true;
  return false;
}

// Every word the near-miss check may put into a phrase.
std::set<std::string> rivalWords() {
  std::set<std::string> out;
  for (bool opposite : {true, false})
    for (const RivalWords& r : rivalTable(opposite))
      for (const std::string& w : splitWords(r.rivals)) out.insert(w);
  return out;
}

// The search's options, all in one place: the model, the dictionary, our settings, and the
// caller's extra options (which replace ours of the same name).
std::vector<std::string> searchOptions(const std::string& hmm, const std::string& dict,
                                       const std::vector<std::string>& extra) {
  std::vector<std::string> args = {"-hmm",
                                   hmm,
                                   "-dict",
                                   dict,
                                   "-logfn",
                                   "/dev/null",
                                   "-silprob",
                                   kSilenceProbability,
                                   "-remove_silence",
                                   kDropQuietFrames};
  args.insert(args.end(), std::begin(kSpeedOptions), std::end(kSpeedOptions));
  for (size_t i = 0; i + 1 < extra.size(); i += 2) {
    auto same = std::find(args.begin(), args.end(), extra[i]);
    if (same != args.end() && (same - args.begin()) % 2 == 0) {
      same[1] = extra[i + 1];
    } else {
      args.push_back(extra[i]);
      args.push_back(extra[i + 1]);
    }
  }
  return args;
}

cmd_ln_t* makeConfig(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(argv.size()), argv.data(), TRUE);
}

// A decoder with these options, and the options it keeps; null when the model does not load.
ps_decoder_t* openSphinx(const std::vector<std::string>& args, cmd_ln_t*& cfg) {
  cfg = makeConfig(args);
  std::lock_guard<std::mutex> building(frontEndBuildLock());
  return cfg ? ps_init(cfg) : nullptr;
}

// The commonest English words that are not command words nor sound like one ("to", "for"), each
// with its first pronunciation, most common first: what the captain says when he is not commanding.
// Ranked by the general language model's single-word probabilities. `commandDict` holds the
// command words' pronunciations, one "word phones" a line.
std::vector<std::pair<std::string, std::string>> commonWords(const std::string& lmPath,
                                                             const std::string& dictPath,
                                                             const std::string& commandDict, size_t count) {
  std::set<std::string> commandWords, commandSounds;
  std::istringstream lines(commandDict);
  for (std::string line; std::getline(lines, line);) {
    size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    commandWords.insert(line.substr(0, line.find('(')));
    commandSounds.insert(line.substr(space + 1));
  }
  std::vector<std::pair<int32, std::string>> ranked;
  logmath_t* lmath = logmath_init(1.0001, 0, 0);
  if (ngram_model_t* lm = ngram_model_read(nullptr, lmPath.c_str(), NGRAM_AUTO, lmath)) {
    uint32 unigrams = ngram_model_get_counts(lm)[0];
    for (uint32 wid = 0; wid < unigrams; ++wid) {
      const char* w = ngram_word(lm, static_cast<int32>(wid));
      if (w && *w && std::strspn(w, "abcdefghijklmnopqrstuvwxyz'") == std::strlen(w) &&
          !commandWords.count(w))
        ranked.emplace_back(ngram_prob(lm, &w, 1), w);
    }
    ngram_model_free(lm);
  }
  logmath_free(lmath);
  std::stable_sort(ranked.begin(), ranked.end(), [](auto& a, auto& b) { return a.first > b.first; });
  // A few more candidates than wanted, as some sound like command words or have no pronunciation.
  std::map<std::string, size_t> rank;
  for (size_t i = 0; i < ranked.size() && rank.size() < count * 2; ++i)
    rank.emplace(ranked[i].second, rank.size());
  std::vector<std::pair<std::string, std::string>> found(rank.size());
  std::ifstream in(dictPath);
  for (std::string line; std::getline(in, line);) {
    size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    auto r = rank.find(line.substr(0, space));
    if (r != rank.end() && found[r->second].first.empty())
      found[r->second] = {r->first, line.substr(space + 1)};
  }
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& f : found)
    if (!f.first.empty() && !commandSounds.count(f.second) && out.size() < count) out.push_back(std::move(f));
  return out;
}

// A search graph in PocketSphinx's text form, read back as its model.
class FsgText {
 public:
  FsgText(int states, int start, int final)
      : text_("FSG_BEGIN search\nNUM_STATES " + std::to_string(states) + "\nSTART_STATE " +
              std::to_string(start) + "\nFINAL_STATE " + std::to_string(final) + "\n") {}
  void arc(int from, int to, const char* probability, const std::string& word = "") {
    text_ += "TRANSITION " + std::to_string(from) + " " + std::to_string(to) + " " + probability + " " +
             word + "\n";
  }
  fsg_model_t* read(logmath_t* lmath, float32 lw) {
    text_ += "FSG_END\n";
    FILE* in = fmemopen(text_.data(), text_.size(), "r");
    if (!in) return nullptr;
    fsg_model_t* fsg = fsg_model_read(in, lmath, lw);
    std::fclose(in);
    return fsg;
  }

 private:
  std::string text_;
};

// The search's graph: the grammar's smallest graph (the search pays for every state on every frame,
// and keeps the words leaving each state apart), with a way round it when turning other speech away:
// from the start, one or more common words to the end. (The run's words leaving one state, entered
// from the start without a word, would make one copy of them for the search instead of two: 9 % fewer
// HMMs in small talk, but more of it heard as commands.)
fsg_model_t* searchModel(const WordGraph& grammar, const std::vector<std::string>& commonWords,
                         logmath_t* lmath, float32 lw) {
  WordGraph g = minimalWordGraph(grammar);
  const int final = g.states(), words = final + 1;
  const int states = commonWords.empty() ? final + 1 : words + 1;
  FsgText model(states, g.start, final);
  for (int s = 0; s < g.states(); ++s) {
    for (const WordGraph::Arc& a : g.arcs[static_cast<size_t>(s)]) model.arc(s, a.to, "1.0", a.word);
    if (g.accepting[static_cast<size_t>(s)]) model.arc(s, final, "1.0");
  }
  if (!commonWords.empty()) {
    char p[32];
    std::snprintf(p, sizeof p, "%.6f", kCommonWordProbability);
    for (const std::string& w : commonWords) model.arc(g.start, words, p, w), model.arc(words, words, p, w);
    model.arc(words, final, "1.0");
  }
  return model.read(lmath, lw);
}

// One or more common words, each as likely as any other: what ordinary speech is scored by, beside
// a short number. The words leave one state, and come back to it without a word: one copy of them for
// the search to follow (with a second copy for the words after the first, the check took four times
// as long).
fsg_model_t* ordinaryWordsModel(const std::vector<std::string>& commonWords, logmath_t* lmath, float32 lw) {
  FsgText model(3, 0, 2);
  for (const std::string& w : commonWords) model.arc(0, 1, "1.0", w);
  model.arc(1, 0, "1.0");
  model.arc(1, 2, "1.0");
  return model.read(lmath, lw);
}

}  // namespace

struct PhraseDecoder::Impl {
  const Grammar* grammar = nullptr;
  RuleMask active = 0;
  DecoderConfig config;
  ps_decoder_t* ps = nullptr;
  cmd_ln_t* cfg = nullptr;
  // PocketSphinx scores each frame against the best senone it computed in that frame, and a search
  // computes only its own active senones: path scores of two searches differ by more than the
  // sound. This decoder computes every senone in every frame, so its searches score alike; it runs
  // only the searches whose scores are compared with each other's (it takes twice the time).
  ps_decoder_t* comparable = nullptr;
  cmd_ln_t* comparableCfg = nullptr;
  std::vector<std::string> commonWords;  // the commands' rival, when turning other speech away

  ~Impl() {
    if (comparable) ps_free(comparable);
    if (comparableCfg) cmd_ln_free_r(comparableCfg);
    if (ps) ps_free(ps);
    if (cfg) cmd_ln_free_r(cfg);
  }

  // Makes a grammar of these phrases alone the search of the main decoder, or of `on`; with
  // pleaseAfter, each may be followed by a "please" it has not. (Captains add one: without it, every
  // phrase stretches its last word over the "please", and "flight director on" outdid "flight
  // director of" by far for a captain who said "of please".)
  bool setCheckSearch(const std::vector<std::string>& phrases, bool pleaseAfter = false,
                      ps_decoder_t* on = nullptr) {
    if (!on) on = ps;
    std::string text = "#JSGF V1.0;\ngrammar check;\npublic <check> = ";
    for (size_t i = 0; i < phrases.size(); ++i)
      text += (i ? " | " : "") + phrases[i] + (pleaseAfter && !endsWithPlease(phrases[i]) ? " [please]" : "");
    text += ";\n";
    jsgf_t* jsgf = jsgf_parse_string(text.c_str(), nullptr);
    jsgf_rule_t* rule = jsgf ? jsgf_get_public_rule(jsgf) : nullptr;
    fsg_model_t* fsg =
        rule ? jsgf_build_fsg(jsgf, rule, ps_get_logmath(on), cmd_ln_float32_r(cfg, "-lw")) : nullptr;
    bool set = fsg && ps_set_fsg(on, kCheckSearch, fsg) >= 0 && ps_set_search(on, kCheckSearch) >= 0;
    if (fsg) fsg_model_free(fsg);
    if (jsgf) jsgf_grammar_free(jsgf);
    return set;
  }

  // The best path's score of the utterance through the named search of the comparable decoder;
  // false when no path reaches the end.
  bool comparableScore(const char* search, const int16_t* s, size_t n, double& score) {
    BestPath path;
    int32 best = 0;
    bool found =
        ps_set_search(comparable, search) >= 0 && run(s, n, path, &best, comparable) && !path.words.empty();
    score = best;
    return found;
  }
  // The best path through a grammar of these phrases alone, and its score; on the comparable decoder
  // when there is one, as its scores are compared with another search's.
  std::optional<BestScore> searchAlone(const int16_t* s, size_t n, const std::vector<std::string>& phrases) {
    ps_decoder_t* on = comparable ? comparable : ps;
    BestScore best;
    int32 score = 0;
    bool found =
        setCheckSearch(phrases, false, on) && run(s, n, best.path, &score, on) && !best.path.words.empty();
    ps_set_search(ps, kGrammarSearch);
    best.score = score;
    return found ? std::optional<BestScore>(best) : std::nullopt;
  }

  // The utterance searched with the phrase and its near misses alone; from that search's N-best
  // list, how much better the phrase fits than the best near miss and than the best of opposite
  // meaning. A difference lies in the swapped words' frames (and their neighbours' sounds next to
  // them), so it is measured per second of those: a long phrase does not dilute it. The command
  // search is active again afterwards.
  NearMissMargins marginsOverNearMisses(const int16_t* s, size_t n, const std::string& phrase,
                                        const std::vector<NearMiss>& misses) {
    NearMissMargins out;
    BestPath path;
    if (!setCheckSearch(withPhrase(phrase, missPhrases(misses)), true) || !run(s, n, path)) {
      ps_set_search(ps, kGrammarSearch);
      return out;
    }
    bool anyOpposite =
        std::any_of(misses.begin(), misses.end(), [](const NearMiss& m) { return m.opposite; });
    std::optional<int32> own, last;
    std::optional<std::pair<int32, const NearMiss*>> rival, opposite;
    ps_nbest_t* ranked = ps_nbest(ps);
    for (size_t paths = 0; ranked && paths < kRankedPaths && !(own && rival && (opposite || !anyOpposite));
         ranked = ps_nbest_next(ranked), ++paths) {
      int32 score = 0;
      const char* hyp = ps_nbest_hyp(ranked, &score);
      std::string text = withoutPleaseAfter(hyp ? hyp : "");
      last = score;
      if (withoutPleaseAfter(phrase) == text && !own) own = score;
      for (const NearMiss& m : misses) {
        if (withoutPleaseAfter(m.phrase) != text) continue;
        if (!rival) rival = {score, &m};
        if (m.opposite && !opposite) opposite = {score, &m};
      }
    }
    bool listEnded = !ranked;
    if (ranked) ps_nbest_free(ranked);
    ps_set_search(ps, kGrammarSearch);
    if (!own) {
      out.overAny = out.overOpposite = -HUGE_VAL;
      return out;
    }
    std::optional<BestScore> ownApart;
    auto margin = [&](const std::optional<std::pair<int32, const NearMiss*>>& best, bool oppositesOnly,
                      const NearMiss*& closest) {
      if (best) {
        closest = best->second;
        return (*own - best->first) / evidenceSeconds(path.segments, closest->swapped);
      }
      std::vector<size_t> swapped;
      for (const NearMiss& m : misses)
        if (m.opposite || !oppositesOnly) swapped.insert(swapped.end(), m.swapped.begin(), m.swapped.end());
      if (swapped.empty()) return HUGE_VAL;
      // None among the paths looked at: they all fit worse than the last one.
      if (!listEnded) return (*own - *last) / evidenceSeconds(path.segments, swapped);
      // None in the whole list: the search dropped them on its way, which says nothing of how close
      // they come. Searched apart instead, the phrase and them, with a bar of its own.
      out.searchedApart = true;
      return marginSearchedApart(s, n, phrase, misses, oppositesOnly, ownApart, closest);
    };
    out.overAny = margin(rival, false, out.closest);
    if (!opposite && out.searchedApart && out.closest && out.closest->opposite) {
      out.overOpposite = out.overAny;  // the best of all searched apart was an opposite
      out.closestOpposite = out.closest;
    } else {
      out.overOpposite = margin(opposite, true, out.closestOpposite);
    }
    return out;
  }

  // How much better the phrase fits than the best of its near misses (or of its opposites), searched
  // apart (path score per second of the frames where they differ); the phrase's own search is kept
  // for another call.
  double marginSearchedApart(const int16_t* s, size_t n, const std::string& phrase,
                             const std::vector<NearMiss>& misses, bool oppositesOnly,
                             std::optional<BestScore>& own, const NearMiss*& closest) {
    std::vector<std::string> phrases;
    for (const NearMiss& m : misses)
      if (m.opposite || !oppositesOnly) phrases.push_back(m.phrase);
    if (!own && !(own = searchAlone(s, n, {phrase}))) return -HUGE_VAL;
    std::optional<BestScore> rival = searchAlone(s, n, phrases);
    for (const NearMiss& m : misses)
      if (rival && m.phrase == rival->path.words) closest = &m;
    if (!closest) return HUGE_VAL;
    return (own->score - rival->score) / evidenceSeconds(own->path.segments, closest->swapped);
  }

  // Runs the utterance through the search of the main decoder, or of `on`: the best path's words
  // and where they lie.
  bool run(const int16_t* s, size_t n, BestPath& out, int32* score = nullptr, ps_decoder_t* on = nullptr) {
    ps_decoder_t* d = on ? on : ps;
    if (ps_start_utt(d) < 0) return false;
    ps_process_raw(d, s, n, FALSE, TRUE);
    ps_end_utt(d);
    int32 best = 0;
    const char* hyp = ps_get_hyp(d, &best);
    if (score) *score = best;
    out.words = hyp ? hyp : "";
    out.segments.clear();
    for (ps_seg_t* seg = ps_seg_iter(d); seg; seg = ps_seg_next(seg)) {
      const char* word = ps_seg_word(seg);
      // The search ends some paths with an empty "(NULL)" on the last word's final frame: no sound.
      if (word && std::strcmp(word, "(NULL)") == 0) continue;
      int sf = 0, ef = 0;
      ps_seg_frames(seg, &sf, &ef);
      bool isWord = word && word[0] != '<' && word[0] != '[' && std::strcmp(word, "SIL") != 0;
      if (word && sf >= 0 && ef >= sf) out.segments.push_back({isWord, sf, ef});
    }
    return true;
  }
};

PhraseDecoder::PhraseDecoder() = default;
PhraseDecoder::~PhraseDecoder() = default;

std::string PhraseDecoder::defaultModelDir() {
  const char* env = std::getenv("TVX_SPHINX_MODEL");
  if (env && *env) return std::strcmp(env, "general") == 0 ? kGeneralModelDir : env;
  static const std::string cockpit = [] {
    // Where this library is (an object of its own: a public function's address may be the program's).
    static const char kHere = 0;
    Dl_info self{};
    if (dladdr(&kHere, &self) == 0 || !self.dli_fname || !std::strchr(self.dli_fname, '/'))
      return std::string();
    std::string lib = self.dli_fname, folder = lib.substr(0, lib.find_last_of('/') + 1);
    for (const char* relative : {"../cockpit-model", "../../share/tarvex/cockpit-model"})
      if (fileExists(folder + relative + "/en-us/means")) return folder + relative;
    return std::string();
  }();
  return cockpit.empty() ? kGeneralModelDir : cockpit;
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
  quietSphinx();
  impl_ = std::make_unique<Impl>();
  impl_->grammar = &grammar;
  impl_->config = config;
  std::string dir = config.modelDir.empty() ? defaultModelDir() : config.modelDir;
  std::string hmm = dir + "/en-us", fullDict = dir + "/cmudict-en-us.dict";
  if (!fileExists(hmm + "/mdef")) return fail("no acoustic model in " + hmm);
  if (!fileExists(fullDict)) return fail("no pronunciation dictionary " + fullDict);

  std::vector<std::string> missing;
  std::string dict = exportDictionary(grammar, fullDict, &missing);
  if (!missing.empty()) return fail("no pronunciation for \"" + missing.front() + "\"");
  if (config.rejection) {
    std::string lm = dir + "/en-us.lm.bin";
    if (!fileExists(lm)) return fail("no language model " + lm);
    for (auto& [word, phones] : commonWords(lm, fullDict, dict, kCommonWords)) {
      dict += word + " " + phones + "\n";
      impl_->commonWords.push_back(word);
    }
  }

  {
    std::set<std::string> known, wanted = rivalWords();
    std::istringstream lines(dict);
    for (std::string line; std::getline(lines, line);) known.insert(line.substr(0, line.find_first_of(" (")));
    std::ifstream full(fullDict);
    for (std::string line; std::getline(full, line);) {
      std::string word = line.substr(0, line.find_first_of(" ("));
      if (wanted.count(word) && !known.count(word)) dict += line + "\n";
    }
  }

  char dictPath[] = "/tmp/tvx-grammar-dict-XXXXXX";
  int fd = mkstemp(dictPath);
  if (fd < 0) return fail("cannot write a temporary dictionary");
  bool written = write(fd, dict.data(), dict.size()) == static_cast<ssize_t>(dict.size());
  close(fd);
  if (written) {
    impl_->ps = openSphinx(searchOptions(hmm, dictPath, config.searchArgs), impl_->cfg);
    if (impl_->ps && !impl_->commonWords.empty()) {
      std::vector<std::string> extra = config.searchArgs;
      extra.insert(extra.end(), {"-compallsen", "yes"});
      impl_->comparable = openSphinx(searchOptions(hmm, dictPath, extra), impl_->comparableCfg);
    }
  }
  unlink(dictPath);
  if (!impl_->ps || (!impl_->commonWords.empty() && !impl_->comparable))
    return fail("PocketSphinx could not load the model in " + dir);
  // Built once: the short-number check searches with it again and again.
  if (!impl_->commonWords.empty()) {
    fsg_model_t* words = ordinaryWordsModel(impl_->commonWords, ps_get_logmath(impl_->comparable),
                                            cmd_ln_float32_r(impl_->cfg, "-lw"));
    bool set = words && ps_set_fsg(impl_->comparable, kOrdinaryWordsSearch, words) >= 0;
    if (words) fsg_model_free(words);
    if (!set) return fail("PocketSphinx refused the common words");
  }
  std::string why;
  if (!setActiveRules(active, &why)) return fail(why);
  return true;
}

std::mutex& frontEndBuildLock() {
  static std::mutex lock;
  return lock;
}

void warmUp(PhraseDecoder& decoder) {
  std::string why;
  RuleMask active = decoder.activeRules();
  decoder.setActiveRules(kAllRules, &why);
  std::vector<int16_t> warmUp = synthesize("check", SynthVoice{}, &why);
  if (warmUp.empty()) warmUp.assign(kSampleRate / 2, 0);
  addNoiseFloor(warmUp, 30, 7);
  decoder.decode(warmUp);
  decoder.setActiveRules(active, &why);
}

WordGraph grammarWordGraph(const Grammar& grammar, RuleMask active) {
  quietSphinx();
  WordGraph g;
  // Parsed and built here rather than by ps_set_jsgf_string, which keeps the parsed grammar for ever.
  std::string text = exportJsgf(grammar, active);
  jsgf_t* jsgf = jsgf_parse_string(text.c_str(), nullptr);
  jsgf_rule_t* rule = jsgf ? jsgf_get_public_rule(jsgf) : nullptr;
  logmath_t* lmath = logmath_init(1.0001, 0, 0);
  fsg_model_t* fsg = rule ? jsgf_build_fsg(jsgf, rule, lmath, 1) : nullptr;
  bool weighted = false;
  if (fsg) {
    g.start = fsg_model_start_state(fsg);
    g.arcs.resize(static_cast<size_t>(fsg_model_n_state(fsg)));
    g.accepting.assign(g.arcs.size(), false);
    g.accepting[static_cast<size_t>(fsg_model_final_state(fsg))] = true;
    for (int s = 0; s < g.states(); ++s)
      for (fsg_arciter_t* it = fsg_model_arcs(fsg, s); it; it = fsg_arciter_next(it)) {
        fsg_link_t* link = fsg_arciter_get(it);
        int wid = fsg_link_wid(link);
        weighted |= fsg_link_logs2prob(link) != 0;
        g.arcs[static_cast<size_t>(s)].push_back(
            {fsg_link_to_state(link), wid < 0 ? "" : fsg_model_word_str(fsg, wid)});
      }
    fsg_model_free(fsg);
  }
  logmath_free(lmath);
  if (jsgf) jsgf_grammar_free(jsgf);
  return weighted ? WordGraph{} : g;
}

bool PhraseDecoder::setActiveRules(RuleMask active, std::string* error) {
  if (!isOpen()) return false;
  WordGraph grammar = grammarWordGraph(*impl_->grammar, active);
  fsg_model_t* fsg = grammar.states() ? searchModel(grammar, impl_->commonWords, ps_get_logmath(impl_->ps),
                                                    cmd_ln_float32_r(impl_->cfg, "-lw"))
                                      : nullptr;
  bool set =
      fsg && ps_set_fsg(impl_->ps, kGrammarSearch, fsg) >= 0 && ps_set_search(impl_->ps, kGrammarSearch) >= 0;
  if (fsg) fsg_model_free(fsg);
  if (!set) {
    if (error) *error = "PocketSphinx refused the command grammar";
    return false;
  }
  impl_->active = active;
  return true;
}

std::vector<int16_t> searchedAudio(const int16_t* samples, size_t count) {
  Levels levels = frameLevels(samples, count);
  auto [from, to] = speechSpan(levels, count);
  std::vector<int16_t> clip(samples + from, samples + to);
  // The acoustic model hears very clean sound worse than sound with some noise in it (it confuses
  // "eight" and "six" at 40 dB, not at 20): very clean clips get a noise floor first.
  if (levels.peakDb - levels.floorDb > kCleanSpanDb) addNoiseFloor(clip, kAddedFloorSnrDb, 1, 0);
  return clip;
}

DecodeResult PhraseDecoder::decode(const int16_t* samples, size_t count) {
  if (!isOpen() || count == 0) return DecodeResult{};
  auto start = std::chrono::steady_clock::now();
  double cpuStart = threadCpuSeconds();
  std::vector<int16_t> clip = searchedAudio(samples, count);
  DecodeResult r = decodeUtterance(clip.data(), clip.size());
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.cpuSeconds = threadCpuSeconds() - cpuStart;
  return r;
}

DecodeResult PhraseDecoder::decodeUtterance(const int16_t* samples, size_t count) {
  DecodeResult r;
  BestPath path;
  auto start = std::chrono::steady_clock::now();
  if (!impl_->run(samples, count, path)) return r;
  r.searchSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.frames = ps_get_n_frames(impl_->ps);
  r.text = path.words;
  if (r.text.empty()) return r;
  r.heard = isGrammarPath(*impl_->grammar, r.text, impl_->active);
  if (!impl_->config.rejection) return r;
  // The common words outdid every command: speech, but not a command.
  if (!r.heard) {
    r.rejected = true;
    r.rejectedBecause = "common words fit better";
    return r;
  }
  measureLoudSilence(samples, count, path.segments, r);
  if (r.loudSilenceFrames >= kLoudSilenceLimit || r.wordsAboveFloorDb < kWordsAboveFloorDb) {
    r.heard = false;
    r.rejected = true;
    r.rejectedBecause = r.loudSilenceFrames >= kLoudSilenceLimit ? "loud sound filed under silence"
                                                                 : "words too close to the noise";
    return r;
  }
  // A command of fixed words must beat its near misses (the bar by what a mistake would cost).
  bool fixed = fixedPhrase(*impl_->grammar, r.text, impl_->active);
  double seconds = static_cast<double>(count) / kSampleRate;
  if (fixed) {
    std::vector<NearMiss> misses = nearMisses(r.text);
    if (misses.empty()) return r;
    NearMissMargins m = impl_->marginsOverNearMisses(samples, count, r.text, misses);
    // Every command must fit better than its near misses; one that reverses a configuration must also
    // fit clearly better than its opposites. The margin that came shortest of its bar is the one told.
    double oppositeBar = !reversesConfiguration(r.text) ? kAnswerMargin
                         : !m.closestOpposite ? (m.searchedApart ? kApartMargin : kOppositeBoundMargin)
                         : m.searchedApart    ? std::max(kApartMargin, m.closestOpposite->apartBar)
                                              : m.closestOpposite->bar;
    bool oppositeDecides = m.overOpposite - oppositeBar < m.overAny - kAnswerMargin;
    r.nearMissMargin = oppositeDecides ? m.overOpposite : m.overAny;
    const NearMiss* closest = oppositeDecides ? m.closestOpposite : m.closest;
    if (closest) r.closestNearMiss = closest->phrase;
    double bar = oppositeDecides ? oppositeBar : kAnswerMargin;
    if (r.nearMissMargin < bar) {
      r.heard = false;
      r.rejected = true;
      r.rejectedBecause = "too close to a near miss";
    }
    return r;
  }
  // A number must not end on the echo of its own words.
  if (lastWordUnderWordsDb(samples, count, path.segments, splitWords(r.text).size()) > kEchoUnderWordsDb) {
    r.heard = false;
    r.rejected = true;
    r.rejectedBecause = "a last word on the echo of the words before";
    return r;
  }
  // Longer numbers are left to the crew's read-back; a short one ("one five") must fit about as well
  // as ordinary words, without the price those pay in the command search: noise and speech that is
  // no command turn into short numbers easily, and read back they would still be acted on.
  if (splitWords(r.text).size() > kShortNumberWords) return r;
  double words = 0;
  std::optional<BestScore> own = impl_->searchAlone(samples, count, {r.text});
  bool wordsFit = impl_->comparableScore(kOrdinaryWordsSearch, samples, count, words);
  r.nearMissMargin = !own ? -HUGE_VAL : !wordsFit ? HUGE_VAL : (own->score - words) / seconds;
  if (r.nearMissMargin < kShortNumberMargin) {
    r.heard = false;
    r.rejected = true;
    r.rejectedBecause = "a short number that ordinary words fit better";
  }
  return r;
}

// ---- utterance cutting ----

std::vector<int16_t> conditionedSpan(std::vector<int16_t> span, const ConditionerConfig& conditioning) {
  VoiceConditioner(conditioning).processClip(span);
  return span;
}

DecodeResult decodeSpan(PhraseDecoder& decoder, std::vector<int16_t> span,
                        const ConditionerConfig& conditioning) {
  auto start = std::chrono::steady_clock::now();
  std::vector<int16_t> conditioned = conditionedSpan(std::move(span), conditioning);
  double conditioningSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  DecodeResult r = decoder.decode(conditioned);
  r.conditioningSeconds = conditioningSeconds;
  return r;
}

DecodeResult decodeClip(PhraseDecoder& decoder, const std::vector<int16_t>& clip,
                        const ConditionerConfig& conditioning) {
  return decodeSpan(decoder, speechSpanOfClip(clip, conditioning), conditioning);
}

std::vector<int16_t> speechSpanOfClip(const std::vector<int16_t>& clip,
                                      const ConditionerConfig& conditioning) {
  CutterConfig cut;
  cut.conditionedOutput = false;
  VoiceConditioner conditioner(conditioning);
  UtteranceCutter cutter(cut, &conditioner);
  std::vector<std::vector<int16_t>> utterances;
  std::vector<UtteranceSpan> spans;
  cutter.feed(clip.data(), clip.size(), utterances, &spans);
  cutter.finish(utterances, &spans);
  if (spans.empty()) return clip;
  size_t from = spans.front().begin, tail = static_cast<size_t>(cut.tailMs) * kSampleRate / 1000;
  size_t to = std::min<size_t>(clip.size(), spans.back().speechEnd + tail);
  return std::vector<int16_t>(clip.begin() + static_cast<long>(from), clip.begin() + static_cast<long>(to));
}

void UtteranceCutter::feed(const int16_t* samples, size_t count, std::vector<std::vector<int16_t>>& done,
                           std::vector<UtteranceSpan>* spans) {
  pending_.insert(pending_.end(), samples, samples + count);
  size_t used = 0;
  while (pending_.size() - used >= kFrame) {
    frame(pending_.data() + used, done, spans);
    used += kFrame;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(used));
}

void UtteranceCutter::finish(std::vector<std::vector<int16_t>>& done, std::vector<UtteranceSpan>* spans) {
  if (inSpeech_ && !utterance_.empty()) complete(done, spans);
  discard();
}

void UtteranceCutter::discard() {
  utterance_.clear();
  inSpeech_ = false;
  loudRun_ = quietRun_ = 0;
}

size_t UtteranceCutter::keptSamples() const {
  uint64_t tail = static_cast<uint64_t>(std::min(config_.tailMs, config_.endQuietMs)) * kSampleRate / 1000;
  uint64_t end = std::max(speechEnd_, begin_) + tail;
  return std::min<size_t>(utterance_.size(), static_cast<size_t>(end - begin_));
}

std::vector<int16_t> UtteranceCutter::current() const {
  return std::vector<int16_t>(utterance_.begin(), utterance_.begin() + static_cast<long>(keptSamples()));
}

void UtteranceCutter::complete(std::vector<std::vector<int16_t>>& done, std::vector<UtteranceSpan>* spans) {
  utterance_.resize(keptSamples());
  done.push_back(std::move(utterance_));
  if (spans) spans->push_back({begin_, speechEnd_});
  utterance_.clear();
  inSpeech_ = false;
  loudRun_ = 0;
}

void UtteranceCutter::frame(const int16_t* in, std::vector<std::vector<int16_t>>& done,
                            std::vector<UtteranceSpan>* spans) {
  constexpr int kSettlingFrames = 6;
  // Over the floor by this much is loud: speech at 10 dB signal-to-noise must open an utterance
  // (the conditioner's noise suppression has widened that gap by the time it gets here). Once open,
  // voice less far over the floor still holds it: the gain control lowers a loud voice within a few
  // hundred milliseconds, a floor learned before the conditioner had the noise's measure stays high
  // while the speech lasts, and a reverberant word's end is soft; cut there, the span loses its last
  // words ("seatbelts off" heard as "seatbelts on"). Not much less: held by half the bar, utterances
  // stayed open long past their end, a wait the captain notices.
  constexpr double kLoudOverFloorDb = 12;
  constexpr double kStillSpeakingOverFloorDb = 9;
  // Under this mean square a frame holds no sound at all: digital silence, or the last bit of a
  // converter toggling (a clip's padding, a gated or muted microphone); a room's noise never is.
  constexpr double kNoSoundPower = 2;
  framedSamples_ += kFrame;
  double inputPower = 0;
  for (size_t i = 0; i < kFrame; ++i) inputPower += double(in[i]) * in[i];
  heardSound_ = heardSound_ || inputPower / kFrame >= kNoSoundPower;
  // Once the stream has had sound, a frame without any is a gap, not the room: neither the conditioner
  // nor the floor learns it. Learned, the silent end of a command's clip pushed into a quiet room's
  // hiss took the floor down to nothing and taught the voice detector and the noise estimate silence:
  // the hiss coming back was voice to the detector for over a second, and an utterance opened on it.
  if (heardSound_ && inputPower / kFrame < kNoSoundPower) {
    keep(in, false, done, spans);  // quiet: it ends an utterance as quiet does
    return;
  }
  int16_t conditioned[kFrame];
  std::copy(in, in + kFrame, conditioned);
  bool voiced = conditioner_ ? conditioner_->processFrame(conditioned) : true;
  const int16_t* f = config_.conditionedOutput ? conditioned : in;
  double power = 0;
  for (int16_t v : conditioned) power += double(v) * v;
  double db = 10 * std::log10(power / kFrame + 1.0);
  // In the first frames of a stream the floor rises fast to the loudest so far: a conditioner's first
  // frames come out near silent while its filters settle, and a floor taken from them alone would
  // make all that follows loud.
  bool settling = framedSamples_ <= kSettlingFrames * kFrame;
  if (noiseDb_ < 0) noiseDb_ = db;
  bool aboveFloor = !settling && db > noiseDb_ + (inSpeech_ ? kStillSpeakingOverFloorDb : kLoudOverFloorDb);
  // The floor follows quiet frames quickly, loud ones without voice (noise, to the detector) fairly
  // quickly, and voice very slowly.
  noiseDb_ += (settling || db < noiseDb_ ? 0.2
               : !aboveFloor             ? 0.02
               : voiced                  ? 0.0005
                                         : 0.05) *
              (db - noiseDb_);
  bool loud = aboveFloor && voiced;
  if (loud) speechEnd_ = framedSamples_;

  keep(f, loud, done, spans);
}

void UtteranceCutter::keep(const int16_t* f, bool loud, std::vector<std::vector<int16_t>>& done,
                           std::vector<UtteranceSpan>* spans) {
  constexpr int kStartFrames = 3;    // 30 ms above the floor starts speech
  constexpr size_t kPreRoll = 4000;  // 250 ms kept from before the start
  constexpr size_t kMaxUtterance = kSampleRate * 15;
  const int endFrames = std::max(1, config_.endQuietMs / 10);
  if (!inSpeech_) {
    preRoll_.insert(preRoll_.end(), f, f + kFrame);
    if (preRoll_.size() > kPreRoll) preRoll_.erase(preRoll_.begin(), preRoll_.end() - kPreRoll);
    loudRun_ = loud ? loudRun_ + 1 : 0;
    if (loudRun_ >= kStartFrames) {
      inSpeech_ = true;
      quietRun_ = 0;
      utterance_ = preRoll_;
      begin_ = framedSamples_ - preRoll_.size();
      preRoll_.clear();
    }
    return;
  }
  utterance_.insert(utterance_.end(), f, f + kFrame);
  quietRun_ = loud ? 0 : quietRun_ + 1;
  if (quietRun_ >= endFrames || utterance_.size() >= kMaxUtterance) complete(done, spans);
}

}  // namespace tvx::speech
