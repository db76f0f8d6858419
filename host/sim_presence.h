// What the modules find of an installed simulator beyond its gauge interface: the simulator's program
// file in its folder (the ground crew tells FSX from Flight Simulator 2004 by "fsx.exe" or "fs9.exe"
// in the current folder) and its main window "FS98Main" (named as the sender of the ground crew's
// player commands).
//
// tarvex-sim sets both up for the run and takes them away at its end: the marker is created only
// where the folder has none (any case), holding a line that names it ours and the process that made
// it, and removed again only if it is still that file. A marker of ours whose process is gone (a kill,
// a second Ctrl-C) is removed by the next run; any other file of that name is the user's and stays.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tvx::plat {
class CopyDataWindow;
}  // namespace tvx::plat

namespace tvx::host {

class SimulatorPresence {
 public:
  SimulatorPresence();
  ~SimulatorPresence();  // tearDown()
  SimulatorPresence(const SimulatorPresence&) = delete;
  SimulatorPresence& operator=(const SimulatorPresence&) = delete;

  // generation 10: "fsx.exe", 9: "fs9.exe" (anything else: neither, and no window). What could not be
  // done is added to *warnings; the run goes on without it.
  void setUp(const std::string& folder, int generation, std::vector<std::string>* warnings);
  void tearDown();

  // The marker file this set-up created ("" when it created none).
  const std::string& createdMarker() const { return marker_; }
  bool hasMainWindow() const { return window_ != nullptr; }

 private:
  std::string marker_;
  unsigned long long markerInode_ = 0;
  std::unique_ptr<plat::CopyDataWindow> window_;
};

constexpr const char* kSimulatorMainWindow = "FS98Main";
// The program file of the generation ("fsx.exe", "fs9.exe"), "" for others.
const char* simulatorProgramFile(int generation);
// True when folder holds a file of that name, without regard to case.
bool folderHasFileNoCase(const std::string& folder, const char* name);

}  // namespace tvx::host
