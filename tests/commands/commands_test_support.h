// Fixture for the interpreter's tests: a fresh crew record, the accent prefix "us", an audio engine
// stand-in behind the crew's binding that records every cue the crew queued or played (names without
// the prefix), and a timeline sink that records every phase change.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crew/audio/audio_library.h"
#include "crew/commands/interpreter.h"
#include "crew/core/crew_state.h"
#include "tvx/clock.h"
#include "tvx/trace.h"

namespace tvx::crew::test {

using Cues = std::vector<std::string>;

// One cue as the audio engine received it.
struct Delivery {
  std::string cue;  // without the accent prefix
  int32_t stream;
  bool queued;  // ADD_TO_QUE; otherwise PLAY_SOUND
};

inline std::vector<Delivery>* deliveries = nullptr;

// "us_standby" -> "_standby"; a bare literal stays as it is.
inline std::string withoutPrefix(const std::string& name) {
  return name.rfind("us_", 0) == 0 ? name.substr(2) : name;
}
inline int32_t recordQueued(int32_t stream, const char* cue, float, float, float, float) {
  if (deliveries) deliveries->push_back({withoutPrefix(cue), stream, true});
  return 1;
}
inline int32_t recordPlayed(int32_t stream, const char* cue, float, float, float, float) {
  if (deliveries) deliveries->push_back({withoutPrefix(cue), stream, false});
  return 1;
}

inline constexpr int32_t kFoStream = 11;
inline constexpr int32_t kCabinStream = 12;

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::setTimeMode(plat::TimeMode::Virtual);
    resetCrewState();
    crew.voiceSetPrefix.set("us");
    crew.foStream = kFoStream;
    crew.cabinStream = kCabinStream;
    deliveries = &deliveries_;
    tvxAudio.ADD_TO_QUE.store(recordQueued);
    tvxAudio.PLAY_SOUND.store(recordPlayed);
    plat::setTraceSink(
        [this](const char* kind, std::initializer_list<plat::TraceField> fields) { record(kind, fields); });
  }
  void TearDown() override {
    plat::setTraceSink(nullptr);
    unbindAudioLibrary();
    deliveries = nullptr;
  }

  // Says the phrase and returns the cues the crew spoke in answer, in order.
  Cues say(const char* phrase) {
    deliveries_.clear();
    interpretCommand(phrase);
    Cues cues;
    for (const auto& d : deliveries_) cues.push_back(d.cue);
    return cues;
  }
  // How the cues of the last phrase were delivered.
  const std::vector<Delivery>& lastDeliveries() const { return deliveries_; }
  void at(int32_t phase, int32_t step) {
    crew.flightPhase = phase;
    crew.phaseStep = step;
  }

  const std::vector<std::string>& phaseChanges() const { return phases_; }

 private:
  void record(const char* kind, std::initializer_list<plat::TraceField> fields) {
    const std::string k = kind;
    for (const auto& f : fields) {
      const std::string key = f.key;
      if (k == "phase" && key == "phase") phases_.push_back(f.value);
    }
  }
  std::vector<Delivery> deliveries_;
  std::vector<std::string> phases_;
};

}  // namespace tvx::crew::test
