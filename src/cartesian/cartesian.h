// State of the cartesian conversion that other screens look at.
#pragma once

#include "drive/axes.h"

namespace korva {

struct CartesianState {
  bool targetReachable = true;  // cleared when the last conversion was out of reach
  AxisSteps moveSource{};       // positions the last conversion moved from
};

}  // namespace korva
