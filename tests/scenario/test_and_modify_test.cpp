// Tests et Modifs from the program's entry, on the simulated arm: a taught
// trajectory walked through, edited, and played.
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <string>
#include <vector>

#include "cartesian_targets.h"
#include "move_trace.h"
#include "rig.h"

namespace korva {
namespace {

using test::Rig;
using Position = std::array<int32_t, AXIS_COUNT>;

// Keys typed one stage at a time: each stage is typed once the program
// waits with the keys of the one before used up, which is when the arm has
// finished what they asked.
struct Stage {
  const char* what;
  std::string keys;
  AxisSteps armAfter;  // the arm from the reference once the keys are used up
  int16_t currentPoint;
};

const AxisSteps P0{};
const AxisSteps P1 = {100, 0, 0, 0, 0, 0};
const AxisSteps P2 = {100, -100, 0, 0, 0, 0};
const AxisSteps P3 = {100, -100, 100, 0, 0, 0};
const AxisSteps P4 = {200, -100, 100, 0, 0, 0};
const AxisSteps INSERTED = {0, -100, 0, 0, 0, 0};      // P2 with the base jogged back
const AxisSteps RETAUGHT = {200, -100, 200, 0, 0, 0};  // P4 with the elbow jogged

const std::string NEXT = keys::f(2);
const std::string BACK = keys::f(1);

TEST(TestAndModifyScenario, WalksEditsAndPlaysATaughtTrajectory) {
  Rig rig;
  const std::vector<Stage> stages = {
      {"the reference", keys::ENTER + keys::f(1), P0, 0},
      {"four points taught, then Tests et Modifs without the I/O",
       keys::f(1) + "1" + keys::f(3) + "2" + keys::f(3) + "3" + keys::f(3) + "1" + keys::ESC +
           keys::f(2) + keys::f(2),
       P0, 0},
      {"to point 1", NEXT, P1, 1},
      {"to point 2", NEXT, P2, 2},
      {"to point 3", NEXT, P3, 3},
      {"to point 4", NEXT, P4, 4},
      {"no point after the last", NEXT, P4, 4},
      {"back to point 3", BACK, P3, 3},
      {"point 3 deleted: back on point 2", keys::f(4) + keys::f(2) + "O", P2, 2},
      {"a point inserted after 2, jogged", keys::f(3) + "a" + keys::ESC, INSERTED, 3},
      {"to the last point, the old point 4", keys::ESC + NEXT, P4, 4},
      {"point 4 re-taught by jog, its speed set to 30",
       keys::f(4) + keys::f(4) + "3" + keys::f(2) + "30" + keys::ENTER + keys::ESC, RETAUGHT, 4},
      {"a point added after the last and deleted at once: back on the last",
       keys::f(3) + keys::ESC + keys::f(2) + "O", RETAUGHT, 4},
      {"loop-back point 2, speed 20",
       keys::ESC + keys::f(3) + "2" + keys::ENTER + keys::f(4) + keys::f(1) + "20" + keys::ENTER,
       RETAUGHT, 4},
      {"out of the mode; playback of two cycles",
       keys::ESC + keys::ESC + keys::f(3) + keys::f(2) + keys::f(1) + "2" + keys::ENTER +
           keys::f(2),
       P2, 2},
      {"the end", keys::ESC + keys::ESC + "O", P0, 0},
  };

  // Where the arm stood, and the current point, when each stage's keys were
  // used up.
  std::vector<Position> arm;
  std::vector<int16_t> current;
  std::deque<Stage> toType(stages.begin(), stages.end());
  rig.platform.addObserver({.waitingForKey = [&] {
    if (rig.console.keysLeft() != 0) return;
    if (arm.size() < stages.size() - toType.size()) {
      Position p{};
      for (int axis = 0; axis < AXIS_COUNT; ++axis) p[axis] = rig.arm.position(axis);
      arm.push_back(p);
      current.push_back(rig.korva.trajectory.currentPoint);
    }
    if (!toType.empty()) {
      rig.type(toType.front().keys);
      toType.pop_front();
    }
  }});
  EXPECT_EQ(rig.run(), 0);
  ASSERT_TRUE(toType.empty());
  ASSERT_EQ(arm.size(), stages.size() - 1);  // the last stage ends the program

  const Position homed = arm[0];
  for (size_t i = 0; i < arm.size(); ++i) {
    SCOPED_TRACE(stages[i].what);
    for (int axis = 0; axis < AXIS_COUNT; ++axis)
      EXPECT_EQ(arm[i][axis] - homed[axis], stages[i].armAfter[axis]) << "axis " << axis;
    EXPECT_EQ(current[i], stages[i].currentPoint);
  }
  EXPECT_TRUE(rig.console.showedMessage("Vous êtes déja sur le dernier point. !!!"));

  const Trajectory& t = rig.korva.trajectory;
  ASSERT_EQ(t.pointCount, 4);
  const std::vector<AxisSteps> points = {P0, P1, P2, INSERTED, RETAUGHT};
  for (int p = 0; p <= 4; ++p) EXPECT_EQ(t.points[p].steps, points[p]) << "point " << p;
  EXPECT_EQ(t.loopPoint, 2);
  EXPECT_EQ(t.speedSetting, 20);
  // Taught at 10, the re-taught point at 30, all shifted by 10.
  const std::vector<int16_t> speeds = {t.points[1].speed, t.points[2].speed, t.points[3].speed,
                                       t.points[4].speed};
  EXPECT_EQ(speeds, (std::vector<int16_t>{20, 20, 20, 40}));
  EXPECT_EQ(rig.korva.playback.cycleNumber, 2);
  EXPECT_EQ(t.currentPoint, 0);
  for (int axis = 0; axis < AXIS_COUNT; ++axis)
    EXPECT_EQ(rig.arm.position(axis), homed[axis]) << "axis " << axis;

  // The playback: points 1 to 4 and back to 2, then 3, 4 and back to 2, and
  // home from there when playback is left.
  const std::vector<test::TracedMove> moves = test::tracedMoves(rig.trace, MOTOR_CARD_PORT);
  const std::vector<std::pair<AxisSteps, AxisSteps>> legs = {
      {P0, P1},       {P1, P2},       {P2, INSERTED},       {INSERTED, RETAUGHT},
      {RETAUGHT, P2}, {P2, INSERTED}, {INSERTED, RETAUGHT}, {RETAUGHT, P2},
      {P2, P0}};
  ASSERT_GE(moves.size(), legs.size());
  const size_t first = moves.size() - legs.size();
  for (size_t i = 0; i < legs.size(); ++i) {
    EXPECT_EQ(moves[first + i].displacement, test::difference(legs[i].second, legs[i].first))
        << "move " << i;
  }
}

}  // namespace
}  // namespace korva
