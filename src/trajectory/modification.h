// "Tests et Modifs": stepping through the trajectory on the arm, and
// changing it (loop-back point, speed, points deleted, inserted, re-taught).
#pragma once

#include <cstdint>

namespace korva {

struct Korva;

// Returns on Esc in its menu, with the arm on point 0 and currentPoint = 0.
void testAndModify(Korva& k);

}  // namespace korva
