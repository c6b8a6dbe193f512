/*
 * Scripted keystrokes drive the point-teaching loops against a simulated arm, and the trajectory,
 * screen and arm position that result are then checked. Each test queues its key script before it
 * calls a teaching function; a script with no ending key makes that function throw once the keys
 * run out. teachStepByStep and teachCartesian begin at the reference and bring the arm back there,
 * while continueStepByStep and teachCartesianFromJog leave it on the last point for the enclosing
 * teaching to return.
 */
#include "trajectory/teaching.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cartesian_targets.h"
#include "move_trace.h"
#include "rig.h"
#include "screen/bars.h"
#include "screen/frame.h"
#include "trajectory/arm_moves.h"

namespace korva {
namespace {

using test::Rig;

constexpr int16_t CALIBRATION_COUNT = 20000;  // time requests a second: 67 iterations a speed unit

class TeachingTest : public ::testing::Test {
 protected:
  TeachingTest() : k(rig.korva) {
    k.startup.calibrationCount = CALIBRATION_COUNT;
    k.driver.configureDriver(MOTOR_CARD_PORT, 0);
    applySpeed(k, k.trajectory.speedSetting);
  }

  AxisSteps armPosition() const {
    AxisSteps p{};
    for (int axis = 0; axis < AXIS_COUNT; ++axis)
      p[axis] = static_cast<int16_t>(rig.arm.position(axis));
    return p;
  }

  // Declared ahead of k: members are built in declaration order, and k is bound to rig.korva in
  // the constructor.
  Rig rig;
  Korva& k;
};

// ESC ends the teaching but keeps the point being taught, even unmoved, so the count is 1 while
// the arm and currentPoint are back on 0.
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
  // The 1 key jogs the base by +100 steps. Point 1 must come out at 100, not 105: it starts from
  // the cleared reference, not the leftover 5.
  rig.type("1" + keys::ESC);
  teachStepByStep(k);

  EXPECT_EQ(k.trajectory.points[0], TrajectoryPoint{});
  EXPECT_EQ(k.trajectory.points[1].steps, (AxisSteps{100, 0, 0, 0, 0, 0}));
  EXPECT_EQ(k.trajectory.pointCount, 1);
}

// In the jog, 1 moves the base by +100 steps, 2 the shoulder by -100 and 3 the elbow by +100. A
// point starts at the position of the one before, so two presses of 2 on point 2 give {100, -200}.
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
  // Back at 10: the speed of 20 typed for point 2 belongs to that point alone.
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
  // The throw skips the return to the reference and the clearing of the bar, so both can be
  // inspected as they stood.
  EXPECT_THROW(teachStepByStep(k), HeadlessKeysExhausted);  // waiting on point 2

  EXPECT_EQ(k.trajectory.currentPoint, 2);
  EXPECT_EQ(rig.screen.text(20, 24, 3), "  0");
  EXPECT_EQ(rig.screen.text(20, 49, 3), " 10");
  // The width counts screen cells, not bytes: the box character fills one cell though UTF-8 stores
  // it in three bytes.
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
  rig.platform.addObserver({.waitingForKey = [&] { messageRows.push_back(rig.row(MESSAGE_ROW)); }});
  std::string keys;
  // Teaching opens on point 1, so 999 presses of F3 lead to point 1000 and the last press is the
  // one refused.
  for (int p = 1; p <= MAX_POINT; ++p) keys += keys::f(3);
  rig.type(keys + "X");  // X dismisses the message
  teachStepByStep(k);

  EXPECT_EQ(k.trajectory.pointCount, MAX_POINT);
  EXPECT_EQ(k.trajectory.currentPoint, 0);
  // No ESC was typed; reaching the limit sets it as the last key, the same sign a real ESC leaves.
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
  // F3 closes point 3 without any movement and 1 jogs point 4, so two points are added: base 10 +
  // 100 gives 110.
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
  // The refusal comes before any motion: nothing has been written to the motor card.
  EXPECT_TRUE(rig.writesTo(MOTOR_CARD_PORT).empty());
}

// Cartesian teaching: the card, POSITION.INI found and its angles read.
class CartesianTeachingTest : public TeachingTest {
 protected:
  // F4 in the jog needs both flags to switch to typed coordinates;
  // F4DoesNothingWithoutTheCartesianConditions clears each in turn.
  CartesianTeachingTest() {
    k.startup.sensorsAvailable = true;
    k.startup.referenceFileFound = true;
    k.reference.calibration = test::CALIBRATION;
  }

  // Lists the displacements traced on the motor card's port, in order. The final arm position
  // alone would not show a detour through the reference between two points.
  std::vector<std::array<int32_t, 6>> moves() const {
    return test::displacements(rig.trace, MOTOR_CARD_PORT);
  }
};

using test::difference;
using test::OUT_OF_REACH;
using test::STEPS_A;
using test::STEPS_B;
using test::STEPS_C;
using test::TARGET_A;
using test::TARGET_B;
using test::TARGET_C;
const AxisSteps REFERENCE_POINT{};

// In a jog ESC keeps point 1, but a typed point counts only once it is reached, so abandoning the
// entry leaves a count of 0.
TEST_F(CartesianTeachingTest, EscInTheFirstEntryLeavesNoTrajectory) {
  rig.type("12" + keys::ESC);
  teachCartesian(k);

  EXPECT_EQ(k.trajectory.pointCount, 0);
  EXPECT_EQ(k.trajectory.currentPoint, 0);
  EXPECT_EQ(k.lastKey().code, key::ESC);
  EXPECT_EQ(rig.arm.steps(), 0u);
  EXPECT_EQ(armPosition(), AxisSteps{});
  for (int row = 4; row <= 22; ++row)
    EXPECT_EQ(rig.screen.text(row, 2, 78), std::string(78, ' ')) << "row " << row;
}

TEST_F(CartesianTeachingTest, AReachedPointShowsItsCoordinatesAndTheTeachingBar) {
  rig.type(TARGET_C);
  EXPECT_THROW(teachCartesian(k), HeadlessKeysExhausted);  // at the reached point's keys

  EXPECT_EQ(rig.screen.text(5, 2, 13), "Point N°    1");
  EXPECT_EQ(rig.screen.text(10, 3, 12), "X =        0");
  EXPECT_EQ(rig.screen.text(12, 3, 12), "Y =      400");
  EXPECT_EQ(rig.screen.text(14, 3, 12), "Z =      280");
  EXPECT_EQ(rig.screen.text(9, 16, 1), "│");
  EXPECT_EQ(rig.screen.text(20, 7, 13), " F1 │ Pause :");
  EXPECT_EQ(rig.screen.text(22, 30, 20), " F5 │ Mode pas à pas");
  EXPECT_EQ(rig.screen.text(20, 24, 3), "  0");
  EXPECT_EQ(rig.screen.text(20, 49, 3), " 10");
  EXPECT_EQ(armPosition(), STEPS_C);
}

TEST_F(CartesianTeachingTest, EachNewPointMovesFromThePointBeforeIt) {
  // F4 opens the next point here, whereas the jog uses F3; in this bar F3 modifies the current
  // point.
  rig.type(TARGET_A + keys::f(1) + "5" + keys::ENTER + keys::f(2) + "20" + keys::ENTER +
           keys::f(4) + TARGET_B + keys::f(4) + TARGET_C + keys::ESC);
  teachCartesian(k);

  const Trajectory& t = k.trajectory;
  ASSERT_EQ(t.pointCount, 3);
  EXPECT_EQ(t.points[1].steps, STEPS_A);
  EXPECT_EQ(t.points[2].steps, STEPS_B);
  EXPECT_EQ(t.points[3].steps, STEPS_C);
  EXPECT_EQ(t.points[1].x, 250);
  EXPECT_EQ(t.points[2].y, -250);
  EXPECT_EQ(t.points[3].z, 280);
  EXPECT_EQ(t.points[1].pause, 5);
  EXPECT_EQ(t.points[1].speed, 20);
  EXPECT_EQ(t.points[2].pause, 0);
  EXPECT_EQ(t.points[2].speed, 10);
  // The three legs follow one another directly, with no stop at the reference between points, and
  // the fourth brings the arm home from C.
  EXPECT_EQ(moves(),
            (std::vector{difference(STEPS_A, REFERENCE_POINT), difference(STEPS_B, STEPS_A),
                         difference(STEPS_C, STEPS_B), difference(REFERENCE_POINT, STEPS_C)}));
  EXPECT_EQ(t.currentPoint, 0);
  EXPECT_EQ(armPosition(), AxisSteps{});
}

TEST_F(CartesianTeachingTest, OutOfReachAsksTheSamePointAgainOrDropsIt) {
  Trajectory& t = k.trajectory;
  // Marker values in the slot after the last kept point: point 3 is tried and dropped, and they
  // must survive it.
  t.points[3].steps = {1, 2, 3, 4, 5, 6};
  // ";" is F1's scan code: bar 5 looks at the code alone.
  rig.type(TARGET_A + keys::f(4) + OUT_OF_REACH + ";" + OUT_OF_REACH + keys::f(1) + TARGET_B +
           keys::f(4) + OUT_OF_REACH + keys::ESC);
  // Point 1 takes A. Point 2 is refused, asked again after the semicolon, refused, asked again
  // after F1, then takes B. Point 3 is refused and ESC drops it: three refusals, three bells, two
  // points.
  teachCartesian(k);

  EXPECT_EQ(rig.screen.bellCount(), 3);
  // The last target typed was the refused one for point 3, and dropping the point does not reset
  // the flag.
  EXPECT_FALSE(k.cartesian.targetReachable);
  ASSERT_EQ(t.pointCount, 2);
  EXPECT_EQ(t.points[1].steps, STEPS_A);
  EXPECT_EQ(t.points[2].steps, STEPS_B);
  EXPECT_EQ(t.points[3].steps, (AxisSteps{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(moves(),
            (std::vector{difference(STEPS_A, REFERENCE_POINT), difference(STEPS_B, STEPS_A),
                         difference(REFERENCE_POINT, STEPS_B)}));
  EXPECT_EQ(armPosition(), AxisSteps{});
}

TEST_F(CartesianTeachingTest, AModifiedPointMovesFromItsOwnPositionAndStaysOnEsc) {
  // The first F3 replaces point 1 by B; the second opens another entry, which ESC abandons. That
  // one ESC also ends the teaching, and point 1 keeps B.
  rig.type(TARGET_A + keys::f(3) + TARGET_B + keys::f(3) + keys::ESC);
  teachCartesian(k);

  const Trajectory& t = k.trajectory;
  ASSERT_EQ(t.pointCount, 1);
  EXPECT_EQ(t.points[1].steps, STEPS_B);
  // Back to the reference from where the arm stands, on the modified point.
  EXPECT_EQ(moves(),
            (std::vector{difference(STEPS_A, REFERENCE_POINT), difference(STEPS_B, STEPS_A),
                         difference(REFERENCE_POINT, STEPS_B)}));
  EXPECT_EQ(armPosition(), AxisSteps{});
}

TEST_F(CartesianTeachingTest, F5JogsTheNextPointsAndItsEscEndsTheWholeTeaching) {
  // F5 jogs point 2 from where A left the arm, and F3 there opens point 3. The single ESC leaves
  // both the jog and the Cartesian loop around it.
  rig.type(TARGET_A + keys::f(5) + "1" + keys::f(3) + "1" + keys::ESC);
  teachCartesian(k);

  const Trajectory& t = k.trajectory;
  ASSERT_EQ(t.pointCount, 3);
  EXPECT_EQ(t.points[1].steps, STEPS_A);
  AxisSteps jogged = STEPS_A;
  jogged[AXIS_BASE] += 100;
  EXPECT_EQ(t.points[2].steps, jogged);
  EXPECT_EQ(t.points[2].x, UNKNOWN_COORD);
  jogged[AXIS_BASE] += 100;
  EXPECT_EQ(t.points[3].steps, jogged);
  EXPECT_EQ(t.currentPoint, 0);
  EXPECT_EQ(armPosition(), AxisSteps{});
  EXPECT_EQ(k.lastKey().code, key::ESC);
}

TEST_F(CartesianTeachingTest, F4InTheJogTypesTheNextPoints) {
  rig.type("1" + keys::f(4) + TARGET_A + keys::f(4) + TARGET_B + keys::ESC);
  teachStepByStep(k);

  const Trajectory& t = k.trajectory;
  EXPECT_TRUE(k.menu.cartesianTeaching);
  ASSERT_EQ(t.pointCount, 3);
  const AxisSteps jogged = {100, 0, 0, 0, 0, 0};
  EXPECT_EQ(t.points[1].steps, jogged);
  EXPECT_EQ(t.points[1].x, UNKNOWN_COORD);
  EXPECT_EQ(t.points[2].steps, STEPS_A);
  EXPECT_EQ(t.points[2].x, 250);
  // The jog that F4 was pressed in ends on the last typed point.
  EXPECT_EQ(t.points[3].steps, STEPS_B);
  // B keeps its steps but loses the coordinates it was typed with, while point 2 above still has x
  // = 250.
  EXPECT_EQ(t.points[3].x, UNKNOWN_COORD);
  EXPECT_EQ(moves(),
            (std::vector{difference(jogged, REFERENCE_POINT), difference(STEPS_A, jogged),
                         difference(STEPS_B, STEPS_A), difference(REFERENCE_POINT, STEPS_B)}));
  EXPECT_EQ(armPosition(), AxisSteps{});
}

TEST_F(CartesianTeachingTest, F4DoesNothingWithoutTheCartesianConditions) {
  const struct {
    const char* what;
    bool sensors, referenceFile, modifying;
  } cases[] = {
      {"parallel port", false, true, false},
      {"no POSITION.INI", true, false, false},
      {"a point being modified", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    k.startup.sensorsAvailable = c.sensors;
    k.startup.referenceFileFound = c.referenceFile;
    k.teaching.modifyingPoint = c.modifying;
    k.menu.cartesianTeaching = false;
    k.trajectory.currentPoint = 4;
    // F4 must be swallowed so that the jog goes on to read F3, which ends this loop.
    rig.type(keys::f(4) + keys::f(3));
    jogLoop(k, cartesianTeachingSwitch(k));
    EXPECT_EQ(k.trajectory.currentPoint, 4);
    EXPECT_FALSE(k.menu.cartesianTeaching);
    EXPECT_EQ(rig.console.keysLeft(), 0u);
    EXPECT_TRUE(k.lastKey().isExtended(key::F3));
  }
}

TEST_F(CartesianTeachingTest, F4AtPoint1000EndsTheTeachingWithTheLimitMessage) {
  Trajectory& t = k.trajectory;
  // Starting at 999 makes A point 1000, so the F4 that follows is the press that meets the limit.
  t.currentPoint = MAX_POINT - 1;
  rig.type(TARGET_A + keys::f(4) + "X");  // X dismisses the message
  teachCartesianFromJog(k);

  EXPECT_EQ(t.pointCount, MAX_POINT);
  EXPECT_EQ(t.currentPoint, MAX_POINT);
  EXPECT_EQ(t.points[MAX_POINT].steps, STEPS_A);
  EXPECT_EQ(k.lastKey().code, key::ESC);
  EXPECT_TRUE(rig.console.showedMessage("On ne peut aller au-delà de 1000 points. !!!"));
  EXPECT_EQ(rig.console.keysLeft(), 1u);
  EXPECT_EQ(armPosition(), STEPS_A);  // the enclosing teaching brings it back
}

}  // namespace
}  // namespace korva
