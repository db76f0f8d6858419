// Token numbers the crew reads through lookup_var.
#pragma once

#include <cstdint>

namespace tvx::crew::token {

constexpr int32_t kTick18 = 1;
constexpr int32_t kLocaliserNeedle = 40;
constexpr int32_t kGlideslopeNeedle = 41;
constexpr int32_t kOnGround = 60;
constexpr int32_t kIndicatedAirspeed = 61;
constexpr int32_t kAltitude = 74;
constexpr int32_t kAltimeterMillibars = 75;
constexpr int32_t kAltimeterInches = 76;
constexpr int32_t kPitch = 78;
constexpr int32_t kBank = 80;
constexpr int32_t kHeading = 81;
constexpr int32_t kClockSeconds = 604;
constexpr int32_t kGroundSpeed = 832;
// Aircraft position, raw formats: latitude raw = deg / 360 * 40007000, longitude raw = deg / 360 * 2^48.
// Their numbers are the host's own (the simulator publishes them as module variables).
constexpr int32_t kLatitude = 1001;
constexpr int32_t kLongitude = 1002;
// The autopilot's mode values, read for the autopilot click.
constexpr int32_t kAutopilotValues[5] = {45, 107, 109, 116, 120};

}  // namespace tvx::crew::token
