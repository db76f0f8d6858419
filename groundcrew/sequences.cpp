// The sequence table. One Step per count at which something happens, in count order; the rows read
// like the ground crew's work sheet.
#include "groundcrew/sequences.h"

namespace tvx::ground {
namespace {

constexpr Action play() { return {Op::Play, nullptr, nullptr, 0, 0}; }
constexpr Action end() { return {Op::End, nullptr, nullptr, 0, 0}; }
constexpr Action setBool(const char* variable, int32_t value) {
  return {Op::Set, variable, "bool", value, 0};
}
constexpr Action setNumber(const char* variable, int32_t value) {
  return {Op::Set, variable, "number", value, 0};
}
constexpr Action keyIfExitOpen(uint32_t event) { return {Op::KeyIfExitOpen, nullptr, nullptr, 0, event}; }
constexpr Action keyIfWeight12590(uint32_t event) {
  return {Op::KeyIfWeight12590, nullptr, nullptr, 0, event};
}

template <int N>
constexpr Step step(int32_t count, const Action (&actions)[N]) {
  return {count, actions, N};
}
constexpr Step advanceOnly(int32_t count) { return {count, nullptr, 0}; }

template <int N>
constexpr Sequence sequence(const char* label, const char* clip, bool indicator, const Step (&steps)[N]) {
  return {label, clip, indicator, steps, N};
}

constexpr Action kPlay[] = {play()};
constexpr Action kPlayAndEnd[] = {play(), end()};
constexpr Action kEnd[] = {end()};

// ENG 2 and ENG 1: the start clip, nothing else.
constexpr Step kEngineStart[] = {step(30, kPlayAndEnd)};

// WAVE OFF: everything on the ground goes away.
// clang-format off
constexpr Action kWaveOff60[] = {
    setBool("CargoPodDoor", 0),   setBool("EmergExitDoor", 0), setBool("CargoMainDoor", 0),
    setBool("ConesVis", 0),       setBool("WheelChocksVis", 0), setBool("StanchionVis", 0),
    setBool("CargoVis", 0),       setBool("PowerCartVis", 0),  setBool("PitotcoverVis", 0),
    setBool("EngIntCoversVis", 0), keyIfExitOpen(kToggleExitEvent),
    setBool("WHEELSCHOCKED", 0),  setNumber("TieDowns", 0),    setNumber("SafetyCones", 0),
    setBool("bKolodka", 0),       setBool("ExtPwrAvail", 0),   setBool("bGrdPowerBus", 0),
    end(),
};
// clang-format on
constexpr Step kWaveOff[] = {step(40, kPlay), step(60, kWaveOff60)};

// CHOCKS IN: chocks, tie-downs and cones, then the doors and the ramp equipment one by one.
// clang-format off
constexpr Action kChocksIn80[] = {
    setBool("WheelChocksVis", 1), setBool("WHEELSCHOCKED", 1), setNumber("TieDowns", 1),
    setNumber("SafetyCones", 1),  keyIfWeight12590(kWeightVariantEvent), setBool("bKolodka", 1),
};
// clang-format on
constexpr Action kChocksIn100[] = {setBool("CargoPodDoor", 1)};
constexpr Action kChocksIn130[] = {setBool("CargoMainDoor", 1)};
constexpr Action kChocksIn150[] = {setBool("ConesVis", 1)};
constexpr Action kChocksIn170[] = {setBool("WheelChocksVis", 1)};
constexpr Action kChocksIn190[] = {setBool("StanchionVis", 1)};
constexpr Action kChocksIn210[] = {setBool("CargoVis", 1), end()};
// clang-format off
constexpr Step kChocksIn[] = {
    step(40, kPlay),         step(80, kChocksIn80),   step(100, kChocksIn100), advanceOnly(120),
    step(130, kChocksIn130), step(150, kChocksIn150), step(170, kChocksIn170), step(190, kChocksIn190),
    step(210, kChocksIn210),
};
// clang-format on

// CHOCKS OUT: the reverse, without touching the doors.
// clang-format off
constexpr Action kChocksOut80[] = {
    setBool("WheelChocksVis", 0), setBool("WHEELSCHOCKED", 0), setNumber("TieDowns", 0),
    setNumber("SafetyCones", 0),  keyIfWeight12590(kWeightVariantEvent), setBool("bKolodka", 0),
};
// clang-format on
constexpr Action kChocksOut100[] = {setBool("ConesVis", 0)};
constexpr Action kChocksOut120[] = {setBool("WheelChocksVis", 0)};
constexpr Action kChocksOut140[] = {setBool("StanchionVis", 0)};
// clang-format off
constexpr Step kChocksOut[] = {
    step(40, kPlay),           step(80, kChocksOut80),    step(100, kChocksOut100),
    step(120, kChocksOut120),  step(140, kChocksOut140),  step(160, kEnd),
};
// clang-format on

// GPU CON and GPU DISC: the power cart and external power.
constexpr Action kGpuConnect140[] = {setBool("PowerCartVis", 1), setBool("ExtPwrAvail", 1),
                                     setBool("bGrdPowerBus", 1)};
constexpr Step kGpuConnect[] = {step(40, kPlay), step(140, kGpuConnect140), step(180, kEnd)};

constexpr Action kGpuDisconnect140[] = {setBool("PowerCartVis", 0), setBool("ExtPwrAvail", 0),
                                        setBool("bGrdPowerBus", 0)};
// clang-format off
constexpr Step kGpuDisconnect[] = {
    step(40, kPlay),  step(140, kGpuDisconnect140), advanceOnly(170), advanceOnly(190), advanceOnly(210),
    step(230, kEnd),
};
// clang-format on

}  // namespace

// clang-format off
const Sequence kSequences[kSequenceCount] = {
    sequence("ENG 2", "start_engine_two", false, kEngineStart),
    sequence("ENG 1", "start_engine_one", false, kEngineStart),
    sequence("WAVE OFF", "wave_off", true, kWaveOff),
    sequence("CHOCKS IN", "chocks_in", true, kChocksIn),
    sequence("CHOCKS OUT", "chocks_out", true, kChocksOut),
    sequence("GPU CON", "gpu_connect", true, kGpuConnect),
    sequence("GPU DISC", "gpu_disconnect", true, kGpuDisconnect),
};
// clang-format on

const IndicatorStep kIndicatorSteps[4] = {{0, 1}, {3, 2}, {6, 3}, {9, 4}};

}  // namespace tvx::ground
