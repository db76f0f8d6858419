// The region from the aircraft's position: altimeter units and transition wording follow it.
#pragma once

#include <cstdint>

namespace tvx::crew {

// Tests the boxes in order (strict inequalities); a later match overrides an earlier one; no match
// keeps `previous`.
int32_t regionFromPosition(double latitudeDeg, double longitudeDeg, int32_t previous);

// Raw simulator position values to degrees.
double latitudeFromRaw(double raw);
double longitudeFromRaw(double raw);

}  // namespace tvx::crew
