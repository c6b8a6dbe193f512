// The cartesian conversion's state as the teaching screens keep it: the
// target of the last coordinate entry and whether it was in reach.
#pragma once

#include "cartesian/kinematics.h"
#include "drive/axes.h"

namespace korva {

struct Ui;

struct CartesianState {
  CartesianTarget target;       // the last completed coordinate entry
  bool targetReachable = true;  // cleared when the last conversion was out of reach
  AxisSteps moveSource{};       // positions the last conversion moved from
};

// "Position hors d'atteinte." blinking at column 40, row 5, with the tone.
void showOutOfReach(Ui& k);

}  // namespace korva
