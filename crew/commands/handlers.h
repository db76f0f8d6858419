// The interpreter's handler groups, tested in this order for every phrase; each returns true when one
// of its handlers accepted the phrase, which ends the call.
#pragma once

#include <span>

#include "crew/commands/checklist_machine.h"
#include "crew/commands/phrase.h"

namespace tvx::crew {

// 1. The captain's answers to the cabin crew's boarding, ramp and cabin-ready reports.
bool answerCabinReports(Phrase p);
// 2. The preflight and clearance brief questions.
bool answerDepartureBriefs(Phrase p);
// 3. The checklists and commands of the current phase, from TURN to AFTER TAKEOFF.
bool runPhaseHandlers(Phrase p);
// 4. Systems commands and flight director and autopilot modes.
bool runCockpitCommands(Phrase p);
// 5. Approach preparation, arrival brief, descent and approach check, approach configuration,
//    landing check with its runway answers.
bool runApproachHandlers(Phrase p);
// 6. Missed approach and go-around check, after landing check, shutdown check.
bool runGoAroundAndLandingHandlers(Phrase p);
// 7. "restart the checklist" and its variants.
bool restartChecklist(Phrase p);
// 8. Navigation frequency phrases, only while airborne.
bool tuneNavFrequency(Phrase p);
// 9. Cabin service orders and their close.
bool runCabinService(Phrase p);

// Pieces used across groups.
bool runEngineStartCommands(Phrase p);
bool runTakeoffCommands(Phrase p);
bool runGearUpCommand(Phrase p);
bool runAfterTakeoffCommands(Phrase p);
bool configureForApproach(Phrase p);
bool prepareApproach(Phrase p);

// The checklist tables, one per checklist, rows in the order of the crew's checklist cards.
extern const Checklist kTurnCheck;
extern const Checklist kBeforeStartCheck;
extern const Checklist kAfterStartCheck;
extern const Checklist kTaxiCheck;
extern const Checklist kDepartureCheck;
extern const Checklist kDescentApproachCheck;
extern const Checklist kLandingCheck;
extern const std::span<const ChecklistItem> kGoAroundCheckItems;

}  // namespace tvx::crew
