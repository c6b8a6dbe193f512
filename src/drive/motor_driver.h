// The only code that writes to the motor port: direction latch, step
// strobes, ramped jog moves, point-to-point moves and homing. Every wait is
// a counted busy wait (Platform::busyWait); nothing is interrupted.
#pragma once

#include <cstdint>
#include <functional>

#include "drive/axes.h"

namespace korva {

class Platform;

constexpr uint8_t LATCH_STROBE = 0x80;
constexpr uint8_t STEP_STROBE = 0x40;
constexpr uint8_t DIRECTION_BITS = 0x3F;
constexpr uint8_t RESET_COMMAND = 0x47;
constexpr uint8_t GRIPPER_SENSOR_BIT = 0x20;
constexpr uint8_t BASE_SENSOR_BIT = 0x01;
constexpr uint8_t GRIPPER_STEP_CODE = STEP_STROBE | AXIS_FINGER;

constexpr uint16_t SETTLE_COUNT = 5;      // wait iterations
constexpr uint16_t RAMP_START = 950;      // wait iterations
constexpr uint16_t RAMP_FLOOR = 500;      // wait iterations
constexpr uint16_t RAMP_STEP = 15;        // wait iterations
constexpr int16_t GRIPPER_OVERRUN = 300;  // steps still made after the sensor
// Homing gives up after this many passes, so a dead sensor cannot keep a
// motor against its stop for ever.
constexpr uint32_t HOMING_PASS_LIMIT = 65535;

// How a homing ended, and the axes never seen on their sensor's edge.
enum class HomingEnd { HOMED, STOPPED, PASS_LIMIT };
struct HomingResult {
  HomingEnd end = HomingEnd::HOMED;
  uint8_t pending = 0;  // bit n: axis n still had its sensor's start value
};

// The two words the driver shares with the jog (attachDriverWords).
struct DriverWords {
  int16_t gripperStopArmed = 0;  // non-zero: cut a closing gripper on its sensor
  int16_t stepsDone = 0;         // steps the last jogMove made
};

class MotorDriver {
 public:
  explicit MotorDriver(Platform& platform);

  // Port and step wait (iterations); no port access.
  void configureDriver(uint16_t port, uint16_t delay);
  void attachDriverWords(int16_t& gripperStopArmed, int16_t& stepsDone);
  // 0x47 then 0, no wait between.
  void sendResetPulse();
  // The sensor byte (interface card) or the last data byte (parallel port).
  uint8_t readSensors();

  // Ramped move of one motor (B = 0) or of two in lock-step; writes stepsDone.
  void jogMove(uint8_t stepCodeA, uint8_t stepCodeB, uint8_t direction, int16_t steps);
  // Simultaneous move of the six motors; differences formed exactly.
  void moveToPoint(const AxisSteps& from, const AxisSteps& to);
  // Steps every axis towards its sensor until each has changed. Between two
  // passes stopRequested (when given) may stop it at once.
  HomingResult homeAxes(const std::function<bool()>& stopRequested = {});

  uint16_t port() const { return port_; }

  // Called before every move, jog and homing starts, never inside one.
  std::function<void()> beforeMove;
  uint16_t speedDelay() const { return speedDelay_; }

 private:
  void out(uint8_t value);
  void stepWait();
  void settleWait();
  void rampWait();
  void stepPulse(int axis);
  void latchJogDirections(uint8_t direction);
  void jogStep(uint8_t stepCodeA, uint8_t stepCodeB);
  void cutGripperOnSensor(uint8_t stepCodeA, int16_t& remaining);
  void rampAfterStep(int16_t remaining, int16_t threshold);
  // The shared words, or the driver's own until attachDriverWords.
  int16_t& gripperStopArmed();
  int16_t& stepsDone();

  Platform& platform_;
  uint16_t port_ = 0;
  uint16_t speedDelay_ = 0;  // wait iterations per step wait
  uint16_t rampDelay_ = 0;   // wait iterations between jog steps
  int16_t* gripperStopArmed_ = nullptr;
  int16_t* stepsDone_ = nullptr;
  DriverWords unattached_;
};

}  // namespace korva
