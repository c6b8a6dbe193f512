/*
 * Moves the one trajectory along from point to point and fills points from cartesian targets. The
 * functions write to the point that currentPoint selects, so that index has to be right before a
 * call. A converted target writes steps and coordinates together, while dropCoordinates marks the
 * coordinates unknown and leaves the steps as they were.
 */
#include "trajectory/trajectory.h"

#include <algorithm>

#include "ioprog/compile_command.h"
#include "trajectory/korva.h"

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

void returnToReference(Korva& k, int16_t from) {
  Trajectory& t = k.trajectory;
  k.driver.moveToPoint(t.points[from].steps, t.points[0].steps);
  t.currentPoint = 0;
}

void applySpeed(Korva& k, int16_t speed) {
  k.driver.configureDriver(k.driver.port(), computeSpeedDelay(k.startup.calibrationCount, speed));
}

bool cartesianToJoints(Korva& k) {
  Trajectory& t = k.trajectory;
  // Point 0 has no point before it; no caller converts for it.
  const int16_t previous = std::max<int16_t>(t.currentPoint - 1, 0);
  const auto conversion =
      cartesianToJoints(k.cartesian.target, k.reference.calibration, t.current().steps,
                        t.points[previous].steps, k.teaching.modifyingPoint);
  k.cartesian.targetReachable = conversion.has_value();
  if (!conversion) {
    showOutOfReach(k);
    return false;
  }
  k.cartesian.moveSource = conversion->moveSource;
  TrajectoryPoint& p = t.current();
  p.steps = conversion->steps;
  p.x = k.cartesian.target.x;
  p.y = k.cartesian.target.y;
  p.z = k.cartesian.target.z;
  return true;
}

void compileTrajectoryProgram(Korva& k) {
  k.startup.programLoaded = compileProgram(k, k.directives, k.trajectory.pointCount);
}

}  // namespace korva
