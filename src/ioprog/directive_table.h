// The compiled I/O directives, one entry per trajectory point.
#pragma once

#include <array>
#include <cstdint>

#include "trajectory/trajectory.h"

namespace korva {

struct Korva;

struct PointDirective {
  int16_t arrivedFrom = 0;
  bool defined = false;
  int16_t tempo = 0;      // 100 ms units after the directives
  int16_t passLimit = 0;  // arrivals that use the pass block; 0: none
  int16_t passCount = 0;  // arrivals counted so far
};

using DirectiveTable = std::array<PointDirective, MAX_POINT + 1>;

void clearDirectives(Korva& k);
// Pass counters of points 0..last := 0, before a run of the directives.
void resetPassCounts(Korva& k, int16_t last);
// The point to go to from point p: p + 1 until directives are compiled.
int16_t nextPoint(Korva& k, int16_t p);

}  // namespace korva
