// "Tests et Modifs": stepping through the trajectory on the arm, and
// changing it (loop-back point, speed, points deleted, inserted, re-taught).
#pragma once

#include <cstdint>

namespace korva {

struct Korva;

// Returns on Esc in its menu, with the arm on point 0 and currentPoint = 0.
void testAndModify(Korva& k);
// F6 here and the I/O menu's compile: the program text compiled for the
// trajectory's points; programLoaded says whether it compiled.
void compileTrajectoryProgram(Korva& k);

}  // namespace korva
