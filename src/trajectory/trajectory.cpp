#include "trajectory/trajectory.h"

namespace korva {

// Callers refuse a point beyond MAX_POINT before they ask for one.
void Trajectory::startNewPoint() {
  // Copied before the index moves, because current() names another point after the increment:
  // going from 4 to 5, point 5 starts with the steps of point 4. x, y and z are not set here.
  const AxisSteps whereTheArmStands = current().steps;
  ++currentPoint;
  TrajectoryPoint& p = current();
  p.steps = whereTheArmStands;
  p.pause = 0;
  p.speed = speedSetting;
}

void Trajectory::dropCoordinates() {
  TrajectoryPoint& p = current();
  p.x = UNKNOWN_COORD;
  p.y = UNKNOWN_COORD;
  p.z = UNKNOWN_COORD;
}

const AxisSteps& armPosition(const Trajectory& t) {
  return t.stoppedAt ? *t.stoppedAt : t.current().steps;
}

}  // namespace korva
