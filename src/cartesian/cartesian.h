// The cartesian conversion as the teaching screens use it: the target of
// the last coordinate entry, converted for the current point, or refused on
// screen.
#pragma once

#include "cartesian/kinematics.h"
#include "drive/axes.h"

namespace korva {

struct Korva;

struct CartesianState {
  CartesianTarget target;       // the last completed coordinate entry
  bool targetReachable = true;  // cleared when the last conversion was out of reach
  AxisSteps moveSource{};       // positions the last conversion moved from
};

// Converts the target for the current point. Accepted: the point's steps and
// x, y, z and moveSource are written (pause and speed are left alone).
// Refused: showOutOfReach, and nothing else changes. Returns, and leaves in
// targetReachable, whether the target was accepted.
bool cartesianToJoints(Korva& k);
// "Position hors d'atteinte." blinking at column 40, row 5, with the tone.
void showOutOfReach(Korva& k);

}  // namespace korva
