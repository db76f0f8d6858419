// CrewState section of the crew panels: the main crew panel's switches and drawing state, the
// flight-plan and weather values its callback keeps, and the popup panels' own values.
#pragma once

#include <cstdint>

#include "crew/core/relaxed.h"

namespace tvx::crew {

// The panel settings of the flight in progress: the crew reset puts them back to their load values.
struct PanelFlightFields {
  Relaxed<int32_t> panelLightsOn;      // LT button; lights the panels while token364 is 1
  Relaxed<int32_t> pushbackMetres;     // pushback panel UNITS: 1 metres, 0 feet
  Relaxed<int32_t> pushbackTail;       // TAIL: 0 left, 1 straight, 2 right
  Relaxed<int32_t> pushbackAngle{90};  // ANGLE, degrees
};

struct PanelFields : PanelFlightFields {
  // ---- main crew panel ----
  Relaxed<int32_t> panelLock;  // LK button; shown as "=" in the phase window
  // Text brightness, 0.01 to 0.99 by the wheel over the phase window (1.0 at load); simulator thread.
  Relaxed<float> panelBrightness{1.0f};
  Relaxed<int32_t> brushesStale;  // 1 after a brightness change, until the brushes are made anew

  // ---- kept by the main panel's update ----
  SharedText<16> depAirport;  // flight-plan airports the aircraft's flight management publishes
  SharedText<16> arrAirport;
  Relaxed<int32_t> ipc04CB;      // IPC offset 0x04CB, 0 to 255
  Relaxed<int32_t> ipc0EA4Feet;  // IPC offset 0x0EA4 x 3.28, truncated
  Relaxed<int32_t> ipc0EA6;      // IPC offset 0x0EA6
  Relaxed<float> trackerSeed;    // taken once per module load, at the first main-panel update
  Relaxed<int32_t> trackerSeedTaken;

  // ---- popup panels ----
  Relaxed<int32_t> hideDeviceName;         // the audio set-up panel hides the headset name
  Relaxed<int32_t> pushbackRequested{1};   // PB REQ
  Relaxed<float> pushbackDistance{30.0f};  // DIST, in steps of 1 (shown x 8 feet or x 2 metres)
};

}  // namespace tvx::crew
