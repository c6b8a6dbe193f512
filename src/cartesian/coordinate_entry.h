// The form in which the user types a cartesian target.
#pragma once

#include "cartesian/kinematics.h"
#include "platform/dos/screen_model.h"

namespace korva {

struct Ui;

// Where the form is drawn; positions in it count from its top left corner.
constexpr Rect CARTESIAN_WINDOW = {20, 5, 79, 18};

// X, Y, Z, hand angle, wrist angle and opening, each a bounded number.
// Completed: the target holds all six, the whole screen is the window again
// and the cursor is hidden. Esc at any field (lastKey then holds it) leaves
// the target as it was and CARTESIAN_WINDOW as the window. True when
// completed.
bool enterCartesianTarget(Ui& k, CartesianTarget& target);
// Blanks CARTESIAN_WINDOW, as a form given up with Esc leaves it, and makes
// the whole screen the window again.
void clearCartesianWindow(Ui& k);

}  // namespace korva
