// What the callouts pass reads besides the sampler's record: the approach minimums, the weather from
// the IPC module, and the aircraft's position and region, kept at their fixed points of the frame
// (monitor.h).
#include "crew/core/crew_state.h"
#include "crew/core/region.h"
#include "crew/core/sim.h"
#include "crew/core/tokens.h"
#include "crew/monitor/monitor.h"

namespace tvx::crew {
namespace {

// The weather offsets, queued as one batch; a failed read or process keeps the previous values.
void readIpcWeather() {
  const sdk::IpcFunctions* ipc = sim::ipc();
  if (!ipc || !ipc->read || !ipc->process) return;
  uint8_t raw04CB = 0;
  uint16_t raw0EA4 = 0, raw0EA6 = 0;
  uint32_t result = 0;
  bool ok = ipc->read(0x04CB, 1, &raw04CB, &result);
  ok = ipc->read(0x0EA4, 2, &raw0EA4, &result) && ok;
  ok = ipc->read(0x0EA6, 2, &raw0EA6, &result) && ok;
  // Process even after a failed read: queued reads point at these locals and must be done now.
  if (!ipc->process(&result) || !ok) return;
  crew.ipc04CB = raw04CB;
  crew.ipc0EA4Feet = static_cast<int32_t>(raw0EA4 * 3.28);
  crew.ipc0EA6 = raw0EA6;
}

}  // namespace

// On a precision approach the minimums follow the decision height above the landing elevation; the
// other approaches keep the altitude the captain set.
void updateApproachMinimums() {
  if (crew.approachType == APPROACH_PRECISION)
    crew.minimumsAltitude = int32_t(double(crew.minimumsHeight) + double(crew.pressLandingElev));
}

void setMinimumsByHand(int32_t altitudeFeet) {
  if (crew.approachType == APPROACH_NON_PRECISION || crew.approachType == APPROACH_CIRCLING)
    crew.minimumsAltitude = altitudeFeet;
}

void updatePositionAndRegion() {
  crew.latitudeDeg = latitudeFromRaw(sim::lookupToken(token::kLatitude));
  crew.longitudeDeg = longitudeFromRaw(sim::lookupToken(token::kLongitude));
  crew.region = regionFromPosition(crew.latitudeDeg, crew.longitudeDeg, crew.region);
}

void updateWeatherAndPosition() {
  readIpcWeather();
  updatePositionAndRegion();
}

}  // namespace tvx::crew
