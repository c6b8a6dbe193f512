// The changes behind the test and modification's keys, apart from their
// screens and the arm: the points and their directives together.
#pragma once

#include <cstdint>

#include "ioprog/directive_table.h"
#include "trajectory/trajectory.h"

namespace korva {

// What a speed shift leaves of a result of 0 or less, as the DOS program did.
constexpr int16_t SPEED_FLOOR_VALUE = 3;

// Every point after 0 shifted by the change of the trajectory speed (none
// when it did not change), with no upper bound.
void shiftPointSpeeds(Trajectory& t, int16_t oldSetting);
// Where stepping back or deleting returns to: the point `point` was reached
// from, or the point before it.
int16_t originOf(const Trajectory& t, const DirectiveTable& d, int16_t point);
// Both move the directives with their points, and the compiled jumps with
// the points they name.
// Deletes point `deleted` (not 0); the current point becomes origin, the
// point it came from, numbered as it is after the deletion.
void removePoint(Trajectory& t, DirectiveTable& d, int16_t deleted, int16_t origin);
// A copy of the current point inserted after it, which becomes current;
// the caller refuses it at MAX_POINT.
void insertPointAfterCurrent(Trajectory& t, DirectiveTable& d);

}  // namespace korva
