#include "crew/commands/checklist_machine.h"

#include "crew/audio/cue_player.h"
#include "crew/commands/phase.h"
#include "crew/commands/phrase_families.h"

namespace tvx::crew {

void say(const char* cue) {
  crew.repeatRequested = 0;
  speak(cue);
}

void say(const Cues& cues) {
  crew.repeatRequested = 0;
  for (const char* cue : cues) {
    if (cue) speak(cue);
  }
}

namespace {

// The family entry the phrase names, 0 for the item's own or generic answers and for a repeat (they
// belong to the family's first entry), -1 when the item does not take the phrase.
int acceptedAnswer(const ChecklistItem& item, Phrase p, bool repeat) {
  if (repeat) return 0;
  if (oneOf(p, item.answers) || isGenericAnswer(p, item.generic)) return 0;
  switch (item.family) {
    case AnswerFamily::Trim: return findTrimAnswer(p);
    case AnswerFamily::Torque: return findTorqueAnswer(p);
    case AnswerFamily::Runway: return findRunwayPhrase(p);
    case AnswerFamily::None: break;
  }
  return -1;
}

void runItem(const ChecklistItem& item, int answer, bool repeat) {
  crew.repeatRequested = 0;
  const CockpitCheck& check = item.check;
  const bool agrees =
      check.kind == CheckKind::None || (repeat && check.kind == CheckKind::Gate) || check.agrees();
  if (!agrees && item.warning) say(item.warning);

  if (item.family == AnswerFamily::Trim) {
    say(kTrimAnswers[answer].cue.c_str());
  } else if (item.family == AnswerFamily::Runway) {
    say(kRunwayPhrases[answer].cue.c_str());
  } else if (item.spokenBy) {
    say(item.spokenBy());
  } else {
    say((!agrees && item.spokenOnFail[0]) ? item.spokenOnFail : item.spoken);
  }

  // The step moves on before the request is raised, so the flow that serves it sees the new step.
  if (item.nextPhase != kSamePhase) {
    setFlightPhase(item.nextPhase);
  } else {
    crew.phaseStep += 1;
  }
  if (item.request) crew.*item.request = 1;
}

}  // namespace

bool runChecklistItems(std::span<const ChecklistItem> items, Phrase p) {
  const int32_t step = crew.phaseStep;
  const bool repeat = crew.repeatRequested == 1;
  for (const ChecklistItem& item : items) {
    if (item.step != step) continue;
    const int answer = acceptedAnswer(item, p, repeat);
    if (answer < 0) continue;
    runItem(item, answer, repeat);
    return true;
  }
  return false;
}

bool runChecklist(const Checklist& list, Phrase p) {
  if (crew.phaseStep == 0) {
    const bool repeat = crew.repeatRequested == 1;
    if (repeat || oneOf(p, list.calls)) {
      crew.repeatRequested = 0;
      list.start(repeat);
      return true;
    }
  }
  return runChecklistItems(list.items, p);
}

}  // namespace tvx::crew
