#include "speech/grammar.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace tvx::speech {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The phrase split into words, on the stack.
struct Words {
  std::string_view word[kMaxPhraseWords];
  size_t count = 0;
};

// False when the phrase has more words than any path of the grammar could hold.
bool splitWords(std::string_view phrase, Words& out) {
  size_t i = 0;
  while (i < phrase.size()) {
    while (i < phrase.size() && isBlank(phrase[i])) ++i;
    if (i == phrase.size()) break;
    size_t start = i;
    while (i < phrase.size() && !isBlank(phrase[i])) ++i;
    if (out.count == kMaxPhraseWords) return false;
    out.word[out.count++] = phrase.substr(start, i - start);
  }
  return true;
}

constexpr int kDiffers = -1;
constexpr int kWordsRunOut = -2;  // the words so far match, but end inside the slot phrase

// How many words of `w` from `pos` the slot phrase covers, or kDiffers, or kWordsRunOut.
int coverPhrase(const Words& w, size_t pos, const char* phrase) {
  std::string_view rest(phrase);
  int n = 0;
  while (!rest.empty()) {
    size_t end = rest.find(' ');
    std::string_view word = rest.substr(0, end);
    if (pos + n >= w.count) return kWordsRunOut;
    if (!sameWord(w.word[pos + n], word)) return kDiffers;
    ++n;
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return n;
}

// Where to go on when a sub-rule ends: the calling rule's next slot (a chain on the stack).
struct Continuation {
  const GrammarRule* rule;
  size_t slot;
  const Continuation* parent;
};

// Sub-rule nesting deeper than this means a broken (cyclic) table; such paths are refused.
constexpr int kMaxDepth = 32;

// What a match asks of the words: to be a whole path, or the beginning of a longer one.
enum class Match { Whole, Beginning };

bool matchFrom(const Grammar& g, const Words& w, size_t pos, const GrammarRule* rule, size_t slot,
               const Continuation* parent, int depth, Match match) {
  if (slot == rule->body.size()) {
    if (!parent) return match == Match::Whole && pos == w.count;
    return matchFrom(g, w, pos, parent->rule, parent->slot, parent->parent, depth - 1, match);
  }
  // Every slot yields at least one word: with words used up and a slot left, the path goes on.
  if (match == Match::Beginning && pos == w.count) return true;
  const GrammarSlot& s = rule->body[slot];
  if (s.optional && matchFrom(g, w, pos, rule, slot + 1, parent, depth, match)) return true;
  if (s.ruleRef) {
    int sub = findRule(g, s.ruleRef);
    if (sub < 0 || depth >= kMaxDepth) return false;
    Continuation next{rule, slot + 1, parent};
    return matchFrom(g, w, pos, &g.rules[sub], 0, &next, depth + 1, match);
  }
  for (const char* phrase : s.phrases) {
    int n = coverPhrase(w, pos, phrase);
    if (n == kWordsRunOut && match == Match::Beginning) return true;
    if (n > 0 && matchFrom(g, w, pos + n, rule, slot + 1, parent, depth, match)) return true;
  }
  return false;
}

bool ruleActive(int32_t id, RuleMask active) { return id >= 1 && id <= 32 && (active >> (id - 1)) & 1u; }

void appendSlotJsgf(std::string& out, const GrammarSlot& s) {
  if (s.ruleRef) {
    out += s.optional ? "[<" : "<";
    out += s.ruleRef;
    out += s.optional ? ">]" : ">";
    return;
  }
  bool group = !s.optional && s.phrases.size() > 1;
  out += s.optional ? "[" : group ? "(" : "";
  for (size_t i = 0; i < s.phrases.size(); ++i) {
    if (i) out += " | ";
    out += s.phrases[i];
  }
  out += s.optional ? "]" : group ? ")" : "";
}

}  // namespace

int findRule(const Grammar& grammar, std::string_view name) {
  for (size_t i = 0; i < grammar.rules.size(); ++i)
    if (name == grammar.rules[i].name) return static_cast<int>(i);
  return -1;
}

int findRuleById(const Grammar& grammar, int32_t id) {
  if (id <= 0) return -1;
  for (size_t i = 0; i < grammar.rules.size(); ++i)
    if (grammar.rules[i].id == id) return static_cast<int>(i);
  return -1;
}

std::vector<std::string> checkGrammar(const Grammar& grammar) {
  std::vector<std::string> problems;
  std::set<std::string> names;
  std::set<int32_t> ids;
  for (const GrammarRule& r : grammar.rules) {
    std::string name = r.name ? r.name : "";
    if (name.empty()) problems.push_back("a rule has no name");
    if (!names.insert(name).second) problems.push_back("rule " + name + " is defined twice");
    if (r.id > 0 && !ids.insert(r.id).second)
      problems.push_back("rule id " + std::to_string(r.id) + " is used twice");
    if (r.id < 0 || r.id > 32) problems.push_back("rule " + name + " has an id outside 0..32");
    if (r.body.empty()) problems.push_back("rule " + name + " is empty");
    for (const GrammarSlot& s : r.body) {
      if (s.ruleRef && findRule(grammar, s.ruleRef) < 0)
        problems.push_back("rule " + name + " refers to the missing rule " + s.ruleRef);
      if (!s.ruleRef && s.phrases.empty()) problems.push_back("rule " + name + " has an empty slot");
      for (const char* p : s.phrases) {
        std::string_view v(p ? p : "");
        bool clean = !v.empty() && v.front() != ' ' && v.back() != ' ' &&
                     v.find("  ") == std::string_view::npos &&
                     std::none_of(v.begin(), v.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
        if (!clean)
          problems.push_back("rule " + name + " has the badly written phrase \"" + std::string(v) + "\"");
      }
    }
  }
  // References must not come back to a rule already on the way (the matcher would not end).
  std::vector<int> state(grammar.rules.size(), 0);  // 0 new, 1 on the way, 2 done
  auto visit = [&](auto&& self, int i) -> void {
    state[i] = 1;
    for (const GrammarSlot& s : grammar.rules[i].body) {
      int j = s.ruleRef ? findRule(grammar, s.ruleRef) : -1;
      if (j < 0) continue;
      if (state[j] == 1)
        problems.push_back(std::string("rule ") + grammar.rules[j].name + " refers to itself");
      else if (state[j] == 0)
        self(self, j);
    }
    state[i] = 2;
  };
  for (size_t i = 0; i < grammar.rules.size(); ++i)
    if (state[i] == 0) visit(visit, static_cast<int>(i));
  return problems;
}

namespace {
int32_t firstMatchingRule(const Grammar& grammar, std::string_view phrase, RuleMask active, Match match) {
  Words w;
  if (!splitWords(phrase, w) || w.count == 0) return 0;
  for (const GrammarRule& r : grammar.rules) {
    if (r.id <= 0 || !ruleActive(r.id, active)) continue;
    if (matchFrom(grammar, w, 0, &r, 0, nullptr, 0, match)) return r.id;
  }
  return 0;
}
}  // namespace

int32_t matchingRule(const Grammar& grammar, std::string_view phrase, RuleMask active) {
  return firstMatchingRule(grammar, phrase, active, Match::Whole);
}

bool isGrammarPath(const Grammar& grammar, std::string_view phrase, RuleMask active) {
  return matchingRule(grammar, phrase, active) != 0;
}

std::vector<std::string> followingWords(const Grammar& grammar, std::string_view phrase, RuleMask active) {
  std::vector<std::string> out;
  for (std::string& word : grammarWords(grammar)) {
    std::string longer = std::string(phrase) + ' ' + word;
    if (firstMatchingRule(grammar, longer, active, Match::Whole) ||
        firstMatchingRule(grammar, longer, active, Match::Beginning))
      out.push_back(std::move(word));
  }
  return out;
}

std::vector<std::string> grammarWords(const Grammar& grammar) {
  std::set<std::string> words;
  for (const GrammarRule& r : grammar.rules)
    for (const GrammarSlot& s : r.body)
      for (const char* p : s.phrases) {
        std::istringstream in(p);
        std::string word;
        while (in >> word) words.insert(word);
      }
  return {words.begin(), words.end()};
}

std::string exportJsgf(const Grammar& grammar, RuleMask active) {
  std::string out = "#JSGF V1.0;\n\ngrammar ";
  out += grammar.name;
  out += ";\n\npublic <command> = ";
  bool any = false;
  for (const GrammarRule& r : grammar.rules) {
    if (r.id <= 0 || !ruleActive(r.id, active)) continue;
    out += any ? " | <" : "<";
    out += r.name;
    out += ">";
    any = true;
  }
  if (!any) out += "<VOID>";
  out += ";\n\n";
  for (const GrammarRule& r : grammar.rules) {
    out += "<";
    out += r.name;
    out += "> =";
    for (const GrammarSlot& s : r.body) {
      out += (s.phrases.size() > 8) ? "\n    " : " ";
      appendSlotJsgf(out, s);
    }
    out += ";\n";
  }
  return out;
}

const char* suppliedPronunciation(std::string_view word) {
  struct Entry {
    const char* word;
    const char* phones;
  };
  // Grammar words the en-us dictionary lacks.
  static constexpr Entry kSupplied[] = {
      {"deice", "D IY AY S"},
      {"preflight", "P R IY F L AY T"},
      {"unmuted", "AH N M Y UW T IH D"},
  };
  for (const Entry& e : kSupplied)
    if (word == e.word) return e.phones;
  return nullptr;
}

// Numbers as captains say them beside the dictionary's careful readings: the radio's "tree", "fife",
// "niner" and "tousand", "point" without its "t" before the next digit, and "thousand" said short.
// ("Hundred" without its "h" made "five hundred" heard as "five four hundred".)
struct SpokenVariant {
  const char* word;
  const char* phones;
};
// clang-format off
constexpr SpokenVariant kSpokenVariants[] = {
    {"point",    "P OY N"},
    {"three",    "T R IY"},
    {"five",     "F AY F"},
    {"nine",     "N AY N ER"},
    {"thousand", "TH AW Z N"},
    {"thousand", "T AW Z AH N"},
};
// clang-format on

// British readings of a US pronunciation: "r" before no vowel is not said, "er" is said as a plain
// vowel, "u" after t, d and n keeps its "y" (altitude, duty, new), and "a" before f, s and th is the
// broad one (after, fast, path). With `openA`, every short "a" is the open one ("thanks", "flaps").
std::string britishVariant(const std::string& phones, bool openA) {
  static const std::set<std::string> kVowels = {"AA", "AE", "AH", "AO", "AW", "AY", "EH", "ER",
                                                "EY", "IH", "IY", "OW", "OY", "UH", "UW"};
  std::vector<std::string> in, out;
  std::istringstream words(phones);
  for (std::string p; words >> p;) in.push_back(p);
  for (size_t i = 0; i < in.size(); ++i) {
    bool vowelNext = i + 1 < in.size() && kVowels.count(in[i + 1]);
    if (in[i] == "R" && !vowelNext) continue;
    if (in[i] == "ER") {
      out.push_back(vowelNext ? "ER" : "AH");
      continue;
    }
    if (in[i] == "UW" && i > 0 && (in[i - 1] == "T" || in[i - 1] == "D" || in[i - 1] == "N"))
      out.push_back("Y");
    bool broad =
        in[i] == "AE" &&
        (openA || (i + 1 < in.size() && (in[i + 1] == "F" || in[i + 1] == "S" || in[i + 1] == "TH")));
    out.push_back(broad ? "AA" : in[i]);
  }
  std::string joined;
  for (const std::string& p : out) joined += (joined.empty() ? "" : " ") + p;
  return joined;
}

std::string exportDictionary(const Grammar& grammar, const std::string& dictPath,
                             std::vector<std::string>* missing) {
  return exportDictionary(grammarWords(grammar), dictPath, missing);
}

std::string exportDictionary(const std::vector<std::string>& words, const std::string& dictPath,
                             std::vector<std::string>* missing) {
  std::set<std::string> wanted(words.begin(), words.end()), found;
  std::map<std::string, std::vector<std::string>> variants;
  std::string out;
  std::ifstream in(dictPath);
  std::string line;
  while (std::getline(in, line)) {
    size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    std::string head = line.substr(0, space);
    std::string base = head.substr(0, head.find('('));  // "the(2)" is a variant of "the"
    if (!wanted.count(base)) continue;
    found.insert(base);
    out += line;
    out += '\n';
    variants[base].push_back(line.substr(space + 1));
  }
  for (const SpokenVariant& v : kSpokenVariants) {
    auto list = variants.find(v.word);
    if (list == variants.end() ||
        std::find(list->second.begin(), list->second.end(), v.phones) != list->second.end())
      continue;
    list->second.push_back(v.phones);
    out += list->first + "(" + std::to_string(list->second.size()) + ") " + v.phones + "\n";
  }
  // British captains: their readings of each word, where they differ from every listed one.
  for (auto& [word, list] : variants) {
    std::vector<std::string> extra;
    for (const std::string& phones : list)
      for (bool openA : {false, true}) {
        std::string v = britishVariant(phones, openA);
        if (std::find(list.begin(), list.end(), v) == list.end() &&
            std::find(extra.begin(), extra.end(), v) == extra.end())
          extra.push_back(v);
      }
    for (const std::string& v : extra)
      out += word + "(" + std::to_string(list.size() + (&v - extra.data()) + 1) + ") " + v + "\n";
  }
  for (const std::string& w : words) {
    if (found.count(w)) continue;
    if (const char* phones = suppliedPronunciation(w)) {
      out += w + " " + phones + "\n";
    } else if (missing) {
      missing->push_back(w);
    }
  }
  return out;
}

}  // namespace tvx::speech
