#include "trajectory/playback.h"

#include <gtest/gtest.h>

#include <deque>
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
    ::testing::Values(CycleCase{"Three", keys::f(1) + "3" + keys::ENTER + keys::f(2), 3, 3},
                      // A key typed during a cycle is seen and dropped at its end.
                      // Keys typed during a cycle are dropped at its end.
                      CycleCase{"TwoWithKeysDropped",
                                keys::f(1) + "2" + keys::ENTER + keys::f(2) + "x" + keys::f(5), 2,
                                2}),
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
  w.platform.addObserver({.waitingForKey = [&] {
    if (escTyped && w.console.keysLeft() == 0) w.type(keys::ESC);
  }});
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

// Long moves, so a key typed while the arm moves comes in the middle of one.
struct StopBench {
  StopBench() {
    k.startup.calibrationCount = CALIBRATION_COUNT;
    Trajectory& t = k.trajectory;
    t.points[1] = point({400, 0, 0, 0, 0, 0}, 3, 5);
    t.points[2] = point({400, -300, 200, 0, 0, 0}, 0, 12);
    t.pointCount = 2;
    t.loopPoint = 1;
  }
  // At each key wait the arm as the program counts it and as it stands,
  // then the next keys.
  void atKeyWaits(std::deque<std::string> keys) {
    w.platform.addObserver({.waitingForKey = [this, keys]() mutable {
      if (keys.empty() || w.platform.keyPressed()) return;
      counted.push_back(armPosition(k.trajectory));
      actual.push_back(w.armSteps());
      bars.push_back(w.row(MESSAGE_ROW));
      w.type(keys.front());
      keys.pop_front();
    }});
  }
  std::vector<std::array<int32_t, 6>> displacements() const {
    std::vector<std::array<int32_t, 6>> out;
    for (const TracedMove& m : test::tracedMoves(w.rig.trace, MOTOR_CARD_PORT))
      out.push_back(m.displacement);
    return out;
  }
  void expectHome() {
    EXPECT_EQ(w.armSteps(), AxisSteps{});
    EXPECT_EQ(k.trajectory.currentPoint, 0);
    EXPECT_FALSE(k.trajectory.stoppedAt);
  }

  test::WatchedRig w;
  Korva& k = w.k;
  std::vector<AxisSteps> counted, actual;
  std::vector<std::string> bars;
};

const std::string PLAYBACK_BAR_ITEM = "F1 │ Nombre de cycles :";

// Esc, Space, or either behind a stray key: the arm stops at the step it
// was making, where the program counts it, and the bar comes back.
TEST(PlaybackStop, EscOrSpaceStopsTheArmAtTheNextStep) {
  const struct {
    const char* name;
    std::string typed;
  } cases[] = {{"Esc", keys::ESC},
               {"Space", " "},
               {"Ctrl-C then Esc", "\x03" + keys::ESC},
               {"an extended key then Space", keys::f(5) + " "}};
  test::forEachRow(cases, [&](const auto& c) {
    StopBench b;
    b.w.type(keys::f(2));
    b.w.typeAfterSteps(100, c.typed);
    b.atKeyWaits({keys::ESC});
    playTrajectory(b.k);

    ASSERT_EQ(b.counted.size(), 1u) << c.name;
    EXPECT_EQ(b.counted[0], (AxisSteps{100, 0, 0, 0, 0, 0})) << c.name;
    EXPECT_EQ(b.actual[0], b.counted[0]) << c.name;
    EXPECT_NE(b.bars[0].find(PLAYBACK_BAR_ITEM), std::string::npos) << c.name << ": " << b.bars[0];
    // Esc at the bar takes the arm home from where it stopped.
    using D = std::array<int32_t, 6>;
    EXPECT_EQ(b.displacements(), (std::vector<D>{{100, 0, 0, 0, 0, 0}, {-100, 0, 0, 0, 0, 0}}))
        << c.name;
    b.expectHome();
    EXPECT_EQ(b.w.console.keysLeft(), 0u) << c.name;
  });
}

// Other keys, the scan codes of Space and Esc among them (Alt-D, Alt-]),
// are dropped and the cycle runs to its end.
TEST(PlaybackStop, AnotherKeyIsDroppedAndTheCycleGoesOn) {
  StopBench b;
  b.w.type(keys::f(2));
  b.w.typeAfterSteps(100, "x" + keys::extended(0x20) + keys::extended(0x1B) + keys::f(1));
  b.atKeyWaits({keys::ESC});
  playTrajectory(b.k);

  using D = std::array<int32_t, 6>;
  EXPECT_EQ(b.displacements(), (std::vector<D>{{400, 0, 0, 0, 0, 0},
                                               {0, -300, 200, 0, 0, 0},
                                               {0, 300, -200, 0, 0, 0},
                                               {-400, 0, 0, 0, 0, 0}}));
  EXPECT_EQ(b.counted.at(0), b.k.trajectory.points[1].steps);
  EXPECT_EQ(b.k.playback.cycleNumber, 1);
  b.expectHome();
}

// A stop that comes with a move's last step, or during a pause, leaves the
// arm on the point; a count of 0 runs until the stop.
TEST(PlaybackStop, StopsOnAPointAndEndsACountOfZero) {
  StopBench b;
  b.w.type(keys::f(1) + "0" + keys::ENTER + keys::f(2));
  b.w.typeAfterSteps(400 + 500 + 500 + 500 + 500, keys::ESC);  // two cycles, the last step
  b.atKeyWaits({keys::ESC});
  playTrajectory(b.k);

  EXPECT_EQ(b.counted.at(0), b.k.trajectory.points[1].steps);
  EXPECT_EQ(b.actual.at(0), b.counted.at(0));
  EXPECT_EQ(b.k.playback.cycleNumber, 2);
  b.expectHome();
}

TEST(PlaybackStop, EscDuringAPauseEndsIt) {
  StopBench b;
  b.w.type(keys::f(2));
  // The first unit of the pause of point 1 is being waited.
  b.w.platform.addObserver({.screenShown = [&b, typed = false]() mutable {
    if (typed || b.k.trajectory.currentPoint != 1) return;
    b.w.type(keys::ESC);
    typed = true;
  }});
  b.atKeyWaits({keys::ESC});
  playTrajectory(b.k);

  const std::vector<TracedMove> moves = test::tracedMoves(b.w.rig.trace, MOTOR_CARD_PORT);
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[1].startUs - moves[0].endUs, PAUSE_UNIT_US);
  EXPECT_EQ(b.counted.at(0), b.k.trajectory.points[1].steps);
  b.expectHome();
}

// F2 after a stop runs on from where the arm stands to the point it was
// heading for.
TEST(PlaybackStop, ASecondRunGoesOnFromWhereTheArmStopped) {
  StopBench b;
  b.w.type(keys::f(2));
  b.w.typeAfterSteps(100, keys::ESC);
  b.atKeyWaits({keys::f(2), keys::ESC});
  playTrajectory(b.k);

  using D = std::array<int32_t, 6>;
  EXPECT_EQ(b.displacements(), (std::vector<D>{{100, 0, 0, 0, 0, 0},
                                               {300, 0, 0, 0, 0, 0},
                                               {0, -300, 200, 0, 0, 0},
                                               {0, 300, -200, 0, 0, 0},
                                               {-400, 0, 0, 0, 0, 0}}));
  EXPECT_EQ(b.counted.at(1), b.k.trajectory.points[1].steps);  // the loop-back point
  b.expectHome();
}

}  // namespace
}  // namespace korva
