// Briefings and the exchanges with the cabin crew: the answers to the cabin's reports, the preflight,
// clearance and arrival briefs, the approach preparation, and the cabin service.
#include "crew/audio/cue_player.h"
#include "crew/commands/handlers.h"
#include "crew/core/crew_state.h"
#include "crew/flows/flows.h"
#include "crew/monitor/monitor.h"

namespace tvx::crew {
namespace {

// ---- answers to the cabin crew's reports (every phase, tested first) ----

// Each report is answered once, whatever the captain said.
struct CabinReportAnswer {
  std::string_view phrases[5];
  int32_t turnaroundStep;  // the report the cabin crew has just given
  CrewFlag answered;
  const char* answer;  // the cabin crew's reply, played at once in the cockpit
};

constexpr CabinReportAnswer kCabinReportAnswers[] = {
    {{"yes", "yes we are", "no", "thank you", "thanks"}, 5, &CrewState::boardingAnswered, "_boarding1"},
    {{"thank you", "thanks"}, 6, &CrewState::rampAnswered, "_ramp1"},
    {{"thank you", "thanks"}, 8, &CrewState::cabinReadyAnswered, "_cabin_ready_pushback1"},
};

// ---- briefings before departure (every phase) ----

// A brief goes from 0 (not asked) to 1 (asked) to 2 (questions answered).
struct BriefQuestion {
  std::string_view phrase;
  CrewFlag state;
  int32_t whenState;
  const char* spoken;
};

// "any questions" is tested for the preflight brief first.
constexpr BriefQuestion kDepartureBriefs[] = {
    {"are you ready for the preflight brief", &CrewState::preflightBriefState, 0, "_i_am_ready"},
    {"any questions", &CrewState::preflightBriefState, 1, "_no_questions"},
    {"are you ready for the clearance brief", &CrewState::clearanceBriefState, 0, "_i_am_ready"},
    {"any questions", &CrewState::clearanceBriefState, 1, "_no_questions"},
};

bool departureBriefWaitingForQuestions() {
  return crew.preflightBriefState == 1 || crew.clearanceBriefState == 1;
}

bool inDescentOrLanding() { return crew.flightPhase == DESCENT_APPROACH || crew.flightPhase == LANDING; }

// ---- cabin service (every phase, tested last of all) ----

// An order taken while the cabin crew waits for one.
struct CabinOrder {
  std::string_view phrases[6];
  const char* spoken;
  CrewFlag ordered;  // nullptr: no order, the captain will keep the cabin informed
};

constexpr CabinOrder kCabinOrders[] = {
    {{"one coffee please", "one tea please", "a coffee and a tea please", "one juice please",
      "one water please"},
     "_bring",
     &CrewState::drinksRequest},
    {{"some lunch please", "some dinner please", "some breakfast please"}, "_bring", &CrewState::foodRequest},
    {{"i will keep you updated", "i will keep you in the loop", "i'll keep you updated",
      "i'll keep you in the loop", "i'll keep you informed", "i will keep you informed"},
     "_thanks_info",
     nullptr},
};

constexpr std::string_view kServiceClosers[] = {"thanks", "thank you", "no thanks", "okay"};

}  // namespace

bool answerCabinReports(Phrase p) {
  for (const CabinReportAnswer& r : kCabinReportAnswers) {
    if (crew.turnaroundStep != r.turnaroundStep || crew.*r.answered != 0) continue;
    if (!oneOf(p, r.phrases)) continue;
    crew.*r.answered = 1;
    playCockpitSound(r.answer);
    return true;
  }
  return false;
}

bool answerDepartureBriefs(Phrase p) {
  for (const BriefQuestion& q : kDepartureBriefs) {
    if (crew.*q.state != q.whenState || p != q.phrase) continue;
    say(q.spoken);
    crew.*q.state = q.whenState + 1;
    return true;
  }
  return false;
}

// ---- approach preparation and arrival brief (DESCENT/APP, LANDING) ----

bool prepareApproach(Phrase p) {
  if (crew.flightPhase == DESCENT_APPROACH && crew.approachSetupStarted == 0 &&
      (p == "lets start setting up for the approach" || p == "approach items")) {
    say("_okay");
    noteApproachSetupAltitude();
    crew.descentStarted = 1;
    crew.approachSetupStarted = 1;
    crew.approachSetupMarker = 1;  // the flows worker prepares the approach
    crew.descentPaArmed = 1;       // and the cabin hears the descent announcement
    return true;
  }
  if (!inDescentOrLanding()) return false;
  if (crew.arrivalBriefGiven == 0 && p == "are you ready for the arrival and approach brief") {
    say("_i_am_ready");
    crew.arrivalBriefGiven = 1;
    return true;
  }
  if (crew.arrivalQuestionsAnswered == 0 && !departureBriefWaitingForQuestions() && p == "any questions") {
    say("_no_questions");
    crew.arrivalQuestionsAnswered = 1;
    return true;
  }
  return false;
}

bool runCabinService(Phrase p) {
  if (crew.cabinOrderOpen == 1) {
    for (const CabinOrder& o : kCabinOrders) {
      if (!oneOf(p, o.phrases)) continue;
      say(o.spoken);
      if (o.ordered) crew.*o.ordered = 1;
      closeCabinOrder();  // one order per opening
      return true;
    }
  }
  if ((crew.drinksRequest == 2 || crew.foodRequest == 2) && oneOf(p, kServiceClosers)) {
    crew.repeatRequested = 0;
    speakCockpitVoice("_leave");
    speakCockpitVoice("_door_close");
    crew.drinksRequest = 3;
    crew.foodRequest = 3;
    return true;
  }
  return false;
}

}  // namespace tvx::crew
