// CrewState: the one record all of the crew shares. One static instance (`crew`), constant-initialised
// at load to the load-time values below, no lock: every field is a word written whole (Relaxed<T>).
//
// The record is assembled from one section per subsystem, each in its own header and owned by that
// subsystem; fields shared by several subsystems live in the core section here. A field is reached
// the same way whatever its section: crew.flightPhase, crew.foStream, crew.beforeStartFlowRequest.
#pragma once

#include <cstdint>

#include "crew/audio/audio_fields.h"
#include "crew/commands/command_fields.h"
#include "crew/core/relaxed.h"
#include "crew/flows/flow_fields.h"
#include "crew/monitor/monitor_fields.h"
#include "crew/panels/panel_fields.h"
#include "crew/speech/speech_fields.h"
#include "crew/tracker/tracker_fields.h"

namespace tvx::crew {

enum FlightPhase : int32_t {
  TURN = 0,
  BEFORE_START = 1,
  ENGINE_START = 2,
  AFTER_START = 3,
  TAXI = 4,
  DEPARTURE = 5,
  TAKEOFF_ROLL = 6,
  INITIAL_CLIMB = 7,
  CLEAN_UP = 8,
  AFTER_TAKEOFF = 9,
  DESCENT_APPROACH = 10,
  LANDING = 11,
  FINAL = 12,
  ROLL_OUT = 13,
  AFTER_LANDING = 14,
  SHUTDOWN = 15,
  GO_AROUND = 99,
};

// leftEngineStart and rightEngineStart.
enum EngineStartState : int32_t {
  START_IDLE = 0,
  START_REQUESTED = 1,       // by the start command; the engine start flow runs
  START_SWITCHES_MOVED = 2,  // the flow has moved the start switches; the monitoring watches the start
};

// approachType, in the order the flight data panel steps through them.
enum ApproachType : int32_t {
  APPROACH_PRECISION = 0,      // "PR": minimums altitude = decision height + landing elevation
  APPROACH_VISUAL = 1,         // "VIS"
  APPROACH_NON_PRECISION = 2,  // "NPR": minimums (MDA) set by hand
  APPROACH_CIRCLING = 3,       // "CIR": the same
};

// The executor's request flags, one per row of executor_requests.def.
struct ExecutorRequestFields {
#define CALC(text) 0
#define CTRL(n) 0
#define KEY(n) 0
#define EXEC_REQUEST(name, ...) Relaxed<int32_t> name;
#define EXEC_REQUEST_SPECIAL(name) Relaxed<int32_t> name;  // carries a value: 1 or 2
#include "crew/core/executor_requests.def"
#undef EXEC_REQUEST
#undef EXEC_REQUEST_SPECIAL
#undef CALC
#undef CTRL
#undef KEY
};

// The shared fields of the flight in progress: the crew reset puts them all back to these load values.
struct CoreFlightFields {
  // ---- shared crew fields ----
  Relaxed<int32_t> approachType;  // ApproachType
  Relaxed<int32_t> minimumsHeight;
  Relaxed<int32_t> minimumsAltitude;
  Relaxed<int32_t> takeoffAltitude;
  Relaxed<int32_t> descentStarted;
  Relaxed<int32_t> minutesToDeparture{30};
  Relaxed<int32_t> v1Speed;
  Relaxed<int32_t> vrefSpeed;
  Relaxed<int32_t> bugSpeed2;
  Relaxed<int32_t> bugSpeed3;
  Relaxed<int32_t> iasBugMode;
  Relaxed<int32_t> climbTransitionRequest;
  Relaxed<int32_t> descentTransitionRequest;
  Relaxed<int32_t> latchedMute;

  // ---- key events' start-up state: the airspeed bug wind-down runs again, the window keeper waits
  // for the main panel again ----
  Relaxed<int32_t> windDownDone;
  Relaxed<int32_t> windDownCount;
  Relaxed<int32_t> mainPanelSeen;
  Relaxed<int32_t> mainPanelOpened;
  Relaxed<int32_t> keepWindow1002;
};

// Module frame, sampled simulator values, settings, key events and the fields several subsystems share.
struct CoreFields : CoreFlightFields {
  // ---- module frame ----
  Relaxed<int32_t> simConnectResult;
  Relaxed<int32_t> ipcOpened;
  Relaxed<int32_t> moduleInitCount;
  Relaxed<int32_t> gdiplusStarted;
  Relaxed<uint8_t> voiceRecognitionEnabled{1};
  Relaxed<int32_t> voiceRecognitionActive;
  Relaxed<uint8_t> showSimText{1};
  SharedText<260> simTextLine;
  Relaxed<int32_t> simVersion;
  Relaxed<int32_t> simVersionProbed;  // the window library's entry has been found
  SharedText<10> voiceSetPrefix;
  Relaxed<double> latitudeDeg;
  Relaxed<double> longitudeDeg;

  // ---- sampled through token lookups ----
  Relaxed<int32_t> tick18;
  Relaxed<int32_t> onGround;
  Relaxed<int32_t> indicatedAirspeed;
  Relaxed<int32_t> altitudeFeet;
  Relaxed<float> altimeterSetting;
  Relaxed<float> headingDeg;
  Relaxed<int32_t> headingInt;
  Relaxed<int32_t> simClockSeconds;
  Relaxed<int32_t> localiserNeedle;
  Relaxed<int32_t> glideslopeNeedle;
  Relaxed<int32_t> pitchDeg;
  Relaxed<int32_t> bankDeg;
  Relaxed<int32_t> groundSpeedKnots;
  Relaxed<int32_t> token627;
  Relaxed<int32_t> token646;
  Relaxed<int32_t> leftPowerLever;
  Relaxed<int32_t> rightPowerLever;
  Relaxed<int32_t> token14;
  Relaxed<float> token791;
  Relaxed<int32_t> token364;
  Relaxed<int32_t> token331;
  Relaxed<int32_t> token556;
  Relaxed<float> gearPosition;
  Relaxed<int32_t> token369;
  Relaxed<int32_t> parkingBrake;
  Relaxed<int32_t> flapsPosition;
  // derived in the same pass
  Relaxed<int32_t> temperatureTens;
  // Two writers by design: the sampler sets it; the speed card, in the callouts pass that follows,
  // evens an odd thousand up in place to the columns its grids have.
  Relaxed<int32_t> pressureAltThousands;

  Relaxed<int32_t> weightHundredsLb;

  // ---- sampled through calculator texts (sampled_calc.def) ----
#define SAMPLED_CALC(field, text) Relaxed<double> field;
#define SAMPLED_CALC_INT(field, text) Relaxed<int32_t> field;
#include "crew/core/sampled_calc.def"
#undef SAMPLED_CALC
#undef SAMPLED_CALC_INT

  // ---- shared crew fields ----
  Relaxed<int32_t> flightPhase;  // FlightPhase
  Relaxed<int32_t> phaseStep;
  Relaxed<int32_t> region{1};
  Relaxed<uint8_t> momentaryMute;

  // ---- persistent settings ----
  // Two writers by design: the settings file gives them at module start (settings.cpp), and the
  // captain changes them on the audio set-up panel (accent and device there, the voice volume through
  // the audio's volume steps, which also set the stream); the shutdown saves what he left.
  Relaxed<int32_t> accent;
  Relaxed<float> volume{3.0f};
  Relaxed<int32_t> usbDevice;

  Relaxed<int32_t> savedAes;
  Relaxed<int32_t> savedDoors;
  Relaxed<int32_t> savedGateDep;
  Relaxed<int32_t> savedGateArr;

  // ---- key events and the window keeper ----
  Relaxed<int32_t> muteStartTick;
  Relaxed<int32_t> momentaryMuteRunning;
  Relaxed<int32_t> keepWindow1001;
  Relaxed<int32_t> keepCrewWindowsOpen;
};

struct CrewState : CoreFields,
                   ExecutorRequestFields,
                   AudioFields,
                   SpeechFields,
                   CommandFields,
                   FlowFields,
                   MonitorFields,
                   PanelFields,
                   TrackerFields {};

extern CrewState crew;

// Puts every field back to its load-time value (tests; a fresh module load).
void resetCrewState();

// Puts one section of the record (a per-flight part such as FlowFlightFields) back to its load values.
template <class Section>
void resetSection() {
  static_cast<Section&>(crew) = Section{};
}

}  // namespace tvx::crew
