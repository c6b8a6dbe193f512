// The program from its entry, on the simulated arm: reference, teaching,
// playback and the end, as a user walks through them.
#include <gtest/gtest.h>

#include <string>

#include "move_trace.h"
#include "rig.h"

namespace korva {
namespace {

using test::Rig;

// Where the automatic reference leaves the simulated arm: the program run
// up to its main menu.
struct Homed {
  std::array<int32_t, 6> position{};
  uint64_t steps = 0;
};

Homed homedArm() {
  Rig rig;
  rig.type(keys::ENTER + keys::f(1));
  EXPECT_EQ(rig.run(), -1);
  Homed h;
  for (int axis = 0; axis < AXIS_COUNT; ++axis) h.position[axis] = rig.arm.position(axis);
  h.steps = rig.arm.steps();
  return h;
}

TEST(WholeProgram, TeachesThreePointsAndPlaysThemTwice) {
  const Homed homed = homedArm();

  Rig rig;
  // Keys the user types once the cycles are over; typed earlier they would
  // be seen at the end of the first cycle.
  rig.typeWhenAsked(keys::ESC + keys::ESC + "O");
  rig.type(keys::ENTER +                                            // splash: keep the card
           keys::f(1) +                                             // automatic reference
           keys::f(1) +                                             // teaching, nothing to erase
           "1" + keys::f(3) + "2" + keys::f(3) + "3" + keys::ESC +  // three jogged points
           keys::f(3) + keys::f(2) +                                // playback without the I/O
           keys::f(1) + "2" + keys::ENTER + keys::f(2));            // two cycles
  EXPECT_EQ(rig.run(), 0);

  const Trajectory& t = rig.korva.trajectory;
  ASSERT_EQ(t.pointCount, 3);
  EXPECT_EQ(t.points[1].steps, (AxisSteps{100, 0, 0, 0, 0, 0}));
  EXPECT_EQ(t.points[2].steps, (AxisSteps{100, -100, 0, 0, 0, 0}));
  EXPECT_EQ(t.points[3].steps, (AxisSteps{100, -100, 100, 0, 0, 0}));
  EXPECT_EQ(t.currentPoint, 0);
  EXPECT_EQ(rig.korva.playback.cycleNumber, 2);
  EXPECT_TRUE(rig.typedAll());

  // Back on the reference, after 300 steps jogged, 300 back, and two cycles
  // of 600.
  for (int axis = 0; axis < AXIS_COUNT; ++axis)
    EXPECT_EQ(rig.arm.position(axis), homed.position[axis]) << "axis " << axis;
  EXPECT_EQ(rig.arm.steps(), homed.steps + 1800);

  // The last moves: home after the teaching, the two cycles, and the move
  // home from the loop-back point, which is point 0 itself.
  const std::vector<test::TracedMove> moves = test::tracedMoves(rig.trace, MOTOR_CARD_PORT);
  const std::vector<std::array<int32_t, 6>> tail = {
      {-100, 100, -100, 0, 0, 0},                                                     //
      {100, 0, 0, 0, 0, 0},       {0, -100, 0, 0, 0, 0},      {0, 0, 100, 0, 0, 0},   //
      {-100, 100, -100, 0, 0, 0}, {100, 0, 0, 0, 0, 0},       {0, -100, 0, 0, 0, 0},  //
      {0, 0, 100, 0, 0, 0},       {-100, 100, -100, 0, 0, 0},                         //
      {0, 0, 0, 0, 0, 0}};
  ASSERT_GE(moves.size(), tail.size());
  for (size_t i = 0; i < tail.size(); ++i)
    EXPECT_EQ(moves[moves.size() - tail.size() + i].displacement, tail[i]) << "move " << i;
}

}  // namespace
}  // namespace korva
