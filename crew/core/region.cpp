/*
 * Maps a position in degrees to a region number by testing a fixed table of latitude and longitude
 * boxes, and converts raw simulator position values to degrees.
 */
#include "crew/core/region.h"

namespace tvx::crew {
namespace {

struct RegionBox {
  double latMin, latMax, lonMin, lonMax;
  int32_t region;
};

// In test order; a later match overrides an earlier one.
constexpr RegionBox kRegionBoxes[] = {
    {15, 90, -170, -45, 0},   //
    {-75, 15, -170, -45, 1},  //
    {50, 90, -20, 2, 2},      //
    {40, 50, -5, 5, 3},       //
    {35, 45, -10, 5, 1},      //
    {35, 70, 5, 150, 4},      //
    {-45, 0, 105, 180, 2},    //
};

}  // namespace

// For lat 42, lon 0, the box (40..50, -5..5) gives 3, then the later box (35..45, -10..5)
// overrides it with 1. At lat 45 the second box fails its strict bound, so the result stays 3.
int32_t regionFromPosition(double lat, double lon, int32_t previous) {
  int32_t region = previous;
  for (const RegionBox& b : kRegionBoxes)
    if (lat > b.latMin && lat < b.latMax && lon > b.lonMin && lon < b.lonMax) region = b.region;
  return region;
}

// For example, a raw value of 20003500 gives 180 degrees.
double latitudeFromRaw(double raw) { return raw / 40007000.0 * 360.0; }
// The scale is 360 over 2^48, so a raw value of 2^46 gives 90 degrees.
double longitudeFromRaw(double raw) { return raw * (360.0 / 281474976710656.0); }

}  // namespace tvx::crew
