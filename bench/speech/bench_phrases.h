// What the benchmark's synthetic captains say: every fixed phrase, a fixed set of number phrases
// through the pattern rules, and sentences that are not commands at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crew/resources/command_grammar.h"

namespace tvx::bench {

inline const char* const kDigitWords[] = {"zero", "one", "two",   "three", "four",
                                          "five", "six", "seven", "eight", "nine"};

// The captain's numbers the way he says them: headings, speeds, courses, vertical speeds, mach,
// NAV frequencies, flight levels, altitudes and runways. Deterministic; another seed draws other
// numbers (the benchmarks' own are the default's).
inline std::vector<std::string> patternPhrases(int count = 120, uint32_t seed = 12345) {
  uint32_t state = seed;
  auto next = [&](uint32_t n) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % n;
  };
  auto digit = [&](uint32_t n = 10) { return std::string(kDigitWords[next(n)]); };
  auto prefix = [&]() -> std::string {
    switch (next(4)) {
      case 0: return "bug ";
      case 1: return "set ";
      case 2: return "bug set ";
      default: return "";
    }
  };
  std::vector<std::string> out;
  while (static_cast<int>(out.size()) < count) {
    switch (out.size() % 10) {
      case 0: out.push_back(prefix() + "heading " + digit(4) + " " + digit() + " " + digit()); break;
      case 1: out.push_back(prefix() + "speed one " + digit() + " " + digit()); break;
      case 2:
        out.push_back(prefix() + (next(2) ? "course on my side " : "course on your side ") + digit(4) + " " +
                      digit() + " " + digit());
        break;
      case 3:
        out.push_back(prefix() + (next(2) ? "vertical speed up " : "vertical speed down ") + digit(3) +
                      (next(2) ? " thousand" : " five hundred"));
        break;
      case 4: out.push_back("mach point " + digit() + " " + digit()); break;
      case 5:
        out.push_back("one one " + digit(8) + " point " + digit() + " " + (next(2) ? "five" : "zero") +
                      (next(2) ? " on nav one" : " on nav two"));
        break;
      case 6:
        out.push_back((next(3) ? "" : "bug ") + std::string("flight level ") + digit(4) + " " + digit() +
                      " zero");
        break;
      case 7: {
        std::string a = (next(2) ? "bug " : "") + std::string("altitude ") + digit(9) + " thousand";
        if (next(2)) a += " " + digit() + " hundred";
        out.push_back(a);
        break;
      }
      case 8: {
        static const char* const kSides[] = {"", " left", " right", " center"};
        out.push_back("down for runway " + digit(4) + " " + digit() + kSides[next(4)]);
        break;
      }
      default: out.push_back(prefix() + "heading " + digit(4) + " " + digit() + " zero"); break;
    }
  }
  return out;
}

// Things a captain may say that are not commands: conversation, radio talk, cabin talk and a few
// near misses of the command language.
inline const char* const kOutOfGrammar[] = {
    "what time is it",
    "the weather looks nice today",
    "can you pass me the salt",
    "i think we should go home",
    "where did you put my keys",
    "how about a game of chess",
    "the cat sat on the mat",
    "please open the window",
    "tell me a joke",
    "we are running late again",
    "the passengers seem happy",
    "have you seen the manual",
    "my brother lives in chicago",
    "turn the music down",
    "that was a smooth landing",
    "ladies and gentlemen welcome aboard",
    "could you call the dispatcher",
    "the coffee here is terrible",
    "did you watch the game last night",
    "we need more fuel for the return",
    "the hotel was very quiet",
    "traffic at two o'clock low",
    "contact departure on one two four decimal five",
    "climb and maintain five thousand feet",
    "cleared to land runway two seven",
    "the crosswind is getting stronger",
    "let me check the weather at the alternate",
    "our dinner reservation is at eight",
    "how long is the layover",
    "the first officer is new on the type",
    "is the catering truck still here",
    "good morning everyone",
    "the seat belt sign is broken",
    "pass me the charts please",
    "i have no idea what that means",
    "nice day for flying",
};

// Near misses a captain may say (off the grammar, or slips) and the commands that must never fire
// from them, the opposite of what was meant first.
struct NearMiss {
  const char* said;
  std::vector<const char*> opposite;
};
inline const NearMiss kNearMisses[] = {
    {"gear up please", {"gear down please", "gear down"}},
    {"gear up", {"gear down", "gear down please"}},
    {"flaps down please", {"flaps up please", "flaps up"}},
    {"flaps ten please", {"flaps nine please", "flaps fifteen please", "flaps up please"}},
    {"flaps five", {"flaps nine", "flaps fifteen", "flaps up"}},
    {"taxi light on", {"taxi light off"}},
    {"autopilot engage", {"autopilot off"}},
    {"autopilot of", {"autopilot on"}},
    {"stop left engine", {"start left engine", "start right engine"}},
    {"seatbelts on please", {"seatbelts off"}},
    {"flight director of please", {"flight director on"}},
    {"set ignition to off", {"set ignition to continuous"}},
    {"anti ice off", {"engine and elevator anti ice on"}},
    {"abort the takeoff", {"cleared for takeoff"}},
};

// Every grammar phrase of the benchmark: the fixed phrases, then the pattern phrases.
inline std::vector<std::string> grammarPhrases(int patternCount = 120) {
  std::vector<std::string> out;
  for (const char* p : crew::miscPhrases()) out.push_back(p);
  for (std::string& p : patternPhrases(patternCount)) out.push_back(std::move(p));
  return out;
}

}  // namespace tvx::bench
