#include "speech/word_graph.h"

#include <algorithm>
#include <map>
#include <set>

namespace tvx::speech {
namespace {

using StateSet = std::vector<int>;  // sorted

// The states reached from these without a word.
StateSet withoutWords(const WordGraph& g, std::set<int> states) {
  std::vector<int> todo(states.begin(), states.end());
  while (!todo.empty()) {
    int s = todo.back();
    todo.pop_back();
    for (const WordGraph::Arc& a : g.arcs[static_cast<size_t>(s)])
      if (a.word.empty() && states.insert(a.to).second) todo.push_back(a.to);
  }
  return StateSet(states.begin(), states.end());
}

bool anyAccepting(const WordGraph& g, const StateSet& states) {
  return std::any_of(states.begin(), states.end(),
                     [&](int s) { return g.accepting[static_cast<size_t>(s)]; });
}

// One state per set of states the graph can be in after a word sequence (from the start), with one
// arc a word: the deterministic graph. Its arcs by word, in word order.
struct Deterministic {
  std::vector<std::map<std::string, int>> arcs;
  std::vector<bool> accepting;
};

Deterministic determinize(const WordGraph& g) {
  Deterministic d;
  std::map<StateSet, int> index;
  std::vector<StateSet> sets;
  auto add = [&](StateSet set) {
    auto [at, added] = index.emplace(set, static_cast<int>(sets.size()));
    if (added) {
      d.accepting.push_back(anyAccepting(g, set));
      sets.push_back(std::move(set));
    }
    return at->second;
  };
  add(withoutWords(g, {g.start}));
  for (size_t i = 0; i < sets.size(); ++i) {
    std::map<std::string, std::set<int>> next;
    for (int s : sets[i])
      for (const WordGraph::Arc& a : g.arcs[static_cast<size_t>(s)])
        if (!a.word.empty()) next[a.word].insert(a.to);
    std::map<std::string, int> arcs;
    for (auto& [word, to] : next) arcs[word] = add(withoutWords(g, std::move(to)));
    d.arcs.push_back(std::move(arcs));
  }
  return d;
}

// Whether each state leads to an accepting one.
std::vector<bool> alive(const Deterministic& d) {
  std::vector<std::vector<int>> into(d.arcs.size());
  for (size_t s = 0; s < d.arcs.size(); ++s)
    for (const auto& [word, to] : d.arcs[s]) into[static_cast<size_t>(to)].push_back(static_cast<int>(s));
  std::vector<bool> live = d.accepting;
  std::vector<int> todo;
  for (size_t s = 0; s < live.size(); ++s)
    if (live[s]) todo.push_back(static_cast<int>(s));
  while (!todo.empty()) {
    int s = todo.back();
    todo.pop_back();
    for (int from : into[static_cast<size_t>(s)])
      if (!live[static_cast<size_t>(from)]) live[static_cast<size_t>(from)] = true, todo.push_back(from);
  }
  return live;
}

// Classes of states with the same ways on: refined from accepting / not until no class splits.
std::vector<int> sameFutures(const Deterministic& d, const std::vector<bool>& live) {
  size_t n = d.arcs.size();
  std::vector<int> cls(n);
  for (size_t s = 0; s < n; ++s) cls[s] = d.accepting[s] ? 1 : 0;
  for (size_t classes = 0;;) {
    std::map<std::pair<int, std::vector<std::pair<std::string, int>>>, int> signatures;
    std::vector<int> next(n);
    for (size_t s = 0; s < n; ++s) {
      std::vector<std::pair<std::string, int>> ways;
      for (const auto& [word, to] : d.arcs[s])
        if (live[static_cast<size_t>(to)]) ways.emplace_back(word, cls[static_cast<size_t>(to)]);
      next[s] =
          signatures.emplace(std::make_pair(cls[s], std::move(ways)), static_cast<int>(signatures.size()))
              .first->second;
    }
    cls = std::move(next);
    if (signatures.size() == classes) return cls;
    classes = signatures.size();
  }
}

}  // namespace

WordGraph minimalWordGraph(const WordGraph& graph) {
  WordGraph out;
  if (graph.states() == 0) {
    out.arcs.resize(1);
    out.accepting.assign(1, false);
    return out;
  }
  Deterministic d = determinize(graph);
  std::vector<bool> live = alive(d);
  std::vector<int> cls = sameFutures(d, live);
  // Numbered from the start in the order first reached, so the same language gives the same graph.
  std::map<int, int> number;
  std::vector<int> first;  // a deterministic state of each class, by number
  auto numberOf = [&](int state) {
    auto [at, added] = number.emplace(cls[static_cast<size_t>(state)], static_cast<int>(first.size()));
    if (added) first.push_back(state);
    return at->second;
  };
  numberOf(0);
  for (size_t i = 0; i < first.size(); ++i) {
    int s = first[i];
    std::vector<WordGraph::Arc> arcs;
    for (const auto& [word, to] : d.arcs[static_cast<size_t>(s)])
      if (live[static_cast<size_t>(to)]) arcs.push_back({numberOf(to), word});
    out.arcs.push_back(std::move(arcs));
    out.accepting.push_back(d.accepting[static_cast<size_t>(s)]);
  }
  return out;
}

bool takesWords(const WordGraph& graph, const std::vector<std::string>& words) {
  if (graph.states() == 0) return false;
  StateSet at = withoutWords(graph, {graph.start});
  for (const std::string& w : words) {
    std::set<int> next;
    for (int s : at)
      for (const WordGraph::Arc& a : graph.arcs[static_cast<size_t>(s)])
        if (a.word == w) next.insert(a.to);
    if (next.empty()) return false;
    at = withoutWords(graph, std::move(next));
  }
  return anyAccepting(graph, at);
}

}  // namespace tvx::speech
