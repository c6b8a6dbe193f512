#include "trajectory/playback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_table.h"
#include "move_trace.h"
#include "rig.h"
#include "screen/bars.h"
#include "screen/frame.h"
#include "watched_rig.h"

namespace korva {
namespace {

using test::Rig;
using test::TracedMove;

constexpr int16_t CALIBRATION_COUNT = 20000;  // time requests a second
constexpr uint64_t STEP_WAIT_PER_SPEED = 67;  // us: round(20000 / 300)
constexpr uint64_t PAUSE_UNIT_US = 100000;

// One move of the arm as playback should make it.
struct Leg {
  int16_t from, to;
  int16_t speed;       // whose step wait the move runs at
  int16_t pauseAfter;  // 100 ms units waited before the next move
};

TrajectoryPoint point(AxisSteps steps, int16_t pause, int16_t speed) {
  TrajectoryPoint p;
  p.steps = steps;
  p.x = p.y = p.z = UNKNOWN_COORD;
  p.pause = pause;
  p.speed = speed;
  return p;
}

std::vector<Leg> operator+(std::vector<Leg> a, const std::vector<Leg>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class PlaybackTest : public ::testing::Test {
 protected:
  PlaybackTest() : k(rig.korva) {
    k.startup.calibrationCount = CALIBRATION_COUNT;
    k.driver.configureDriver(MOTOR_CARD_PORT, STEP_WAIT_PER_SPEED * START_SPEED_SETTING);
    Trajectory& t = k.trajectory;
    t.points[1] = point({40, 0, 0, 0, 0, 0}, 3, 5);
    t.points[2] = point({40, -30, 20, 0, 0, 0}, 0, 12);
    t.points[3] = point({0, -30, 20, 10, -10, 5}, 7, 2);
    t.pointCount = 3;
  }

  void typeWhenAsked(const std::string& keys) { rig.typeWhenAsked(keys); }

  void expectLegs(const std::vector<Leg>& legs) {
    const Trajectory& t = k.trajectory;
    std::vector<TracedMove> moves = test::tracedMoves(rig.trace, MOTOR_CARD_PORT);
    ASSERT_EQ(moves.size(), legs.size());
    for (size_t i = 0; i < legs.size(); ++i) {
      const Leg& leg = legs[i];
      SCOPED_TRACE("move " + std::to_string(i) + ", point " + std::to_string(leg.from) + " to " +
                   std::to_string(leg.to));
      std::array<int32_t, 6> expected{};
      bool moving = false;
      for (int axis = 0; axis < AXIS_COUNT; ++axis) {
        expected[axis] = t.points[leg.to].steps[axis] - t.points[leg.from].steps[axis];
        moving = moving || expected[axis] != 0;
      }
      EXPECT_EQ(moves[i].displacement, expected);
      if (moving) {
        EXPECT_EQ(moves[i].stepWaitUs, STEP_WAIT_PER_SPEED * leg.speed);
      }
      if (i + 1 < legs.size()) {
        EXPECT_EQ(moves[i + 1].startUs - moves[i].endUs, PAUSE_UNIT_US * leg.pauseAfter);
      }
    }
  }

  void expectHome() {
    EXPECT_EQ(k.trajectory.currentPoint, 0);
    for (int axis = 0; axis < AXIS_COUNT; ++axis) EXPECT_EQ(rig.arm.position(axis), 0);
    EXPECT_EQ(k.lastKey().code, key::ESC);
    EXPECT_EQ(rig.console.keysLeft(), 0u);
  }

  Rig rig;
  Korva& k;
};

// Each move at the speed of the point it goes to, then that point's pause;
// back to the loop-back point at the speed of the last move.
const std::vector<Leg> FIRST_CYCLE_LOOP_1 = {
    {0, 1, 5, 3}, {1, 2, 12, 0}, {2, 3, 2, 7}, {3, 1, 2, 0}};
const std::vector<Leg> LATER_CYCLE_LOOP_1 = {{1, 2, 12, 0}, {2, 3, 2, 7}, {3, 1, 2, 0}};
const std::vector<Leg> HOME_FROM_1 = {{1, 0, START_SPEED_SETTING, 0}};

TEST_F(PlaybackTest, OneCycleRunsThroughTheTrajectoryAndHome) {
  k.trajectory.loopPoint = 1;
  rig.type(keys::f(2));
  typeWhenAsked(keys::ESC);
  playTrajectory(k);

  expectLegs(FIRST_CYCLE_LOOP_1 + HOME_FROM_1);
  expectHome();
  EXPECT_EQ(k.playback.cycleCount, 1);
  EXPECT_EQ(k.playback.cycleNumber, 1);
  EXPECT_EQ(k.driver.speedDelay(), STEP_WAIT_PER_SPEED * START_SPEED_SETTING);
  EXPECT_NE(rig.row(2).find("R E S T I T U T I O N   D ' U N E   T R A J E C T O I R E"),
            std::string::npos);
}

struct CycleCase {
  const char* name;
  std::string keys;  // all typed before the first cycle ends
  int16_t cycleCount;
  int16_t cyclesRun;
};

void PrintTo(const CycleCase& c, std::ostream* os) {
  *os << c.name;
}

class CycleCountTest : public PlaybackTest, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(CycleCountTest, RunsTheCyclesAskedFor) {
  const CycleCase& c = GetParam();
  k.trajectory.loopPoint = 1;
  rig.type(c.keys);
  typeWhenAsked(keys::ESC);
  playTrajectory(k);

  std::vector<Leg> legs = FIRST_CYCLE_LOOP_1;
  for (int cycle = 2; cycle <= c.cyclesRun; ++cycle) legs = legs + LATER_CYCLE_LOOP_1;
  expectLegs(legs + HOME_FROM_1);
  expectHome();
  EXPECT_EQ(k.playback.cycleNumber, c.cyclesRun);
  EXPECT_EQ(rig.screen.text(MESSAGE_ROW, 30, 4), rightAligned(c.cycleCount, 4));
}

INSTANTIATE_TEST_SUITE_P(
    Playback, CycleCountTest,
    ::testing::Values(
        CycleCase{"Three", keys::f(1) + "3" + keys::ENTER + keys::f(2), 3, 3},
        // A key typed during a cycle is seen and dropped at its end.
        CycleCase{"TwoWithKeysDropped", keys::f(1) + "2" + keys::ENTER + keys::f(2) + "x", 2, 2},
        // 0: until Esc, which only ends the cycle that is running.
        CycleCase{"ZeroUntilEsc",
                  keys::f(1) + "0" + keys::ENTER + keys::f(2) + "x" + keys::f(5) + keys::ESC, 0, 3},
        CycleCase{"ZeroStoppedAtOnce", keys::f(1) + "0" + keys::ENTER + keys::f(2) + keys::ESC, 0,
                  1}),
    test::CaseName{});

class LeaveAtOnceTest : public PlaybackTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(LeaveAtOnceTest, MovesNothing) {
  k.trajectory.speedSetting = 15;
  rig.type(GetParam());
  playTrajectory(k);

  EXPECT_TRUE(rig.writesTo(MOTOR_CARD_PORT).empty());
  EXPECT_EQ(k.playback.cycleNumber, 0);
  expectHome();
  EXPECT_EQ(k.driver.speedDelay(), STEP_WAIT_PER_SPEED * 15);  // the trajectory speed again
}

INSTANTIATE_TEST_SUITE_P(Playback, LeaveAtOnceTest,
                         ::testing::Values(keys::ESC,
                                           keys::f(1) + keys::ESC,  // Esc in the count entry
                                           keys::f(1) + "12" + keys::ESC,
                                           "a;" + keys::f(5) + keys::ESC));  // ignored keys

TEST_F(PlaybackTest, ASecondRunStartsFromTheLoopPointAndCountsFromOne) {
  k.trajectory.loopPoint = 2;
  for (int p = 0; p <= 4; ++p) k.directives[p].passCount = 9;
  rig.type(keys::f(2));
  typeWhenAsked(keys::f(2));
  typeWhenAsked(keys::ESC);
  playTrajectory(k);

  expectLegs({{0, 1, 5, 3},
              {1, 2, 12, 0},
              {2, 3, 2, 7},
              {3, 2, 2, 0},  // first run
              {2, 3, 2, 7},
              {3, 2, 2, 0},  // second run
              {2, 0, START_SPEED_SETTING, 0}});
  expectHome();
  EXPECT_EQ(k.playback.cycleNumber, 1);
  for (int p = 0; p <= 3; ++p) EXPECT_EQ(k.directives[p].passCount, 0) << "point " << p;
  EXPECT_EQ(k.directives[4].passCount, 9);  // not part of the trajectory
}

class LastPointLoopTest : public PlaybackTest, public ::testing::WithParamInterface<int16_t> {};

// Every cycle after the first starts on the last point: it ends there at
// once instead of running on past the trajectory. A loop-back point beyond
// the trajectory (a file may hold one) is taken as the last point.
TEST_P(LastPointLoopTest, EndsEachLaterCycleAtOnce) {
  k.trajectory.loopPoint = GetParam();
  rig.type(keys::f(1) + "3" + keys::ENTER + keys::f(2));
  typeWhenAsked(keys::ESC);
  playTrajectory(k);

  expectLegs({{0, 1, 5, 3},
              {1, 2, 12, 0},
              {2, 3, 2, 7},
              {3, 3, 2, 0},  // first cycle
              {3, 3, 2, 0},  // second
              {3, 3, 2, 0},  // third
              {3, 0, START_SPEED_SETTING, 0}});
  expectHome();
  EXPECT_EQ(k.playback.cycleNumber, 3);
}

INSTANTIATE_TEST_SUITE_P(Playback, LastPointLoopTest, ::testing::Values(3, 7));

// With a count of 0 the cycle number wraps round after 32767 cycles; the arm
// still goes home from the loop-back point when Esc ends the run.
TEST(PlaybackCycles, EscAfterTheCycleNumberWrapsRoundStillGoesHome) {
  test::WatchedRig w;
  Trajectory& t = w.k.trajectory;
  t.points[1] = point({3, 0, 0, 0, 0, 0}, 0, 1);
  t.pointCount = 1;
  t.loopPoint = 1;  // each later cycle is a single loop-back move
  bool escTyped = false;
  w.ports.onWrite = [&](uint16_t, uint8_t) {
    if (escTyped || w.k.playback.cycleNumber >= 0) return;
    w.type(keys::ESC);
    escTyped = true;
  };
  // The Esc that ended the cycles is used up; another leaves playback.
  w.platform.beforeKeyWait = [&] {
    if (escTyped && w.console.keysLeft() == 0) w.type(keys::ESC);
  };
  w.type(keys::f(1) + "0" + keys::ENTER + keys::f(2));

  playTrajectory(w.k);

  EXPECT_TRUE(escTyped);
  EXPECT_EQ(w.k.playback.cycleNumber, INT16_MIN);
  EXPECT_EQ(w.arm().position(AXIS_BASE), 0);
  EXPECT_EQ(t.currentPoint, 0);
}

TEST_F(PlaybackTest, ShowsPointAndCycleProgressOnTheMessageRow) {
  showBar(k, BAR_PLAYBACK);
  k.trajectory.currentPoint = 2;
  k.playback.cycleNumber = 1;
  k.playback.cycleCount = 0;
  showCycleHeader(k);

  EXPECT_EQ(rig.row(MESSAGE_ROW),
            "     Point n°   2 /  3       Cycle n°   1 /  0 " + std::string(33, ' '));
  EXPECT_EQ(rig.screen.at(6, MESSAGE_ROW).attr, 0x07);
  EXPECT_EQ(rig.screen.at(15, MESSAGE_ROW).attr, 0x70);
  EXPECT_EQ(rig.screen.at(23, MESSAGE_ROW).attr, 0x70);
  EXPECT_EQ(rig.screen.at(39, MESSAGE_ROW).attr, 0x70);
  EXPECT_EQ(rig.screen.at(47, MESSAGE_ROW).attr, 0x70);

  k.trajectory.currentPoint = 3;
  k.playback.cycleNumber = 12;
  showProgress(k);
  EXPECT_EQ(rig.screen.text(MESSAGE_ROW, 15, 33), "  3 /  3       Cycle n°  12 /  0 ");
}

}  // namespace
}  // namespace korva
