#include "trajectory/arm_moves.h"

#include <functional>

#include "trajectory/korva.h"

namespace korva {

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

}  // namespace korva
