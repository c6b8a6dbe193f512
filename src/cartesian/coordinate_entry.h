// The form in which the user types a cartesian target.
#pragma once

#include "platform/screen_model.h"

namespace korva {

struct Korva;

// Where the form is drawn; positions in it count from its top left corner.
constexpr Rect CARTESIAN_WINDOW = {20, 5, 79, 18};

// X, Y, Z, hand angle, wrist angle and opening, each a bounded number.
// Completed: the target holds all six, the whole screen is the window again
// and the cursor is hidden. Esc at any field (lastKey then holds it) leaves
// the target as it was and CARTESIAN_WINDOW as the window. True when
// completed.
bool enterCartesianTarget(Korva& k);

}  // namespace korva
