#include "drive/motor_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "rig.h"

namespace korva {

// Failures show trace lines instead of raw bytes.
static void PrintTo(const PortAccess& access, std::ostream* os) {
  *os << formatPortAccess(access);
}

namespace test {
namespace {

constexpr uint16_t DELAY = 100;  // wait iterations: apart from the settle and ramp counts
constexpr uint16_t PORT = MOTOR_CARD_PORT;

// The accesses a test expects, stamped with the virtual time the waits
// before them add up to.
class Script {
 public:
  Script& wait(uint64_t us) {
    now_ += us;
    return *this;
  }
  Script& out(uint8_t value) {
    accesses_.push_back({now_, true, PORT, value});
    return *this;
  }
  Script& in(uint8_t value) {
    accesses_.push_back({now_, false, PORT, value});
    return *this;
  }
  const std::vector<PortAccess>& accesses() const { return accesses_; }
  uint64_t now() const { return now_; }

 private:
  uint64_t now_ = 0;
  std::vector<PortAccess> accesses_;
};

// A driver on the simulated arm's card port, with the virtual clock and a
// recorded trace.
struct DriverRig {
  explicit DriverRig(RigOptions options = {}) : rig(options), driver(rig.platform) {
    driver.configureDriver(PORT, DELAY);
  }
  Rig rig;
  MotorDriver driver;

  SimArm& arm() { return rig.arm; }
  const std::vector<PortAccess>& trace() const { return rig.trace; }
  long reads() const {
    return std::count_if(trace().begin(), trace().end(), [](auto& a) { return !a.isWrite; });
  }
  std::vector<PortAccess> writes() const {
    std::vector<PortAccess> out;
    std::copy_if(trace().begin(), trace().end(), std::back_inserter(out),
                 [](auto& a) { return a.isWrite; });
    return out;
  }
};

// Switches far from where every axis starts, so no sensor changes unless a
// test places one.
RigOptions farSwitches() {
  RigOptions options;
  options.switches = {-100000, -100000, 100000, -100000, 100000, 100000};
  return options;
}

// ---------------------------------------------------------------- jogMove

// The latch and one step of a jog, as the driver writes them.
Script jogLatch(uint8_t direction) {
  Script s;
  s.wait(SETTLE_COUNT).out(direction | LATCH_STROBE);
  s.wait(DELAY + 3 * SETTLE_COUNT).out(direction & DIRECTION_BITS);
  s.wait(DELAY + SETTLE_COUNT + DELAY).out(0).wait(SETTLE_COUNT);
  return s;
}

void jogStepWrites(Script& s, uint8_t a, uint8_t b) {
  s.out(a).wait(DELAY).out(a & DIRECTION_BITS).wait(DELAY + SETTLE_COUNT).out(0);
  s.wait(SETTLE_COUNT).out(b).wait(DELAY).out(b & DIRECTION_BITS).wait(DELAY).out(0);
}

TEST(JogMove, OneStepWritesTheLatchAndOneStepWithNoRampWaitForOneMotorOrAPair) {
  struct Case {
    const char* what;
    uint8_t a, b, direction;
    std::array<int32_t, 6> moved;
  } cases[] = {
      {"base alone, towards smaller", 0x40, 0, 0x01, {-1, 0, 0, 0, 0, 0}},
      {"hand pair, opposite senses", 0x43, 0x44, 0x08, {0, 0, 0, -1, 1, 0}},
      {"gripper opening", 0x45, 0, 0x00, {0, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DriverRig d(farSwitches());
    d.driver.armGripperStop(true);
    const int16_t stepsDone = d.driver.jogMove(c.a, c.b, c.direction, 1);

    Script expected = jogLatch(c.direction);
    jogStepWrites(expected, c.a, c.b);
    EXPECT_EQ(d.trace(), expected.accesses());
    // The move ends on its last write: no ramp wait, no gripper look.
    EXPECT_EQ(d.rig.clock.nowMicroseconds(), expected.now());
    EXPECT_EQ(stepsDone, 1);
    EXPECT_EQ(d.driver.gripperStopArmed(), 1);
    for (int axis = 0; axis < AXIS_COUNT; ++axis) EXPECT_EQ(d.arm().position(axis), c.moved[axis]);
  }
}

TEST(JogMove, OneMotorTakesAsLongAsACoupledPair) {
  DriverRig single, pair;
  single.driver.jogMove(0x44, 0, 0, 50);
  pair.driver.jogMove(0x43, 0x44, 0, 50);
  EXPECT_EQ(single.rig.clock.nowMicroseconds(), pair.rig.clock.nowMicroseconds());
  EXPECT_EQ(single.arm().position(AXIS_WRIST), 50);
  EXPECT_EQ(single.arm().position(AXIS_HAND), 0);
  EXPECT_EQ(pair.arm().position(AXIS_HAND), 50);
}

std::vector<uint64_t> rising(uint64_t from, int count) {
  std::vector<uint64_t> out;
  for (int i = 0; i < count; ++i) out.push_back(from + RAMP_STEP * i);
  return out;
}

std::vector<uint64_t> falling(uint64_t from, int count) {
  std::vector<uint64_t> out;
  for (int i = 0; i < count; ++i) out.push_back(from - RAMP_STEP * i);
  return out;
}

std::vector<uint64_t> joined(std::initializer_list<std::vector<uint64_t>> parts) {
  std::vector<uint64_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The wait between the end of one step and the strobe of the next.
std::vector<uint64_t> rampGaps(const std::vector<PortAccess>& writes, uint8_t stepCodeA) {
  std::vector<uint64_t> gaps;
  bool firstStep = true;
  for (size_t i = 0; i < writes.size(); ++i) {
    if (writes[i].value != stepCodeA) continue;
    if (!firstStep) gaps.push_back(writes[i].us - writes[i - 1].us);
    firstStep = false;
  }
  return gaps;
}

TEST(JogMove, RampProfilesFollowTheMoveLength) {
  struct Case {
    int16_t steps;
    std::vector<uint64_t> gaps;
  } cases[] = {
      {1, {}},
      {10, {935, 920, 905, 890, 905, 920, 935, 950, 965}},
      {11, rising(965, 10)},
      {31, rising(965, 30)},
      {100, joined({falling(935, 30), std::vector<uint64_t>(39, 500), rising(515, 30)})},
      {1000, joined({falling(935, 30), std::vector<uint64_t>(939, 500), rising(515, 30)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("steps = " + std::to_string(c.steps));
    DriverRig d;
    const int16_t stepsDone = d.driver.jogMove(0x40, 0, 0, c.steps);
    const std::vector<PortAccess> writes = d.writes();
    EXPECT_EQ(rampGaps(writes, 0x40), c.gaps);
    EXPECT_EQ(stepsDone, c.steps);
    EXPECT_EQ(d.arm().position(AXIS_BASE), c.steps);
    // Each step keeps its own waits whatever the ramp does.
    uint64_t ramp = 0;
    for (uint64_t g : c.gaps) ramp += g;
    const uint64_t latch = jogLatch(0).now();
    const uint64_t step = 4 * DELAY + 2 * SETTLE_COUNT;
    EXPECT_EQ(d.rig.clock.nowMicroseconds(), latch + c.steps * step + ramp);
  }
}

TEST(JogMove, ArmedGripperClosingIsCutOnItsSensorAtMostOnce) {
  // The gripper closes (towards smaller positions) from `start`; its sensor
  // reads 1 below its switch at 0, so it comes on after start + 1 steps.
  // clang-format off
  struct Case {
    const char* what;
    uint8_t a, b;
    int16_t armed;
    int32_t start;  // steps
    int16_t steps;
    int16_t stepsDone;
    int16_t armedAfter;
    long reads;
  } cases[] = {
      {.what = "on after 200 of 1000: 300 more", .a = 0x45, .b = 0, .armed = 1, .start = 199,
       .steps = 1000, .stepsDone = 500, .armedAfter = 0, .reads = 200},
      {.what = "on with 301 left: cut by one", .a = 0x45, .b = 0, .armed = 1, .start = 698,
       .steps = 1000, .stepsDone = 999, .armedAfter = 0, .reads = 699},
      {.what = "on with 300 left: not shortened", .a = 0x45, .b = 0, .armed = 1, .start = 699,
       .steps = 1000, .stepsDone = 1000, .armedAfter = 0, .reads = 700},
      {.what = "on from the start: cut after the first step", .a = 0x45, .b = 0, .armed = -7,
       .start = -10, .steps = 1000, .stepsDone = 301, .armedAfter = 0, .reads = 1},
      {.what = "never on: full move, still armed", .a = 0x45, .b = 0, .armed = 1, .start = 5000,
       .steps = 1000, .stepsDone = 1000, .armedAfter = 1, .reads = 999},
      {.what = "on at the last step only: not looked for", .a = 0x45, .b = 0, .armed = 1,
       .start = 999, .steps = 1000, .stepsDone = 1000, .armedAfter = 1, .reads = 999},
      {.what = "not armed: not looked for", .a = 0x45, .b = 0, .armed = 0, .start = 199,
       .steps = 1000, .stepsDone = 1000, .armedAfter = 0, .reads = 0},
      {.what = "gripper as B: not looked for", .a = 0x44, .b = 0x45, .armed = 1, .start = 199,
       .steps = 1000, .stepsDone = 1000, .armedAfter = 1, .reads = 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RigOptions options = farSwitches();
    options.switches[AXIS_FINGER] = 0;
    DriverRig d(options);
    d.arm().setPosition(AXIS_FINGER, c.start);
    d.driver.armGripperStop(c.armed != 0);

    const int16_t stepsDone = d.driver.jogMove(c.a, c.b, GRIPPER_SENSOR_BIT | 0x10, c.steps);

    EXPECT_EQ(stepsDone, c.stepsDone);
    EXPECT_EQ(d.arm().position(AXIS_FINGER), c.start - c.stepsDone);
    EXPECT_EQ(d.driver.gripperStopArmed(), c.armedAfter);
    EXPECT_EQ(d.reads(), c.reads);
  }
}

TEST(JogMove, CutMoveSlowsDownOverItsLastThirtySteps) {
  RigOptions options = farSwitches();
  options.switches[AXIS_FINGER] = 0;
  DriverRig d(options);
  d.arm().setPosition(AXIS_FINGER, 199);
  d.driver.armGripperStop(true);
  d.driver.jogMove(GRIPPER_STEP_CODE, 0, GRIPPER_SENSOR_BIT, 1000);
  const std::vector<uint64_t> gaps = rampGaps(d.writes(), GRIPPER_STEP_CODE);
  ASSERT_EQ(gaps.size(), 499u);
  EXPECT_EQ(std::vector<uint64_t>(gaps.end() - 30, gaps.end()), rising(515, 30));
}

TEST(JogMove, RunsOnAFreshDriverWithTheGripperStopOff) {
  Rig rig;
  MotorDriver driver(rig.platform);
  driver.configureDriver(PORT, DELAY);
  driver.jogMove(GRIPPER_STEP_CODE, 0, 0, 20);
  EXPECT_EQ(rig.arm.position(AXIS_FINGER), 20);
}

TEST(JogMove, ACountBelowOneMovesNothing) {
  DriverRig d;
  EXPECT_EQ(d.driver.jogMove(0x40, 0, 0, 0), 0);
  EXPECT_TRUE(d.trace().empty());
}

// ------------------------------------------------------------ moveToPoint

Script pointLatch(uint8_t direction) {
  Script s;
  s.out(direction | LATCH_STROBE).wait(2 * SETTLE_COUNT).out(direction);
  s.wait(2 * SETTLE_COUNT).out(0);
  return s;
}

void idleSlot(Script& s) {
  s.wait(DELAY + SETTLE_COUNT).out(0);
}

void stepSlot(Script& s, int axis) {
  s.out(STEP_STROBE | axis).wait(DELAY).out(axis);
  idleSlot(s);
}

TEST(MoveToPoint, IdenticalPointsWriteTheLatchAndOnePassOfSixIdleSlots) {
  DriverRig d;
  const AxisSteps p = {10, -20, 30, -40, 50, -60};
  d.driver.moveToPoint(p, p);
  Script expected = pointLatch(0);
  for (int axis = 0; axis < AXIS_COUNT; ++axis) idleSlot(expected);
  EXPECT_EQ(d.trace(), expected.accesses());
  EXPECT_EQ(d.rig.clock.nowMicroseconds(), expected.now());
}

TEST(MoveToPoint, AnIdleAxisStillWaitsAndWritesZeroInEveryPass) {
  DriverRig d;
  d.driver.moveToPoint({0, 0, 5, 0, 0, 0}, {0, 0, 3, 0, 0, 0});
  Script expected = pointLatch(0x04);
  for (int pass = 0; pass < 2; ++pass) {
    for (int axis = 0; axis < AXIS_COUNT; ++axis)
      axis == AXIS_ELBOW ? stepSlot(expected, axis) : idleSlot(expected);
    expected.wait(SETTLE_COUNT);
  }
  for (int axis = 0; axis < AXIS_COUNT; ++axis) idleSlot(expected);
  EXPECT_EQ(d.trace(), expected.accesses());
  EXPECT_EQ(d.arm().position(AXIS_ELBOW), -2);
}

TEST(MoveToPoint, EveryAxisMakesItsDifferenceAtOneStepAPass) {
  struct Case {
    const char* what;
    AxisSteps from, to;
    uint8_t latch;
    uint64_t passes;  // with the last one, in which nothing moves
  } cases[] = {
      {"mixed senses and lengths", {0, 10, -5, 0, 7, 100}, {3, 0, 5, -1, 7, 99}, 0x80 | 0x2A, 11},
      {"far apart, upwards", {-30000, 0, 0, 0, 0, 0}, {30000, 0, 0, 0, 0, 0}, 0x80, 60001},
      {"far apart, downwards", {0, 0, 0, 0, 0, 32767}, {0, 0, 0, 0, 0, -32768}, 0x80 | 0x20, 65536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DriverRig d(farSwitches());
    for (int axis = 0; axis < AXIS_COUNT; ++axis) d.arm().setPosition(axis, c.from[axis]);
    const AxisSteps from = c.from, to = c.to;

    d.driver.moveToPoint(from, to);

    EXPECT_EQ(from, c.from);
    EXPECT_EQ(to, c.to);
    EXPECT_EQ(d.trace().front().value, c.latch);
    for (int axis = 0; axis < AXIS_COUNT; ++axis) EXPECT_EQ(d.arm().position(axis), c.to[axis]);
    // A pass costs a step wait and a settle wait per axis, one more step
    // wait per stepping axis, and a settle wait before the next pass.
    const uint64_t latch = 4 * SETTLE_COUNT;
    const uint64_t slots = c.passes * AXIS_COUNT * (DELAY + SETTLE_COUNT);
    const uint64_t betweenPasses = (c.passes - 1) * SETTLE_COUNT;
    EXPECT_EQ(d.rig.clock.nowMicroseconds(),
              latch + slots + betweenPasses + d.arm().steps() * DELAY);
  }
}

// A stop asked for after a pass ends the move there and reports where every
// axis stands, whichever way it went; one asked with the last step reports
// the target. Without a stop the move reports its target.
TEST(MoveToPoint, AStopBetweenPassesReportsWhereTheArmStands) {
  const AxisSteps from = {0, 10, -5, 0, 7, 100};
  const AxisSteps to = {4, 0, 5, -1, 7, 99};  // 10 passes with a step
  const struct {
    int stopAfter;  // passes; 0: no stop
    bool stopped;
    AxisSteps reached;
  } cases[] = {
      {0, false, to},
      {3, true, {3, 7, -2, -1, 7, 99}},
      {10, true, to},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stopAfter);
    DriverRig d(farSwitches());
    for (int axis = 0; axis < AXIS_COUNT; ++axis) d.arm().setPosition(axis, from[axis]);
    int asked = 0;
    const MoveEnd end = d.driver.moveToPoint(from, to, [&] { return ++asked == c.stopAfter; });

    EXPECT_EQ(end.stopped, c.stopped);
    EXPECT_EQ(end.reached, c.reached);
    for (int axis = 0; axis < AXIS_COUNT; ++axis)
      EXPECT_EQ(d.arm().position(axis), c.reached[axis]) << "axis " << axis;
    EXPECT_EQ(d.trace().back().value, 0);  // the last slot ended idle
  }
}

// -------------------------------------------------------------- homeAxes

// Where each axis stops: the first position at which its sensor has changed.
TEST(HomeAxes, EachAxisStepsTowardsItsSwitchFromEitherSide) {
  constexpr std::array<int32_t, 6> SWITCHES = {-150, -120, 90, -60, 80, 40};
  struct Case {
    const char* what;
    std::array<int32_t, 6> start;  // steps from the switch
    uint8_t direction;
    std::array<int32_t, 6> stop;  // steps from the switch
    int passes;
  } cases[] = {
      // Axes 0, 1, 3 read 1 above their switch and stop on it; axes 2, 4, 5
      // read 0 above it and stop one below.
      {"all above", {5, 1, 3, 7, 2, 4}, 0x3F, {0, 0, -1, 0, -1, -1}, 8},
      // Below: axes 0, 1, 3 go one past their switch, 2, 4, 5 onto it.
      {"all below", {-5, -1, -3, -7, -2, -4}, 0x00, {1, 1, 0, 1, 0, 0}, 9},
      {"on the edge of changing", {1, 1, 0, 1, 0, 0}, 0x0B | 0x34, {0, 0, -1, 0, -1, -1}, 2},
      {"mixed", {-2, 3, -4, 0, 9, -1}, 0x02 | 0x10, {1, 0, 0, 1, -1, 0}, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RigOptions options;
    options.switches = SWITCHES;
    DriverRig d(options);
    for (int axis = 0; axis < AXIS_COUNT; ++axis)
      d.arm().setPosition(axis, SWITCHES[axis] + c.start[axis]);

    const HomingResult homing = d.driver.homeAxes();

    EXPECT_EQ(homing.end, HomingEnd::HOMED);
    EXPECT_EQ(homing.pending, 0);
    EXPECT_EQ(d.writes().front().value, LATCH_STROBE | c.direction);
    for (int axis = 0; axis < AXIS_COUNT; ++axis)
      EXPECT_EQ(d.arm().position(axis) - SWITCHES[axis], c.stop[axis]) << "axis " << axis;
    EXPECT_EQ(d.reads(), 1 + AXIS_COUNT * c.passes);
  }
}

TEST(HomeAxes, WritesAndWaitsOfATwoPassHoming) {
  RigOptions options = farSwitches();
  DriverRig d(options);
  // Every sensor one step from changing: each axis steps once in the first
  // pass and is seen changed in the second.
  for (int axis = 0; axis < AXIS_COUNT; ++axis) {
    const bool onAbove = axis == 0 || axis == 1 || axis == 3;
    d.arm().setPosition(axis, options.switches[axis] + (onAbove ? 1 : 0));
  }
  d.driver.homeAxes();

  const uint8_t start = 0x0B;  // axes 0, 1, 3 read 1
  Script expected;
  expected.in(start).out(LATCH_STROBE | 0x3F).wait(DELAY).out(0x3F).wait(DELAY);
  // Each read sees the sensors of the axes stepped before it changed.
  uint8_t sensors = start;
  for (int axis = 0; axis < AXIS_COUNT; ++axis) {
    expected.in(sensors).out(STEP_STROBE | axis).wait(DELAY).out(axis).wait(DELAY).out(0);
    sensors ^= 1 << axis;
  }
  for (int axis = 0; axis < AXIS_COUNT; ++axis) expected.in(sensors).wait(DELAY);
  EXPECT_EQ(d.trace(), expected.accesses());
  EXPECT_EQ(d.rig.clock.nowMicroseconds(), expected.now());
}

TEST(HomeAxes, ADeadSensorStopsTheHomingAtThePassLimit) {
  RigOptions options;
  options.switches[AXIS_BASE] = -1000000;  // never reached
  DriverRig d(options);
  const HomingResult homing = d.driver.homeAxes();
  EXPECT_EQ(homing.end, HomingEnd::PASS_LIMIT);
  EXPECT_EQ(homing.pending, 1 << AXIS_BASE);
  EXPECT_EQ(d.arm().position(AXIS_BASE), -int32_t{HOMING_PASS_LIMIT});
  EXPECT_EQ(d.reads(), 1 + AXIS_COUNT * int64_t{HOMING_PASS_LIMIT});
  // The working sensors were homed all the same.
  for (int axis = AXIS_SHOULDER; axis < AXIS_COUNT; ++axis)
    EXPECT_EQ(d.arm().position(axis), options.switches[axis]) << "axis " << axis;
}

// Asked between two passes, a stop ends the homing there: nothing is written
// after the pass in which it was asked for.
TEST(HomeAxes, AStopAskedForBetweenPassesEndsTheHomingAtOnce) {
  RigOptions options = farSwitches();
  options.switches[AXIS_ELBOW] = 2;  // found in the third pass
  DriverRig d(options);
  int asked = 0;
  const HomingResult homing = d.driver.homeAxes([&] { return ++asked == 5; });
  EXPECT_EQ(homing.end, HomingEnd::STOPPED);
  EXPECT_EQ(homing.pending, 0x3F & ~(1 << AXIS_ELBOW));
  EXPECT_EQ(asked, 5);
  EXPECT_EQ(d.reads(), 1 + AXIS_COUNT * 5);
  EXPECT_EQ(d.arm().position(AXIS_BASE), -5);
  EXPECT_EQ(d.trace().back().value, 0);  // the last step pulse ended
}

// ------------------------------------------------------- the step sink

// A sink that keeps the host's timing and counts what the driver tells it:
// each move's end, a stop that finds `unplayed` steps still queued, and an
// arm lost once `waitsBeforeLost` waits have gone by.
class CountingSink : public HostClockSink {
 public:
  using HostClockSink::HostClockSink;
  void wait(uint32_t iterations) override {
    HostClockSink::wait(iterations);
    ++waits;
  }
  bool lost() const override { return waits >= waitsBeforeLost; }
  void moveEnded() override { ++moveEnds; }
  UnplayedSteps stopHere() override {
    ++stops;
    return unplayed;
  }

  long waits = 0;
  long waitsBeforeLost = std::numeric_limits<long>::max();
  int moveEnds = 0;
  int stops = 0;
  UnplayedSteps unplayed{};
};

// Every move, jog, homing and reset ends by telling the sink, once; a cut
// move tells it of the stop instead.
TEST(StepSink, EachMoveEndsOnceAndAStopIsToldInstead) {
  DriverRig d(farSwitches());
  CountingSink sink(d.rig.clock);
  d.rig.platform.setStepSink(sink);
  d.driver.sendResetPulse();
  d.driver.jogMove(0x41, 0, 0, 3);
  d.driver.moveToPoint({0, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0});
  EXPECT_EQ(sink.moveEnds, 3);
  d.driver.moveToPoint({2, 0, 0, 0, 0, 0}, {9, 0, 0, 0, 0, 0}, [] { return true; });
  EXPECT_EQ(sink.moveEnds, 3);
  EXPECT_EQ(sink.stops, 1);
}

// Steps the arm had not played when the stop came are still to go: the
// move reports where the arm stands, not where the driver had got to.
TEST(StepSink, AStopCountsBackTheStepsTheArmHadNotPlayed) {
  DriverRig d(farSwitches());
  CountingSink sink(d.rig.clock);
  d.rig.platform.setStepSink(sink);
  sink.unplayed = {2, 1, 0, 0, 0, 0};
  int asked = 0;
  const MoveEnd end =
      d.driver.moveToPoint({0, 10, 0, 0, 0, 0}, {5, 0, 0, 0, 0, 0}, [&] { return ++asked == 3; });
  EXPECT_TRUE(end.stopped);
  EXPECT_EQ(end.reached, (AxisSteps{1, 8, 0, 0, 0, 0}));  // 3 passes made, 2 and 1 unplayed
}

// An arm lost in the middle of a move ends it at the next pass, as a stop
// would, with no stop function given; a homing asked for then makes no step.
TEST(StepSink, ALostArmEndsTheMoveAtTheNextPassAndNothingMovesAfter) {
  DriverRig d(farSwitches());
  CountingSink sink(d.rig.clock);
  d.rig.platform.setStepSink(sink);
  // The latch's 4 settle waits, then 14 a pass (a moving slot's 3, five
  // idle slots' 2 and the settle between passes): lost in the second pass.
  sink.waitsBeforeLost = 4 + 14 + 5;
  const MoveEnd end = d.driver.moveToPoint({0, 0, 0, 0, 0, 0}, {100, 0, 0, 0, 0, 0});
  EXPECT_TRUE(end.stopped);
  EXPECT_EQ(end.reached[AXIS_BASE], 2);
  EXPECT_EQ(sink.stops, 1);
  const size_t accesses = d.trace().size();
  EXPECT_EQ(d.driver.homeAxes().end, HomingEnd::STOPPED);
  EXPECT_EQ(d.trace().size(), accesses);
}

// ---------------------------------------------------- reset and sensors

TEST(MotorDriver, ResetPulseAndSensorReadAreSingleAccessesWithoutWaits) {
  DriverRig d;
  d.rig.clock.advance(42);
  d.driver.sendResetPulse();
  const uint8_t sensors = d.driver.readSensors();
  EXPECT_EQ(d.trace(),
            (std::vector<PortAccess>{
                {42, true, PORT, RESET_COMMAND}, {42, true, PORT, 0}, {42, false, PORT, sensors}}));
  EXPECT_EQ(sensors, d.arm().sensors());
  EXPECT_EQ(d.arm().resets(), 1);
}

TEST(MotorDriver, ConfiguredPortCarriesEveryAccess) {
  Rig rig;
  MotorDriver driver(rig.platform);
  driver.configureDriver(0x378, 7);
  EXPECT_TRUE(rig.trace.empty());
  driver.jogMove(0x41, 0, 0, 3);
  driver.moveToPoint({0, 3, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0});
  for (const PortAccess& a : rig.trace) EXPECT_EQ(a.port, 0x378);
  EXPECT_EQ(rig.arm.position(AXIS_SHOULDER), 0);
  EXPECT_EQ(driver.port(), 0x378);
  EXPECT_EQ(driver.speedDelay(), 7);
}

// A lost arm (StepSink::lost) or a hook that says no keeps every move from
// touching the port, and the move ends as a stop where it started; the end
// hook is told only of moves that ran.
TEST(MotorDriver, AnArmNotReadyIsNeitherMovedNorAskedAfterwards) {
  struct LostSink : StepSink {
    void wait(uint32_t) override {}
    bool lost() const override { return true; }
  };
  const struct {
    const char* name;
    bool sinkLost;
    bool hookSaysReady;
  } cases[] = {{"the sink lost", true, true}, {"the hook says no", false, false}};
  for (const auto& c : cases) {
    DriverRig d;
    LostSink lost;
    if (c.sinkLost) d.rig.platform.setStepSink(lost);
    int asked = 0;
    int ended = 0;
    d.driver.armReady = [&](const std::optional<AxisSteps>&) {
      ++asked;
      return c.hookSaysReady;
    };
    d.driver.afterMove = [&] { ++ended; };
    const AxisSteps from{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(d.driver.jogMove(STEP_STROBE | AXIS_BASE, 0, 0, 10), 0) << c.name;
    const MoveEnd end = d.driver.moveToPoint(from, AxisSteps{100, 0, 0, 0, 0, 0});
    EXPECT_TRUE(end.stopped) << c.name;
    EXPECT_EQ(end.reached, from) << c.name;
    EXPECT_EQ(d.driver.homeAxes().end, HomingEnd::STOPPED) << c.name;
    EXPECT_TRUE(d.trace().empty()) << c.name;
    EXPECT_EQ(asked, 3) << c.name;
    EXPECT_EQ(ended, 0) << c.name;
  }
}

}  // namespace
}  // namespace test
}  // namespace korva
