// The crew's audio when the engine library cannot be loaded (its own test program, so that no other
// test has loaded the library into the process first).
#include <gtest/gtest.h>

#include "crew/audio/audio.h"
#include "crew/audio/audio_library.h"
#include "crew/audio/cue_player.h"
#include "crew/core/crew_state.h"
#include "tvx/clock.h"
#include "tvx/system.h"

namespace tvx::crew {

TEST(MissingAudioLibrary, OneBoxAlthoughStartUpRunsTwiceAndTheSubstitutesAnswer) {
  plat::setTimeMode(plat::TimeMode::Virtual);
  plat::clearLibrarySearchDirs();
  resetCrewState();
  resetAudioState();
  std::vector<std::pair<std::string, std::string>> boxes;
  plat::setMessageBoxHook([&](const std::string& c, const std::string& t, uint32_t) {
    boxes.push_back({c, t});
    return plat::kIdOk;
  });
  EXPECT_EQ(audioStartup(), 0);
  EXPECT_EQ(audioStartup(), 0);
  createStreams();
  EXPECT_EQ(crew.foStream, 0);
  audioGaugeCallback(nullptr, sdk::kPreUpdate, 0);
  audioGaugeCallback(nullptr, sdk::kPreUpdate, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, "TVXAUDIO.DLL Failed to Load.");
  EXPECT_EQ(boxes[0].second,
            "The TVXAUDIO.DLL Failed to load with Error Code 0x7e.\nBe sure the TVXAUDIO.DLL is in the "
            "\\Windows\\System32 folder.\n Then restart Flight Simulator.");
  // Every call is answered by a substitute.
  speak("_standby");
  EXPECT_STREQ(audioDeviceName(0), "Could not be determined");
  EXPECT_EQ(plat::lastError(), plat::kErrorProcNotFound);
  EXPECT_EQ(audioDeviceCount(), 0);
  shutdownAudio();
  plat::setMessageBoxHook(nullptr);
}

}  // namespace tvx::crew
