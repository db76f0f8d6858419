// The crew's flows, one function per flow, and the small steps they are written in. Every flow runs
// on the flows worker, returns 0 when it ran to its end and -1 when a wait was cut short by the stop
// (its remaining steps, its final clear included, are then not made).
#pragma once

#include <cstddef>
#include <cstdint>

#include "crew/core/crew_state.h"
#include "crew/flows/flow_runner.h"
#include "tvx/control_codes.h"
#include "tvx/key_events.h"

namespace tvx::crew {

// ---- steps ----
constexpr uint32_t kControlEvent = key::kCockpitControl;  // the aircraft's cockpit-control channel

// A key event from the worker thread; negative values go out as their 32-bit pattern.
void key(uint32_t event, int32_t value);
// An exterior light with its switch sound, three key events without waits: the light's toggle event,
// then the switch sound code (on or off), then the light's own code, both on the control channel.
void lightSwitch(uint32_t toggleEvent, uint32_t soundCode, uint32_t lightCode);
// A read-back sentence on the crew line. The empty literal "" is the cue named by the accent prefix
// alone (the first officer's short acknowledgement before or after the digits).
void speakReadback(const char* const* literals, size_t count);

// The airspeed bug knob: one press (push, 300 ms, release).
int32_t pressIasKnob();
// Steps the airspeed bug to the target one knot a click, fast far away and slow for the last 10 kt.
int32_t stepSpeedBug(int32_t target);
// Presses the knob up to four times until the monitoring reports bug mode 0.
int32_t bringIasKnobToModeZero();
// Modes 1 to 3 in turn: press, and set that mode's speed when the knob has reached it.
int32_t setBugModesOneToThree(const Relaxed<int32_t>* speeds);

// The digit cues of a number read back digit by digit: at least four digits, leading zeros spoken;
// a number of 10000 or more is read with all its digits. Returns how many literals were written.
size_t appendDigitCues(const char** out, size_t room, int32_t number);
// Decimal digits as hexadecimal digits (805 -> 0x0805), for the navigation radios.
uint32_t toBcd(uint32_t value);
// The missed approach altitude for an arrival airport and a landing elevation.
int32_t missedApproachAltitudeFor(const char* arrival, double landingElevationFeet);
// The airport table, for tests: rows in table order.
struct AirportAltitude {
  const char* ident;
  int32_t altitudeFeet;
};
const AirportAltitude* airportTable(size_t* count);

// ---- each flow run on its own (tests), in the order of the flows cycle; their steps are in flow_tables.h
// ----
int32_t runDescentAnnouncement();
int32_t runColdDarkSetup();
int32_t runCockpitPreparation();
int32_t runBeforeStartFlow();
int32_t runFuelReadback();
int32_t runLeftEngineStart();
int32_t runRightEngineStart();
int32_t runStartAbort();
int32_t runAfterStartFlow();
int32_t runTaxiFlow();
int32_t runTransitionReadback();
int32_t runInstrumentReadback();
int32_t runBeforeTakeoffFlow();
int32_t runLineUpFlow();
int32_t runPowerSet();
int32_t runGearUp();
int32_t runFlapsUp();
int32_t runAfterTakeoffFlow();
int32_t runClimbTenThousand();
int32_t runApproachSetup();
int32_t runDescendTenThousand();
int32_t runConditionLeversFlight();
int32_t runFlapsNine();
int32_t runFlapsFifteen();
int32_t runFlapsTwentyFive();
int32_t runGearDown();
int32_t runMissedApproachAltitude();
int32_t runLandingLights();
int32_t runLandingFlapsReadback();
int32_t runConditionLeversTaxi();
int32_t runAfterLandingFlow();
int32_t runShutdownFlow();
int32_t runDebrief();
int32_t runGoAroundCleanUp();
int32_t runDoorClosing();
int32_t runCabinCall();
int32_t runNavOneTune();
int32_t runNavTwoTune();
int32_t runDrinksService();
int32_t runFoodService();

// The flows' progress flags are written by the flows; the rest of the crew reaches them through these.
// The after start check called before the after start flow finished: the flow is asked for again (both
// engines marked started, its state cleared).
void requestAfterStartFlowAgain();
// The turnaround countdown's end: the next leg's cockpit preparation is due again.
void cockpitPreparationDue();
// The captain gave the cabin crew an order: the cabin call takes no other until it is made again.
void closeCabinOrder();

// The debrief items as one sentence on the crew line (the shutdown flow's debrief and runDebrief).
void speakDebrief();
// Every field of the flight in progress back to its load-time value; firstFlight becomes 0.
void crewReset();

// The flows table, for tests and the timeline: one row per request test, in cycle order.
struct StepSequence;
struct FlowRow {
  const char* name;
  const char* trigger;  // the request test in words, for the listing
  bool (*due)();
  const StepSequence* steps;
  int skipAfter;  // rows skipped after this flow ran (the shutdown flow ends its pass at the reset)
};
const FlowRow* flowTable(size_t* count);

}  // namespace tvx::crew
