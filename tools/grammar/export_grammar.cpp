// tvx-grammar-export: writes the crew's command grammar as JSGF and its pronunciation dictionary, the
// two files PocketSphinx takes, from the grammar table compiled into the crew module.
//
//   tvx-grammar-export [--out DIR] [--dict CMUDICT]
//
// DIR gets tarvex.jsgf and tarvex.dict (default: the current folder). CMUDICT is the full en-us
// dictionary the pronunciations come from (default: the one beside the PocketSphinx model).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "crew/resources/command_grammar.h"
#include "speech/grammar.h"
#include "speech/sphinx_decoder.h"

namespace {

bool writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  if (!out || !out.write(text.data(), static_cast<std::streamsize>(text.size()))) {
    std::fprintf(stderr, "tvx-grammar-export: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string outDir = ".";
  std::string dictPath = tvx::speech::PhraseDecoder::defaultModelDir() + "/cmudict-en-us.dict";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      outDir = argv[++i];
    } else if (std::strcmp(argv[i], "--dict") == 0 && i + 1 < argc) {
      dictPath = argv[++i];
    } else {
      std::fprintf(stderr, "usage: tvx-grammar-export [--out DIR] [--dict CMUDICT]\n");
      return 2;
    }
  }
  const tvx::speech::Grammar& grammar = tvx::crew::commandGrammar();
  for (const std::string& problem : tvx::speech::checkGrammar(grammar))
    std::fprintf(stderr, "tvx-grammar-export: grammar table: %s\n", problem.c_str());
  if (std::ifstream(dictPath).fail()) {
    std::fprintf(stderr, "tvx-grammar-export: cannot read the dictionary %s\n", dictPath.c_str());
    return 1;
  }
  std::vector<std::string> missing;
  std::string dict = tvx::speech::exportDictionary(grammar, dictPath, &missing);
  for (const std::string& word : missing)
    std::fprintf(stderr, "tvx-grammar-export: no pronunciation for \"%s\"\n", word.c_str());
  if (!writeText(outDir + "/tarvex.jsgf", tvx::speech::exportJsgf(grammar)) ||
      !writeText(outDir + "/tarvex.dict", dict))
    return 1;
  std::printf("wrote %s/tarvex.jsgf and %s/tarvex.dict (%zu words)\n", outDir.c_str(), outDir.c_str(),
              tvx::speech::grammarWords(grammar).size());
  return missing.empty() ? 0 : 1;
}
