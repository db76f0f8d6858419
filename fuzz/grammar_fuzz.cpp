// The grammar check every recognised or scripted phrase goes through, against the crew's grammar.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "crew/resources/command_grammar.h"
#include "speech/grammar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view phrase(reinterpret_cast<const char*>(data), size);
  const tvx::speech::Grammar& grammar = tvx::crew::commandGrammar();
  tvx::speech::isGrammarPath(grammar, phrase);
  tvx::speech::matchingRule(grammar, phrase, 0x15u);
  return 0;
}
