// The four families of phrases that carry a number: trim and torque answers of the taxi check, runway
// answers of the landing check and navigation frequencies. Each family is generated at compile time
// from its rule (number words, digit words, sides), one entry per phrase, in the order it is tested.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "crew/commands/phrase.h"

namespace tvx::crew {

// A short text built at compile time; the buffer stays NUL-terminated.
template <size_t N>
struct FixedText {
  char chars[N] = {};
  uint8_t size = 0;

  constexpr void append(std::string_view s) {
    if (size + s.size() >= N) throw "FixedText: text does not fit";
    for (char c : s) chars[size++] = c;
  }
  // Appends s with every blank replaced by sep (words joined by "_" in cue names).
  constexpr void appendJoined(std::string_view s, char sep) {
    if (size + s.size() >= N) throw "FixedText: text does not fit";
    for (char c : s) chars[size++] = (c == ' ') ? sep : c;
  }
  constexpr std::string_view view() const { return {chars, size}; }
  constexpr const char* c_str() const { return chars; }
};

// "green and twenty six" -> "_green_and_twenty_six,_c_a_p"; thirty two down to eight.
struct TrimAnswer {
  FixedText<32> phrase;
  FixedText<40> cue;
  int32_t units;
};
inline constexpr size_t kTrimAnswerCount = 25;

// "torque seventy five percent set" to "torque one hundred percent set".
struct TorqueAnswer {
  FixedText<40> phrase;
  int32_t percent;
};
inline constexpr size_t kTorqueAnswerCount = 26;

// "down for runway two seven left" -> "_down_for_runway_27_left": the 36 plain forms, then the 36
// left, the 36 center and the 36 right forms.
struct RunwayPhrase {
  FixedText<40> phrase;
  FixedText<32> cue;
  int32_t number;
  char side;  // 0, 'L', 'C' or 'R'
};
inline constexpr size_t kRunwayPhraseCount = 144;

// "set one one three point zero five on nav one" -> 113.05 MHz on receiver 1; all of receiver 1 in
// rising frequency, then receiver 2.
struct NavFrequencyPhrase {
  FixedText<48> phrase;
  float megahertz;
  int32_t receiver;  // 1 or 2
};
inline constexpr size_t kNavFrequencyPhraseCount = 400;

extern const std::array<TrimAnswer, kTrimAnswerCount> kTrimAnswers;
extern const std::array<TorqueAnswer, kTorqueAnswerCount> kTorqueAnswers;
extern const std::array<RunwayPhrase, kRunwayPhraseCount> kRunwayPhrases;
extern const std::array<NavFrequencyPhrase, kNavFrequencyPhraseCount> kNavFrequencyPhrases;

// Index of the phrase in its family, or -1.
int findTrimAnswer(Phrase p);
int findTorqueAnswer(Phrase p);
int findRunwayPhrase(Phrase p);
int findNavFrequencyPhrase(Phrase p);

}  // namespace tvx::crew
