// The reference step: the choice between homing and the way by hand, and
// the manual reference, in which the jog brings the arm to point 0.
#pragma once

#include "trajectory/jog_screen.h"

namespace korva {

struct Korva;

// Leaves Esc in lastKey when the user refused the reference, else code 0.
// onF4 is the jog's F4 in the manual reference.
void referenceStep(Korva& k, const JogModeSwitch& onF4 = {});

}  // namespace korva
