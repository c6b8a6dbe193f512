// Coordinate-form keys for a few targets, and the motor positions the
// conversion gives them with the reference angles CALIBRATION
// (worked out from the formulas in the kinematics tests).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "drive/axes.h"
#include "drive/reference.h"
#include "platform/terminal/headless_console.h"

namespace korva::test {

inline const ReferenceCalibration CALIBRATION = {10, -20, 30, 45, -90, 0};

// The coordinate form filled in, each value followed by Enter.
inline std::string form(int x, int y, int z, int hand, int wrist, int opening) {
  std::string keys;
  for (int v : {x, y, z, hand, wrist, opening}) keys += std::to_string(v) + keys::ENTER;
  return keys;
}

inline const std::string TARGET_A = form(250, 0, 135, 0, 0, 0);
inline const AxisSteps STEPS_A = {-2454, 5320, -7847, -1601, -1601, 0};
inline const std::string TARGET_B = form(0, -250, 135, 0, 0, 0);
inline const AxisSteps STEPS_B = {5828, 5320, -7847, -1601, -1601, 0};
inline const std::string TARGET_C = form(0, 400, 280, 90, 30, 2000);
inline const AxisSteps STEPS_C = {307, 5270, -7897, 1601, -5872, 2000};
inline const std::string OUT_OF_REACH = form(0, 0, 100, 0, 0, 0);

// The steps of a move from one point's positions to another's.
inline std::array<int32_t, AXIS_COUNT> difference(const AxisSteps& to, const AxisSteps& from) {
  std::array<int32_t, AXIS_COUNT> d{};
  for (int axis = 0; axis < AXIS_COUNT; ++axis) d[axis] = to[axis] - from[axis];
  return d;
}

}  // namespace korva::test
