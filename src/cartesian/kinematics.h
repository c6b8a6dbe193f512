// The arm's geometry: a cartesian target turned into the six motor
// positions, and motor positions back into the tool point. Pure functions,
// no state and no screen.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "drive/axes.h"
#include "drive/reference.h"

namespace korva {

// The program's own factor for every angle; deliberately not 180/pi, so
// the positions come out as the arm has always been taught with.
constexpr double DEGREES_PER_RADIAN = 57.296;
constexpr double HAND_LENGTH = 145;         // wrist point to tool point
constexpr int SHOULDER_HEIGHT = 280;        // shoulder axis above Z = 0
constexpr double ARM_SEGMENT = 162;         // upper arm, and forearm
constexpr double MIN_WRIST_RADIUS = 150;    // wrist point from the base axis, horizontally
constexpr double MAX_WRIST_DISTANCE = 324;  // wrist point from the shoulder axis
constexpr double BASE_DEGREES_PER_STEP = 0.0326;
constexpr double JOINT_DEGREES_PER_STEP = 0.0281;  // shoulder, elbow, hand and wrist motors

// Where the tool point must go: the last completed coordinate entry.
struct CartesianTarget {
  int16_t x = 0, y = 0, z = 0;  // tool point; Z = 0 lies 280 below the shoulder axis
  double handAngle = 0;         // degrees: 0 hangs vertically, 90 stands horizontally
  double wristAngle = 0;        // degrees: the hand's turn about its own axis
  int16_t opening = 0;          // steps: the finger motor's position itself
};

// An accepted target: the new positions of the point, and those the arm
// stands at before it moves there.
struct JointConversion {
  AxisSteps steps;
  AxisSteps moveSource;
};

// The target for the point being taught. modifyingPoint: the arm stands on
// the point itself (currentSteps), else on the point before it
// (previousSteps). nullopt when the wrist point lies nearer the base axis
// than MIN_WRIST_RADIUS or further from the shoulder than MAX_WRIST_DISTANCE.
std::optional<JointConversion> cartesianToJoints(const CartesianTarget& target,
                                                 const ReferenceCalibration& reference,
                                                 const AxisSteps& currentSteps,
                                                 const AxisSteps& previousSteps,
                                                 bool modifyingPoint);

// Where the tool point stands for six motor positions.
struct ToolPose {
  double x = 0, y = 0, z = 0;  // same unit as CartesianTarget
  double handAngle = 0;        // degrees
  double wristAngle = 0;       // degrees
};

// The twin of cartesianToJoints, for tools and views: the program itself
// never needs it.
ToolPose jointsToCartesian(const AxisSteps& steps, const ReferenceCalibration& reference);

struct SpacePoint {
  double x = 0, y = 0, z = 0;
};

// The arm as a chain of points for drawing it: the foot of the base, the
// shoulder, elbow and wrist axes and the tool point, where jointsToCartesian
// puts them.
struct ArmChain {
  std::array<SpacePoint, 5> joints;
  ToolPose tool;
};
ArmChain armChain(const AxisSteps& steps, const ReferenceCalibration& reference);

}  // namespace korva
