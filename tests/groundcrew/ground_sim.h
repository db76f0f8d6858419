// A small recording simulator behind the ground crew's import table, and a fixture that gives each
// test its own simulator folder and windows folder.
#pragma once

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "groundcrew/ground_crew.h"
#include "tvx/clock.h"
#include "tvx/trace.h"

namespace tvx::test {

struct GroundSim {
  int32_t timeOfDay = 1;
  double maxGrossWeight = 16000;
  double exitOpen = 0;
  int update = 0;  // the update the log lines belong to
  // "u<update> calc <text>", "u<update> key <event> <value>", "u<update> player <command>".
  std::vector<std::string> log;
  std::mutex logMutex;

  sdk::SimFunctions fns{};
  sdk::ImportTable table{1, &fns, nullptr, nullptr};

  void add(const std::string& entry) {
    std::lock_guard<std::mutex> lock(logMutex);
    log.push_back("u" + std::to_string(update) + " " + entry);
  }
  std::vector<std::string> entries(const std::string& needle) {
    std::lock_guard<std::mutex> lock(logMutex);
    std::vector<std::string> out;
    for (const std::string& e : log)
      if (e.find(needle) != std::string::npos) out.push_back(e);
    return out;
  }
};

inline GroundSim* currentSim = nullptr;

inline bool fakeCalc(const char* code, double* f, int32_t* i, const char**) {
  std::string text = code;
  if (text == "(E:TIME OF DAY,enum)") {
    if (i) *i = currentSim->timeOfDay;
  } else if (text == "(A:MAX GROSS WEIGHT,pounds)") {
    if (f) *f = currentSim->maxGrossWeight;
  } else if (text == "(A:EXIT OPEN:0,percent)") {
    if (f) *f = currentSim->exitOpen;
  } else if (text.find("(>") != std::string::npos) {
    currentSim->add("calc " + text);
  } else {
    return false;
  }
  return true;
}

inline void fakeKey(uint32_t event, uint32_t value) {
  currentSim->add("key " + std::to_string(event) + " " + std::to_string(value));
}

class GroundCrewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::setTimeMode(plat::TimeMode::Virtual);
    char buf[PATH_MAX];
    oldCwd = getcwd(buf, sizeof buf) ? buf : "/";
    char tmpl[] = "/tmp/tvx-ground-XXXXXX";
    root = mkdtemp(tmpl);
    simFolder = root + "/sim";
    std::filesystem::create_directories(simFolder);
    windows = root + "/w";
    std::filesystem::create_directories(windows);
    std::filesystem::permissions(windows, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    setenv("TVX_WINDOWS_DIR", windows.c_str(), 1);
    ASSERT_EQ(chdir(simFolder.c_str()), 0);

    sim.fns.execute_calculator_code = fakeCalc;
    sim.fns.trigger_key_event = fakeKey;
    currentSim = &sim;
    ground::resetGroundCrew();
    ground::bindImportTable(&sim.table);
    plat::setTraceSink([this](const char* kind, std::initializer_list<plat::TraceField> fields) {
      if (std::string(kind) != "player") return;
      for (const plat::TraceField& f : fields)
        if (std::string(f.key) == "command") sim.add("player " + f.value);
    });
  }

  void TearDown() override {
    plat::setTraceSink(nullptr);
    ground::bindImportTable(nullptr);
    currentSim = nullptr;
    if (chdir(oldCwd.c_str()) != 0) ADD_FAILURE() << "cannot return to " << oldCwd;
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  // n gauge updates at the simulator's gauge rate (18 a second).
  void updates(int n) {
    for (int i = 0; i < n; ++i) {
      ++sim.update;
      ground::marshallerCallback(&ground::marshallerGauge(), sdk::kPreUpdate, 0);
      plat::sleepMs(55);
    }
  }

  void click(const char* label, uint32_t flags = sdk::kMouseLeftSingle) {
    int i = ground::mouseAreaIndex(label);
    ASSERT_GE(i, 0) << label;
    const sdk::MouseArea& a = ground::marshallerGauge().mouseAreas[i];
    a.handler(a.width / 2, a.height / 2, flags);
  }

  void touch(const std::string& name) {
    std::FILE* f = std::fopen((simFolder + "/" + name).c_str(), "w");
    if (f) std::fclose(f);
  }

  GroundSim sim;
  std::string oldCwd, root, simFolder, windows;
};

}  // namespace tvx::test
