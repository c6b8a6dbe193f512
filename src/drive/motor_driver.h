// The only code that writes to the motor port: direction latch, step
// strobes, ramped jog moves, point-to-point moves and homing. Every wait is
// a counted busy wait (Platform::busyWait); a point-to-point move or a
// homing stops only between two passes, when its caller asks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "drive/axes.h"
#include "platform/dos/motor_protocol.h"

namespace korva {

class Platform;

constexpr uint8_t GRIPPER_STEP_CODE = STEP_STROBE | AXIS_FINGER;

constexpr uint16_t SETTLE_COUNT = 5;      // wait iterations
constexpr uint16_t RAMP_START = 950;      // wait iterations
constexpr uint16_t RAMP_FLOOR = 500;      // wait iterations
constexpr uint16_t RAMP_STEP = 15;        // wait iterations
constexpr int16_t GRIPPER_OVERRUN = 300;  // steps still made after the sensor
// Homing gives up after this many passes, so a dead sensor cannot keep a
// motor against its stop for ever.
constexpr uint32_t HOMING_PASS_LIMIT = 65535;

constexpr double CALIBRATION_DIVISOR = 300.0;
// The step wait in iterations: round(calibrationCount / 300) x speed, at
// least one iteration per unit (a speed below 1 counts as 1) and saturated
// at 65535. The driver holds the one in use.
uint16_t computeSpeedDelay(int16_t calibrationCount, int16_t speed);

// Where a point-to-point move left the arm: on its target, or where a stop
// between two passes found it, every step made counted.
struct MoveEnd {
  bool stopped = false;
  AxisSteps reached{};
};

// How a homing ended, and the axes never seen on their sensor's edge.
enum class HomingEnd { HOMED, STOPPED, PASS_LIMIT };
struct HomingResult {
  HomingEnd end = HomingEnd::HOMED;
  uint8_t pending = 0;  // bit n: axis n still had its sensor's start value
};

class MotorDriver {
 public:
  explicit MotorDriver(Platform& platform);

  // Port and step wait (iterations); no port access.
  void configureDriver(uint16_t port, uint16_t delay);
  // 0x47 then 0, no wait between.
  void sendResetPulse();
  // The sensor byte (interface card) or the last data byte (parallel port).
  uint8_t readSensors();

  // Ramped move of one motor (B = 0) or of two in lock-step; returns the
  // steps made, fewer than asked when an armed closing gripper was cut.
  int16_t jogMove(uint8_t stepCodeA, uint8_t stepCodeB, uint8_t direction, int16_t steps);
  // Non-zero: the next closing of the gripper stops on its sensor. A jog
  // move of the gripper uses the arming up once the sensor comes on.
  void armGripperStop(bool armed) { gripperStopArmed_ = armed ? 1 : 0; }
  int16_t gripperStopArmed() const { return gripperStopArmed_; }
  // Simultaneous move of the six motors; differences formed exactly.
  // Between two passes stopRequested (when given) may stop it at once.
  MoveEnd moveToPoint(const AxisSteps& from, const AxisSteps& to,
                      const std::function<bool()>& stopRequested = {});
  // Steps every axis towards its sensor until each has changed. Between two
  // passes stopRequested (when given) may stop it at once.
  HomingResult homeAxes(const std::function<bool()>& stopRequested = {});

  uint16_t port() const { return port_; }

  // Called before every move, jog and homing starts, never inside one; the
  // screen is shown after it, so the move itself has nothing to show.
  std::function<void()> beforeMove;
  // Asked after beforeMove, with where a point-to-point move starts (none
  // for a jog or a homing): false keeps the arm still (it cannot be
  // reached, or its position is no longer known), and the move ends at once
  // with no step made: a jog makes none, a move stops where it starts, a
  // homing stops. An arm that cannot be reached never moves, asked or not.
  std::function<bool(const std::optional<AxisSteps>& from)> armReady;
  // Called once a move, jog or homing that started has ended, whichever way.
  std::function<void()> afterMove;
  uint16_t speedDelay() const { return speedDelay_; }

 private:
  // Runs beforeMove and shows the screen: the last work before the steps.
  // False when the arm must not move.
  bool startMove(const std::optional<AxisSteps>& from = std::nullopt);
  // The steps of each move, once it may start.
  int16_t jogSteps(uint8_t stepCodeA, uint8_t stepCodeB, uint8_t direction, int16_t steps);
  MoveEnd stepsToPoint(const AxisSteps& from, const AxisSteps& to,
                       const std::function<bool()>& stopRequested);
  HomingResult homingSteps(const std::function<bool()>& stopRequested);
  void finishMove();
  // The move's last byte is written: the arm has them all when it returns.
  void endMove();
  // Step path: everything below runs between two steps of a move and only
  // writes or reads the port and waits: no lock, no allocation, no terminal
  // output. So do stopRequested and the sensor reads between two passes.
  bool stopWanted(const std::function<bool()>& stopRequested);
  void out(uint8_t value);
  void stepWait();
  void settleWait();
  void rampWait();
  void stepPulse(int axis);
  void latchJogDirections(uint8_t direction);
  void jogStep(uint8_t stepCodeA, uint8_t stepCodeB);
  void cutGripperOnSensor(uint8_t stepCodeA, int16_t& remaining, int16_t& stepsDone);
  void rampAfterStep(int16_t remaining, int16_t threshold);

  Platform& platform_;
  uint16_t port_ = 0;
  uint16_t speedDelay_ = 0;  // wait iterations per step wait
  uint16_t rampDelay_ = 0;   // wait iterations between jog steps
  int16_t gripperStopArmed_ = 0;
};

}  // namespace korva
