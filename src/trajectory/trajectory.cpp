#include "trajectory/trajectory.h"

#include "app/korva.h"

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

void returnToReference(Korva& k, int16_t from) {
  Trajectory& t = k.trajectory;
  k.driver.moveToPoint(t.points[from].steps, t.points[0].steps);
  t.currentPoint = 0;
}

void applySpeed(Korva& k, int16_t speed) {
  k.driver.configureDriver(k.driver.port(), computeSpeedDelay(k.startup.calibrationCount, speed));
}

}  // namespace korva
