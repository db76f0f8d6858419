/*
 * Builds the four phrase families at compile time and looks phrases up in them. Each constexpr
 * generator appends words into FixedText buffers. During constant evaluation an append that would
 * not fit throws, so an over-long entry stops the build instead of being cut short. The results
 * are frozen into constinit arrays, and static_asserts pin sample entries to their indices. Each
 * find function scans its array and returns the index of the first whole-phrase match, or -1.
 * Number, side, receiver or frequency are then read from that entry.
 */
#include "crew/commands/phrase_families.h"

namespace tvx::crew {
namespace {

// Single digits as spoken one by one in runway numbers and frequencies; indexed by the digit
// itself.
constexpr std::string_view kDigitWords[10] = {"zero", "one", "two",   "three", "four",
                                              "five", "six", "seven", "eight", "nine"};
constexpr std::string_view kSmallNumberWords[20] = {
    "zero",     "one",     "two",     "three",     "four",     "five",    "six",
    "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",  "thirteen",
    "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
// Entries 0 and 1 are empty and never used, because appendNumberWords reaches this table only for
// n of 20 or more.
constexpr std::string_view kTensWords[10] = {"",      "",      "twenty",  "thirty", "forty",
                                             "fifty", "sixty", "seventy", "eighty", "ninety"};

// A whole number from 0 to 100 as the captain says it: "eight", "twenty two", "one hundred".
template <size_t N>
constexpr void appendNumberWords(FixedText<N>& t, int n, char sep) {
  // Covers n from 0 to 100. For example, 32 gives "thirty", sep, "two"; 30 gives "thirty" alone;
  // 100 goes through appendJoined, so a cue gets "one_hundred".
  if (n == 100) {
    t.appendJoined("one hundred", sep);
  } else if (n < 20) {
    t.append(kSmallNumberWords[n]);
  } else {
    t.append(kTensWords[n / 10]);
    if (n % 10 != 0) {
      t.append(std::string_view(&sep, 1));
      t.append(kSmallNumberWords[n % 10]);
    }
  }
}

// Each trim answer is read back with the cue of its own number; thirty two is tested first.
constexpr std::array<TrimAnswer, kTrimAnswerCount> makeTrimAnswers() {
  std::array<TrimAnswer, kTrimAnswerCount> out{};
  for (size_t i = 0; i < out.size(); ++i) {
    TrimAnswer& a = out[i];
    // Index 0 is 32 units and index 24 is 8, so the 25 entries run from thirty two down to eight.
    a.units = 32 - static_cast<int32_t>(i);
    a.phrase.append("green and ");
    appendNumberWords(a.phrase, a.units, ' ');
    a.cue.append("_green_and_");
    appendNumberWords(a.cue, a.units, '_');
    a.cue.append(",_c_a_p");
  }
  return out;
}

constexpr std::array<TorqueAnswer, kTorqueAnswerCount> makeTorqueAnswers() {
  std::array<TorqueAnswer, kTorqueAnswerCount> out{};
  for (size_t i = 0; i < out.size(); ++i) {
    TorqueAnswer& a = out[i];
    // Index i is 75 + i percent: index 0 is seventy five, index 25 is one hundred.
    a.percent = 75 + static_cast<int32_t>(i);
    a.phrase.append("torque ");
    appendNumberWords(a.phrase, a.percent, ' ');
    a.phrase.append(" percent set");
  }
  return out;
}

struct RunwaySide {
  char code;
  std::string_view word;
};
// The order here fixes the block order in the table: plain 0-35, left 36-71, center 72-107, right
// 108-143. The index is block * 36 + number - 1, so 27 left is 36 + 26 = 62.
constexpr RunwaySide kRunwaySides[4] = {{0, ""}, {'L', "left"}, {'C', "center"}, {'R', "right"}};

constexpr std::array<RunwayPhrase, kRunwayPhraseCount> makeRunwayPhrases() {
  std::array<RunwayPhrase, kRunwayPhraseCount> out{};
  size_t i = 0;
  for (const RunwaySide& side : kRunwaySides) {
    for (int number = 1; number <= 36; ++number, ++i) {
      RunwayPhrase& r = out[i];
      r.number = number;
      r.side = side.code;
      // Two digit characters for the cue: 27 gives '2','7', and 9 gives '0','9', so the cue reads
      // "_09" and the phrase "zero nine".
      const char digits[2] = {static_cast<char>('0' + number / 10), static_cast<char>('0' + number % 10)};
      r.phrase.append("down for runway ");
      r.phrase.append(kDigitWords[number / 10]);
      r.phrase.append(" ");
      r.phrase.append(kDigitWords[number % 10]);
      r.cue.append("_down_for_runway_");
      r.cue.append(std::string_view(digits, 2));
      if (side.code != 0) {
        r.phrase.append(" ");
        r.phrase.append(side.word);
        r.cue.append("_");
        r.cue.append(side.word);
      }
    }
  }
  return out;
}

// 108.00 to 117.95 MHz in steps of 0.05 MHz, for receiver 1 and then receiver 2.
constexpr std::array<NavFrequencyPhrase, kNavFrequencyPhraseCount> makeNavFrequencyPhrases() {
  std::array<NavFrequencyPhrase, kNavFrequencyPhraseCount> out{};
  size_t i = 0;
  for (int receiver = 1; receiver <= 2; ++receiver) {
    // Steps of 5 hundredths from 10800 to 11795 make 200 entries per receiver. The index is
    // (receiver - 1) * 200 + (hundredths - 10800) / 5, so 113.05 on nav one is 101.
    for (int hundredths = 10800; hundredths <= 11795; hundredths += 5, ++i) {
      NavFrequencyPhrase& f = out[i];
      f.receiver = receiver;
      // Stored as float, so megahertz holds the nearest float to the value, not an exact two-place
      // decimal.
      f.megahertz = static_cast<float>(hundredths) / 100.0f;
      // For 11305 the digits are 1, 1, 3, 0, 5.
      const int digits[5] = {hundredths / 10000, hundredths / 1000 % 10, hundredths / 100 % 10,
                             hundredths / 10 % 10, hundredths % 10};
      f.phrase.append("set");
      for (int d = 0; d < 5; ++d) {
        // " point " goes before the fourth digit, so 11305 reads "one one three point zero five".
        f.phrase.append(d == 3 ? " point " : " ");
        f.phrase.append(kDigitWords[digits[d]]);
      }
      f.phrase.append(receiver == 1 ? " on nav one" : " on nav two");
    }
  }
  return out;
}

// The rules, checked where the tables are made.
static_assert(makeTrimAnswers()[0].phrase.view() == "green and thirty two");
static_assert(makeTrimAnswers()[0].cue.view() == "_green_and_thirty_two,_c_a_p");
static_assert(makeTrimAnswers()[10].phrase.view() == "green and twenty two");
static_assert(makeTrimAnswers()[10].cue.view() == "_green_and_twenty_two,_c_a_p");
static_assert(makeTrimAnswers()[24].cue.view() == "_green_and_eight,_c_a_p");
static_assert(makeTorqueAnswers()[0].phrase.view() == "torque seventy five percent set");
static_assert(makeTorqueAnswers()[25].phrase.view() == "torque one hundred percent set");
static_assert(makeRunwayPhrases()[0].phrase.view() == "down for runway zero one");
static_assert(makeRunwayPhrases()[0].cue.view() == "_down_for_runway_01");
static_assert(makeRunwayPhrases()[36 + 26].phrase.view() == "down for runway two seven left");
static_assert(makeRunwayPhrases()[36 + 26].cue.view() == "_down_for_runway_27_left");
static_assert(makeRunwayPhrases()[143].cue.view() == "_down_for_runway_36_right");
static_assert(makeNavFrequencyPhrases()[0].phrase.view() == "set one zero eight point zero zero on nav one");
static_assert(makeNavFrequencyPhrases()[399].phrase.view() == "set one one seven point nine five on nav two");

// Linear scan over the whole family; the first entry whose text equals p wins.
template <class Table>
int findIn(const Table& table, Phrase p) {
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].phrase.view() == p) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

constinit const std::array<TrimAnswer, kTrimAnswerCount> kTrimAnswers = makeTrimAnswers();
constinit const std::array<TorqueAnswer, kTorqueAnswerCount> kTorqueAnswers = makeTorqueAnswers();
constinit const std::array<RunwayPhrase, kRunwayPhraseCount> kRunwayPhrases = makeRunwayPhrases();
constinit const std::array<NavFrequencyPhrase, kNavFrequencyPhraseCount> kNavFrequencyPhrases =
    makeNavFrequencyPhrases();

int findTrimAnswer(Phrase p) { return findIn(kTrimAnswers, p); }
int findTorqueAnswer(Phrase p) { return findIn(kTorqueAnswers, p); }
int findRunwayPhrase(Phrase p) { return findIn(kRunwayPhrases, p); }

int findNavFrequencyPhrase(Phrase p) {
  // The frequency and the receiver are what count: the grammar also lets a frequency through without
  // "set", or after "bug" or "bug set", and each tunes as the "set" phrase does.
  if (p.starts_with("bug ")) p.remove_prefix(4);
  // "bug " is stripped before "set ", so "bug set ..." and "bug ..." pass, but "set bug ..." does
  // not.
  if (p.starts_with("set ")) p.remove_prefix(4);
  // Rejects phrases without a receiver suffix before scanning all 400 entries.
  if (!(p.ends_with(" on nav one") || p.ends_with(" on nav two"))) return -1;
  for (size_t i = 0; i < kNavFrequencyPhrases.size(); ++i) {
    // substr(4) drops the stored "set " so only the frequency and receiver are compared. For
    // example, "bug one one three point zero five on nav one" matches index 101.
    if (kNavFrequencyPhrases[i].phrase.view().substr(4) == p) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace tvx::crew
