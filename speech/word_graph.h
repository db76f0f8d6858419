// Word graphs: which word sequences a search may take, as states joined by words (or by nothing).
// The search pays for every state of its graph on every frame, whether the state is reached or not,
// and keeps the words leaving each state apart; a grammar laid out phrase by phrase has many states
// and many copies of the same first words. The smallest graph that takes the same word sequences has
// one way through each shared beginning and one through each shared ending.
#pragma once

#include <string>
#include <vector>

namespace tvx::speech {

struct WordGraph {
  struct Arc {
    int to;
    std::string word;  // empty: a step without a word
  };
  int start = 0;
  std::vector<std::vector<Arc>> arcs;  // leaving each state
  std::vector<bool> accepting;         // by state: a word sequence may end here
  int states() const { return static_cast<int>(arcs.size()); }
};

// The graph with the fewest states that takes exactly the same word sequences: no steps without a
// word, at most one arc a word from each state, no two states with the same ways on. States that
// lead to no accepting state are left out; a graph taking nothing comes back with one state.
WordGraph minimalWordGraph(const WordGraph& graph);

// Whether the graph takes this word sequence.
bool takesWords(const WordGraph& graph, const std::vector<std::string>& words);

}  // namespace tvx::speech
