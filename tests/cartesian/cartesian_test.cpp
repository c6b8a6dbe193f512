/*
 * Runs the screen-level conversion of a Cartesian target into motor steps, once accepted and once
 * refused. Each test fills the point table and the target with recognisable values, makes one
 * call, then checks what was written and what was left alone.
 */
#include <gtest/gtest.h>

#include "screen/screen_fixture.h"
#include "trajectory/teaching.h"
#include "trajectory/trajectory.h"

namespace korva {
namespace {

using test::ScreenTest;

// The base count tells one point from another; unknown coordinates, pause 7 and speed 8 show
// whether a conversion wrote them.
TrajectoryPoint pointWith(int16_t base) {
  TrajectoryPoint p;
  p.steps = {base, 2, 3, 4, 5, 6};
  p.x = p.y = p.z = UNKNOWN_COORD;
  p.pause = 7;
  p.speed = 8;
  return p;
}

TEST_F(ScreenTest, AnAcceptedTargetFillsTheCurrentPointButNotItsPauseOrSpeed) {
  Trajectory& t = k.trajectory;
  t.points[1] = pointWith(100);
  t.points[2] = pointWith(200);
  t.currentPoint = 2;
  k.reference.calibration = {10, -20, 30, 45, -90, 0};
  k.cartesian.target = {250, 0, 135, 0, 0, 0};
  k.cartesian.targetReachable = false;

  EXPECT_TRUE(cartesianToJoints(k));

  EXPECT_TRUE(k.cartesian.targetReachable);
  // Point 2 is current, so the move starts from the point before it.
  EXPECT_EQ(k.cartesian.moveSource, t.points[1].steps);
  // Base: 90 - 10 = 80 degrees, and -80 / 0.0326 rounds to -2454.
  EXPECT_EQ(t.points[2].steps, (AxisSteps{-2454, 5320, -7847, -1601, -1601, 0}));
  EXPECT_EQ(t.points[2].x, 250);
  EXPECT_EQ(t.points[2].y, 0);
  EXPECT_EQ(t.points[2].z, 135);
  EXPECT_EQ(t.points[2].pause, 7);
  EXPECT_EQ(t.points[2].speed, 8);
  EXPECT_EQ(t.points[1], pointWith(100));
  EXPECT_EQ(k.cartesian.target.handAngle, 0);
}

TEST_F(ScreenTest, ARefusedTargetChangesNothingButTheMessageAndTheFlag) {
  Trajectory& t = k.trajectory;
  t.points[1] = pointWith(100);
  t.currentPoint = 1;
  k.cartesian.moveSource = {9, 9, 9, 9, 9, 9};
  // The hand's tilt leaves the wrist 104.3 from the base axis, under the minimum of 150.
  k.cartesian.target = {0, 0, 100, -46, 30, 0};
  screen.setWindow({20, 5, 79, 18});
  const int bells = screen.bellCount();
  const uint64_t before = rig.clock.nowMicroseconds();

  EXPECT_FALSE(cartesianToJoints(k));

  EXPECT_FALSE(k.cartesian.targetReachable);
  EXPECT_EQ(t.points[1], pointWith(100));
  EXPECT_EQ(k.cartesian.moveSource, (AxisSteps{9, 9, 9, 9, 9, 9}));
  EXPECT_EQ(k.cartesian.target.handAngle, -46);
  EXPECT_EQ(k.cartesian.target.wristAngle, 30);
  // On the whole screen, blinking black on light grey, then the tone.
  EXPECT_EQ(text(5, 40, 26), "Position hors d'atteinte. ");
  EXPECT_EQ(screen.at(40, 5).attr, ATTR_BLINK | 0x70);
  // Column 64 holds the full stop, the last visible character: 40 + 24.
  EXPECT_EQ(screen.at(64, 5).attr, ATTR_BLINK | 0x70);
  EXPECT_EQ(screen.window(), MAIN_WINDOW);
  EXPECT_EQ(screen.cursorScreenRow(), 6);
  EXPECT_EQ(screen.bellCount(), bells + 1);
  EXPECT_EQ(rig.clock.nowMicroseconds() - before, 500000u);
  expectColoursRestored();
}

}  // namespace
}  // namespace korva
