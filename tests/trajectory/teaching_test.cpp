#include "trajectory/teaching.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rig.h"
#include "screen/bars.h"
#include "screen/frame.h"

namespace korva {
namespace {

using test::Rig;

constexpr int16_t CALIBRATION_COUNT = 20000;  // time requests a second: 67 iterations a speed unit

class TeachingTest : public ::testing::Test {
 protected:
  TeachingTest() : k(rig.korva) {
    k.startup.calibrationCount = CALIBRATION_COUNT;
    k.driver.configureDriver(SIM_CARD_PORT, 0);
    applySpeed(k, k.trajectory.speedSetting);
    k.driver.attachDriverWords(k.driverWords.gripperStopArmed, k.driverWords.stepsDone);
  }

  AxisSteps armPosition() const {
    AxisSteps p{};
    for (int axis = 0; axis < AXIS_COUNT; ++axis)
      p[axis] = static_cast<int16_t>(rig.arm.position(axis));
    return p;
  }

  Rig rig;
  Korva& k;
};

TEST_F(TeachingTest, EscOnTheFirstPointKeepsItAtTheReference) {
  rig.type(keys::ESC);
  teachStepByStep(k);

  const Trajectory& t = k.trajectory;
  EXPECT_EQ(t.pointCount, 1);
  EXPECT_EQ(t.currentPoint, 0);
  EXPECT_EQ(t.points[1].steps, t.points[0].steps);
  EXPECT_EQ(t.points[1].pause, 0);
  EXPECT_EQ(t.points[1].speed, t.speedSetting);
  EXPECT_EQ(t.points[1].x, UNKNOWN_COORD);
  EXPECT_EQ(t.points[0], TrajectoryPoint{});
  EXPECT_EQ(k.lastKey().code, key::ESC);
  EXPECT_EQ(armPosition(), AxisSteps{});
}

TEST_F(TeachingTest, StartsFromAClearedReferencePoint) {
  // Left over from an earlier manual reference and an earlier trajectory.
  k.trajectory.points[0].steps = {5, 6, 7, 8, 9, 10};
  k.trajectory.points[0].x = UNKNOWN_COORD;
  k.trajectory.pointCount = 12;
  k.trajectory.currentPoint = 4;
  rig.type("1" + keys::ESC);
  teachStepByStep(k);

  EXPECT_EQ(k.trajectory.points[0], TrajectoryPoint{});
  EXPECT_EQ(k.trajectory.points[1].steps, (AxisSteps{100, 0, 0, 0, 0, 0}));
  EXPECT_EQ(k.trajectory.pointCount, 1);
}

TEST_F(TeachingTest, JoggedPointsKeepTheirPositionPauseAndSpeed) {
  rig.type("1" + keys::f(1) + "5" + keys::ENTER + keys::f(3) +    // point 1: base, pause 5
           "22" + keys::f(2) + "20" + keys::ENTER + keys::f(3) +  // point 2: shoulder, speed 20
           "3" + keys::ESC);                                      // point 3: elbow, then the end
  teachStepByStep(k);

  const Trajectory& t = k.trajectory;
  ASSERT_EQ(t.pointCount, 3);
  EXPECT_EQ(t.points[1].steps, (AxisSteps{100, 0, 0, 0, 0, 0}));
  EXPECT_EQ(t.points[2].steps, (AxisSteps{100, -200, 0, 0, 0, 0}));
  EXPECT_EQ(t.points[3].steps, (AxisSteps{100, -200, 100, 0, 0, 0}));
  // Each new point starts with pause 0 and the trajectory speed.
  EXPECT_EQ(t.points[1].pause, 5);
  EXPECT_EQ(t.points[1].speed, 10);
  EXPECT_EQ(t.points[2].pause, 0);
  EXPECT_EQ(t.points[2].speed, 20);
  EXPECT_EQ(t.points[3].pause, 0);
  EXPECT_EQ(t.points[3].speed, 10);
  for (int p = 1; p <= 3; ++p) EXPECT_EQ(t.points[p].z, UNKNOWN_COORD) << "point " << p;

  // 400 steps jogged out and the same 400 back to the reference.
  EXPECT_EQ(t.currentPoint, 0);
  EXPECT_EQ(armPosition(), AxisSteps{});
  EXPECT_EQ(rig.arm.steps(), 800u);
  EXPECT_EQ(k.lastKey().code, key::ESC);
}

TEST_F(TeachingTest, ANewPointShowsPauseZeroAndTheTrajectorySpeed) {
  rig.type(keys::f(1) + "42" + keys::ENTER + keys::f(2) + "7" + keys::ENTER + keys::f(3));
  EXPECT_THROW(teachStepByStep(k), HeadlessKeysExhausted);  // waiting on point 2

  EXPECT_EQ(k.trajectory.currentPoint, 2);
  EXPECT_EQ(rig.screen.text(20, 24, 3), "  0");
  EXPECT_EQ(rig.screen.text(20, 49, 3), " 10");
  EXPECT_EQ(rig.screen.text(20, 5, 13), " F1 │ Pause :");
}

TEST_F(TeachingTest, ClearsTheBarAndWorkAreaOnceBackOnTheReference) {
  rig.type(keys::ESC);
  teachStepByStep(k);
  for (int row = 4; row <= 22; ++row)
    EXPECT_EQ(rig.screen.text(row, 2, 78), std::string(78, ' ')) << "row " << row;
}

TEST_F(TeachingTest, StopsAfterPoint1000WithTheLimitMessage) {
  // The message row each time the program waits for a key.
  std::vector<std::string> messageRows;
  rig.platform.beforeKeyWait = [&] { messageRows.push_back(rig.row(MESSAGE_ROW)); };
  std::string keys;
  for (int p = 1; p <= MAX_POINT; ++p) keys += keys::f(3);
  rig.type(keys + "X");  // X dismisses the message
  teachStepByStep(k);

  EXPECT_EQ(k.trajectory.pointCount, MAX_POINT);
  EXPECT_EQ(k.trajectory.currentPoint, 0);
  EXPECT_EQ(k.lastKey().code, key::ESC);
  ASSERT_FALSE(messageRows.empty());
  EXPECT_NE(messageRows.back().find("On ne peut aller au-delà de 1000 points. !!!"),
            std::string::npos);
  EXPECT_EQ(rig.screen.bellCount(), 1);
  EXPECT_EQ(rig.console.keysLeft(), 1u);  // the key is left for the screen above
}

TEST_F(TeachingTest, ContinuingNumbersOnFromTheCurrentPoint) {
  Trajectory& t = k.trajectory;
  t.points[2].steps = {10, 20, 30, 40, 50, 60};
  for (int axis = 0; axis < AXIS_COUNT; ++axis) rig.arm.setPosition(axis, t.points[2].steps[axis]);
  t.currentPoint = 2;
  t.pointCount = 2;
  rig.type(keys::f(3) + "1" + keys::ESC);
  continueStepByStep(k);

  EXPECT_EQ(t.pointCount, 4);
  EXPECT_EQ(t.currentPoint, 4);  // the enclosing teaching brings the arm back
  EXPECT_EQ(t.points[3].steps, t.points[2].steps);
  EXPECT_EQ(t.points[4].steps, (AxisSteps{110, 20, 30, 40, 50, 60}));
  EXPECT_EQ(k.lastKey().code, key::ESC);
  EXPECT_EQ(armPosition(), t.points[4].steps);
  EXPECT_EQ(rig.screen.text(20, 55, 19), " F3 │ Point suivant");
}

TEST_F(TeachingTest, ContinuingFromPoint1000IsRefused) {
  Trajectory& t = k.trajectory;
  t.currentPoint = MAX_POINT;
  t.pointCount = MAX_POINT;
  t.points[MAX_POINT].steps = {1, 2, 3, 4, 5, 6};
  rig.type("X");
  continueStepByStep(k);

  EXPECT_EQ(t.pointCount, MAX_POINT);
  EXPECT_EQ(t.currentPoint, MAX_POINT);
  EXPECT_EQ(t.points[MAX_POINT].steps, (AxisSteps{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(k.lastKey().code, key::ESC);
  EXPECT_NE(rig.row(MESSAGE_ROW).find("On ne peut aller au-delà de 1000 points."),
            std::string::npos);
  EXPECT_EQ(rig.console.keysLeft(), 1u);
  EXPECT_TRUE(rig.writesTo(SIM_CARD_PORT).empty());
}

}  // namespace
}  // namespace korva
