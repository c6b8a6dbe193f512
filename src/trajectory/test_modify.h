// "Tests et Modifs": stepping through the trajectory on the arm, and
// changing it (loop-back point, speed, points deleted, inserted, re-taught).
#pragma once

#include <cstdint>

namespace korva {

struct Korva;

// A speed shift never leaves a point outside the speed field's bounds; the
// DOS program's floor for a result of 0 or less is kept.
constexpr int16_t SPEED_FLOOR_VALUE = 3;

// Returns on Esc in its menu, with the arm on point 0 and currentPoint = 0.
void testAndModify(Korva& k);
// The rule and the label of the header (row 4 and 5).
void drawPointHeader(Korva& k);
// Current point, point count, loop-back point and speed in the header.
void showPointHeaderValues(Korva& k);
// The six axis labels and the positions of the current point.
void showAxisPositions(Korva& k);

// The changes behind the keys, apart from their screens.
// Every point after 0 shifted by the change of the trajectory speed (none
// when it did not change); true when a raise stopped at 99 for some point,
// or left one a file brought above 99 as it was.
bool shiftPointSpeeds(Korva& k, int16_t oldSetting);
// Both move the directives with their points, and the compiled jumps with
// the points they name.
// Deletes the current point (not 0): the arm goes to the point it came
// from, which becomes the current point.
void deleteCurrentPoint(Korva& k);
// A copy of the current point inserted after it, which becomes current;
// the caller refuses it at MAX_POINT.
void insertPointAfterCurrent(Korva& k);

}  // namespace korva
