// "Tests et Modifs": stepping through the trajectory on the arm, and
// changing it (loop-back point, speed, points deleted, inserted, re-taught).
#pragma once

#include <cstdint>

namespace korva {

struct Korva;

// Returns on Esc in its menu, with the arm on point 0 and currentPoint = 0.
void testAndModify(Korva& k);
// The rule and the label of the header (row 4 and 5).
void drawPointHeader(Korva& k);
// Current point, point count, loop-back point and speed in the header.
void showPointHeaderValues(Korva& k);
// The six axis labels and the positions of the current point.
void showAxisPositions(Korva& k);

}  // namespace korva
