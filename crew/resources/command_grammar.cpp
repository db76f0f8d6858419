// The crew's command grammar: resource "SRGRAMMAR" 101 of the crew module, US English. The recogniser
// hears nothing but paths through these five top-level rules. Word lists are written out in full in
// each sub-rule, as the grammar source has them.
#include "crew/resources/command_grammar.h"

namespace tvx::crew {
namespace {

using speech::GrammarRule;
using speech::GrammarSlot;

// MISC: the fixed phrases, in the grammar's order.
// clang-format off
constexpr const char* kMiscPhrases[] = {
    "runway heading is",
    "initial altitude is",
    "yes",
    "no",
    "yes we are",
    "thanks",
    "thank you",
    "no thanks",
    "check",
    "one coffee please",
    "one tea please",
    "a coffee and a tea please",
    "some lunch please",
    "some dinner please",
    "some breakfast please",
    "one juice please",
    "one water please",
    "i will keep you updated",
    "i will keep you in the loop",
    "i'll keep you updated",
    "i'll keep you in the loop",
    "i'll keep you informed",
    "i will keep you informed",
    "okay",
    "my controls",
    "wipers off",
    "wipers slow",
    "wipers fast",
    "seatbelts on",
    "seatbelts off",
    "taxi light off",
    "engine and elevator anti ice on",
    "engine and elevator anti ice off",
    "set airframe deice to auto cycle",
    "set airframe deice to off",
    "set propeller deice to short cycle",
    "set propeller deice to long cycle",
    "set propeller deice to off",
    "set ignition to continuous",
    "set ignition to normal",
    "heading",
    "nav",
    "approach",
    "back course",
    "altitude",
    "altitude select",
    "vertical speed",
    "i a s",
    "autopilot on",
    "autopilot off",
    "standby",
    "flight director standby",
    "flight director on",
    "flight director off",
    "turn check",
    "turn check please",
    "before start check",
    "before start check please",
    "clear and start left",
    "start left engine",
    "clear and start right",
    "start right engine",
    "abort start",
    "abort engine start",
    "after start check",
    "after start check please",
    "taxi check",
    "taxi check please",
    "departure check",
    "departure check please",
    "set power",
    "my column",
    "positive rate gear up",
    "flaps up after takeoff check",
    "after takeoff check",
    "flaps up",
    "descent approach check",
    "descent approach check please",
    "landing check",
    "landing check please",
    "after landing check",
    "after landing check please",
    "parking brake on shut down check",
    "shut down check",
    "shut down check please",
    "set flows off",
    "silence the gear warning",
    "silence the gear horn",
    "are you ready for the preflight brief",
    "are you ready for the clearance brief",
    "are you ready for the arrival and approach brief",
    "lets start setting up for the approach",
    "approach items",
    "any questions",
    "abort abort",
    "complete",
    "not complete",
    "next",
    "not required",
    "not applicable",
    "checked",
    "not checked",
    "set",
    "not set",
    "on",
    "off",
    "stowed",
    "not stowed",
    "closed",
    "open",
    "lights",
    "armed",
    "not armed",
    "tested arm",
    "tested off",
    "free",
    "not free",
    "cleared for takeoff",
    "hold short",
    "position and hold",
    "normal off",
    "continuous off",
    "continuous on",
    "removed",
    "not removed",
    "nine set and indicating",
    "pounds fuel on board checked",
    "pounds fuel on board",
    "pounds checked",
    "kilograms fuel on board checked",
    "kilograms fuel on board",
    "kilograms checked",
    "green and thirty two",
    "green and thirty one",
    "green and thirty",
    "green and twenty nine",
    "green and twenty eight",
    "green and twenty seven",
    "green and twenty six",
    "green and twenty five",
    "green and twenty four",
    "green and twenty three",
    "green and twenty two",
    "green and twenty one",
    "green and twenty",
    "green and nineteen",
    "green and eighteen",
    "green and seventeen",
    "green and sixteen",
    "green and fifteen",
    "green and fourteen",
    "green and thirteen",
    "green and twelve",
    "green and eleven",
    "green and ten",
    "green and nine",
    "green and eight",
    "understood unmuted",
    "understood and unmuted",
    "torque one hundred percent set",
    "torque ninety nine percent set",
    "torque ninety eight percent set",
    "torque ninety seven percent set",
    "torque ninety six percent set",
    "torque ninety five percent set",
    "torque ninety four percent set",
    "torque ninety three percent set",
    "torque ninety two percent set",
    "torque ninety one percent set",
    "torque ninety percent set",
    "torque eighty nine percent set",
    "torque eighty eight percent set",
    "torque eighty seven percent set",
    "torque eighty six percent set",
    "torque eighty five percent set",
    "torque eighty four percent set",
    "torque eighty three percent set",
    "torque eighty two percent set",
    "torque eighty one percent set",
    "torque eighty percent set",
    "torque seventy nine percent set",
    "torque seventy eight percent set",
    "torque seventy seven percent set",
    "torque seventy six percent set",
    "torque seventy five percent set",
    "missed approach",
    "set power flaps nine",
    "flaps up go around missed approach check",
    "we'll divert to the alternate",
    "we'll try the approach again",
    "condition levers flight",
    "flaps nine",
    "gear down",
    "gear down please",
    "flaps fifteen",
    "flaps twenty five",
    "final approach fix",
    "set missed approach altitude",
    "flaps up please",
    "flaps nine please",
    "flaps fifteen please",
    "flaps twenty five please",
    "set missed approach altitude please",
    "set next altitude",
    "leaving m d a",
    "continuing",
    "landing",
    "continue",
    "out of reverse condition levers taxi",
    "test",
    "tested",
    "not tested",
    "not available",
    "start again",
    "let's start again",
    "restart the checklist",
    "let's restart the checklist",
    "say last",
    "repeat last",
};
// clang-format on

constexpr const char* kBugSet[] = {"bug", "set", "bug set"};
// The optional prefix of AMISCAP is only "bug", whereas AUTOPILOT and MISCAP also accept "set" and
// "bug set".
constexpr const char* kBug[] = {"bug"};
// clang-format off
constexpr const char* kAutopilotTargets[] = {
    "course on my side", "course on your side", "vertical speed up", "vertical speed down", "one"};
// clang-format on
constexpr const char* kMiscapTargets[] = {"heading", "mach", "speed"};
// The two AMISCAP targets, each followed by two to four number words from avalues.
constexpr const char* kAmiscapTargets[] = {"flight level", "altitude"};
// LANDING always starts with this one phrase, followed by a runway number from lvalues, as in
// "down for runway two seven left" or "down for runway zero nine".
constexpr const char* kDownForRunway[] = {"down for runway"};

// Plain digits: digit5 and ldigit2 draw from this list alone, with no point, thousand or hundred.
constexpr const char* kDigitWord[] = {"zero", "one", "two",   "three", "four",
                                      "five", "six", "seven", "eight", "nine"};
// The first number word of values, mvalues and avalues may be "point" as well as a digit.
constexpr const char* kDigitOrPoint[] = {"zero", "one",   "two",   "three", "four", "five",
                                         "six",  "seven", "eight", "nine",  "point"};
// Adds thousand and hundred, so a value may be spoken as "one thousand" rather than digit by
// digit.
constexpr const char* kDigitThousandHundred[] = {"zero", "one",   "two",   "three", "four",     "five",
                                                 "six",  "seven", "eight", "nine",  "thousand", "hundred"};
// Used at the third position of values and mvalues, the only later positions where "point" is
// heard again.
constexpr const char* kDigitThousandHundredPoint[] = {"zero",     "one",     "two",   "three", "four",
                                                      "five",     "six",     "seven", "eight", "nine",
                                                      "thousand", "hundred", "point"};
// Appears only as the optional last word group of values, after the number, as in "course on my
// side one two zero on nav two".
constexpr const char* kNavReceiver[] = {"on nav two", "on nav one"};
// The runway's first digit is limited to zero through three, so "down for runway four two" is not
// accepted.
constexpr const char* kRunwayTens[] = {"zero", "one", "two", "three"};
// Optional side word after the two runway digits.
constexpr const char* kRunwaySide[] = {"center", "right", "left"};

// First field of each slot: kOpt marks a slot the speaker may skip, and kReq marks one that must
// be heard.
constexpr bool kOpt = true;
constexpr bool kReq = false;

// MISC is a single required slot over the whole phrase list, so an utterance must match one listed
// phrase word for word; phrases do not combine.
constexpr GrammarSlot kMisc[] = {{kReq, kMiscPhrases, nullptr}};
// clang-format off
constexpr GrammarSlot kAutopilot[] = {
    {kOpt, kBugSet, nullptr}, {kReq, kAutopilotTargets, nullptr}, {kReq, {}, "values"}};
// clang-format on
// clang-format off
constexpr GrammarSlot kMiscap[] = {
    {kOpt, kBugSet, nullptr}, {kReq, kMiscapTargets, nullptr}, {kReq, {}, "mvalues"}};
// clang-format on
// clang-format off
constexpr GrammarSlot kAmiscap[] = {
    {kOpt, kBug, nullptr}, {kReq, kAmiscapTargets, nullptr}, {kReq, {}, "avalues"}};
// clang-format on
constexpr GrammarSlot kLanding[] = {{kReq, kDownForRunway, nullptr}, {kReq, {}, "lvalues"}};

// values takes digit1 and then digit2 to digit6. Each of those later sub-rules holds only an
// optional slot, so values is one required word followed by up to five more, as in "vertical speed
// up one thousand" after the optional prefix.
constexpr GrammarSlot kValues[] = {{kReq, {}, "digit1"}, {kReq, {}, "digit2"}, {kReq, {}, "digit3"},
                                   {kReq, {}, "digit4"}, {kReq, {}, "digit5"}, {kReq, {}, "digit6"}};
// The only required word of values: a digit or "point".
constexpr GrammarSlot kDigit1[] = {{kReq, kDigitOrPoint, nullptr}};
// digit2 to digit4 allow thousand and hundred, so "one thousand five hundred" fits values as one,
// thousand, five, hundred.
constexpr GrammarSlot kDigit2[] = {{kOpt, kDigitThousandHundred, nullptr}};
constexpr GrammarSlot kDigit3[] = {{kOpt, kDigitThousandHundredPoint, nullptr}};
constexpr GrammarSlot kDigit4[] = {{kOpt, kDigitThousandHundred, nullptr}};
// digit5 is a plain digit, so a word such as "thousand" is not heard in fifth place.
constexpr GrammarSlot kDigit5[] = {{kOpt, kDigitWord, nullptr}};
// Last of the slots in values, so a receiver can only follow the number.
constexpr GrammarSlot kDigit6[] = {{kOpt, kNavReceiver, nullptr}};

// mvalues requires all three of its sub-rules, and each holds a required slot, so MISCAP takes
// exactly three number words, as in "bug set heading two seven zero" or "speed one two zero".
constexpr GrammarSlot kMvalues[] = {{kReq, {}, "mdigit1"}, {kReq, {}, "mdigit2"}, {kReq, {}, "mdigit3"}};
constexpr GrammarSlot kMdigit1[] = {{kReq, kDigitOrPoint, nullptr}};
// The second word is a digit, thousand or hundred, never point.
constexpr GrammarSlot kMdigit2[] = {{kReq, kDigitThousandHundred, nullptr}};
// The third word may also be "point". "mach point seven two" fits, while "mach zero point seven"
// does not, because the second word cannot be point.
constexpr GrammarSlot kMdigit3[] = {{kReq, kDigitThousandHundredPoint, nullptr}};

// clang-format off
constexpr GrammarSlot kAvalues[] = {
    {kReq, {}, "adigit1"}, {kReq, {}, "adigit2"}, {kReq, {}, "adigit3"}, {kReq, {}, "adigit4"}};
// clang-format on
constexpr GrammarSlot kAdigit1[] = {{kReq, kDigitOrPoint, nullptr}};
// The second word of avalues is required and cannot be point, as in "altitude one zero thousand"
// or "flight level two one zero".
constexpr GrammarSlot kAdigit2[] = {{kReq, kDigitThousandHundred, nullptr}};
// The third and fourth words may be skipped, so AMISCAP ends after two to four number words, and
// none after the first may be "point".
constexpr GrammarSlot kAdigit3[] = {{kOpt, kDigitThousandHundred, nullptr}};
constexpr GrammarSlot kAdigit4[] = {{kOpt, kDigitThousandHundred, nullptr}};

// Both runway digits are required, so runway nine must be spoken as "zero nine".
constexpr GrammarSlot kLvalues[] = {{kReq, {}, "ldigit1"}, {kReq, {}, "ldigit2"}, {kReq, {}, "ldigit3"}};
constexpr GrammarSlot kLdigit1[] = {{kReq, kRunwayTens, nullptr}};
constexpr GrammarSlot kLdigit2[] = {{kReq, kDigitWord, nullptr}};
constexpr GrammarSlot kLdigit3[] = {{kOpt, kRunwaySide, nullptr}};

// The 25 rules: the five top-level rules with their ids, then the sub-rules.
// clang-format off
constexpr GrammarRule kRules[] = {
    {"MISC", 1, kMisc},
    {"AUTOPILOT", 2, kAutopilot},
    {"MISCAP", 3, kMiscap},
    {"AMISCAP", 4, kAmiscap},
    {"LANDING", 5, kLanding},
    {"values", 0, kValues},
    {"digit1", 0, kDigit1},
    {"digit2", 0, kDigit2},
    {"digit3", 0, kDigit3},
    {"digit4", 0, kDigit4},
    {"digit5", 0, kDigit5},
    {"digit6", 0, kDigit6},
    {"mvalues", 0, kMvalues},
    {"mdigit1", 0, kMdigit1},
    {"mdigit2", 0, kMdigit2},
    {"mdigit3", 0, kMdigit3},
    {"avalues", 0, kAvalues},
    {"adigit1", 0, kAdigit1},
    {"adigit2", 0, kAdigit2},
    {"adigit3", 0, kAdigit3},
    {"adigit4", 0, kAdigit4},
    {"lvalues", 0, kLvalues},
    {"ldigit1", 0, kLdigit1},
    {"ldigit2", 0, kLdigit2},
    {"ldigit3", 0, kLdigit3},
};
// clang-format on

constexpr speech::Grammar kCommandGrammar = {"tarvex", 0x0409, kRules};

// clang-format off
constexpr speech::ModuleResource kResources[] = {
    {"SRGRAMMAR", kCommandGrammarResourceId, 0x0409, &kCommandGrammar},
};
// clang-format on

}  // namespace

// Returns the grammar object defined here; it has static storage, so the reference stays valid for
// the life of the program.
const speech::Grammar& commandGrammar() { return kCommandGrammar; }

// The MISC phrase list in grammar order, as a read-only view over the same table the MISC rule
// uses.
std::span<const char* const> miscPhrases() { return kMiscPhrases; }

// The module's resource table: one SRGRAMMAR entry pointing at kCommandGrammar under
// kCommandGrammarResourceId.
const speech::ModuleResources kCrewModuleResources = {"TarvexJ41", kResources};

}  // namespace tvx::crew
