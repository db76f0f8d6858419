// Every flow's step table, in the order of the flows cycle; each is defined beside its kin in the
// flow files and run by runSteps (the flows cycle, and the run* functions of flows.h).
#pragma once

#include "crew/flows/flows.h"
#include "crew/flows/step_table.h"

namespace tvx::crew {

// These names are visible across files only because each definition sits outside its flow file's
// anonymous namespace; kColdDarkSetupFlow and the six after it are defined in ground_flows.cpp,
// whose inner sequences stay file-local.
extern const StepSequence kColdDarkSetupFlow;
extern const StepSequence kCockpitPreparationFlow;
extern const StepSequence kBeforeStartFlow;
// One call step reads the fuel on board as at least four digits, leading zeros spoken, then clears
// fuelReadbackRequest.
extern const StepSequence kFuelReadbackFlow;
extern const StepSequence kLeftEngineStartFlow;
extern const StepSequence kRightEngineStartFlow;
// Stops only the starts still under way, left first, then returns both start states to START_IDLE
// and resumes the conversation.
extern const StepSequence kStartAbortFlow;
extern const StepSequence kAfterStartFlow;
extern const StepSequence kTaxiFlow;
extern const StepSequence kTransitionReadbackFlow;
extern const StepSequence kInstrumentReadbackFlow;
extern const StepSequence kBeforeTakeoffFlow;
extern const StepSequence kLineUpFlow;
extern const StepSequence kPowerSetFlow;
extern const StepSequence kGearUpFlow;
extern const StepSequence kFlapsUpFlow;
extern const StepSequence kAfterTakeoffFlow;
extern const StepSequence kClimbTenThousandFlow;
extern const StepSequence kApproachSetupFlow;
extern const StepSequence kDescendTenThousandFlow;
extern const StepSequence kConditionLeversFlightFlow;
extern const StepSequence kFlapsNineFlow;
extern const StepSequence kFlapsFifteenFlow;
extern const StepSequence kFlapsTwentyFiveFlow;
extern const StepSequence kGearDownFlow;
// A single run step; only a stop leaves its request set, and a selector that gave up clears it
// without the spoken confirmation.
extern const StepSequence kMissedApproachAltitudeFlow;
extern const StepSequence kLandingLightsFlow;
extern const StepSequence kLandingFlapsReadbackFlow;
extern const StepSequence kConditionLeversTaxiFlow;
extern const StepSequence kAfterLandingFlow;
extern const StepSequence kShutdownFlow;
extern const StepSequence kDebriefFlow;
extern const StepSequence kGoAroundCleanUpFlow;
extern const StepSequence kDoorClosingFlow;
extern const StepSequence kCabinCallFlow;
extern const StepSequence kNavOneTuneFlow;
extern const StepSequence kNavTwoTuneFlow;
extern const StepSequence kDrinksServiceFlow;
extern const StepSequence kFoodServiceFlow;

}  // namespace tvx::crew
