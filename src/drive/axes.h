// The six axes of the arm and their step positions, shared by the driver,
// the trajectory, the kinematics and the files.
#pragma once

#include <array>
#include <cstdint>

namespace korva {

constexpr int AXIS_COUNT = 6;
// Step positions of the six motors, in steps from the reference.
using AxisSteps = std::array<int16_t, AXIS_COUNT>;

// The same order in positions, direction bytes and the sensor byte.
enum Axis { AXIS_BASE = 0, AXIS_SHOULDER, AXIS_ELBOW, AXIS_HAND, AXIS_WRIST, AXIS_FINGER };

}  // namespace korva
