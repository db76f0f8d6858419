// Command grammars as data, the way the speech engine reads them from a module's resources: rules made
// of slots, each slot one of a few word sequences or a reference to a sub-rule, optionally left out.
// Everything that hears the captain is driven by the one table: the path check of the text back end,
// the JSGF and pronunciation exports for the acoustic back end, the tests and the benchmark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tvx::speech {

struct GrammarSlot {
  bool optional;
  std::span<const char* const> phrases;  // one of these word sequences (lower case, single blanks) ...
  const char* ruleRef;                   // ... or, when not null, the sub-rule of that name
};

struct GrammarRule {
  const char* name;
  int32_t id;  // above 0: a top-level rule that can be activated; 0: a sub-rule
  std::span<const GrammarSlot> body;
};

struct Grammar {
  const char* name;
  uint16_t language;  // 0x0409 US English
  std::span<const GrammarRule> rules;
};

// A module's resources as the speech engine loads them (LoadCmdFromResource): type, id, language.
struct ModuleResource {
  const char* type;  // "SRGRAMMAR"
  uint32_t id;
  uint16_t language;
  const Grammar* grammar;
};
struct ModuleResources {
  const char* moduleName;
  std::span<const ModuleResource> entries;
};

// Rule activation: bit (id - 1) set for each active top-level rule id 1..32.
using RuleMask = uint32_t;
constexpr RuleMask kAllRules = 0xFFFFFFFFu;
constexpr size_t kMaxPhraseWords = 48;

// Looks up a rule by name or by id; -1 when missing.
int findRule(const Grammar& grammar, std::string_view name);
int findRuleById(const Grammar& grammar, int32_t id);

// Problems with the table itself (unknown sub-rule, empty slot, cyclic references, ...), one line each.
std::vector<std::string> checkGrammar(const Grammar& grammar);

// True when the words (separated by blanks, any case, any amount of white space) are one path from
// start to end through one of the active top-level rules. No allocation; safe from any thread.
bool isGrammarPath(const Grammar& grammar, std::string_view phrase, RuleMask active = kAllRules);
// The id of the first active top-level rule the phrase is a path through, or 0.
int32_t matchingRule(const Grammar& grammar, std::string_view phrase, RuleMask active = kAllRules);

// The words that may come next on a path through an active top-level rule that begins with these
// ("zero" after "bug speed one two"), sorted; none when no longer path begins so.
std::vector<std::string> followingWords(const Grammar& grammar, std::string_view phrase,
                                        RuleMask active = kAllRules);

// Every distinct word of the grammar, sorted.
std::vector<std::string> grammarWords(const Grammar& grammar);

// The grammar in JSGF for PocketSphinx: one public rule <command> over the active top-level rules,
// then every rule as written in the table. Apostrophes are kept (the dictionary has "i'll").
std::string exportJsgf(const Grammar& grammar, RuleMask active = kAllRules);

// A pronunciation dictionary for exactly the grammar's words, in CMU dictionary format, taken from
// the full dictionary at dictPath plus our own entries for words it lacks. Words found nowhere are
// listed in missing (the export is then incomplete).
std::string exportDictionary(const Grammar& grammar, const std::string& dictPath,
                             std::vector<std::string>* missing = nullptr);
// The same for these words (sorted, each once).
std::string exportDictionary(const std::vector<std::string>& words, const std::string& dictPath,
                             std::vector<std::string>* missing = nullptr);
// Our own pronunciations (ARPAbet) of grammar words the en-us dictionary lacks; null when none.
const char* suppliedPronunciation(std::string_view word);

}  // namespace tvx::speech
