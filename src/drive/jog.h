// The manual jog's mechanism: one key moves one joint, or the hand's two
// motors, by "Nb de pas" steps, added at once to the jogged point unless a
// limit refuses the move.
#pragma once

#include <cstdint>
#include <optional>

#include "drive/axes.h"
#include "drive/motor_driver.h"
#include "screen/dialogs.h"

namespace korva {

constexpr int16_t CLOSE_LIMIT = -300;  // steps
constexpr int16_t OPEN_LIMIT = 5600;   // steps
constexpr int16_t JOG_STEP_START = 100;
constexpr int16_t JOG_STEP_MIN = 1;
constexpr int16_t JOG_STEP_MAX = 1000;
constexpr int16_t JOG_STEP_FACTOR = 10;      // "+" and "-" go 1, 10, 100, 1000
constexpr int16_t WRIST_TURN_LIMIT = 32767;  // steps either side of the reference

struct JogState {
  int16_t jogStep = JOG_STEP_START;  // steps per key press: 1, 10, 100 or 1000
};

// What a jog key moves: the arm through the driver and the jogged point's
// steps, by jogStep; the gripper's limits hold only after an automatic
// reference (gripperSensorMode).
struct JogMove {
  MotorDriver& driver;
  AxisSteps& steps;
  int16_t jogStep;
  bool gripperSensorMode;
};

// A motor key ('1'..'6', 'A' 'Z' 'E' 'R' 'T' 'Y') moves the arm and the
// point together, or nothing with the message that refuses it; any other
// character moves nothing.
std::optional<ErrorMessage> jogByKey(const JogMove& move, uint8_t key);

}  // namespace korva
