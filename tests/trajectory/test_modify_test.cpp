/*
 * Key scripts are played through testAndModify on a bench of four taught points, and the
 * positions, speeds and directives that result are checked. The bench's keys() stops when the
 * script runs out, so without a final ESC the arm stays where the last command put it instead of
 * going back to the reference. One rule runs through the tests: the arm stands on the point that
 * currentPoint names, even after an insertion or a deletion has renumbered the points.
 */
#include "trajectory/test_modify.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_bench.h"
#include "ioprog/directive_table.h"
#include "screen/frame.h"

namespace korva {
namespace {

constexpr int16_t CALIBRATION_COUNT = 20000;  // 67 wait iterations a speed unit

// The same function keys serve two menus, so a name holds only in its place: F1 steps back in the
// main loop but sets the speed once MODIFY has opened the sub-menu.
const std::string MODIFY = keys::f(4);  // the modification sub-menu
const std::string SPEED = keys::f(1);   // in the sub-menu
const std::string DELETE = keys::f(2);
const std::string ADD = keys::f(3);
const std::string CHANGE = keys::f(4);
const std::string BACK = keys::f(1);  // in the main loop
const std::string NEXT = keys::f(2);
const std::string LOOP = keys::f(3);

// Coordinates and pause get marker values, 7 and 4, so that a test can tell a field that was kept
// from one that was reset.
TrajectoryPoint point(int16_t base, int16_t shoulder, int16_t speed) {
  TrajectoryPoint p;
  p.steps = {base, shoulder, 0, 0, 0, 0};
  p.x = p.y = p.z = 7;
  p.pause = 4;
  p.speed = speed;
  return p;
}

// Four taught points whose positions tell them apart.
struct TestModifyBench : test::AppBench {
  explicit TestModifyBench() {
    k.startup.calibrationCount = CALIBRATION_COUNT;
    k.driver.configureDriver(SIM_CARD_PORT, 0);
    applySpeed(k, k.trajectory.speedSetting);
    k.driver.attachDriverWords(k.driverWords.gripperStopArmed, k.driverWords.stepsDone);
    Trajectory& t = k.trajectory;
    // Point i stands at base 100i and shoulder -10i with speed 5i, so point 3 is {300, -30} at 15.
    // Point 0 is not written and serves as the zero reference.
    for (int16_t i = 1; i <= 4; ++i) t.points[i] = point(100 * i, -10 * i, 5 * i);
    t.pointCount = 4;
  }
  void keys(const std::string& keys) {
    type(keys);
    runUntilKeysEnd(testAndModify);
  }
  AxisSteps arm() const {
    AxisSteps p{};
    for (int axis = 0; axis < AXIS_COUNT; ++axis)
      p[axis] = static_cast<int16_t>(rig.arm.position(axis));
    return p;
  }
  std::vector<int16_t> bases() const {
    std::vector<int16_t> out;
    for (int i = 0; i <= k.trajectory.pointCount; ++i)
      out.push_back(k.trajectory.points[i].steps[AXIS_BASE]);
    return out;
  }
  bool showedError(const std::string& text) const {
    return console.showedMessage(text + std::string(test::ERROR_MARK));
  }
};

TEST(TestAndModify, StepsAndEditsLeaveTheArmOnTheNumberedPoint) {
  // Deleting point 2 slides 300 and 400 down and steps back to point 1; O or o confirms, n
  // refuses. An insertion copies the current point into the next slot and moves onto the copy, so
  // 200 appears twice. With one jog after the copy of point 1, its 100 becomes 200. Re-teaching
  // point 1 with two presses gives 100 + 200 = 300 and leaves its neighbours alone.
  const struct {
    const char* what;
    std::string keys;
    int16_t currentPoint;
    std::vector<int16_t> bases;  // base steps of points 0..pointCount
    const char* error;
  } cases[] = {
      {"forward twice", NEXT + NEXT, 2, {0, 100, 200, 300, 400}, nullptr},
      {"back along the link", NEXT + NEXT + BACK, 1, {0, 100, 200, 300, 400}, nullptr},
      {"back at point 0", BACK, 0, {0, 100, 200, 300, 400}, "Vous êtes déja sur premier point."},
      {"forward at the end",
       NEXT + NEXT + NEXT + NEXT + NEXT,
       4,
       {0, 100, 200, 300, 400},
       "Vous êtes déja sur le dernier point."},
      {"delete in the middle", NEXT + NEXT + MODIFY + DELETE + "O", 1, {0, 100, 300, 400}, nullptr},
      {"delete refused", NEXT + MODIFY + DELETE + "n", 1, {0, 100, 200, 300, 400}, nullptr},
      {"delete the last",
       NEXT + NEXT + NEXT + NEXT + MODIFY + DELETE + "o",
       3,
       {0, 100, 200, 300},
       nullptr},
      {"delete at point 0",
       MODIFY + DELETE,
       0,
       {0, 100, 200, 300, 400},
       "Suppression impossible sur le point 0."},
      {"insert at point 0", MODIFY + ADD + keys::ESC, 1, {0, 0, 100, 200, 300, 400}, nullptr},
      {"insert in the middle",
       NEXT + NEXT + MODIFY + ADD + keys::ESC,
       3,
       {0, 100, 200, 200, 300, 400},
       nullptr},
      {"insert after the last",
       NEXT + NEXT + NEXT + NEXT + MODIFY + ADD + keys::ESC,
       5,
       {0, 100, 200, 300, 400, 400},
       nullptr},
      {"insert and jog the new point",
       NEXT + MODIFY + ADD + "1" + keys::ESC,
       2,
       {0, 100, 200, 200, 300, 400},
       nullptr},
      {"re-teach by jog",
       NEXT + MODIFY + CHANGE + "11" + keys::ESC,
       1,
       {0, 300, 200, 300, 400},
       nullptr},
      {"re-teach point 0",
       MODIFY + CHANGE,
       0,
       {0, 100, 200, 300, 400},
       "Modification impossible sur le point 0."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestModifyBench b;
    b.keys(c.keys);
    EXPECT_EQ(b.k.trajectory.currentPoint, c.currentPoint);
    EXPECT_EQ(b.bases(), c.bases);
    EXPECT_EQ(b.arm(), b.k.trajectory.current().steps);
    // A null error means that messages are not checked, not that none was shown.
    if (c.error) {
      EXPECT_TRUE(b.showedError(c.error));
    }
  }
}

TEST(TestAndModify, AnInsertedPointCopiesTheOneBeforeWithNoPause) {
  TestModifyBench b;
  b.keys(NEXT + NEXT + MODIFY + ADD + keys::ESC);
  const Trajectory& t = b.k.trajectory;
  EXPECT_EQ(t.pointCount, 5);
  EXPECT_EQ(t.points[3].steps, t.points[2].steps);
  EXPECT_EQ(t.points[3].speed, t.points[2].speed);
  EXPECT_EQ(t.points[3].pause, 0);
  // The jog's end drops the coordinates of the point it was on.
  EXPECT_EQ(t.points[3].x, UNKNOWN_COORD);
  EXPECT_EQ(t.points[2].x, 7);
}

TEST(TestAndModify, InsertingAndDeletingMoveTheDirectivesWithThePoints) {
  TestModifyBench b;
  DirectiveTable& d = b.k.directives;
  for (int16_t i = 0; i <= 4; ++i) {
    d[i].defined = true;
    d[i].tempo = 10 + i;
    d[i].passCount = i;
  }
  // Entries 1 to 4 move up to 2 to 5, though the points themselves move only from 2 on: point 1
  // stays where it is and its directive leaves it.
  b.keys(NEXT + MODIFY + ADD + keys::ESC);
  // The new point 2 took point 1's directive; point 1 keeps only its count.
  EXPECT_EQ(d[2].tempo, 11);
  EXPECT_FALSE(d[1].defined);
  EXPECT_EQ(d[1].tempo, 0);
  EXPECT_EQ(d[3].tempo, 12);
  EXPECT_EQ(d[5].tempo, 14);

  // The count of arrivals at the point before stays, as the cycle goes on.
  TestModifyBench counted;
  counted.k.directives[1].passCount = 2;
  counted.k.trajectory.currentPoint = 1;
  insertPointAfterCurrent(counted.k);
  EXPECT_EQ(counted.k.directives[1].passCount, 2);

  TestModifyBench del;
  DirectiveTable& e = del.k.directives;
  for (int16_t i = 0; i <= 4; ++i) e[i].tempo = 10 + i;
  del.keys(NEXT + NEXT + MODIFY + DELETE + "O");
  EXPECT_EQ(e[2].tempo, 13);
  EXPECT_EQ(e[3].tempo, 14);
  EXPECT_EQ(e[4].tempo, 0);  // the old last entry is left empty
}

TEST(TestAndModify, DeletingAPointReachedByABackwardJumpKeepsNumberAndPositionsTogether) {
  TestModifyBench b;
  b.k.trajectory.currentPoint = 1;
  b.k.driver.moveToPoint(AxisSteps{}, b.k.trajectory.points[1].steps);
  // Point 1 was reached from point 3 by a directive's jump.
  b.k.directives[1].arrivedFrom = 3;
  // Deletion first takes the arm back along the link, to point 3, and then removes point 1. That
  // shift turns point 3 into 2, so the number has to drop by one while the arm stays at base 300.
  b.keys(MODIFY + DELETE + "O");
  const Trajectory& t = b.k.trajectory;
  EXPECT_EQ(t.pointCount, 3);
  EXPECT_EQ(t.currentPoint, 2);  // the old point 3, moved down
  EXPECT_EQ(t.current().steps[AXIS_BASE], 300);
  EXPECT_EQ(b.arm(), t.current().steps);
}

TEST(TestAndModify, StaleLinksNeverSendTheArmPastTheTrajectory) {
  TestModifyBench b;
  b.k.trajectory.currentPoint = 2;
  b.k.driver.moveToPoint(AxisSteps{}, b.k.trajectory.points[2].steps);
  // The link names a point far beyond the four that exist, so BACK has to fall back on the
  // preceding number, 1.
  b.k.directives[2].arrivedFrom = 700;  // as a .TDC file may bring
  b.keys(BACK);
  EXPECT_EQ(b.k.trajectory.currentPoint, 1);
  EXPECT_EQ(b.arm(), b.k.trajectory.points[1].steps);
}

TEST(TestAndModify, InsertingAtAThousandPointsIsRefused) {
  TestModifyBench b;
  b.k.trajectory.pointCount = MAX_POINT;
  b.keys(MODIFY + ADD);
  EXPECT_TRUE(b.showedError("On ne peut aller au-delà de 1000 points."));
  EXPECT_EQ(b.k.trajectory.pointCount, MAX_POINT);
  EXPECT_EQ(b.k.trajectory.currentPoint, 0);
}

TEST(TestAndModify, TheLoopBackPointIsBoundedByThePointCount) {
  // The valid range runs from 0 to pointCount, 4 here, both ends included. 9 is refused and the
  // entry stays open, which is why its script goes on with ESC; the starting value 2 then remains.
  const struct {
    std::string typed;
    int16_t loopPoint;
  } cases[] = {{"3\r", 3}, {"0\r", 0}, {"9\r" + keys::ESC, 2}, {"4\r", 4}, {keys::ESC, 2}};
  for (const auto& c : cases) {
    TestModifyBench b;
    b.k.trajectory.loopPoint = 2;
    b.keys(LOOP + c.typed);
    EXPECT_EQ(b.k.trajectory.loopPoint, c.loopPoint) << c.typed;
  }
}

TEST(TestAndModify, TheSpeedShiftMovesEveryPointAndStaysInTheFieldsBounds) {
  // The shift is the new speed minus the old 10. Typing 1 gives -9: 5 falls to -4 and becomes 3,
  // while 10 becomes 1, so the order of the speeds can change. Typing 99 gives +89: 5 and 10 reach
  // 94 and 99 exactly, and 15 and 20 are held at 99, which raises the message.
  const struct {
    std::string typed;
    std::vector<int16_t> speeds;  // points 1..4, taught at 5, 10, 15, 20
    bool limited;
  } cases[] = {
      {"1\r", {3, 1, 6, 11}, false},      // 10 to 1: results of 0 or less become 3
      {"15\r", {10, 15, 20, 25}, false},  // 10 to 15
      {"99\r", {94, 99, 99, 99}, true},   // 10 to 99 would pass 99
      {keys::ESC, {5, 10, 15, 20}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TestModifyBench b;
    b.keys(MODIFY + SPEED + c.typed);
    std::vector<int16_t> speeds;
    for (int i = 1; i <= 4; ++i) speeds.push_back(b.k.trajectory.points[i].speed);
    EXPECT_EQ(speeds, c.speeds);
    EXPECT_EQ(b.k.trajectory.points[0].speed, 0);
    EXPECT_EQ(b.showedError("Vous avez atteint la limite de vitesse des points."), c.limited);
    // The driver's delay follows the new setting at 67 wait iterations a unit, so typing 15 gives
    // 1005.
    EXPECT_EQ(b.k.driver.speedDelay(), 67 * b.k.trajectory.speedSetting);
  }
}

TEST(TestAndModify, EscLeavesOnTheReference) {
  TestModifyBench b;
  // The first ESC closes the sub-menu and the second leaves the main loop, so testAndModify can be
  // called directly and returns by itself.
  b.type(NEXT + NEXT + MODIFY + keys::ESC + keys::ESC);
  testAndModify(b.k);
  EXPECT_EQ(b.k.trajectory.currentPoint, 0);
  EXPECT_EQ(b.arm(), AxisSteps{});
  EXPECT_EQ(b.console.keysLeft(), 0u);
  EXPECT_FALSE(b.k.teaching.modifyingPoint);
}

TEST(TestAndModify, TheScreenShowsTheHeaderAndTheCurrentPointsAxes) {
  TestModifyBench b;
  b.k.trajectory.loopPoint = 1;
  b.keys(NEXT);
  // The speed shown is the trajectory's setting, 10, not the 5 taught for point 1.
  EXPECT_EQ(b.rig.screen.text(4, 6, 70),
            "Point N°   1 /  4      Point de rebouclage :   1       Vitesse :   10 ");
  EXPECT_EQ(b.rig.screen.text(5, 2, 78), repeated("─", 78));
  EXPECT_EQ(b.rig.screen.text(7, 23, 14), "Axe 1     100 ");
  EXPECT_EQ(b.rig.screen.text(9, 23, 14), "Axe 2     -10 ");
  EXPECT_TRUE(b.row(2).find("T E S T   E T   M O D I F I C A T I O N") != std::string::npos);
}

}  // namespace
}  // namespace korva
