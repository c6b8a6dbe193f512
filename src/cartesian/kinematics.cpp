#include "cartesian/kinematics.h"

#include <cmath>

namespace korva {

namespace {

double degrees(double radians) {
  return radians * DEGREES_PER_RADIAN;
}

double radians(double degrees) {
  return degrees / DEGREES_PER_RADIAN;
}

// The integer nearest to v, halves away from zero, formed in 32 bits.
int32_t nearest(double v) {
  return static_cast<int32_t>(std::lround(v));
}

// A position keeps the low 16 bits of its 32-bit value, as the DOS program's
// integer stores did; C++20 narrows by that same modulo.
int16_t lowWord(int32_t v) {
  return static_cast<int16_t>(v);
}

// Measured from +Y towards +X, -180 (never +180) straight behind the base.
// "+ 90 + 90" is kept as two additions so the rounding is the program's own.
double baseAngle(int16_t x, int16_t y) {
  if (y == 0) return x < 0 ? -90 : 90;
  double t = degrees(std::atan(static_cast<double>(x) / y));
  if (y < 0) {
    if (x < 0)
      t = t - 180;
    else if (x > 0)
      t = t + 90 + 90;
    else
      t = -180;
  }
  return t;
}

// Between the downward vertical and the line from the shoulder to the wrist
// point; h is the shoulder's height above the wrist point.
double wristLineAngle(double r, double h) {
  if (h == 0) return 90;
  const double alpha = degrees(std::atan(r / std::fabs(h)));
  return h < 0 ? 180 - alpha : alpha;
}

}  // namespace

std::optional<JointConversion> cartesianToJoints(const CartesianTarget& target,
                                                 const ReferenceCalibration& reference,
                                                 const AxisSteps& currentSteps,
                                                 const AxisSteps& previousSteps,
                                                 bool modifyingPoint) {
  const double a = radians(target.handAngle);
  const double x = target.x;
  const double y = target.y;
  const double r = std::sqrt(x * x + y * y) - HAND_LENGTH * std::sin(a);
  if (r < MIN_WRIST_RADIUS) return std::nullopt;
  const int shoulderAboveTool = SHOULDER_HEIGHT - target.z;
  const double h = shoulderAboveTool - HAND_LENGTH * std::cos(a);
  const double d = std::sqrt(r * r + h * h);
  if (d > MAX_WRIST_DISTANCE) return std::nullopt;
  // Upper arm and forearm stand as an isosceles triangle on the segment d;
  // k is its height.
  const double k = std::sqrt(ARM_SEGMENT * ARM_SEGMENT - d * d / 4);

  const double t = baseAngle(target.x, target.y) - reference.baseAngle;
  const double alpha = wristLineAngle(r, h);
  const double beta = degrees(std::atan(2 * k / d));
  const double s = reference.shoulderAngle - alpha - beta;
  const double e = reference.elbowAngle + s - (180 - 2 * beta);
  const double p = target.handAngle - reference.handAngle;
  const double q = target.wristAngle - reference.wristAngle;

  JointConversion c;
  c.moveSource = modifyingPoint ? currentSteps : previousSteps;
  c.steps[AXIS_BASE] = lowWord(-nearest(t / BASE_DEGREES_PER_STEP));
  c.steps[AXIS_SHOULDER] = lowWord(-nearest(s / JOINT_DEGREES_PER_STEP));
  c.steps[AXIS_ELBOW] = lowWord(nearest(e / JOINT_DEGREES_PER_STEP));
  c.steps[AXIS_HAND] = lowWord(nearest(p / JOINT_DEGREES_PER_STEP));
  // The wrist motor also turns with the hand's tilt.
  c.steps[AXIS_WRIST] = lowWord(-nearest((p + q) / JOINT_DEGREES_PER_STEP));
  c.steps[AXIS_FINGER] = target.opening;
  return c;
}

ArmChain armChain(const AxisSteps& steps, const ReferenceCalibration& reference) {
  const double t = -steps[AXIS_BASE] * BASE_DEGREES_PER_STEP;
  const double s = -steps[AXIS_SHOULDER] * JOINT_DEGREES_PER_STEP;
  const double e = steps[AXIS_ELBOW] * JOINT_DEGREES_PER_STEP;
  const double p = steps[AXIS_HAND] * JOINT_DEGREES_PER_STEP;
  const double q = -steps[AXIS_WRIST] * JOINT_DEGREES_PER_STEP - p;

  // Both segments measured from the downward vertical: the upper arm at
  // alpha + beta, the forearm at alpha - beta, which the elbow motor alone sets.
  const double upperArm = radians(reference.shoulderAngle - s);
  const double forearm = radians(reference.shoulderAngle + reference.elbowAngle - 180 - e);
  const double r = ARM_SEGMENT * (std::sin(upperArm) + std::sin(forearm));
  const double h = ARM_SEGMENT * (std::cos(upperArm) + std::cos(forearm));

  ArmChain chain;
  ToolPose& pose = chain.tool;
  pose.handAngle = p + reference.handAngle;
  pose.wristAngle = q + reference.wristAngle;
  const double a = radians(pose.handAngle);
  const double base = radians(t + reference.baseAngle);
  // A point at a distance from the base axis and a height above Z = 0.
  auto inSpace = [base](double radius, double height) {
    return SpacePoint{radius * std::sin(base), radius * std::cos(base), height};
  };
  chain.joints[0] = {};
  chain.joints[1] = inSpace(0, SHOULDER_HEIGHT);
  chain.joints[2] =
      inSpace(ARM_SEGMENT * std::sin(upperArm), SHOULDER_HEIGHT - ARM_SEGMENT * std::cos(upperArm));
  chain.joints[3] = inSpace(r, SHOULDER_HEIGHT - h);
  chain.joints[4] =
      inSpace(r + HAND_LENGTH * std::sin(a), SHOULDER_HEIGHT - h - HAND_LENGTH * std::cos(a));
  pose.x = chain.joints[4].x;
  pose.y = chain.joints[4].y;
  pose.z = chain.joints[4].z;
  return chain;
}

ToolPose jointsToCartesian(const AxisSteps& steps, const ReferenceCalibration& reference) {
  return armChain(steps, reference).tool;
}

}  // namespace korva
