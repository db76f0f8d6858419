#pragma once
// Parameterised test cases print as a few words of what they are: gtest would print a struct as its
// bytes, pointers included, and the test lists (and CTest's test names) would change from run to run.

#include <ostream>
#include <string_view>

namespace tvx::test {

// A phrase as one token of a test name: "wipers off" -> "wipers_off"; no phrase: "none".
inline void printWords(std::ostream* os, const char* words) {
  if (!words) *os << "none";
  for (char ch : std::string_view(words ? words : "")) *os << (ch == ' ' ? '_' : ch);
}

}  // namespace tvx::test
