// The first officer's speed card: takeoff and approach speeds for the current weight, temperature,
// pressure altitude and icing. The flows set the airspeed bugs from it and the stabilisation check
// compares the airspeed with its approach speed. Recomputed at the end of every callouts pass.
#include <climits>
#include <cstdint>
#include <iterator>

#include "crew/core/crew_state.h"
#include "crew/monitor/monitor.h"

namespace tvx::crew {

namespace {

// ---- increment grids: rows by temperatureTens (below 0, 0, 1, 2, 3, 4, 5 or more), columns by the
// evened pressure altitude in thousands (0, 1 or 2, 3 or 4, 5 or 6, 7 or 8, 9 or more); K keeps the
// increment of the last computation ----
constexpr int8_t K = -1;
using Grid = int8_t[7][6];

// clang-format off
constexpr Grid kGridA = {
    {K, K, K, 1, 2, K},
    {K, K, 1, 1, 3, K},
    {K, K, 1, 2, 4, K},
    {K, 1, 2, 4, 6, K},
    {K, 2, 4, 5, 7, K},
    {2, 4, 6, 8, 0, K},
    {4, 6, 0, 0, 0, K},
};
// clang-format on

// clang-format off
constexpr Grid kGridB = {
    {K, K, K, 1, 2, K},
    {K, K, 1, 1, 3, K},
    {K, K, 1, 2, 4, K},
    {K, 1, 2, 4, 6, K},
    {K, 2, 4, 5, 6, K},
    {2, 4, 6, 6, 0, K},
    {4, 6, 0, 0, 0, K},
};
// clang-format on

// clang-format off
constexpr Grid kGridC = {
    {K, K, K, 1, 2, K},
    {K, K, 1, 1, 3, K},
    {K, K, 1, 2, 4, K},
    {K, 1, 2, 4, 5, K},
    {K, 2, 4, 5, 5, K},
    {2, 4, 5, 5, 0, K},
    {4, 5, 0, 0, 0, K},
};
// clang-format on

// clang-format off
constexpr Grid kGridD = {
    {K, K, K, 1, 2, K},
    {K, K, 1, 1, 3, K},
    {K, K, 1, 2, 4, K},
    {K, 1, 2, 4, 5, K},
    {K, 2, 4, 4, 4, K},
    {2, 4, 4, 4, 0, K},
    {4, 5, 0, 0, 0, K},
};
// clang-format on

// clang-format off
constexpr Grid kGridE = {
    {K, K, K, 1, 2, K},
    {K, K, 1, 1, 3, K},
    {K, K, 1, 2, 4, K},
    {K, 1, 2, 4, 4, K},
    {K, 2, 4, 4, 4, K},
    {2, 4, 4, 4, 0, K},
    {4, 4, 0, 0, 0, K},
};
// clang-format on

// clang-format off
constexpr Grid kGridF = {
    {K, K, K, 1, 2, K},
    {K, K, 1, 1, 3, K},
    {K, K, 1, 2, 3, K},
    {K, 1, 2, 3, 3, K},
    {K, 2, 3, 3, 3, K},
    {2, 3, 3, 3, 0, K},
    {3, 3, 0, 0, 0, K},
};
// clang-format on

// clang-format off
constexpr Grid kGridG = {
    {K, K, K, 1, 2, K},
    {K, K, 1, 1, 2, K},
    {K, K, 1, 2, 2, K},
    {K, 1, 2, 2, 2, K},
    {K, 2, 2, 2, 2, K},
    {2, 2, 2, 2, 0, K},
    {2, 2, 0, 0, 0, K},
};
// clang-format on

// clang-format off
constexpr Grid kGridH = {
    {K, K, K, 1, 1, K},
    {K, K, 1, 1, 1, K},
    {K, K, 1, 1, 1, K},
    {K, 1, 1, 1, 1, K},
    {K, 1, 1, 1, 1, K},
    {1, 1, 1, 1, 0, K},
    {1, 1, 0, 0, 0, K},
};
// clang-format on

// ---- fixed speeds by weight band, knots; pairs are without icing / with icing ----
struct IcingPair {
  int32_t clean;
  int32_t icing;
};

struct WeightBand {
  int32_t upToHundredsLb;  // inclusive upper end; the first band has no lower end, the last no upper
  int32_t v1Base;
  int32_t v2;
  IcingPair takeoffBug4;
  IcingPair approachSpeed;
  IcingPair approachBug2;
  IcingPair approachBug3;
  IcingPair approachBug4;
  const Grid* grid;
};

// clang-format off
constexpr WeightBand kWeightBands[] = {
    {165, 93, 103, {112, 145}, {115, 123}, {100, 108}, {103, 111}, {112, 145}, &kGridA},
    {170, 93, 103, {112, 145}, {116, 124}, {109, 109}, {111, 111}, {145, 145}, &kGridA},
    {175, 93, 103, {117, 145}, {117, 125}, {102, 110}, {103, 111}, {117, 145}, &kGridA},
    {180, 95, 104, {118, 145}, {118, 127}, {103, 112}, {104, 112}, {118, 145}, &kGridB},
    {185, 97, 106, {121, 145}, {119, 128}, {104, 113}, {106, 114}, {120, 145}, &kGridB},
    {190, 99, 107, {141, 145}, {121, 129}, {106, 114}, {107, 115}, {121, 145}, &kGridC},
    {195, 101, 109, {123, 145}, {122, 130}, {107, 115}, {109, 117}, {123, 145}, &kGridD},
    {200, 103, 110, {125, 145}, {123, 131}, {108, 116}, {110, 118}, {125, 145}, &kGridE},
    {205, 105, 111, {126, 145}, {124, 132}, {109, 117}, {111, 119}, {126, 145}, &kGridE},
    {210, 107, 113, {128, 145}, {125, 133}, {110, 118}, {113, 121}, {128, 145}, &kGridF},
    {215, 109, 114, {129, 145}, {126, 134}, {111, 119}, {114, 122}, {129, 145}, &kGridF},
    {220, 111, 115, {131, 145}, {128, 136}, {113, 121}, {115, 123}, {131, 145}, &kGridG},
    {225, 113, 117, {132, 146}, {129, 137}, {114, 122}, {117, 125}, {132, 146}, &kGridG},
    {230, 115, 118, {134, 147}, {130, 138}, {115, 123}, {118, 126}, {134, 147}, &kGridH},
    {235, 120, 121, {137, 150}, {132, 140}, {117, 125}, {121, 129}, {137, 150}, &kGridH},
    {INT32_MAX, 117, 120, {135, 148}, {131, 139}, {116, 124}, {120, 128}, {135, 148}, &kGridH},
};
// clang-format on

const WeightBand& weightBand(int32_t hundredsLb) {
  for (const WeightBand& band : kWeightBands) {
    if (hundredsLb <= band.upToHundredsLb) return band;
  }
  return kWeightBands[std::size(kWeightBands) - 1];
}

int gridRow(int32_t temperatureTens) {
  if (temperatureTens < 0) return 0;
  if (temperatureTens >= 5) return 6;
  return temperatureTens + 1;
}

int gridColumn(int32_t p) {
  if (p < 0 || p >= 9) return 5;
  if (p == 0) return 0;
  return (p + 1) / 2;  // 1 or 2, 3 or 4, 5 or 6, 7 or 8
}

int32_t pick(const IcingPair& pair, bool icing) { return icing ? pair.icing : pair.clean; }

}  // namespace

void updateSpeedCard() {
  // The grids have even altitude columns: an odd thousand counts as the next one up.
  int32_t p = crew.pressureAltThousands;
  if (p == 1 || p == 3 || p == 5 || p == 7) {
    p += 1;
    crew.pressureAltThousands = p;
  }

  const WeightBand& band = weightBand(crew.weightHundredsLb);
  const int8_t increment = (*band.grid)[gridRow(crew.temperatureTens)][gridColumn(p)];
  if (increment != K) crew.cardAdjustment = increment;

  const int32_t v1 = band.v1Base + crew.cardAdjustment;
  crew.cardV1() = v1;
  crew.cardVr() = v1;
  const bool icing = crew.mainIcingAoa != 0;
  crew.cardV2() = band.v2;
  crew.cardTakeoffBug4() = pick(band.takeoffBug4, icing);
  crew.cardApproachSpeed() = pick(band.approachSpeed, icing);
  crew.cardApproachBug2() = pick(band.approachBug2, icing);
  crew.cardApproachBug3() = pick(band.approachBug3, icing);
  crew.cardApproachBug4() = pick(band.approachBug4, icing);
}

}  // namespace tvx::crew
