// The one trajectory of the run: points 0..1000, point 0 the reference.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "drive/axes.h"

namespace korva {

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

}  // namespace korva
