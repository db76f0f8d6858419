// The cabin crew and the radios: door closing before departure, the answer to the captain's cabin
// call, tuning a navigation receiver, and the drinks and meal service.
#include "crew/audio/cue_player.h"
#include "crew/flows/flows.h"

namespace tvx::crew {

// About 8 s; the wheel chocks and the power cart stay shown.
int32_t runDoorClosing() {
  Relaxed<int32_t>* const kRequests[] = {&crew.CargoPodDoor_0, &crew.CargoMainDoor_0, &crew.ConesVis_0,
                                         &crew.CargoVis_0, &crew.StanchionVis_0};
  for (Relaxed<int32_t>* request : kRequests) {
    *request = 1;
    if (flowWait(1000)) return -1;
  }
  if (crew.exitOpen != 0) key(66389, 0);  // close the main exit
  if (flowWait(3000)) return -1;
  playAnnouncement("_door_close1");
  crew.atThreeMinutes = 0;
  return 0;
}

// Airborne only; the cabin crew then takes one order.
int32_t runCabinCall() {
  crew.foodRequest = 0;
  crew.drinksRequest = 0;
  crew.cabinCallBusy = 1;
  crew.cabinOrderOpen = 1;
  speak("_yes");
  if (flowWait(9000)) return -1;
  crew.cabinCallRequest = 0;
  crew.cabinCallBusy = 0;
  return 0;
}

namespace {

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

// The drinks or the meal, 10 s after the cycle that found the order.
int32_t serve(const char* cue, Relaxed<int32_t>& order) {
  if (flowWait(10000)) return -1;
  speakCockpitVoice("_door_open");
  speakCockpitVoice(cue);
  order = 2;
  return 0;
}

}  // namespace

int32_t runNavOneTune() { return tuneNav(65708, crew.navOneFrequency, crew.navOneTuneRequest); }
int32_t runNavTwoTune() { return tuneNav(65709, crew.navTwoFrequency, crew.navTwoTuneRequest); }

int32_t runDrinksService() { return serve("_here_drinks", crew.drinksRequest); }
int32_t runFoodService() { return serve("_here_food", crew.foodRequest); }

}  // namespace tvx::crew
