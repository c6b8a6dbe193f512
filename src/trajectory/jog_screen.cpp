/*
 * Lets the user jog the arm by keys while the screen follows. Each pass of jogLoop redraws the
 * positions, reads one key and hands it to extendedKey or characterKey; the loop then looks at
 * lastKey again, so a handler can end the jog or keep it going by what it leaves there. The bar
 * has to be on the screen before showJogPanel, since the panel writes the jog step onto it.
 */
#include "trajectory/jog_screen.h"

#include <array>
#include <optional>
#include <string>

#include "screen/bars.h"
#include "screen/dialogs.h"
#include "screen/frame.h"
#include "trajectory/korva.h"

namespace korva {
namespace {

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
// The digit is character 17 of a help line, counted from 0, so 29 + 17 = 46; the letter is
// character 32, which gives 61. Rewording a help line must keep both in place.
constexpr int HELP_DIGIT_COLUMN = 46;
constexpr int HELP_LETTER_COLUMN = 61;

constexpr int PANEL_RULE_COLUMN = 18;
constexpr int PANEL_TOP_ROW = 4;
constexpr int PANEL_BOTTOM_ROW = 18;
constexpr int AXIS_LABEL_COLUMN = 3;
constexpr int VALUE_COLUMN = 10;
// Six characters hold any 16-bit value, down to -32768; with the blank after it a value covers
// columns 10 to 16, clear of the rule in column 18.
constexpr int VALUE_WIDTH = 6;
constexpr int JOG_STEP_COLUMN = 48;
constexpr int JOG_STEP_ROW = 22;
constexpr int JOG_STEP_WIDTH = 4;

// Axis n and help line n share row 7 + 2n.
int panelRow(int line) {
  return 7 + 2 * line;
}

void showJogStep(Korva& k) {
  writeAt(k, JOG_STEP_COLUMN, JOG_STEP_ROW, rightAligned(k.jog.jogStep, JOG_STEP_WIDTH),
          colour::BLACK, colour::LIGHT_GREY);
}

// The message replaces the bar; bar 2 comes back whichever bar the caller had.
void refuse(Korva& k, ErrorMessage message) {
  // The key that ends the error display stays unread, so jogLoop takes it as its next key.
  showError(k, message);
  showBar(k, BAR_JOG);
  showPauseValue(k);
  showSpeedValue(k);
  showJogStep(k);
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
  const JogMove move{k.driver, k.trajectory.current().steps, k.jog.jogStep,
                     k.reference.gripperSensorMode};
  if (std::optional<ErrorMessage> message = jogByKey(move, c)) refuse(k, *message);
}

void extendedKey(Korva& k, const JogModeSwitch& onF4) {
  // A reference, so endsJog sees a code rewritten here; special stays set, and an F2 turned into
  // F3 therefore counts as the extended key.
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

// The coordinates are dropped after Esc as well as after F3, even if no axis moved.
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

}  // namespace korva
