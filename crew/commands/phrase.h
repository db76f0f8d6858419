// The captain's phrase as the interpreter's handlers see it: lower-cased once per call, compared whole
// against lower-case literals. A comparison checks the length first, so a miss costs one compare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tvx::crew {

using Phrase = std::string_view;

// The generic answers every checklist item takes unless its row says otherwise. "check" is the
// captain's short "checked" and goes wherever "checked" goes.
enum GenericAnswer : uint8_t {
  kNoGeneric = 0,
  kNext = 1,
  kSet = 2,
  kChecked = 4,
  kAllGeneric = kNext | kSet | kChecked,
};

inline constexpr bool isGenericAnswer(Phrase p, uint8_t which) {
  return ((which & kNext) && p == "next") || ((which & kSet) && p == "set") ||
         ((which & kChecked) && (p == "checked" || p == "check"));
}

// True when p equals one of the literals; empty literals (unused table slots) never match.
template <size_t N>
constexpr bool oneOf(Phrase p, const std::string_view (&literals)[N]) {
  for (std::string_view l : literals) {
    if (!l.empty() && l == p) return true;
  }
  return false;
}

}  // namespace tvx::crew
