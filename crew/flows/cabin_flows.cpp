// The cabin crew and the radios: door closing before departure, the answer to the captain's cabin
// call, tuning a navigation receiver, and the drinks and meal service.
#include "crew/audio/cue_player.h"
#include "crew/flows/flow_tables.h"

namespace tvx::crew {

namespace {

bool mainExitOpen() { return crew.exitOpen != 0; }
constexpr Condition kMainExitOpen{"the main exit is open", mainExitOpen};

// About 8 s; the wheel chocks and the power cart stay shown.
// clang-format off
constexpr Step kDoorClosingSteps[] = {
    REQUEST(CargoPodDoor_0), waitMs(1000), REQUEST(CargoMainDoor_0), waitMs(1000), REQUEST(ConesVis_0), waitMs(1000),
    REQUEST(CargoVis_0), waitMs(1000), REQUEST(StanchionVis_0), waitMs(1000),
    onlyIf(kMainExitOpen, keyStep(key::kMainExitToggle)), waitMs(3000),  // close the main exit
    announce("_door_close1"),
    SET(atThreeMinutes, 0),
};
// clang-format on

// Airborne only; the cabin crew then takes one order.
// clang-format off
constexpr Step kCabinCallSteps[] = {
    SET(foodRequest, 0), SET(drinksRequest, 0), SET(cabinCallBusy, 1), SET(cabinOrderOpen, 1),
    say("_yes"), waitMs(9000),
    SET(cabinCallRequest, 0), SET(cabinCallBusy, 0),
};
// clang-format on

// The radio takes the frequency as 10 kHz steps above 100 MHz, each decimal digit in its own
// hexadecimal digit (108.05 MHz -> 805 -> 0x0805). The phrases give only 108.00 to 117.95; anything
// outside 100.00 to 199.95 would not fit, and is not sent.
int32_t tuneNav(uint32_t event, float frequencyMhz, Relaxed<int32_t>& request) {
  if (flowWait(1000)) return -1;
  double steps = (static_cast<double>(frequencyMhz) - 100.0) * 100.0 + 0.5;
  bool fits = steps >= 0.5 && steps < 10000.0;
  if (fits) key(event, static_cast<int32_t>(toBcd(static_cast<uint32_t>(steps))));
  if (flowWait(1000)) return -1;
  if (fits) speak("_set");
  request = 0;
  return 0;
}

// clang-format off
constexpr Step kNavOneTuneSteps[] = {
    runStep("wait 1000, key 65708 (nav 1 frequency set) with navOneFrequency in BCD, wait 1000, \"_set\", navOneTuneRequest 0",
            [] { return tuneNav(key::kNav1FrequencySet, crew.navOneFrequency, crew.navOneTuneRequest); }),
};
// clang-format on
// clang-format off
constexpr Step kNavTwoTuneSteps[] = {
    runStep("wait 1000, key 65709 (nav 2 frequency set) with navTwoFrequency in BCD, wait 1000, \"_set\", navTwoTuneRequest 0",
            [] { return tuneNav(key::kNav2FrequencySet, crew.navTwoFrequency, crew.navTwoTuneRequest); }),
};
// clang-format on

// The drinks or the meal, 10 s after the cycle that found the order.
// clang-format off
constexpr Step kDrinksServiceSteps[] = {
    waitMs(10000), sayInPerson("_door_open"), sayInPerson("_here_drinks"), SET(drinksRequest, 2),
};
// clang-format on
// clang-format off
constexpr Step kFoodServiceSteps[] = {
    waitMs(10000), sayInPerson("_door_open"), sayInPerson("_here_food"), SET(foodRequest, 2),
};
// clang-format on

}  // namespace

const StepSequence kDoorClosingFlow{"door closing", kDoorClosingSteps};
const StepSequence kCabinCallFlow{"cabin call", kCabinCallSteps};
const StepSequence kNavOneTuneFlow{"nav one frequency set", kNavOneTuneSteps};
const StepSequence kNavTwoTuneFlow{"nav two frequency set", kNavTwoTuneSteps};
const StepSequence kDrinksServiceFlow{"drinks service", kDrinksServiceSteps};
const StepSequence kFoodServiceFlow{"meal service", kFoodServiceSteps};

void closeCabinOrder() { crew.cabinOrderOpen = 0; }

}  // namespace tvx::crew
