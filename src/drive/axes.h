// The six axes of the arm and their step positions, and the range of point
// numbers, shared by the driver, the trajectory, the directives, the
// kinematics and the files.
#pragma once

#include <array>
#include <cstdint>

#include "platform/dos/motor_protocol.h"

namespace korva {

constexpr int AXIS_COUNT = MOTOR_COUNT;
// Step positions of the six motors, in steps from the reference.
using AxisSteps = std::array<int16_t, AXIS_COUNT>;

// The same order in positions, direction bytes and the sensor byte.
enum Axis { AXIS_BASE = 0, AXIS_SHOULDER, AXIS_ELBOW, AXIS_HAND, AXIS_WRIST, AXIS_FINGER };

// Points are numbered 0..MAX_POINT, point 0 the reference.
constexpr int16_t MAX_POINT = 1000;

// The axes as the screen names them; the hand is motors 3 and 4 together.
constexpr std::array<const char*, AXIS_COUNT> AXIS_LABELS = {"Base", "Epaule",  "Coude",
                                                             "Main", "Poignet", "Doigt"};

}  // namespace korva
