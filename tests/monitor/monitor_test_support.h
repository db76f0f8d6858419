// A fixture for the callouts pass: the crew record set to a quiet aircraft parked at the gate, the
// cues the pass speaks recorded behind the audio library's binding, key events from a recording
// simulator and the keyboard input the pass types.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crew/audio/audio_library.h"
#include "crew/core/crew_state.h"
#include "crew/monitor/callouts.h"
#include "crew/monitor/monitor.h"
#include "tests/support/fake_sim.h"
#include "tvx/clock.h"
#include "tvx/system.h"

namespace plat = tvx::plat;
using namespace tvx::crew;  // NOLINT: tests read the crew record as `crew`

// What reached the audio library: "queue" (ADD_TO_QUE) or "play" (PLAY_SOUND) of a cue on a stream.
struct Delivery {
  std::string call;
  int32_t stream;
  std::string cue;
  float x, z, volume;
};

class MonitorTest : public ::testing::Test {
 public:
  void SetUp() override {
    plat::setTimeMode(plat::TimeMode::Virtual);
    resetCrewState();
    cues.clear();
    deliveries.clear();
    typed.clear();
    stops = 0;
    sim = tvx::test::FakeSim{};
    sim.install();
    recorder() = this;
    tvxAudio.ADD_TO_QUE = [](int32_t stream, const char* cue, float x, float, float z, float volume) {
      recorder()->record("queue", stream, cue, x, z, volume);
      return 1;
    };
    tvxAudio.PLAY_SOUND = [](int32_t stream, const char* cue, float x, float, float z, float volume) {
      recorder()->record("play", stream, cue, x, z, volume);
      return 1;
    };
    tvxAudio.STOP_SOUND = [](int32_t sound, int32_t immediate) {
      if (sound == 0 && immediate == 1) ++recorder()->stops;
    };
    plat::setSendInputHook(
        [this](const std::vector<plat::KeyInput>& in) { typed.insert(typed.end(), in.begin(), in.end()); });
    crew.voiceSetPrefix.clear();  // cues go out as their bare literals
    crew.foStream = 1;
    crew.cabinStream = 2;
    crew.paStream = 3;
    // Parked at the gate on a fine day, light, nothing due.
    crew.flightPhase = TURN;
    crew.onGround = 1;
    crew.ambientVisibility = 20000;
    crew.ambientTemperature = 15;
    crew.temperatureTens = 1;
    crew.totalWeight = 9000;
    crew.weightHundredsLb = 198;
    crew.fastenSeatbeltSigns = 1;
    crew.token556 = 1;
    crew.ipc0EA4Feet = 0;      // no low cloud base below us
    crew.ipc0EA6 = 65535;      // and full low cloud cover: not visual
    crew.gearPosition = 1.0f;  // gear down
    crew.leftEgtLimit = 800;
    crew.rightEgtLimit = 800;
    crew.leftEgtTotal = 500;
    crew.rightEgtTotal = 500;
  }

  void TearDown() override {
    unbindAudioLibrary();
    plat::setSendInputHook(nullptr);
    recorder() = nullptr;
  }

  static MonitorTest*& recorder() {
    static MonitorTest* current = nullptr;
    return current;
  }
  void record(const char* call, int32_t stream, const char* cue, float x, float z, float volume) {
    cues.push_back(cue);
    deliveries.push_back({call, stream, cue, x, z, volume});
  }

  void pass(int n = 1) {
    for (int i = 0; i < n; ++i) runCallouts();
  }

  // The cues spoken since the last call, in order.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(cues);
    return out;
  }
  int count(const std::string& cue) const {
    return static_cast<int>(std::count(cues.begin(), cues.end(), cue));
  }
  std::vector<std::string> keyEvents() const { return sim.entries("key "); }

  tvx::test::FakeSim sim;
  std::vector<std::string> cues;
  std::vector<Delivery> deliveries;
  int stops = 0;
  std::vector<plat::KeyInput> typed;
};

using Cues = std::vector<std::string>;
