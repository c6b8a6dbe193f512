#include "drive/motor_driver.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/dos/platform.h"

namespace korva {

namespace {

constexpr uint8_t IDLE = 0;
constexpr uint16_t LONGEST_SPEED_DELAY = std::numeric_limits<uint16_t>::max();
// Ramp thresholds of jogMove, in remaining steps: a short move only has room
// for a short ramp.
constexpr int16_t SHORT_JOG = 10;            // steps
constexpr int16_t SHORT_RAMP_THRESHOLD = 5;  // steps
constexpr int16_t LONG_RAMP_THRESHOLD = 30;  // steps

// Homing: the axes whose direction bit is set (towards smaller positions)
// when their sensor reads 1 at the start; the others get it when it reads 0.
// Each axis thus heads for its switch from either side.
constexpr bool HOMES_DOWN_WHEN_ON[AXIS_COUNT] = {true, true, false, true, false, false};

uint8_t axisBit(int axis) {
  return static_cast<uint8_t>(1u << axis);
}

uint8_t stepCode(int axis) {
  return static_cast<uint8_t>(STEP_STROBE | axis);
}

}  // namespace

uint16_t computeSpeedDelay(int16_t calibrationCount, int16_t speed) {
  // Q is about 67 on every host. Where it would round to 0 the steps would
  // get no wait at all; one iteration per speed unit keeps the speeds apart.
  const long q = std::max(1L, std::lround(calibrationCount / CALIBRATION_DIVISOR));
  // Speeds below 1 come only from a damaged file; they run as speed 1, the
  // fastest the program offers.
  const long units = std::max<long>(speed, 1);
  // The product saturates instead of keeping its low 16 bits: a wrapped
  // product would make a slow speed run the arm fast.
  return static_cast<uint16_t>(std::min<long>(q * units, LONGEST_SPEED_DELAY));
}

MotorDriver::MotorDriver(Platform& platform) : platform_(platform) {}

void MotorDriver::configureDriver(uint16_t port, uint16_t delay) {
  port_ = port;
  speedDelay_ = delay;
}

void MotorDriver::sendResetPulse() {
  out(RESET_COMMAND);
  out(IDLE);
  endMove();
}

uint8_t MotorDriver::readSensors() {
  return platform_.inb(port_);
}

int16_t MotorDriver::jogMove(uint8_t stepCodeA, uint8_t stepCodeB, uint8_t direction,
                             int16_t steps) {
  if (!startMove()) return 0;
  const int16_t done = jogSteps(stepCodeA, stepCodeB, direction, steps);
  finishMove();
  return done;
}

int16_t MotorDriver::jogSteps(uint8_t stepCodeA, uint8_t stepCodeB, uint8_t direction,
                              int16_t steps) {
  // A count below one would run the counter down past zero for ever; the
  // jog never asks for it, and nothing moves.
  if (steps < 1) return 0;
  int16_t remaining = steps;
  int16_t stepsDone = steps;
  rampDelay_ = RAMP_START;
  const int16_t threshold = steps > SHORT_JOG ? LONG_RAMP_THRESHOLD : SHORT_RAMP_THRESHOLD;
  latchJogDirections(direction);
  for (;;) {
    jogStep(stepCodeA, stepCodeB);
    if (--remaining == 0) {  // no wait after the last step
      endMove();
      return stepsDone;
    }
    cutGripperOnSensor(stepCodeA, remaining, stepsDone);
    rampAfterStep(remaining, threshold);
    rampWait();
  }
}

void MotorDriver::latchJogDirections(uint8_t direction) {
  settleWait();
  out(direction | LATCH_STROBE);
  stepWait();
  settleWait();
  settleWait();
  settleWait();
  out(direction & DIRECTION_BITS);
  stepWait();
  settleWait();
  stepWait();
  out(IDLE);
  settleWait();
}

// Both motors get their pulse in the same step, A first; B = 0 writes idle
// bytes but keeps the two step waits, so one motor jogs at a pair's rate.
void MotorDriver::jogStep(uint8_t stepCodeA, uint8_t stepCodeB) {
  out(stepCodeA);
  stepWait();
  out(stepCodeA & DIRECTION_BITS);
  stepWait();
  settleWait();
  out(IDLE);
  settleWait();
  out(stepCodeB);
  stepWait();
  out(stepCodeB & DIRECTION_BITS);
  stepWait();
  out(IDLE);
}

// An armed closing gripper runs GRIPPER_OVERRUN steps more once its sensor
// comes on, then stops; the arming is used up whether or not it cut.
void MotorDriver::cutGripperOnSensor(uint8_t stepCodeA, int16_t& remaining, int16_t& stepsDone) {
  if (stepCodeA != GRIPPER_STEP_CODE || gripperStopArmed_ == 0) return;
  if ((platform_.inb(port_) & GRIPPER_SENSOR_BIT) == 0) return;
  if (remaining > GRIPPER_OVERRUN) {
    stepsDone = static_cast<int16_t>(stepsDone - remaining + GRIPPER_OVERRUN);
    remaining = GRIPPER_OVERRUN;
  }
  gripperStopArmed_ = 0;
}

// Speeds up to the floor while the move has far to go, slows down near its
// end (with no upper bound, so a short move only slows down).
void MotorDriver::rampAfterStep(int16_t remaining, int16_t threshold) {
  if (remaining > threshold) {
    if (rampDelay_ != RAMP_FLOOR) rampDelay_ -= RAMP_STEP;
  } else {
    rampDelay_ += RAMP_STEP;
  }
}

MoveEnd MotorDriver::moveToPoint(const AxisSteps& from, const AxisSteps& to,
                                 const std::function<bool()>& stopRequested) {
  if (!startMove(from)) return {true, from};
  if (stopRequested) platform_.steps().watchStops(stopRequested, platform_.console.keyWakeFds());
  const MoveEnd end = stepsToPoint(from, to, stopRequested);
  if (stopRequested) platform_.steps().watchStops({});
  finishMove();
  return end;
}

MoveEnd MotorDriver::stepsToPoint(const AxisSteps& from, const AxisSteps& to,
                                  const std::function<bool()>& stopRequested) {
  // Each difference is formed exactly: in 16 bits two positions more than
  // 32767 steps apart would reverse the sense of the move. The counters
  // hold up to 65535 steps.
  uint8_t direction = LATCH_STROBE;
  std::array<int32_t, AXIS_COUNT> remaining{};  // steps
  for (int axis = 0; axis < AXIS_COUNT; ++axis) {
    int32_t delta = int32_t{to[axis]} - int32_t{from[axis]};
    if (delta < 0) {
      direction |= axisBit(axis);
      delta = -delta;
    }
    remaining[axis] = delta;
  }

  out(direction);
  settleWait();
  settleWait();
  out(direction & DIRECTION_BITS);
  settleWait();
  settleWait();
  out(IDLE);

  // One step per moving axis per pass; an idle axis still costs its slot,
  // and the last pass, where nothing moves, costs six.
  const auto stoppedAt = [&] {
    MoveEnd end{true, to};
    for (int axis = 0; axis < AXIS_COUNT; ++axis) {
      const int32_t back = (direction & axisBit(axis)) != 0 ? -remaining[axis] : remaining[axis];
      end.reached[axis] = static_cast<int16_t>(int32_t{to[axis]} - back);
    }
    return end;
  };
  for (;;) {
    bool moved = false;
    for (int axis = 0; axis < AXIS_COUNT; ++axis) {
      if (remaining[axis] != 0) {
        moved = true;
        --remaining[axis];
        out(stepCode(axis));
        stepWait();
        out(static_cast<uint8_t>(axis));
      }
      stepWait();
      settleWait();
      out(IDLE);
    }
    if (!moved) {
      endMove();
      // A stop the sink took while the last steps were played is the
      // user's all the same, on the target or short of it.
      if (!platform_.steps().stopTaken()) return {false, to};
    } else if (!stopWanted(stopRequested)) {
      settleWait();
      continue;
    }
    // What the arm had not played yet is still to go.
    const UnplayedSteps unplayed = platform_.steps().stopHere();
    for (int axis = 0; axis < AXIS_COUNT; ++axis)
      remaining[axis] += static_cast<int32_t>(unplayed[axis]);
    return stoppedAt();
  }
}

HomingResult MotorDriver::homeAxes(const std::function<bool()>& stopRequested) {
  if (!startMove()) return {HomingEnd::STOPPED, DIRECTION_BITS};
  const HomingResult homing = homingSteps(stopRequested);
  finishMove();
  return homing;
}

HomingResult MotorDriver::homingSteps(const std::function<bool()>& stopRequested) {
  const uint8_t start = platform_.inb(port_);
  uint8_t pending = DIRECTION_BITS;
  uint8_t direction = 0;
  std::array<uint8_t, AXIS_COUNT> expected{};  // each sensor bit as it read at the start
  for (int axis = 0; axis < AXIS_COUNT; ++axis) {
    expected[axis] = start & axisBit(axis);
    if ((expected[axis] != 0) == HOMES_DOWN_WHEN_ON[axis]) direction |= axisBit(axis);
  }

  out(direction | LATCH_STROBE);
  stepWait();
  out(direction & DIRECTION_BITS);
  stepWait();

  // An axis steps for as long as its sensor shows its start value. A dead
  // sensor would keep that up for ever, so the homing gives up after
  // HOMING_PASS_LIMIT passes.
  for (uint32_t pass = 0; pass < HOMING_PASS_LIMIT; ++pass) {
    for (int axis = 0; axis < AXIS_COUNT; ++axis) {
      if ((platform_.inb(port_) & axisBit(axis)) == expected[axis]) {
        stepPulse(axis);
      } else {
        pending &= static_cast<uint8_t>(~axisBit(axis));
        stepWait();
      }
    }
    if (pending == 0) {
      endMove();
      return {HomingEnd::HOMED, 0};
    }
    if (stopWanted(stopRequested)) {
      platform_.steps().stopHere();
      return {HomingEnd::STOPPED, pending};
    }
  }
  endMove();
  return {HomingEnd::PASS_LIMIT, pending};
}

void MotorDriver::stepPulse(int axis) {
  out(stepCode(axis));
  stepWait();
  out(static_cast<uint8_t>(axis));
  stepWait();
  out(IDLE);
}

bool MotorDriver::startMove(const std::optional<AxisSteps>& from) {
  if (beforeMove) beforeMove();
  const bool ready = (!armReady || armReady(from)) && !platform_.steps().lost();
  platform_.showChanges();
  return ready;
}

void MotorDriver::finishMove() {
  if (afterMove) afterMove();
}

void MotorDriver::endMove() {
  platform_.steps().moveEnded();
}

// An arm that can no longer be reached stops the move as the user would.
// A stop the sink took while it waited is the user's, already taken.
bool MotorDriver::stopWanted(const std::function<bool()>& stopRequested) {
  StepSink& steps = platform_.steps();
  return steps.lost() || steps.stopTaken() || (stopRequested && stopRequested());
}

void MotorDriver::out(uint8_t value) {
  platform_.outb(port_, value);
}

void MotorDriver::stepWait() {
  platform_.busyWait(speedDelay_);
}

void MotorDriver::settleWait() {
  platform_.busyWait(SETTLE_COUNT);
}

void MotorDriver::rampWait() {
  platform_.busyWait(rampDelay_);
}

}  // namespace korva
