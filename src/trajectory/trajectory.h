// The one trajectory of the run: points 0..1000, point 0 the reference.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "drive/axes.h"

namespace korva {

struct Korva;

constexpr int16_t UNKNOWN_COORD = 9999;
constexpr int16_t START_SPEED_SETTING = 10;

// Eleven signed 16-bit words, in file order.
struct TrajectoryPoint {
  AxisSteps steps{};  // motor positions, steps from the reference
  int16_t x = 0;      // mm as entered, or UNKNOWN_COORD
  int16_t y = 0;
  int16_t z = 0;
  int16_t pause = 0;  // 100 ms units, 0..999
  int16_t speed = 0;  // delay factor 1..99
  bool operator==(const TrajectoryPoint&) const = default;
};

struct Trajectory {
  std::array<TrajectoryPoint, MAX_POINT + 1> points{};
  int16_t pointCount = 0;                      // last taught point; 0: no trajectory
  int16_t currentPoint = 0;                    // where the arm stands, or the point being taught
  int16_t loopPoint = 0;                       // where every cycle after the first starts
  int16_t speedSetting = START_SPEED_SETTING;  // 1..99
  // Where a stopped move left the arm, between currentPoint (where it
  // started) and its target; empty while the arm stands on currentPoint.
  std::optional<AxisSteps> stoppedAt;

  TrajectoryPoint& current() { return points[currentPoint]; }
  const TrajectoryPoint& current() const { return points[currentPoint]; }
  bool hasTrajectory() const { return pointCount != 0; }
  // All eleven words of point 0 := 0.
  void clearReferencePoint() { points[0] = TrajectoryPoint{}; }
  // currentPoint + 1 starts where the arm stands, pause 0, speed speedSetting.
  void startNewPoint();
  // x, y, z of the current point := UNKNOWN_COORD.
  void dropCoordinates();
};

// Where the arm stands: on the current point, or where a stop left it.
const AxisSteps& armPosition(const Trajectory& t);
// moveToPoint from where the arm stands to point `to`; currentPoint := to.
void moveArmTo(Korva& k, int16_t to);
// The same, stopped between two steps by Esc or Space (the other keys that
// come meanwhile are dropped); false when it stopped. Stopped off the point,
// the arm stands at stoppedAt and currentPoint is left as it was.
bool moveArmToUnlessStopped(Korva& k, int16_t to);
// moveArmTo point 0.
void returnToReference(Korva& k);
// computeSpeedDelay of a speed, then configureDriver with the motor port in use.
void applySpeed(Korva& k, int16_t speed);
// Converts the target for the current point. Accepted: the point's steps and
// x, y, z and moveSource are written (pause and speed are left alone).
// Refused: showOutOfReach, and nothing else changes. Returns, and leaves in
// targetReachable, whether the target was accepted.
bool cartesianToJoints(Korva& k);
// The I/O menu's compile, also run from the test and modification: the
// program text compiled for the trajectory's points; programLoaded says
// whether it compiled.
void compileTrajectoryProgram(Korva& k);

}  // namespace korva
