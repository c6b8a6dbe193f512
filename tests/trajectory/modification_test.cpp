/*
 * Runs the test-and-modify mode from typed keys and checks that the point numbers, the recorded
 * steps and the simulated arm still agree after moves, insertions, deletions and re-teaching.
 * TestModifyBench sets up four points and lets the mode run until its keys are used up, so the
 * state is read just where the last key left it. CartesianBench adds what teaching by coordinates
 * needs, and TestStopBench types keys in the middle of a move. Directives are checked along with
 * the points, because their links and jump destinations hold point numbers that an edit shifts.
 */
#include "trajectory/modification.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <string>
#include <vector>

#include "cartesian_targets.h"
#include "case_table.h"
#include "ioprog/compiler.h"
#include "ioprog/directive_table.h"
#include "move_trace.h"
#include "screen/frame.h"
#include "screen_runner.h"
#include "trajectory/arm_moves.h"
#include "trajectory/point_edits.h"
#include "watched_rig.h"

namespace korva {
namespace {

constexpr int16_t CALIBRATION_COUNT = 20000;  // 67 wait iterations a speed unit

// The same function key means something else in each menu: F1 is SPEED, BACK, AGAIN or PAUSE
// depending on where the program stands. Choose the constant by the menu that is open at that
// moment, or a script will read wrongly while still sending the right key.
const std::string MODIFY = keys::f(4);  // the modification sub-menu
const std::string SPEED = keys::f(1);   // in the sub-menu
const std::string DELETE = keys::f(2);
const std::string ADD = keys::f(3);
const std::string CHANGE = keys::f(4);
const std::string BACK = keys::f(1);  // in the main loop
const std::string NEXT = keys::f(2);
const std::string LOOP = keys::f(3);

// The 7, the 4 and the speed are marks: they show whether an edit kept a record, copied it or
// cleared it. A coordinate still at 7 was not recomputed, and a pause of 0 on a new point was not
// copied.
TrajectoryPoint point(int16_t base, int16_t shoulder, int16_t speed) {
  TrajectoryPoint p;
  p.steps = {base, shoulder, 0, 0, 0, 0};
  p.x = p.y = p.z = 7;
  p.pause = 4;
  p.speed = speed;
  return p;
}

// Four taught points whose positions tell them apart.
struct TestModifyBench : test::ScreenRunner {
  explicit TestModifyBench() {
    k.startup.calibrationCount = CALIBRATION_COUNT;
    k.driver.configureDriver(MOTOR_CARD_PORT, 0);
    applySpeed(k, k.trajectory.speedSetting);
    Trajectory& t = k.trajectory;
    // Point 3, for example, gets base 300, shoulder -30 and speed 15. Point 0 is left as it is by
    // default, with its steps at 0, and is not included in pointCount.
    for (int16_t i = 1; i <= 4; ++i) t.points[i] = point(100 * i, -10 * i, 5 * i);
    t.pointCount = 4;
  }
  // The run ends with the keys, so a script need not close with Esc. That matters because leaving
  // the mode takes the arm back to point 0, and the state to be checked would be lost.
  void keys(const std::string& keys) {
    rig.typeEachWhenAsked(keys);
    runUntilKeysEnd(testAndModify);
  }
  // Where the simulated arm stands, independent of what the program believes, narrowed to the 16
  // bits of a recorded step so that it compares directly with a point.
  AxisSteps arm() const {
    AxisSteps p{};
    for (int axis = 0; axis < AXIS_COUNT; ++axis)
      p[axis] = static_cast<int16_t>(rig.arm.position(axis));
    return p;
  }
  // Runs from point 0 to pointCount inclusive, so four points give five values. One comparison
  // then checks both the order of the points and their number.
  std::vector<int16_t> bases() const {
    std::vector<int16_t> out;
    for (int i = 0; i <= k.trajectory.pointCount; ++i)
      out.push_back(k.trajectory.points[i].steps[AXIS_BASE]);
    return out;
  }
  // Each batch typed once the program waits with the one before used up,
  // as a prompt drops keys typed ahead of it.
  void keysWhenAsked(std::deque<std::string> batches) {
    // The lambda is mutable because it consumes its own copy of the batches, one at a time, across
    // the waits for a key.
    platform.addObserver({.waitingForKey = [this, batches]() mutable {
      if (console.keysLeft() == 0 && !batches.empty()) {
        type(batches.front());
        batches.pop_front();
      }
    }});
    runUntilKeysEnd(testAndModify);
  }
  // The mark tells an error message from the same words shown in another way.
  bool showedError(const std::string& text) const {
    return console.showedMessage(text + std::string(test::ERROR_MARK));
  }
};

// In a row, currentPoint is where the mode must stand after the last key. Deleting goes back to
// the point the arm came from: at point 2, reached from 1, it leaves 1 current and the old point 3
// becomes 2. Inserting makes the copy current, so an insertion at 2 ends on 3. A jog press adds
// 100 to the base, so the re-teaching of point 1 with two presses gives 300.
TEST(TestAndModify, StepsAndEditsLeaveTheArmOnTheNumberedPoint) {
  const struct {
    const char* what;
    std::string keys;
    int16_t currentPoint;
    std::vector<int16_t> bases;  // base steps of points 0..pointCount
    // A null entry means that no message is looked for.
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
      // A new point is reached from the one it follows, whose copy it is.
      {"insert after the last, then delete it at once",
       NEXT + NEXT + NEXT + NEXT + MODIFY + ADD + keys::ESC + DELETE + "o",
       4,
       {0, 100, 200, 300, 400},
       nullptr},
      {"back from a point inserted by jog",
       NEXT + NEXT + MODIFY + ADD + "1" + keys::ESC + keys::ESC + BACK,
       2,
       {0, 100, 200, 300, 300, 400},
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
    // The rule behind every row: whatever was edited or refused, the arm stands on the steps of
    // the current point.
    EXPECT_EQ(b.arm(), b.k.trajectory.current().steps);
    if (c.error) {
      EXPECT_TRUE(b.showedError(c.error));
    }
  }
}

using test::difference;
using test::OUT_OF_REACH;
using test::STEPS_A;
using test::STEPS_B;
using test::TARGET_A;
using test::TARGET_B;
const std::string BY_COORDINATES = keys::f(2);  // the teaching mode's choice
const std::string AGAIN = keys::f(1);           // bar 5 after a target
const std::string PAUSE = keys::f(1);           // bar 13
const std::string POINT_SPEED = keys::f(2);
const std::string COORDINATES = keys::f(3);

// The bench with the card, POSITION.INI and its angles: coordinates offered.
struct CartesianBench : TestModifyBench {
  CartesianBench() {
    k.startup.sensorsAvailable = true;
    k.startup.referenceFileFound = true;
    k.reference.calibration = test::CALIBRATION;
  }
  // Rebuilt from the traffic on the motor card's port, so moves that cancel each other out are
  // still seen, which the final position alone would hide.
  std::vector<std::array<int32_t, 6>> moves() const {
    return test::displacements(rig.trace, MOTOR_CARD_PORT);
  }
};

// Checks the way travelled as well as the end. A refused target adds no move and leaves the copied
// steps and the 7 in x, while an accepted one brings its own x, 250 for the first target and 0 for
// the second. An inserted point has pause 0 and the speed of the point before it; a re-taught one
// keeps its pause of 4.
TEST(TestAndModify, PointsInsertedAndReTaughtByCoordinates) {
  const AxisSteps point1 = {100, -10, 0, 0, 0, 0};
  const AxisSteps point2 = {200, -20, 0, 0, 0, 0};
  const struct {
    const char* what;
    std::string keys;
    int16_t currentPoint;
    std::vector<int16_t> bases;  // base steps of points 0..pointCount
    int16_t x, pause, speed;     // of the current point
    // The number of the point the arm came from, by which BACK and a deletion find their way. For
    // a new point it is the one it was inserted after.
    int16_t arrivedFrom;         // of the current point
    // Written as the positions to be reached in turn; the loop below turns them into
    // displacements.
    std::vector<AxisSteps> moves;
  } cases[] = {
      {"insert in the middle",
       NEXT + NEXT + MODIFY + ADD + BY_COORDINATES + TARGET_A + keys::ESC,
       3,
       {0, 100, 200, -2454, 300, 400},
       250,
       0,
       10,
       2,
       {point1, point2, STEPS_A}},
      {"Esc in the form asks again",
       NEXT + MODIFY + ADD + BY_COORDINATES + "12" + keys::ESC + TARGET_A + keys::ESC,
       2,
       {0, 100, -2454, 200, 300, 400},
       250,
       0,
       5,
       1,
       {point1, STEPS_A}},
      {"insert at point 0",
       MODIFY + ADD + BY_COORDINATES + TARGET_A + keys::ESC,
       1,
       {0, -2454, 100, 200, 300, 400},
       250,
       0,
       0,
       0,
       {STEPS_A}},
      // The arm stayed on the copied point: the new one is reached from it.
      {"a refused target keeps the copy, its record included but for the link",
       NEXT + NEXT + MODIFY + ADD + BY_COORDINATES + OUT_OF_REACH + keys::ESC,
       3,
       {0, 100, 200, 200, 300, 400},
       7,
       0,
       10,
       2,
       {point1, point2}},
      {"refused, then typed again",
       NEXT + MODIFY + ADD + BY_COORDINATES + OUT_OF_REACH + AGAIN + TARGET_A + keys::ESC,
       2,
       {0, 100, -2454, 200, 300, 400},
       250,
       0,
       5,
       1,
       {point1, STEPS_A}},
      {"a second target moves from the first",
       NEXT + MODIFY + ADD + BY_COORDINATES + TARGET_A + AGAIN + TARGET_B + keys::ESC,
       2,
       {0, 100, 5828, 200, 300, 400},
       0,
       0,
       5,
       1,
       {point1, STEPS_A, STEPS_B}},
      {"re-teach",
       NEXT + MODIFY + CHANGE + BY_COORDINATES + COORDINATES + TARGET_A + keys::ESC,
       1,
       {0, -2454, 200, 300, 400},
       250,
       4,
       5,
       0,
       {point1, STEPS_A}},
      {"re-teach twice, and Esc in the form",
       NEXT + NEXT + MODIFY + CHANGE + BY_COORDINATES + COORDINATES + TARGET_A + AGAIN + "3" +
           keys::ESC + TARGET_B + keys::ESC,
       2,
       {0, 100, 5828, 300, 400},
       0,
       4,
       10,
       1,
       {point1, point2, STEPS_A, STEPS_B}},
      {"re-teach refused",
       NEXT + MODIFY + CHANGE + BY_COORDINATES + COORDINATES + OUT_OF_REACH + keys::ESC,
       1,
       {0, 100, 200, 300, 400},
       7,
       4,
       5,
       0,
       {point1}},
      {"pause and speed only",
       NEXT + MODIFY + CHANGE + BY_COORDINATES + PAUSE + "12" + keys::ENTER + POINT_SPEED + "30" +
           keys::ENTER + PAUSE + keys::ESC + keys::ESC,
       1,
       {0, 100, 200, 300, 400},
       7,
       12,
       30,
       0,
       {point1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CartesianBench b;
    b.keys(c.keys);
    const Trajectory& t = b.k.trajectory;
    EXPECT_EQ(t.currentPoint, c.currentPoint);
    EXPECT_EQ(b.bases(), c.bases);
    EXPECT_EQ(t.current().x, c.x);
    EXPECT_EQ(t.current().pause, c.pause);
    EXPECT_EQ(t.current().speed, c.speed);
    EXPECT_EQ(b.k.directives[t.currentPoint].arrivedFrom, c.arrivedFrom);
    EXPECT_EQ(b.arm(), t.current().steps);
    std::vector<std::array<int32_t, 6>> moves;
    // The arm starts at 0 on each axis. The positions of points 1 and 2 thus become two equal
    // moves of 100 on the base and -10 on the shoulder.
    AxisSteps from{};
    for (const AxisSteps& to : c.moves) {
      moves.push_back(difference(to, from));
      from = to;
    }
    EXPECT_EQ(b.moves(), moves);
    // Still in the sub-menu, drawn afresh.
    EXPECT_TRUE(b.row(2).find("T E S T   E T   M O D I F I C A T I O N") != std::string::npos);
  }
}

TEST(TestAndModify, TheCoordinateScreensShowThePointBeforeTheNewOneAndThePointsPauseAndSpeed) {
  // The keys run out while the coordinate screen is up, so the screen can be read as the operator
  // would see it.
  CartesianBench insert;
  insert.keys(NEXT + NEXT + MODIFY + ADD + BY_COORDINATES);
  // The new point would be number 3, but the form still shows the one being copied, with its
  // coordinates.
  EXPECT_EQ(insert.rig.screen.text(5, 2, 13), "Point N°    2");
  EXPECT_EQ(insert.rig.screen.text(10, 3, 12), "X =        7");
  EXPECT_TRUE(insert.row(21).find("Esc │ Annulation") != std::string::npos);

  CartesianBench modify;
  modify.keys(NEXT + NEXT + MODIFY + CHANGE + BY_COORDINATES);
  EXPECT_EQ(modify.rig.screen.text(5, 2, 13), "Point N°    2");
  EXPECT_TRUE(modify.row(20).find("F3 │ Coordonnées") != std::string::npos);
  // The pause of 4 and the speed of 10 belong to point 2, the one being re-taught.
  EXPECT_EQ(modify.rig.screen.text(20, 24, 3), "  4");
  EXPECT_EQ(modify.rig.screen.text(20, 49, 3), " 10");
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
  // The point being copied keeps its coordinates; losing them too would mean the jog had worked on
  // the original.
  EXPECT_EQ(t.points[2].x, 7);
}

TEST(TestAndModify, InsertingAndDeletingMoveTheDirectivesWithThePoints) {
  TestModifyBench b;
  DirectiveTable& d = b.k.directives;
  // Each tempo carries the number of its point, so the value found after an edit tells which entry
  // moved there: 12 at index 3 is the directive that was at 2.
  for (int16_t i = 0; i <= 4; ++i) {
    d[i].defined = true;
    d[i].tempo = 10 + i;
    d[i].passCount = i;
  }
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
  // Called directly, with no step of the arm before it, so the count can be compared with the
  // value just set.
  insertPointAfterCurrent(counted.k.trajectory, counted.k.directives);
  EXPECT_EQ(counted.k.directives[1].passCount, 2);

  TestModifyBench del;
  DirectiveTable& e = del.k.directives;
  for (int16_t i = 0; i <= 4; ++i) e[i].tempo = 10 + i;
  del.keys(NEXT + NEXT + MODIFY + DELETE + "O");
  EXPECT_EQ(e[2].tempo, 13);
  EXPECT_EQ(e[3].tempo, 14);
  EXPECT_EQ(e[4].tempo, 0);  // the old last entry is left empty
}

// Jump destinations are stored as point numbers, so an edit has to renumber them. In the first row
// with a deletion, the arm stands on 2 with no link set, so the deletion goes back to 0; the old
// point 3 is now 2, and two steps forward go to 1 and then by the jump to 2, whose base is still
// 300. The base tells which taught point was reached, whatever its number has become.
TEST(TestAndModify, CompiledJumpsStillLandOnTheSameTaughtPointsAfterDeletesAndInserts) {
  const std::string MAIN_LOOP = keys::ESC;  // from the sub-menu
  const struct {
    const char* what;
    std::string program;  // over points 1..4, whose bases are 100..400
    int16_t start;        // the point the arm stands on
    std::string keys;
    int16_t currentPoint;
    int16_t base;
  } cases[] = {
      {"without edits 1 jumps to 3", ".1 [ .3 ]\n", 0, NEXT + NEXT, 3, 300},
      {"a deleted point before the destination", ".1 [ .3 ]\n", 2,
       MODIFY + DELETE + "O" + MAIN_LOOP + NEXT + NEXT, 2, 300},
      {"a jump to the deleted point lands on the one after it", ".1 [ .3 ]\n", 0,
       NEXT + NEXT + MODIFY + DELETE + "O" + MAIN_LOOP + NEXT, 3, 400},
      {"a point inserted before the jumping point", ".1 [ .3 ]\n", 0,
       MODIFY + ADD + keys::ESC + MAIN_LOOP + NEXT + NEXT, 4, 300},
      // The compiler writes the default destination as the next point's
      // number; the new point takes it over from the point before.
      {"the new point leads on, not to itself", ".1 [ S0 ]\n", 0,
       NEXT + MODIFY + ADD + keys::ESC + MAIN_LOOP + NEXT, 3, 200},
      {"a backward jump over an inserted point", ".3 [ .2 ]\n", 1,
       MODIFY + ADD + keys::ESC + MAIN_LOOP + NEXT + NEXT + NEXT, 3, 200},
  };
  test::forEachRow(cases, [&](const auto& c) {
    SCOPED_TRACE(c.what);
    TestModifyBench b;
    // Stops the row here if the text does not compile, as the moves below would then prove nothing
    // about jumps.
    ASSERT_TRUE(compileText(c.program, b.k.trajectory.pointCount, b.k.directives).succeeded());
    // Set by hand because compileText fills in the directives but is not handed these flags.
    b.k.ioProgram.programLoaded = true;
    b.k.ioProgram.withIO = true;
    b.k.trajectory.currentPoint = c.start;
    // Brings the arm to the starting point by the driver, as the point number alone moves nothing
    // and the last check compares the two.
    b.k.driver.moveToPoint(AxisSteps{}, b.k.trajectory.current().steps);
    b.keys(c.keys);
    EXPECT_EQ(b.k.trajectory.currentPoint, c.currentPoint);
    EXPECT_EQ(b.k.trajectory.current().steps[AXIS_BASE], c.base);
    EXPECT_EQ(b.arm(), b.k.trajectory.current().steps);
  });
}

TEST(TestAndModify, F6CompilesTheProgramTextForThePointsOfTheTrajectory) {
  // The trajectory has four points, so a directive for point 4 compiles and one for point 5 is
  // refused.
  const struct {
    std::string text;
    bool loaded;
  } cases[] = {{".4 [ S1 ]\n", true}, {".5 [ S1 ]\n", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TestModifyBench b;
    b.rig.writeFile("prog.txt", c.text);
    // Starts from the opposite of the expected flag, so that a compilation which left it alone
    // would fail the test in either row.
    b.k.ioProgram.programLoaded = !c.loaded;
    // The file name goes in a batch of its own: typed along with F6 it would be dropped by the
    // prompt.
    b.keysWhenAsked({MODIFY + keys::f(6), "prog.txt" + keys::ENTER + keys::ENTER});
    EXPECT_EQ(b.k.ioProgram.programLoaded, c.loaded);
    EXPECT_EQ(b.k.directives[4].defined, c.loaded);
    // Back in the sub-menu, drawn afresh.
    EXPECT_TRUE(b.row(22).find("F6 │ Compiler un texte") != std::string::npos);
  }
}

TEST(TestAndModify, F5EditsAProgramTextThatF6ThenCompiles) {
  TestModifyBench b;
  // ^K D saves; letters arrive with their case swapped by Caps Lock.
  b.keysWhenAsked(
      {MODIFY + keys::f(5),
       "prog.txt" + keys::ENTER + keys::ENTER + ".2 [ s1 ]" + keys::ENTER + "\x0b" + "d",
       keys::f(6), "prog.txt" + keys::ENTER + keys::ENTER});
  // Typed in lower case, both the file name and the s of S1 arrive in capitals.
  EXPECT_EQ(b.rig.file("PROG.TXT"), ".2 [ S1 ]\n");
  EXPECT_TRUE(b.k.ioProgram.programLoaded);
  EXPECT_TRUE(b.k.directives[2].defined);
  EXPECT_TRUE(b.row(22).find("F5 │ Editer un texte") != std::string::npos);
}

TEST(TestAndModify, DeletingAPointReachedByABackwardJumpKeepsNumberAndPositionsTogether) {
  TestModifyBench b;
  b.k.trajectory.currentPoint = 1;
  b.k.driver.moveToPoint(AxisSteps{}, b.k.trajectory.points[1].steps);
  // Point 1 was reached from point 3 by a directive's jump.
  b.k.directives[1].arrivedFrom = 3;
  b.keys(MODIFY + DELETE + "O");
  const Trajectory& t = b.k.trajectory;
  EXPECT_EQ(t.pointCount, 3);
  EXPECT_EQ(t.currentPoint, 2);  // the old point 3, moved down
  EXPECT_EQ(t.current().steps[AXIS_BASE], 300);
  EXPECT_EQ(b.arm(), t.current().steps);
}

TEST(TestAndModify, AfterADeleteThePauseFieldHoldsTheNewCurrentPointsPause) {
  TestModifyBench b;
  // Differs from the 4 of the other points. If the field still held the deleted point's pause, the
  // Esc would store 4 here.
  b.k.trajectory.points[1].pause = 9;
  // An entry given up with Esc in the jog's pause field stores the field.
  b.keys(NEXT + NEXT + MODIFY + DELETE + "O" + CHANGE + keys::f(1) + keys::ESC + keys::ESC);
  EXPECT_EQ(b.k.trajectory.currentPoint, 1);
  EXPECT_EQ(b.k.trajectory.points[1].pause, 9);
}

TEST(TestAndModify, StaleLinksNeverSendTheArmPastTheTrajectory) {
  TestModifyBench b;
  b.k.trajectory.currentPoint = 2;
  b.k.driver.moveToPoint(AxisSteps{}, b.k.trajectory.points[2].steps);
  // A number far beyond the four points. BACK ignores such a link and goes to the point numbered
  // one lower instead.
  b.k.directives[2].arrivedFrom = 700;  // as a .TDC file may bring
  b.keys(BACK);
  EXPECT_EQ(b.k.trajectory.currentPoint, 1);
  EXPECT_EQ(b.arm(), b.k.trajectory.points[1].steps);
}

TEST(TestAndModify, InsertingAtAThousandPointsIsRefused) {
  TestModifyBench b;
  // The count alone is raised, which is enough for the refusal; the points up there are not filled
  // in.
  b.k.trajectory.pointCount = MAX_POINT;
  b.keys(MODIFY + ADD);
  EXPECT_TRUE(b.showedError("On ne peut aller au-delà de 1000 points."));
  EXPECT_EQ(b.k.trajectory.pointCount, MAX_POINT);
  EXPECT_EQ(b.k.trajectory.currentPoint, 0);
}

// Both ends, 0 and the point count of 4, are accepted. A 9 is refused and asked again, so that row
// needs an Esc to give up, and the former 2 stays.
TEST(TestAndModify, TheLoopBackPointIsBoundedByThePointCount) {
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

// Every point is shifted by the difference between the new and the old trajectory speed. From 10
// to 1 that is -9: 50 becomes 41, 10 becomes 1, and 5 would become -4 and is raised to 3. With no
// difference the floor is not applied either, so the row with 0 and -4 comes out untouched.
TEST(TestAndModify, TheSpeedShiftMovesEveryPointWithAFloorAndNoCeiling) {
  const std::vector<int16_t> TAUGHT = {5, 10, 15, 50};
  // Speeds above 99, as files of the DOS program hold them.
  const std::vector<int16_t> FROM_A_FILE = {5, 150, 15, 120};
  const struct {
    std::vector<int16_t> before;  // points 1..4, at trajectory speed 10
    std::string typed;
    std::vector<int16_t> speeds;
  } cases[] = {
      {TAUGHT, "1\r", {3, 1, 6, 41}},        // 10 to 1: results of 0 or less become 3
      {TAUGHT, "15\r", {10, 15, 20, 55}},    // 10 to 15
      {TAUGHT, "99\r", {94, 99, 104, 139}},  // 10 to 99: no upper bound
      {TAUGHT, keys::ESC, TAUGHT},
      {FROM_A_FILE, "11\r", {6, 151, 16, 121}},
      {FROM_A_FILE, "5\r", {3, 145, 10, 115}},
      // No change changes nothing, whether Esc or the same speed again.
      {FROM_A_FILE, keys::ESC, FROM_A_FILE},
      {FROM_A_FILE, "10\r", FROM_A_FILE},
      {{0, -4, 10, 150}, "10\r", {0, -4, 10, 150}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TestModifyBench b;
    for (int i = 1; i <= 4; ++i) b.k.trajectory.points[i].speed = c.before[i - 1];
    b.keys(MODIFY + SPEED + c.typed);
    std::vector<int16_t> speeds;
    for (int i = 1; i <= 4; ++i) speeds.push_back(b.k.trajectory.points[i].speed);
    EXPECT_EQ(speeds, c.speeds);
    // Point 0 takes no part in the shift; the floor would otherwise have raised it to 3 in some
    // rows.
    EXPECT_EQ(b.k.trajectory.points[0].speed, 0);
    EXPECT_EQ(b.k.dos.screen.bellCount(), 0) << "no message";
    // The driver's delay has to follow the trajectory speed, also when Esc leaves it at 10, where
    // it is 670.
    EXPECT_EQ(b.k.driver.speedDelay(), 67 * b.k.trajectory.speedSetting);
  }
}

TEST(TestAndModify, EscLeavesOnTheReference) {
  TestModifyBench b;
  // The first Esc closes the sub-menu and the second leaves the mode, which takes the arm back to
  // the reference.
  b.rig.typeEachWhenAsked(NEXT + NEXT + MODIFY + keys::ESC + keys::ESC);
  // Called directly because here the mode has to return by itself, not be ended by a lack of keys.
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
  EXPECT_EQ(b.rig.screen.text(4, 6, 70),
            "Point N°   1 /  4      Point de rebouclage :   1       Vitesse :   10 ");
  EXPECT_EQ(b.rig.screen.text(5, 2, 78), repeated("─", 78));
  EXPECT_EQ(b.rig.screen.text(7, 23, 14), "Axe 1     100 ");
  EXPECT_EQ(b.rig.screen.text(9, 23, 14), "Axe 2     -10 ");
  EXPECT_TRUE(b.row(2).find("T E S T   E T   M O D I F I C A T I O N") != std::string::npos);
}

// Long steps, so a key typed while the arm moves comes in the middle of one.
struct TestStopBench {
  // Each of the two steps moves a single axis, 400 on the base and then 300 down on the shoulder.
  // The number of steps made before a key thus gives the stopping place directly.
  TestStopBench() {
    k.startup.calibrationCount = CALIBRATION_COUNT;
    applySpeed(k, k.trajectory.speedSetting);
    Trajectory& t = k.trajectory;
    t.points[1] = point(400, 0, 5);
    t.points[2] = point(400, -300, 5);
    t.pointCount = 2;
  }
  // At each key wait the arm as the program counts it and as it stands,
  // then the next keys; the keys' end ends the mode's run.
  void run(std::deque<std::string> keys) {
    w.platform.addObserver({.waitingForKey = [this, keys]() mutable {
      // A key still waiting means that the program is not idle yet. The positions are recorded at
      // a wait with nothing typed, and before the next batch can set off another move.
      if (keys.empty() || w.platform.keyPressed()) return;
      // Kept side by side because a stopped move is where the program's count and the arm could
      // part.
      counted.push_back(armPosition(k.trajectory));
      actual.push_back(w.armSteps());
      w.type(keys.front());
      keys.pop_front();
    }});
    // The mode returns normally when Esc leaves it; otherwise running out of keys throws, which
    // here is just the end of the script.
    try {
      testAndModify(k);
    } catch (const HeadlessKeysExhausted&) {
    }
  }
  std::vector<std::array<int32_t, 6>> displacements() const {
    std::vector<std::array<int32_t, 6>> out;
    for (const test::TracedMove& m : test::tracedMoves(w.rig.trace, MOTOR_CARD_PORT))
      out.push_back(m.displacement);
    return out;
  }

  test::WatchedRig w;
  // A reference into w, so w has to be declared first: members are initialised in the order of
  // their declaration.
  Korva& k = w.k;
  std::vector<AxisSteps> counted, actual;
};

using Steps = std::array<int32_t, 6>;

// The key that stops the step is used up by doing so. An Esc typed in mid-move does not leave the
// mode as well, which the single recorded wait shows; it takes the second Esc to go home, by a
// move of -100 from where the arm stopped.
TEST(TestAndModifyStop, EscOrSpaceStopsAStepAndEscThenLeavesFromThere) {
  test::forEachRow({keys::ESC, std::string(" ")}, [&](const std::string& stop) {
    TestStopBench b;
    b.w.type(NEXT);
    b.w.typeAfterSteps(100, stop);
    b.run({keys::ESC});

    ASSERT_EQ(b.counted.size(), 1u);
    EXPECT_EQ(b.counted[0], (AxisSteps{100, 0, 0, 0, 0, 0}));
    EXPECT_EQ(b.actual[0], b.counted[0]);
    EXPECT_EQ(b.displacements(), (std::vector<Steps>{{100, 0, 0, 0, 0, 0}, {-100, 0, 0, 0, 0, 0}}));
    EXPECT_EQ(b.w.armSteps(), AxisSteps{});
    EXPECT_EQ(b.k.trajectory.currentPoint, 0);
    // The stopped position must not outlive the move that started from it, or later moves would be
    // reckoned from the wrong place.
    EXPECT_FALSE(b.k.trajectory.stoppedAt);
  });
}

// Another key does not stop the step; it keeps its turn, as typed ahead.
TEST(TestAndModifyStop, AnotherKeyKeepsItsTurn) {
  TestStopBench b;
  b.w.type(NEXT);
  b.w.typeAfterSteps(100, NEXT);
  b.run({keys::ESC});

  EXPECT_EQ(b.counted.at(0), b.k.trajectory.points[2].steps);
  EXPECT_EQ(
      b.displacements(),
      (std::vector<Steps>{{400, 0, 0, 0, 0, 0}, {0, -300, 0, 0, 0, 0}, {-400, 300, 0, 0, 0, 0}}));
}

// The header's point stays the one the stopped step left; stepping back
// goes from where the arm stands, and a re-teaching starts on the point.
TEST(TestAndModifyStop, TheNextMovesStartWhereTheArmStopped) {
  const struct {
    const char* name;
    std::string keys;
    // Compared with the moves that directly follow the stopped one; the jog in the second row adds
    // its own move after these, which is not compared.
    std::vector<Steps> after;  // the moves after the stopped one
  } cases[] = {
      {"back", BACK, {{-400, 100, 0, 0, 0, 0}}},
      {"re-taught by jog", MODIFY + CHANGE + "1" + keys::ESC, {{0, 100, 0, 0, 0, 0}}},
  };
  test::forEachRow(cases, [&](const auto& c) {
    TestStopBench b;
    b.w.type(NEXT + NEXT);
    // The count runs over both moves: 400 steps complete the first, so the key arrives with the
    // shoulder at -100. The second NEXT was typed ahead and does not stop the first move.
    b.w.typeAfterSteps(400 + 100, keys::ESC);  // the second step, 100 steps in
    b.run({c.keys});

    EXPECT_EQ(b.counted.at(0), (AxisSteps{400, -100, 0, 0, 0, 0})) << c.name;
    EXPECT_EQ(b.actual.at(0), b.counted.at(0)) << c.name;
    std::vector<Steps> moves = b.displacements();
    // Guards the iterators below, which would run past the end if a move were missing.
    ASSERT_GE(moves.size(), 2 + c.after.size()) << c.name;
    EXPECT_EQ(moves[1], (Steps{0, -100, 0, 0, 0, 0})) << c.name;
    EXPECT_EQ(std::vector<Steps>(moves.begin() + 2, moves.begin() + 2 + c.after.size()), c.after)
        << c.name;
    EXPECT_EQ(b.k.trajectory.current().steps, b.w.armSteps()) << c.name;
    EXPECT_FALSE(b.k.trajectory.stoppedAt) << c.name;
  });
}

}  // namespace
}  // namespace korva
