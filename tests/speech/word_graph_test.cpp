// Word graphs made smallest: the same word sequences taken, with fewer states; and the command
// grammar's graph, as the decoder's search is given it.
#include "speech/word_graph.h"

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crew/resources/command_grammar.h"
#include "speech/grammar.h"
#include "speech/sphinx_decoder.h"

using namespace tvx;
using speech::WordGraph;

namespace {

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // Splits on whitespace; "" gives an empty sequence, which stands for the empty phrase.
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A graph from "from to word" arcs ("-" for no word); state 0 starts.
WordGraph graph(int states, std::vector<int> accepting, const std::vector<std::string>& arcs) {
  WordGraph g;
  g.arcs.resize(static_cast<size_t>(states));
  g.accepting.assign(static_cast<size_t>(states), false);
  for (int s : accepting) g.accepting[static_cast<size_t>(s)] = true;
  for (const std::string& a : arcs) {
    std::istringstream in(a);
    int from = 0, to = 0;
    std::string word;
    in >> from >> to >> word;
    // "-" becomes an arc with an empty word, taken without consuming a word; arcs keep the order
    // they are listed in for their source state.
    g.arcs[static_cast<size_t>(from)].push_back({to, word == "-" ? "" : word});
  }
  return g;
}

// A graph, the state count its smallest form must have, and phrases both graphs must take or
// refuse.
struct GraphCase {
  const char* what;
  WordGraph graph;
  int minimalStates;
  std::vector<const char*> taken, refused;
};

TEST(WordGraph, SmallestGraphTakesTheSameWordSequences) {
  const GraphCase cases[] = {
      {"phrases laid out one by one share their beginning",
       graph(5, {2, 4}, {"0 1 flaps", "1 2 up", "0 3 flaps", "3 4 down"}),
       3,
       {"flaps up", "flaps down"},
       {"flaps", "up", "flaps up down"}},
      {"and their ending",
       graph(7, {3, 6}, {"0 1 gear", "1 2 up", "2 3 please", "0 4 flaps", "4 5 up", "5 6 please"}),
       4,
       {"gear up please", "flaps up please"},
       {"gear up", "gear flaps up please"}},
      {"but not the words after it",
       graph(5, {2, 4}, {"0 1 gear", "1 2 up", "0 3 flaps", "3 4 down"}),
       4,
       {"gear up", "flaps down"},
       {"gear down", "flaps up"}},
      {"a word left out through a step without a word",
       graph(4, {3}, {"0 1 bug", "1 2 set", "1 2 -", "2 3 heading"}),
       4,
       {"bug heading", "bug set heading"},
       {"set heading", "bug set", "bug set set heading"}},
      {"a phrase that begins a longer one",
       graph(4, {1, 3}, {"0 1 check", "0 2 check", "2 3 please"}),
       3,
       {"check", "check please"},
       {"please", "check please please"}},
      {"a run of words, back through a step without a word",
       graph(3, {2}, {"0 1 -", "1 2 one", "1 2 two", "2 1 -"}),
       2,
       {"one", "two one one", "one two"},
       {"", "three"}},
      {"ways that lead nowhere are left out",
       graph(4, {2}, {"0 1 gear", "1 2 up", "1 3 down"}),
       3,
       {"gear up"},
       {"gear down", "gear"}},
      {"nothing taken", graph(2, {}, {"0 1 gear"}), 1, {}, {"gear", ""}},
  };
  for (const GraphCase& c : cases) {
    SCOPED_TRACE(c.what);
    // E.g. "gear up" and "flaps down" need four states (start, after gear, after flaps, end)
    // because the words after gear and flaps differ, while "flaps up" and "flaps down" share the
    // state after flaps, giving three.
    WordGraph smallest = speech::minimalWordGraph(c.graph);
    EXPECT_EQ(smallest.states(), c.minimalStates);
    for (const char* t : c.taken) {
      EXPECT_TRUE(speech::takesWords(c.graph, words(t))) << t;
      EXPECT_TRUE(speech::takesWords(smallest, words(t))) << t;
    }
    for (const char* r : c.refused) {
      EXPECT_FALSE(speech::takesWords(c.graph, words(r))) << r;
      EXPECT_FALSE(speech::takesWords(smallest, words(r))) << r;
    }
    // The smallest graph must have no empty-word arcs and no two arcs out of one state with the
    // same word, so each phrase follows one path.
    for (const auto& arcs : smallest.arcs)
      for (size_t i = 0; i < arcs.size(); ++i) {
        EXPECT_FALSE(arcs[i].word.empty());
        for (size_t j = 0; j < i; ++j) EXPECT_NE(arcs[i].word, arcs[j].word);
      }
  }
}

// A phrase of the graph: from the start, a random word at a time, ending at an accepting state.
std::string randomPhrase(const WordGraph& g, std::mt19937& random) {
  std::string phrase;
  for (int s = g.start;;) {
    const auto& arcs = g.arcs[static_cast<size_t>(s)];
    // The walk ends at a state with no arcs, or at an accepting state one time in three, so
    // phrases of many lengths come out, including runs through loops.
    if (arcs.empty() || (g.accepting[static_cast<size_t>(s)] && random() % 3 == 0)) return phrase;
    const WordGraph::Arc& a = arcs[random() % arcs.size()];
    phrase += (phrase.empty() ? "" : " ") + a.word;
    s = a.to;
  }
}

TEST(WordGraph, CommandGrammarGraphIsSmallerAndTakesExactlyTheActiveRules) {
  const speech::Grammar& grammar = crew::commandGrammar();
  constexpr speech::RuleMask kMiscOnly = 1u << 0;  // rule id 1
  // Checked both with every rule active and with only rule id 1, whose mask bit is bit 0.
  for (speech::RuleMask active : {speech::kAllRules, kMiscOnly}) {
    SCOPED_TRACE(active);
    WordGraph built = speech::grammarWordGraph(grammar, active);
    WordGraph smallest = speech::minimalWordGraph(built);
    ASSERT_GT(built.states(), 0);
    // The smallest graph must have fewer than half the states of the one built from the grammar.
    EXPECT_LT(smallest.states() * 2, built.states());
    for (const char* p : crew::miscPhrases()) EXPECT_TRUE(speech::takesWords(smallest, words(p))) << p;
    const char* numbers[] = {"bug heading one eight zero", "flight level one two zero",
                             "set course on my side one four zero", "down for runway two seven"};
    // Number phrases are taken only when every rule is active.
    for (const char* p : numbers)
      EXPECT_EQ(speech::takesWords(smallest, words(p)), active == speech::kAllRules) << p;
    // The fixed seed gives the same 3000 phrases each run; each must be a path of the grammar
    // under the active rules, so the smallest graph takes nothing extra.
    std::mt19937 random(7);
    for (int i = 0; i < 3000; ++i) {
      std::string p = randomPhrase(smallest, random);
      ASSERT_TRUE(speech::isGrammarPath(grammar, p, active)) << p;
    }
  }
}

}  // namespace
