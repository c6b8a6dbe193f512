// Cartesian teaching from the program's entry, on the simulated card with
// POSITION.INI in the working directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "move_trace.h"
#include "rig.h"

namespace korva {
namespace {

using test::Rig;
using Position = std::array<int32_t, AXIS_COUNT>;

const std::vector<int16_t> CALIBRATION = {10, -20, 30, 45, -90, 600};

std::string form(int x, int y, int z, int hand, int wrist, int opening) {
  std::string keys;
  for (int v : {x, y, z, hand, wrist, opening}) keys += std::to_string(v) + keys::ENTER;
  return keys;
}

// The motor positions of each target with the angles of CALIBRATION,
// worked out from the formulas (see the kinematics tests).
const AxisSteps STEPS_A = {-2454, 5320, -7847, -1601, -1601, 0};
const AxisSteps STEPS_B = {5828, 5320, -7847, -1601, -1601, 0};
const AxisSteps STEPS_C = {307, 5270, -7897, 1601, -5872, 2000};
const AxisSteps STEPS_D = {-1074, 6643, -8595, -2313, 712, 300};

// Where the simulator's arm stood after each move of the trace: the sum of
// every move from the start, homing included.
std::vector<Position> positionsAfterMoves(const Rig& rig) {
  std::vector<Position> out;
  Position p{};
  for (const test::TracedMove& m : test::tracedMoves(rig.trace, MOTOR_CARD_PORT)) {
    for (int axis = 0; axis < AXIS_COUNT; ++axis) p[axis] += m.displacement[axis];
    out.push_back(p);
  }
  return out;
}

Position plus(const Position& homed, const AxisSteps& steps) {
  Position p = homed;
  for (int axis = 0; axis < AXIS_COUNT; ++axis) p[axis] += steps[axis];
  return p;
}

TEST(CartesianScenario, TeachesByCoordinatesSwitchesToTheJogAndBackAndPlaysThePoints) {
  Rig rig;
  rig.writeFile("POSITION.INI", test::wordBytes(CALIBRATION));
  // The arm as the automatic reference leaves it, noted at the main menu.
  std::optional<Position> homed;
  rig.atKeyWait = [&] {
    if (!homed && rig.row(2).find("M E N U") != std::string::npos) {
      homed.emplace();
      for (int axis = 0; axis < AXIS_COUNT; ++axis) (*homed)[axis] = rig.arm.position(axis);
    }
  };
  // Typed once the cycle is over, else the cycle would see it.
  rig.typeWhenAsked(keys::ESC + keys::ESC + "O");
  rig.type(keys::ENTER + keys::f(1) +                         // card, automatic reference
           keys::f(1) + keys::f(2) +                          // teaching, cartesian mode
           form(250, 0, 135, 0, 0, 0) + keys::f(4) +          // point 1
           form(0, -250, 135, 0, 0, 0) + keys::f(4) +         // point 2
           form(0, 400, 280, 90, 30, 2000) +                  // point 3
           keys::f(5) + "1" +                                 // point 4: jog the base
           keys::f(4) + form(100, 100, 250, -20, -45, 300) +  // point 5, typed again
           keys::ESC +                                        // end of the teaching
           keys::f(3) + keys::f(2) +                          // playback without the I/O
           keys::f(1) + "1" + keys::ENTER + keys::f(2));      // one cycle
  EXPECT_EQ(rig.run(), 0);
  ASSERT_TRUE(homed);
  EXPECT_TRUE(rig.typedAll());

  AxisSteps jogged = STEPS_C;
  jogged[AXIS_BASE] += JOG_STEP_START;
  const Trajectory& t = rig.korva.trajectory;
  ASSERT_EQ(t.pointCount, 5);
  const std::vector<AxisSteps> points = {STEPS_A, STEPS_B, STEPS_C, jogged, STEPS_D};
  for (int p = 1; p <= 5; ++p) EXPECT_EQ(t.points[p].steps, points[p - 1]) << "point " << p;
  EXPECT_EQ(t.points[3].z, 280);
  EXPECT_EQ(t.points[4].x, UNKNOWN_COORD);  // jogged
  EXPECT_EQ(t.points[5].x, UNKNOWN_COORD);  // the jog F4 was pressed in ends on it

  // The playback: the five points, back to the loop-back point 0, and the
  // move home from there, which makes no step.
  const std::vector<Position> after = positionsAfterMoves(rig);
  ASSERT_GE(after.size(), 7u);
  const size_t first = after.size() - 7;
  for (int p = 1; p <= 5; ++p)
    EXPECT_EQ(after[first + p - 1], plus(*homed, points[p - 1])) << "at point " << p;
  EXPECT_EQ(after[first + 5], *homed);
  for (int axis = 0; axis < AXIS_COUNT; ++axis)
    EXPECT_EQ(rig.arm.position(axis), (*homed)[axis]) << "axis " << axis;
}

TEST(CartesianScenario, StartUpAsksForTheReferenceAgainAfterAnOutOfReachTarget) {
  Rig rig;
  rig.writeFile("POSITION.INI", test::wordBytes(CALIBRATION));
  // Each time the reference choice comes up (a key can be waited for more
  // than once on one screen).
  int choiceScreens = 0;
  bool choiceShown = false;
  // The main menu's keys come once it waits: an Esc typed during the homing
  // would stop it.
  bool endTyped = false;
  rig.platform.addObserver({.waitingForKey = [&] {
    const bool shown = rig.row(21).find("F1 │ Automatique") != std::string::npos;
    if (shown && !choiceShown) ++choiceScreens;
    choiceShown = shown;
    if (rig.console.keysLeft() == 0 && !endTyped) {
      rig.type(keys::ESC + "O");  // the main menu, then the end
      endTyped = true;
    }
  }});
  rig.type(keys::ENTER + keys::f(2) +                           // card, manual reference
           keys::f(4) + form(0, 0, 100, 0, 0, 0) + keys::ESC +  // out of reach, given up
           keys::f(1));                                         // the choice again: automatic
  EXPECT_EQ(rig.run(), 0);
  EXPECT_EQ(choiceScreens, 2);
  EXPECT_EQ(rig.korva.trajectory.pointCount, 0);
  EXPECT_TRUE(rig.korva.reference.gripperSensorMode);
}

}  // namespace
}  // namespace korva
