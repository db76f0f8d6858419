// CrewState section of the flight monitoring: the once-guards of the callouts and warnings, the
// debrief items, the speed card and the turnaround timeline. Every guard is 0 while its call may be
// made and 1 once it was made; see crew/monitor/monitor.h for who clears them.
#pragma once

#include <cstdint>

#include "crew/core/relaxed.h"

namespace tvx::crew {

// Everything of the monitoring that describes the flight in progress: the crew reset puts it all
// back to these load values (resetMonitorForNewFlight).
struct MonitorFlightFields {
  // ---- start locks and engine start ----
  Relaxed<int32_t> startLockCount;         // engines counted for the start-lock call, 0 to 2
  Relaxed<int32_t> leftStartLockCounted;   // the left engine's count guard
  Relaxed<int32_t> rightStartLockCounted;  // the right engine's count guard
  Relaxed<int32_t> startLocksRemoved;      // guard of "_start_locks_removed" (read by the checklists)
  Relaxed<int32_t> leftCutOutCalled;       // "_cut_out" of the left start; counting runs while 1
  Relaxed<int32_t> rightCutOutCalled;
  Relaxed<int32_t> leftStableCount;  // passes since the starter cut-out call
  Relaxed<int32_t> rightStableCount;
  Relaxed<int32_t> leftStableStage;  // 0 to 3: follow-up steps after the left engine is stable

  // ---- takeoff and climb ----
  Relaxed<int32_t> captainCalledPositiveRate;  // the captain's "positive rate gear up" (go-around)
  Relaxed<int32_t> afterTakeoffCheckRequest;   // armed by the voice commands; cleared at clean-up height
  Relaxed<int32_t> seventyKnotsCalled;         // takeoff roll
  Relaxed<int32_t> v1RotateCalled;
  Relaxed<int32_t> positiveRateCalled;
  Relaxed<int32_t> passed10000Climb;           // guard of climbTenThousandRequest
  Relaxed<int32_t> passed10000Descent;         // guard of descendTenThousandRequest
  Relaxed<int32_t> thousandToGoClimbCalled;    // "_1000_to_go" climbing
  Relaxed<int32_t> thousandToGoDescentCalled;  // "_1000_to_go" descending
  Relaxed<int32_t> approachSetupAltitude;      // feet, at the last altitude-to-go call
  Relaxed<int32_t> climbTransitionCalled;      // one guard for both transition texts
  Relaxed<int32_t> descentTransitionDue;       // guard of transitionReadbackRequest

  // ---- approach and landing ----
  Relaxed<int32_t> visualConditions;  // below the low cloud base, or low cloud cover below 49153
  Relaxed<int32_t> runwayInSightCalled;
  Relaxed<int32_t> lightsInSightCalled;
  Relaxed<int32_t> thousandCalled;    // "_1000", any approach type
  Relaxed<int32_t> twoHundredCalled;  // "_200", any approach type
  Relaxed<int32_t> hundredCalled;     // "_100"
  Relaxed<int32_t> minimumsCalled;    // "_minimums" or "_mda"
  Relaxed<int32_t> yawDamperOffCalled;
  Relaxed<int32_t> touchdownKeySent;  // key::kYawDamperOff sent below 100 feet
  Relaxed<int32_t> speedCallMade;     // guard of the short-final speed calls
  Relaxed<int32_t> speedCallSpeed;    // knots, at the last speed call
  Relaxed<int32_t> rollOutSeventyKnotsCalled;
  Relaxed<int32_t> hardLanding;  // debrief item

  // ---- exceedance warnings ----
  Relaxed<int32_t> vmoWarned;
  Relaxed<int32_t> minimumSpeedWarned;
  Relaxed<int32_t> maxAltitudeWarned;
  Relaxed<int32_t> egtWarned;
  Relaxed<int32_t> heavyPrecipWarned;
  Relaxed<int32_t> wipersAsked;
  Relaxed<int32_t> fireLeftWarned;
  Relaxed<int32_t> fireRightWarned;
  Relaxed<int32_t> taxiSpeedWarned;
  Relaxed<int32_t> glideslopeLowWarned;   // needle below -30
  Relaxed<int32_t> glideslopeHighWarned;  // needle above 30
  Relaxed<int32_t> glideslopeAliveCalled;
  Relaxed<int32_t> localiserAliveCalled;
  Relaxed<int32_t> localiserLeftWarned;   // needle below -30
  Relaxed<int32_t> localiserRightWarned;  // needle above 30
  Relaxed<int32_t> notStabilisedWarned;
  Relaxed<int32_t> verticalSpeedWarned;
  Relaxed<int32_t> bankWarned;
  Relaxed<int32_t> pitchWarned;
  Relaxed<int32_t> iceWarned;
  Relaxed<int32_t> overweightWarned;
  Relaxed<int32_t> courseOffset;     // heading minus the left course, 0 to 359
  Relaxed<int32_t> nearCourse;       // heading within 80 degrees of the left course
  Relaxed<int32_t> icingConditions;  // recomputed every pass
  Relaxed<int32_t> cooldownTiming;   // set and cleared by the shutdown check
  Relaxed<int32_t> cooldownCount;    // passes counted while cooldownTiming is 1
  // debrief items (with hardLanding)
  Relaxed<int32_t> debriefTaxiSpeed;
  Relaxed<int32_t> debriefEgt;
  Relaxed<int32_t> debriefVmo;
  Relaxed<int32_t> debriefVerticalSpeed;
  Relaxed<int32_t> debriefBank;
  Relaxed<int32_t> debriefPitch;

  // ---- speed card, knots: the targets of airspeed-bug modes 0 to 3 ----
  Relaxed<int32_t> takeoffBugSpeeds[4]{117, 117, 120, 148};   // cardV1, cardVr, cardV2, cardTakeoffBug4
  Relaxed<int32_t> approachBugSpeeds[4]{139, 124, 128, 148};  // cardApproachSpeed, cardApproachBug2..4
  Relaxed<int32_t> cardAdjustment;  // temperature-and-altitude increment, kept where the grid has none

  Relaxed<int32_t>& cardV1() { return takeoffBugSpeeds[0]; }
  Relaxed<int32_t>& cardVr() { return takeoffBugSpeeds[1]; }
  Relaxed<int32_t>& cardV2() { return takeoffBugSpeeds[2]; }
  Relaxed<int32_t>& cardTakeoffBug4() { return takeoffBugSpeeds[3]; }
  Relaxed<int32_t>& cardApproachSpeed() { return approachBugSpeeds[0]; }
  Relaxed<int32_t>& cardApproachBug2() { return approachBugSpeeds[1]; }
  Relaxed<int32_t>& cardApproachBug3() { return approachBugSpeeds[2]; }
  Relaxed<int32_t>& cardApproachBug4() { return approachBugSpeeds[3]; }

  // ---- cabin announcements ----
  Relaxed<int32_t> boardingPaAnnounced;
  Relaxed<int32_t> safetyDemoAnnounced;
  Relaxed<int32_t> pedOkAnnounced;
  Relaxed<int32_t> seatbeltOffAnnounced;  // with seatbeltOnAnnounced: the alternating pair
  Relaxed<int32_t> seatbeltOnAnnounced;
  Relaxed<int32_t> cruiseAnnounced;
  Relaxed<int32_t> arrivalAnnounced;
  Relaxed<int32_t> taxiToGateRequest;  // set by the after landing flow; "_taxigate" consumes it

  // ---- turnaround timeline ----
  Relaxed<int32_t> turnaroundTimerRunning;  // started and stopped by the preflight panel's timer button
  Relaxed<int32_t> turnaroundMinuteStart;   // simClockSeconds when the countdown last stepped
  Relaxed<int32_t> secondsSinceMinute;      // for the preflight panel
  Relaxed<int32_t> turnaroundStep;          // 0 to 8
  Relaxed<int32_t> boardingStartedSet;      // once-guard of boardingStarted (the flow clears that one)
  Relaxed<int32_t> secondLegSpoken;
};

// The monitoring's fields that outlive a flight.
struct MonitorFields : MonitorFlightFields {
  // The IAS knob's own state: the aircraft keeps its bug mode across the crew reset, so do we.
  Relaxed<int32_t> knobPushLatch;  // 1 while "(L:IrcIasKnobPush, bool)" is held
  Relaxed<int32_t> iasBugSlot;     // 0 to 4: which captured speed follows the IAS bug
  // Keyboard shortcut sequences the flows ask for; typed and cleared by the next callouts pass.
  Relaxed<int32_t> keystrokeRequest;   // 0 none, 1 or 2 (taxi flow)
  Relaxed<int32_t> keystrokeRequestB;  // 0 none, 1 (after landing flow)
};

}  // namespace tvx::crew
