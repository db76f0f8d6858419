// The ground-crew module PelmoraJ41: a marshaller panel of eight buttons that calls the ground crew,
// drives the outside video player and sets the aircraft's ground-equipment and door variables.
// Everything runs on the simulator thread; the module shares nothing with the crew module.
#pragma once

#include <cstdint>
#include <string>

#include <sys/types.h>

#include "groundcrew/sequences.h"
#include "tvx/gauges.h"

namespace tvx::ground {

struct SequenceState {
  int32_t request = 0;  // 1 from the button press to the end of the sequence
  int32_t count = 0;    // updates counted while requested
  int32_t state = 0;    // steps done
  int32_t frame = 0;    // indicator frame 0 to 4
};

struct GroundCrewState {
  int32_t simGeneration = -1;  // 10 FSX, 9 Flight Simulator 2004, -1 not recognised
  int32_t playerLaunched = 0;
  int32_t launchCounting = 0;
  int32_t launchCount = 0;
  int32_t timeOfDay = 0;      // (E:TIME OF DAY,enum)
  double maxGrossWeight = 0;  // (A:MAX GROSS WEIGHT,pounds)
  double mainExitOpen = 0;    // (A:EXIT OPEN:0,percent)
  int32_t panelLit = 0;
  int32_t playerOpen = 0;
  SequenceState sequences[kSequenceCount];
  pid_t playerPid = 0;           // the player we started, until it has ended
  uint64_t playerCheckedMs = 0;  // clock time of the last look for the player's end
};

extern GroundCrewState groundState;

// Back to the state of a fresh module load (tests).
void resetGroundCrew();

// The simulator's functions (the exported ImportTable the simulator fills).
void bindImportTable(const sdk::ImportTable* table);

// The gauges and the linkage record.
sdk::Linkage makeLinkage();
sdk::Gauge& iconGauge();
sdk::Gauge& marshallerGauge();
void iconCallback(sdk::Gauge* gauge, int32_t serviceId, uintptr_t extra);
void marshallerCallback(sdk::Gauge* gauge, int32_t serviceId, uintptr_t extra);

// The marshaller's services.
void preInitialise();
void preUpdate();

// The buttons and screws (what the mouse areas do).
void requestSequence(SequenceId id);
void toggleLight();
void leftScrew();
void rightScrew();

// Index of the mouse area with this label ("CHOCKS IN", "left screw"), -1 if none.
int mouseAreaIndex(const char* label);

constexpr uint32_t kCloseWindowEvent = 66508;
constexpr uint32_t kMarshallerWindow = 2777;
constexpr int32_t kLaunchCloseCount = 40;

// ---- the player (player_link.cpp) ----

// The player program, relative to the simulator's folder.
constexpr const char* kPlayerPath = "Pelmora/pelmora";

// The simulator generation from the files in folder: "fsx.exe" 10, else "fs9.exe" 9, else -1.
int32_t simGenerationOfFolder(const std::string& folder);
// Starts the player without a shell; its process id, or 0 when it could not be started.
pid_t launchPlayer(const char* path);
// Collects the player once it has ended, so no dead process is left behind.
void reapPlayer();
// Asks the player we started, if it still runs, to end (SIGTERM: it quits as on "quit:").
void endPlayer();
// reapPlayer at most once a second of clock time: the marshaller's update runs every frame, and a
// wait call each time cost more than the rest of its update.
void reapPlayerEverySecond();
// Sends one command to the player's window, by the rule of the simulator generation. Returns true
// when a player window took it.
bool sendPlayerCommand(const char* command);
// "day", "dusk" or "night" for a time of day; null for values with no clip.
const char* timeOfDayWord(int32_t timeOfDay);
// Sends "play:<time of day>_<clip>.wmv"; nothing for a time of day without clips.
void playClip(const char* clip);

}  // namespace tvx::ground
