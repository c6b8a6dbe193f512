// The reference step: the choice between homing and the way by hand, and
// the manual reference, in which the jog brings the arm to point 0.
#pragma once

#include "trajectory/jog_screen.h"

namespace korva {

struct Korva;

// Leaves Esc in lastKey when the user refused the reference, else code 0.
// onF4 is the jog's F4 in the manual reference.
void referenceStep(Korva& k, const JogModeSwitch& onF4 = {});

// An arm that can no longer be reached (its board unplugged or reset) is
// handled here, for every screen, through the driver's hooks: the move it
// cuts ends with its reason on the message line, and the next move first
// reaches the arm again (said again on the message line while it cannot,
// and nothing moves), then takes a new reference with the reference step,
// brings the arm back where the program had it and goes on. The trajectory
// in memory and its copy stay as they were.
void watchArmReach(Korva& k);

}  // namespace korva
