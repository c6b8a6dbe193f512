#include "trajectory/trajectory.h"

#include <algorithm>
#include <functional>

#include "ioprog/compile_command.h"
#include "trajectory/korva.h"

namespace korva {

// Callers refuse a point beyond MAX_POINT before they ask for one.
void Trajectory::startNewPoint() {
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

namespace {

// A stop on the move's last step leaves the arm on its target all the same.
MoveEnd moveArm(Korva& k, int16_t to, const std::function<bool()>& stopRequested) {
  Trajectory& t = k.trajectory;
  const AxisSteps from = armPosition(t);
  const MoveEnd end = k.driver.moveToPoint(from, t.points[to].steps, stopRequested);
  if (end.reached == t.points[to].steps) {
    t.currentPoint = to;
    t.stoppedAt.reset();
  } else {
    t.stoppedAt = end.reached;
  }
  return end;
}

}  // namespace

void moveArmTo(Korva& k, int16_t to) {
  moveArm(k, to, {});
}

bool moveArmToUnlessStopped(Korva& k, int16_t to) {
  return !moveArm(k, to, [&k] { return k.dos.stopKeyTaken(); }).stopped;
}

void returnToReference(Korva& k) {
  moveArmTo(k, 0);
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
