#include "cartesian/kinematics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace korva {
namespace {

const ReferenceCalibration ZERO_REFERENCE{};
const ReferenceCalibration REFERENCE{10, -20, 30, 45, -90, 0};

CartesianTarget target(int16_t x, int16_t y, int16_t z, double hand = 0, double wrist = 0,
                       int16_t opening = 0) {
  return {x, y, z, hand, wrist, opening};
}

std::optional<AxisSteps> jointsFor(const CartesianTarget& t, const ReferenceCalibration& ref) {
  const auto c = cartesianToJoints(t, ref, AxisSteps{}, AxisSteps{}, false);
  if (!c) return std::nullopt;
  return c->steps;
}

// Each row worked out from the formulas with a calculator: r, h, d, then the
// base angle t, the shoulder s, the elbow e and the hand and wrist angles
// relative to the reference p, q, then steps = -t/0.0326, -s/0.0281,
// e/0.0281, p/0.0281, -(p+q)/0.0281 to the nearest integer, and the opening.
// With h = 0 alpha is 90 and with r = 250 beta = atan(2k/d) = 39.50192.
TEST(CartesianToJoints, GivesTheMotorPositionsOfTheFormulas) {
  struct Case {
    const char* what;
    CartesianTarget target;
    const ReferenceCalibration& reference;
    std::optional<AxisSteps> steps;
  } cases[] = {
      {"x = y = 0: r = 0", target(0, 0, 100), ZERO_REFERENCE, std::nullopt},
      {"x = y = 0, hand -46: r = 104.3", target(0, 0, 100, -46), ZERO_REFERENCE, std::nullopt},
      {"x = y = 0, hand 136: r = -100.7", target(0, 0, 100, 136), ZERO_REFERENCE, std::nullopt},
      // t = 90, s = -129.50192, e = -230.49808
      {"y = 0, x > 0: t = 90", target(250, 0, 135), ZERO_REFERENCE,
       AxisSteps{-2761, 4609, -8203, 0, 0, 0}},
      {"y = 0, x < 0: t = -90", target(-250, 0, 135), ZERO_REFERENCE,
       AxisSteps{2761, 4609, -8203, 0, 0, 0}},
      {"x = 0, y < 0: t = -180", target(0, -250, 135), ZERO_REFERENCE,
       AxisSteps{5521, 4609, -8203, 0, 0, 0}},
      {"x = 0, y > 0: t = 0", target(0, 250, 135), ZERO_REFERENCE,
       AxisSteps{0, 4609, -8203, 0, 0, 0}},
      // t = 80, s = -149.50192, e = -220.49808, p = -45, q = 90
      {"y = 0, x > 0, reference: t = 90 - 10", target(250, 0, 135), REFERENCE,
       AxisSteps{-2454, 5320, -7847, -1601, -1601, 0}},
      {"x = 0, y < 0, reference: t = -180 - 10", target(0, -250, 135), REFERENCE,
       AxisSteps{5828, 5320, -7847, -1601, -1601, 0}},
      // r = 150, h = 0, t = 36.87004, beta = 62.42177
      {"r exactly 150", target(90, 120, 135), ZERO_REFERENCE,
       AxisSteps{-1131, 5424, -7387, 0, 0, 0}},
      {"r = 149", target(0, 149, 135), ZERO_REFERENCE, std::nullopt},
      // r = d = 324: the arm stretched out, k = 0, beta = 0
      {"d exactly 324", target(324, 0, 135), ZERO_REFERENCE,
       AxisSteps{-2761, 3203, -9609, 0, 0, 0}},
      {"d = 325", target(325, 0, 135), ZERO_REFERENCE, std::nullopt},
      {"d = 328.98 (r = 300, h = 135)", target(0, 300, 0), ZERO_REFERENCE, std::nullopt},
      // cos(90 / 57.296) is a little above 0: h = -0.00088, alpha = 89.99985
      // (not 90), r = 255, beta = 38.09067
      {"hand 90", target(0, 400, 280, 90), ZERO_REFERENCE,
       AxisSteps{0, 4558, -8253, 3203, -3203, 0}},
      {"hand 90, wrist 30, reference", target(0, 400, 280, 90, 30, 2000), REFERENCE,
       AxisSteps{307, 5270, -7897, 1601, -5872, 2000}},
      // r = 191.01409, h = -106.25550, alpha = 119.08566, beta = 47.57512
      {"hand -20", target(100, 100, 250, -20), ZERO_REFERENCE,
       AxisSteps{-1380, 5931, -8951, -712, 712, 0}},
      {"hand -20, wrist -45, reference", target(100, 100, 250, -20, -45, 300), REFERENCE,
       AxisSteps{-1074, 6643, -8595, -2313, 712, 300}},
      // y < 0, x < 0: t = 33.69 - 180 - 10 = -156.30980; hand -46 is p = -91
      {"hand -46, x < 0, y < 0", target(-100, -150, 250, -46, -90, -300), REFERENCE,
       AxisSteps{4795, 5307, -8854, -3238, 3238, -300}},
      // y < 0, x > 0: t = -36.87 + 90 + 90 - 10 = 133.12996; h = 54.42617 > 0
      {"x > 0, y < 0", target(150, -200, 100, 30, -90, 5600), REFERENCE,
       AxisSteps{-4084, 5267, -6687, -534, 534, 5600}},
      {"hand -30 too far: d = 384", target(200, 200, 300, -30, 45, 1000), REFERENCE, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(jointsFor(c.target, c.reference), c.steps);
  }
}

TEST(CartesianToJoints, MovesFromThePointItselfOnlyWhenModifyingIt) {
  const AxisSteps current{1, 2, 3, 4, 5, 6};
  const AxisSteps previous{7, 8, 9, 10, 11, 12};
  const CartesianTarget t = target(250, 0, 135);
  EXPECT_EQ(cartesianToJoints(t, REFERENCE, current, previous, false)->moveSource, previous);
  EXPECT_EQ(cartesianToJoints(t, REFERENCE, current, previous, true)->moveSource, current);
}

TEST(CartesianToJoints, KeepsTheLowWordOfAPositionBeyond16Bits) {
  // p = 136 - (-32768) = 32904 degrees: 1170961 steps in 32 bits, whose
  // low word is -8687; the wrist gets -(p + q) = -137 / 0.0281, in range.
  const ReferenceCalibration far{0, 0, 0, -32768, 32767, 0};
  const auto steps = jointsFor(target(0, 400, 280, 136), far);
  ASSERT_TRUE(steps);
  EXPECT_EQ((*steps)[AXIS_HAND], -8687);
  EXPECT_EQ((*steps)[AXIS_WRIST], -4875);
}

// Half a step of each joint, in degrees.
constexpr double HALF_BASE_STEP = BASE_DEGREES_PER_STEP / 2;
constexpr double HALF_JOINT_STEP = JOINT_DEGREES_PER_STEP / 2;

// How far the rounding of each joint to its step can move the tool point:
// each angle error times the length it swings. The base swings the tool
// point at its radius, the shoulder and the elbow each swing one segment
// (the forearm's angle depends on the elbow motor alone), the hand swings
// its length; the wrist motor turns nothing but the hand about its axis.
double toolPointBound(double toolRadius) {
  return (toolRadius * HALF_BASE_STEP + 2 * ARM_SEGMENT * HALF_JOINT_STEP +
          HAND_LENGTH * HALF_JOINT_STEP) /
             DEGREES_PER_RADIAN +
         1e-9;
}

// The wrist point's horizontal distance from the base axis and its distance
// from the shoulder axis: the two reach bounds.
struct WristPoint {
  double r, d;
};
WristPoint wristPoint(const CartesianTarget& t) {
  const double a = t.handAngle / DEGREES_PER_RADIAN;
  const double r = std::hypot(t.x, t.y) - HAND_LENGTH * std::sin(a);
  const double h = (SHOULDER_HEIGHT - t.z) - HAND_LENGTH * std::cos(a);
  return {r, std::sqrt(r * r + h * h)};
}

TEST(JointsToCartesian, GivesBackEveryAcceptedTargetWithinOneStepsRounding) {
  int accepted = 0, refused = 0;
  for (const ReferenceCalibration& ref : {ZERO_REFERENCE, REFERENCE})
    for (int x = -400; x <= 400; x += 50)
      for (int y = -400; y <= 400; y += 50)
        for (int z = 0; z <= 700; z += 70)
          for (int hand = -46; hand <= 136; hand += 26)
            for (int wrist : {-90, 0, 45, 90}) {
              const CartesianTarget t = target(x, y, z, hand, wrist, 123);
              const auto steps = jointsFor(t, ref);
              const WristPoint w = wristPoint(t);
              if (!steps) {
                ++refused;
                EXPECT_TRUE(w.r < MIN_WRIST_RADIUS || w.d > MAX_WRIST_DISTANCE)
                    << x << " " << y << " " << z << " " << hand;
                continue;
              }
              ++accepted;
              ASSERT_GE(w.r, MIN_WRIST_RADIUS);
              ASSERT_LE(w.d, MAX_WRIST_DISTANCE);
              EXPECT_EQ((*steps)[AXIS_FINGER], 123);
              const ToolPose pose = jointsToCartesian(*steps, ref);
              const double bound = toolPointBound(std::hypot(x, y));
              const double error = std::sqrt(std::pow(pose.x - x, 2) + std::pow(pose.y - y, 2) +
                                             std::pow(pose.z - z, 2));
              EXPECT_LE(error, bound) << x << " " << y << " " << z << " " << hand;
              EXPECT_NEAR(pose.handAngle, hand, HALF_JOINT_STEP + 1e-9);
              // The wrist motor's position holds the hand's tilt too, so
              // both roundings add up in the wrist angle.
              EXPECT_NEAR(pose.wristAngle, wrist, 2 * HALF_JOINT_STEP + 1e-9);
            }
  // The grid reaches both sides of both bounds.
  EXPECT_GT(accepted, 1000);
  EXPECT_GT(refused, 1000);
}

}  // namespace
}  // namespace korva

namespace korva {
namespace {

double distance(const SpacePoint& a, const SpacePoint& b) {
  return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

// Whatever the motors, the drawn arm keeps its lengths and ends on the tool
// point the inverse conversion aims at.
TEST(ArmChain, KeepsTheSegmentLengthsAndEndsOnTheToolPoint) {
  const ReferenceCalibration reference{10, 20, -30, 5, 0, 0};
  const AxisSteps poses[] = {
      {0, 0, 0, 0, 0, 0}, {1200, -800, 1500, 300, -200, 50}, {-3000, 2500, -900, -1500, 700, 0}};
  for (const AxisSteps& steps : poses) {
    const ArmChain chain = armChain(steps, reference);
    EXPECT_NEAR(distance(chain.joints[0], chain.joints[1]), SHOULDER_HEIGHT, 1e-9);
    EXPECT_NEAR(distance(chain.joints[1], chain.joints[2]), ARM_SEGMENT, 1e-9);
    EXPECT_NEAR(distance(chain.joints[2], chain.joints[3]), ARM_SEGMENT, 1e-9);
    EXPECT_NEAR(distance(chain.joints[3], chain.joints[4]), HAND_LENGTH, 1e-9);
    const ToolPose tool = jointsToCartesian(steps, reference);
    EXPECT_NEAR(chain.joints[4].x, tool.x, 1e-9);
    EXPECT_NEAR(chain.joints[4].y, tool.y, 1e-9);
    EXPECT_NEAR(chain.joints[4].z, tool.z, 1e-9);
  }
}

}  // namespace
}  // namespace korva
