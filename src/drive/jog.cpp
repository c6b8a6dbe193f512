#include "drive/jog.h"

#include <array>
#include <limits>
#include <optional>
#include <string>

#include "app/korva.h"
#include "screen/bars.h"
#include "screen/dialogs.h"
#include "screen/frame.h"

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

// The help lines, then the digit and the letter of each line again, drawn
// brighter over the line.
constexpr std::array<const char*, 18> KEY_HELP_TABLE = {
    "Base..........   1 : Droite     A : Gauche",
    "Epaule........   2 : Descend    Z : Monte",
    "Coude.........   3 : Descend    E : Monte",
    "Main..........   4 : Descend    R : Monte",
    "Poignet.......   5 : Devisse    T : Visse",
    "Doigt.........   6 : Ferme      Y : Ouvre",
    "1",
    "2",
    "3",
    "4",
    "5",
    "6",
    "A",
    "Z",
    "E",
    "R",
    "T",
    "Y"};
constexpr int HELP_LINES = 6;
constexpr int HELP_COLUMN = 29;
constexpr int HELP_DIGIT_COLUMN = 46;
constexpr int HELP_LETTER_COLUMN = 61;

constexpr int PANEL_RULE_COLUMN = 18;
constexpr int PANEL_TOP_ROW = 4;
constexpr int PANEL_BOTTOM_ROW = 18;
constexpr int AXIS_LABEL_COLUMN = 3;
constexpr int VALUE_COLUMN = 10;
constexpr int VALUE_WIDTH = 6;
constexpr int JOG_STEP_COLUMN = 48;
constexpr int JOG_STEP_ROW = 22;
constexpr int JOG_STEP_WIDTH = 4;

// Axis n and help line n share row 7 + 2n.
int panelRow(int line) {
  return 7 + 2 * line;
}

bool gripperSensorOn(Korva& k) {
  return (k.driver.readSensors() & GRIPPER_SENSOR_BIT) != 0;
}

// The message the key's own limit refuses the move with, if it does.
std::optional<ErrorMessage> keyLimitRefusal(const Korva& k, JogLimit limit, bool sensorOn) {
  const AxisSteps& steps = k.trajectory.current().steps;
  const int32_t n = k.jog.jogStep;
  const bool sensorMode = k.reference.gripperSensorMode;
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
std::optional<ErrorMessage> wordLimitRefusal(const Korva& k, const JogKey& key) {
  const AxisSteps& steps = k.trajectory.current().steps;
  for (int axis = 0; axis < AXIS_COUNT; ++axis) {
    const int32_t reached = steps[axis] + int32_t{key.change[axis]} * k.jog.jogStep;
    if (reached < std::numeric_limits<int16_t>::min()) return WORD_LIMIT_MESSAGES[axis].below;
    if (reached > std::numeric_limits<int16_t>::max()) return WORD_LIMIT_MESSAGES[axis].above;
  }
  return std::nullopt;
}

std::optional<ErrorMessage> refusal(const Korva& k, const JogKey& key, bool sensorOn) {
  if (auto message = keyLimitRefusal(k, key.limit, sensorOn)) return message;
  return wordLimitRefusal(k, key);
}

// The message replaces the bar; bar 2 comes back whichever bar the caller had.
void refuse(Korva& k, ErrorMessage message) {
  showError(k, message);
  showBar(k, BAR_JOG);
  showPauseValue(k);
  showSpeedValue(k);
  showJogStep(k);
}

void moveByKey(Korva& k, const JogKey& key) {
  const bool watchedClosing = key.limit == JogLimit::GRIPPER_CLOSE && k.reference.gripperSensorMode;
  const bool sensorOn = watchedClosing && gripperSensorOn(k);
  if (std::optional<ErrorMessage> message = refusal(k, key, sensorOn)) {
    refuse(k, *message);
    return;
  }
  // Only a closing that starts off the sensor is armed, to stop a little past
  // it. The DOS program left the word alone for every other gripper move, so
  // an armed closing that ended before the sensor could get a later opening,
  // or a closing after a manual reference, cut while the point counted all n
  // steps. Clearing it keeps the point equal to the steps made.
  if (key.stepCodeA == GRIPPER_STEP_CODE) k.driver.armGripperStop(watchedClosing && !sensorOn);
  const int16_t stepsDone =
      k.driver.jogMove(key.stepCodeA, key.stepCodeB, key.direction, k.jog.jogStep);
  // stepsDone is jogStep unless an armed closing was cut short; either way
  // the refusal above keeps the sum within 16 bits.
  AxisSteps& steps = k.trajectory.current().steps;
  for (int axis = 0; axis < AXIS_COUNT; ++axis)
    steps[axis] = static_cast<int16_t>(steps[axis] + key.change[axis] * stepsDone);
}

void changeJogStep(Korva& k, uint8_t c) {
  int16_t& n = k.jog.jogStep;
  if (c == '+' && n < JOG_STEP_MAX) n *= JOG_STEP_FACTOR;
  if (c == '-' && n > JOG_STEP_MIN) n /= JOG_STEP_FACTOR;
  showJogStep(k);
}

void characterKey(Korva& k, uint8_t c) {
  if (c == '+' || c == '-') {
    changeJogStep(k, c);
    return;
  }
  for (const JogKey& key : JOG_KEYS)
    if (key.key == c) {
      moveByKey(k, key);
      return;
    }
}

void extendedKey(Korva& k, const JogModeSwitch& onF4) {
  KeyCode& key = k.lastKey();
  if (key.code == key::F1) {
    enterPause(k, k.trajectory.current().pause);
  } else if (key.code == key::F2) {
    // In the manual reference F2 is "Mémorisation": it ends the jog as F3 does.
    if (k.reference.referenceJogMode)
      key.code = key::F3;
    else
      enterSpeed(k, k.trajectory.current().speed);
  } else if (key.code == key::F4 && onF4) {
    onF4();
  }
}

bool endsJog(const KeyCode& key) {
  return key.isEsc() || key.isExtended(key::F3);
}

}  // namespace

void jogLoop(Korva& k, const JogModeSwitch& onF4) {
  do {
    showJogPositions(k);
    readKeyCode(k);
    if (k.lastKey().special)
      extendedKey(k, onF4);
    else
      characterKey(k, k.lastKey().code);
  } while (!endsJog(k.lastKey()));
  // A jogged point has no cartesian coordinates.
  k.trajectory.dropCoordinates();
}

void showJogPanel(Korva& k) {
  clearWindow(k, WINDOW_WORK);
  for (int row = PANEL_TOP_ROW; row <= PANEL_BOTTOM_ROW; ++row)
    writeAt(k, PANEL_RULE_COLUMN, row, "│", colour::LIGHT_GREY, colour::BLACK);
  writeAt(k, 2, PANEL_TOP_ROW, "Point N°", colour::LIGHT_GREY, colour::BLACK);
  for (int axis = 0; axis < AXIS_COUNT; ++axis)
    writeAt(k, AXIS_LABEL_COLUMN, panelRow(axis), "Axe " + std::to_string(axis + 1),
            colour::LIGHT_GREY, colour::BLACK);
  showJogStep(k);
  for (int line = 0; line < HELP_LINES; ++line) {
    writeAt(k, HELP_COLUMN, panelRow(line), KEY_HELP_TABLE[line], colour::LIGHT_GREY,
            colour::BLACK);
    writeAt(k, HELP_DIGIT_COLUMN, panelRow(line), KEY_HELP_TABLE[HELP_LINES + line], colour::WHITE,
            colour::BLACK);
    writeAt(k, HELP_LETTER_COLUMN, panelRow(line), KEY_HELP_TABLE[2 * HELP_LINES + line],
            colour::WHITE, colour::BLACK);
  }
}

void showJogPositions(Korva& k) {
  // Each value is followed by a blank, which wipes a longer earlier one.
  writeAt(k, VALUE_COLUMN, PANEL_TOP_ROW,
          rightAligned(k.trajectory.currentPoint, VALUE_WIDTH) + " ", colour::BLACK,
          colour::LIGHT_GREY);
  const AxisSteps& steps = k.trajectory.current().steps;
  for (int axis = 0; axis < AXIS_COUNT; ++axis)
    writeAt(k, VALUE_COLUMN, panelRow(axis), rightAligned(steps[axis], VALUE_WIDTH) + " ",
            colour::BLACK, colour::LIGHT_GREY);
}

void showJogStep(Korva& k) {
  writeAt(k, JOG_STEP_COLUMN, JOG_STEP_ROW, rightAligned(k.jog.jogStep, JOG_STEP_WIDTH),
          colour::BLACK, colour::LIGHT_GREY);
}

}  // namespace korva
