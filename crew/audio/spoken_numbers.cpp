// Numbers in words, both ways: the word-to-number reader for the captain's number words, and the
// read-back speaker that speaks the first officer's read-back word by word as one crew sentence.
#include "crew/audio/spoken_numbers.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>

#include "crew/audio/audio_library.h"
#include "crew/audio/cue_player.h"
#include "crew/core/crew_state.h"
#include "crew/core/module.h"
#include "crew/cvr/cvr_log.h"

namespace tvx::crew {
namespace {

constexpr size_t kTextCopy = 260;     // a copy of at most 259 characters
constexpr size_t kDigitsSize = 75;    // at most 74 digits
constexpr size_t kPreviousSize = 40;  // the previous word, at most 39 characters

// In the tens rows, digits holds only the first digit: a following digit word supplies the second,
// or the reader adds "0" at the end.
struct NumberWord {
  const char* word;
  const char* digits;  // what the reader appends
  const char* cue;     // what the read-back says
};
constexpr NumberWord kDigitWords[] = {
    {"zero", "0", "_0"}, {"one", "1", "_1"}, {"two", "2", "_2"},   {"three", "3", "_3"}, {"four", "4", "_4"},
    {"five", "5", "_5"}, {"six", "6", "_6"}, {"seven", "7", "_7"}, {"eight", "8", "_8"}, {"nine", "9", "_9"},
};
constexpr NumberWord kTeenWords[] = {
    {"ten", "10", "_10"},      {"eleven", "11", "_11"},    {"twelve", "12", "_12"},
    {"thirteen", "13", "_13"}, {"fourteen", "14", "_14"},  {"fifteen", "15", "_15"},
    {"sixteen", "16", "_16"},  {"seventeen", "17", "_17"}, {"eighteen", "18", "_18"},
    {"nineteen", "19", "_19"},
};
constexpr NumberWord kTensWords[] = {
    {"twenty", "2", "_20"}, {"thirty", "3", "_30"},  {"forty", "4", "_40"},  {"fifty", "5", "_50"},
    {"sixty", "6", "_60"},  {"seventy", "7", "_70"}, {"eighty", "8", "_80"}, {"ninety", "9", "_90"},
};
// Scale words add no digits when read; wordsToNumber acts on them by name through the previous
// word.
constexpr NumberWord kScaleWords[] = {
    {"hundred", "", "_hundred"},
    {"thousand", "", "_thousand"},
};

// Whole-word and case-insensitive: "Five" matches "five", but "fiv" does not, because the lengths
// differ.
bool sameWord(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}

template <size_t N>
const NumberWord* find(const NumberWord (&table)[N], const char* word) {
  for (const auto& w : table)
    if (sameWord(w.word, word)) return &w;
  return nullptr;
}

void append(char* digits, size_t& n, const char* more) {
  // Extra digits beyond 74 are dropped without notice.
  for (; *more && n + 1 < kDigitsSize; ++more) digits[n++] = *more;
  digits[n] = '\0';
}

void copyText(char (&out)[kTextCopy], const char* text) {
  size_t n = 0;
  for (; text[n] && n + 1 < kTextCopy; ++n) out[n] = text[n];
  out[n] = '\0';
}

// Splits `text` at blanks in place, calling fn(word) for each non-empty word.
template <class Fn>
void forEachWord(char* text, Fn fn) {
  // Only spaces separate words, and runs of spaces produce no empty words. The text is cut by
  // writing terminators into it, so callers pass a copy.
  char* p = text;
  while (*p) {
    while (*p == ' ') ++p;
    if (!*p) break;
    char* start = p;
    while (*p && *p != ' ') ++p;
    if (*p) *p++ = '\0';
    fn(start);
  }
}

}  // namespace

// For example, "two hundred five" gives "2", then "0" for the digit after hundred, then "5", which
// is 205. "one hundred twenty" gives "1" and "2", then a final "0", which is 120.
int32_t wordsToNumber(const char* text) {
  if (!text || !*text) return 0;
  char copy[kTextCopy];
  copyText(copy, text);
  char digits[kDigitsSize] = {};
  size_t n = 0;
  char previous[kPreviousSize] = {};
  forEachWord(copy, [&](const char* word) {
    if (const NumberWord* w = find(kDigitWords, word)) {
      // Fills the tens place after "hundred", as in "one hundred five" becoming 105.
      if (sameWord(previous, "hundred")) append(digits, n, "0");
      append(digits, n, w->digits);
    } else if (const NumberWord* t = find(kTeenWords, word)) {
      append(digits, n, t->digits);
    } else if (const NumberWord* t = find(kTensWords, word)) {
      append(digits, n, t->digits);
    }
    // Every word is recorded as the previous one, including words that are not numbers, so a
    // trailing non-number word adds no zeros at the end.
    size_t i = 0;
    for (; word[i] && i + 1 < kPreviousSize; ++i) previous[i] = word[i];
    previous[i] = '\0';
  });
  // Text without any number word, for example "hello", reads as 0.
  if (n == 0) return 0;
  // A closing tens or scale word fills the trailing places: "twenty" gives 20, "two hundred" gives
  // 200 and "one thousand" gives 1000.
  if (find(kTensWords, previous))
    append(digits, n, "0");
  else if (sameWord(previous, "hundred"))
    append(digits, n, "00");
  else if (sameWord(previous, "thousand"))
    append(digits, n, "000");
  // Read as a decimal integer; a number too long for 32 bits stays at the largest one.
  int64_t value = 0;
  for (size_t i = 0; i < n; ++i) {
    value = value * 10 + (digits[i] - '0');
    if (value > INT32_MAX) return INT32_MAX;
  }
  return int32_t(value);
}

void readBack(const char* text) {
  if (!text) return;
  // Nothing is shown, logged or spoken until a voice-set prefix exists.
  if (crew.voiceSetPrefix.empty() || !*text) return;
  postSimText("First Officer: ", text);
  cvrLogFirstOfficer(text);
  int32_t list = tvxAudio.CREATE_LIST.load(std::memory_order_relaxed)();
  char copy[kTextCopy];
  copyText(copy, text);
  // Lowercasing lets both the table lookups and the fallback cue names work on lowercase words.
  for (char* p = copy; *p; ++p) *p = char(std::tolower(static_cast<unsigned char>(*p)));
  int32_t stream = crew.foStream;
  forEachWord(copy, [&](const char* word) {
    const char* suffix = nullptr;
    if (const NumberWord* w = find(kDigitWords, word))
      suffix = w->cue;
    else if (const NumberWord* w = find(kTeenWords, word))
      suffix = w->cue;
    else if (const NumberWord* w = find(kTensWords, word))
      suffix = w->cue;
    else if (const NumberWord* w = find(kScaleWords, word))
      suffix = w->cue;
    char name[kCueNameSize] = {};
    // Number words map to their cue suffix, and any other word becomes "_" followed by the word.
    // For example, with prefix "us", "twenty" becomes "us_20" and "left" becomes "us_left".
    size_t n = crew.voiceSetPrefix.copyTo(name, kCueNameSize);
    auto add = [&](const char* s) {
      for (; *s && n + 1 < kCueNameSize; ++s) name[n++] = *s;
    };
    if (suffix) {
      add(suffix);
    } else {
      add("_");
      add(word);
    }
    // The prefix is lowercased too, so the whole cue name is lowercase.
    for (size_t i = 0; i < n; ++i) name[i] = char(std::tolower(static_cast<unsigned char>(name[i])));
    // Without a first-officer stream, nothing is appended.
    if (stream != 0) {
      // Gives the same radius-6 position that positionAt computes at the crew line's angle, with
      // the Volume setting.
      double a = crewLineAngle() * 3.14159265358979323846 / 180.0;
      tvxAudio.APPEND_LIST.load(std::memory_order_relaxed)(list, stream, name, float(6.0 * std::cos(a)), 0.0f,
                                                           float(6.0 * std::sin(a)), crew.volume);
    }
  });
  // The list is queued and then cleared only when there is a first-officer stream.
  if (stream != 0) {
    tvxAudio.ADD_LIST_TO_QUE.load(std::memory_order_relaxed)(list);
    tvxAudio.CLEAR_LIST.load(std::memory_order_relaxed)(list);
  }
}

}  // namespace tvx::crew
