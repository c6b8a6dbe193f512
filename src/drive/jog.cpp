#include "drive/jog.h"

#include <array>
#include <limits>

namespace korva {
namespace {

// The refusal a motor key checks before it moves.
enum class JogLimit { NONE, WRIST_TURN_UP, WRIST_TURN_DOWN, GRIPPER_CLOSE, GRIPPER_OPEN };

struct JogKey {
  uint8_t key;        // the character as read (letters upper case: Caps Lock is forced on)
  uint8_t stepCodeA;  // step command byte of the first motor
  uint8_t stepCodeB;  // of the second motor, NO_MOTOR for none
  uint8_t direction;  // bit n set: axis n towards smaller positions
  std::array<int8_t, AXIS_COUNT> change;  // per step made: +1, -1 or 0 on each axis
  JogLimit limit;
};

constexpr uint8_t NO_MOTOR = 0;
constexpr uint8_t stepCode(Axis axis) {
  return STEP_STROBE | axis;
}

// The hand tilts with motors 3 and 4 in opposite senses; the wrist turns with
// motor 4 alone. Every direction byte moves the arm the way the change goes,
// so the point stays in step with the arm.
constexpr std::array<JogKey, 12> JOG_KEYS = {{
    {'1', stepCode(AXIS_BASE), NO_MOTOR, 0x00, {+1, 0, 0, 0, 0, 0}, JogLimit::NONE},
    {'A', stepCode(AXIS_BASE), NO_MOTOR, 0x01, {-1, 0, 0, 0, 0, 0}, JogLimit::NONE},
    {'2', stepCode(AXIS_SHOULDER), NO_MOTOR, 0x02, {0, -1, 0, 0, 0, 0}, JogLimit::NONE},
    {'Z', stepCode(AXIS_SHOULDER), NO_MOTOR, 0x00, {0, +1, 0, 0, 0, 0}, JogLimit::NONE},
    {'3', stepCode(AXIS_ELBOW), NO_MOTOR, 0x00, {0, 0, +1, 0, 0, 0}, JogLimit::NONE},
    {'E', stepCode(AXIS_ELBOW), NO_MOTOR, 0x04, {0, 0, -1, 0, 0, 0}, JogLimit::NONE},
    {'4', stepCode(AXIS_HAND), stepCode(AXIS_WRIST), 0x08, {0, 0, 0, -1, +1, 0}, JogLimit::NONE},
    {'R', stepCode(AXIS_HAND), stepCode(AXIS_WRIST), 0x10, {0, 0, 0, +1, -1, 0}, JogLimit::NONE},
    {'5', stepCode(AXIS_WRIST), NO_MOTOR, 0x00, {0, 0, 0, 0, +1, 0}, JogLimit::WRIST_TURN_UP},
    {'T', stepCode(AXIS_WRIST), NO_MOTOR, 0x10, {0, 0, 0, 0, -1, 0}, JogLimit::WRIST_TURN_DOWN},
    {'6', stepCode(AXIS_FINGER), NO_MOTOR, 0x20, {0, 0, 0, 0, 0, -1}, JogLimit::GRIPPER_CLOSE},
    {'Y', stepCode(AXIS_FINGER), NO_MOTOR, 0x00, {0, 0, 0, 0, 0, +1}, JogLimit::GRIPPER_OPEN},
}};

bool gripperSensorOn(MotorDriver& driver) {
  return (driver.readSensors() & GRIPPER_SENSOR_BIT) != 0;
}

// The message the key's own limit refuses the move with, if it does.
std::optional<ErrorMessage> keyLimitRefusal(const JogMove& move, JogLimit limit, bool sensorOn) {
  const AxisSteps& steps = move.steps;
  const int32_t n = move.jogStep;
  const bool sensorMode = move.gripperSensorMode;
  auto refusedWith = [](bool refused, ErrorMessage message) {
    return refused ? std::optional(message) : std::nullopt;
  };
  switch (limit) {
    case JogLimit::WRIST_TURN_UP:
      return refusedWith(steps[AXIS_WRIST] + n > WRIST_TURN_LIMIT, ERROR_WRIST_LIMIT);
    case JogLimit::WRIST_TURN_DOWN:
      return refusedWith(steps[AXIS_WRIST] - n < -WRIST_TURN_LIMIT, ERROR_WRIST_LIMIT);
    case JogLimit::GRIPPER_CLOSE:
      return refusedWith(sensorMode && sensorOn && steps[AXIS_FINGER] - n < CLOSE_LIMIT,
                         ERROR_GRIP_LIMIT);
    case JogLimit::GRIPPER_OPEN:
      return refusedWith(sensorMode && steps[AXIS_FINGER] + n > OPEN_LIMIT, ERROR_OPEN_LIMIT);
    case JogLimit::NONE:
      break;
  }
  return std::nullopt;
}

// Per axis, the message for a step past the lowest and past the highest
// position a 16-bit word holds. The wrist and the gripper have their own.
struct WordLimitMessages {
  ErrorMessage below, above;
};
constexpr std::array<WordLimitMessages, AXIS_COUNT> WORD_LIMIT_MESSAGES = {{
    {ERROR_BASE_LIMIT, ERROR_BASE_LIMIT},
    {ERROR_SHOULDER_LIMIT, ERROR_SHOULDER_LIMIT},
    {ERROR_ELBOW_LIMIT, ERROR_ELBOW_LIMIT},
    {ERROR_HAND_LIMIT, ERROR_HAND_LIMIT},
    {ERROR_WRIST_LIMIT, ERROR_WRIST_LIMIT},
    {ERROR_GRIP_LIMIT, ERROR_OPEN_LIMIT},
}};

// A position kept as a 16-bit word would wrap round past its range and the
// next point-to-point move would then go the wrong way; such a step is
// refused. Every axis the key moves is checked: the hand keys turn the
// wrist motor too.
std::optional<ErrorMessage> wordLimitRefusal(const JogMove& move, const JogKey& key) {
  const AxisSteps& steps = move.steps;
  for (int axis = 0; axis < AXIS_COUNT; ++axis) {
    const int32_t reached = steps[axis] + int32_t{key.change[axis]} * move.jogStep;
    if (reached < std::numeric_limits<int16_t>::min()) return WORD_LIMIT_MESSAGES[axis].below;
    if (reached > std::numeric_limits<int16_t>::max()) return WORD_LIMIT_MESSAGES[axis].above;
  }
  return std::nullopt;
}

std::optional<ErrorMessage> refusal(const JogMove& move, const JogKey& key, bool sensorOn) {
  if (auto message = keyLimitRefusal(move, key.limit, sensorOn)) return message;
  return wordLimitRefusal(move, key);
}

std::optional<ErrorMessage> moveByKey(const JogMove& move, const JogKey& key) {
  const bool watchedClosing = key.limit == JogLimit::GRIPPER_CLOSE && move.gripperSensorMode;
  const bool sensorOn = watchedClosing && gripperSensorOn(move.driver);
  if (std::optional<ErrorMessage> message = refusal(move, key, sensorOn)) return message;
  // Only a closing that starts off the sensor is armed, to stop a little past
  // it. The DOS program left the word alone for every other gripper move, so
  // an armed closing that ended before the sensor could get a later opening,
  // or a closing after a manual reference, cut while the point counted all n
  // steps. Clearing it keeps the point equal to the steps made.
  if (key.stepCodeA == GRIPPER_STEP_CODE) move.driver.armGripperStop(watchedClosing && !sensorOn);
  const int16_t stepsDone =
      move.driver.jogMove(key.stepCodeA, key.stepCodeB, key.direction, move.jogStep);
  // stepsDone is jogStep unless an armed closing was cut short; either way
  // the refusal above keeps the sum within 16 bits.
  for (int axis = 0; axis < AXIS_COUNT; ++axis)
    move.steps[axis] = static_cast<int16_t>(move.steps[axis] + key.change[axis] * stepsDone);
  return std::nullopt;
}

}  // namespace

std::optional<ErrorMessage> jogByKey(const JogMove& move, uint8_t c) {
  for (const JogKey& key : JOG_KEYS)
    if (key.key == c) return moveByKey(move, key);
  return std::nullopt;
}

}  // namespace korva
