#include "drive/reference.h"

#include <string>
#include <vector>

#include "screen/dialogs.h"
#include "screen/frame.h"
#include "screen/ui.h"

namespace korva {
namespace {

constexpr int BLINKING_WHITE = colour::WHITE + 16;  // text colours above 15 blink
constexpr int INITIALISATION_COLUMN = 5;

void readCalibration(Ui& k, ReferenceCalibration& c) {
  const std::vector<int16_t> words =
      k.dos.files.readWords(REFERENCE_FILE_NAME, REFERENCE_RECORD_WORDS);
  c.baseAngle = words[0];
  c.shoulderAngle = words[1];
  c.elbowAngle = words[2];
  c.handAngle = words[3];
  c.wristAngle = words[4];
  c.gripperOpening = words[5];
}

// Esc typed during the homing stops it between two passes; any other key
// keeps its turn, and so does an Esc typed after it.
bool escapeTyped(Ui& k) {
  if (!k.dos.escapeWaiting()) return false;
  k.dos.readChar();
  return true;
}

// The first axis a homing left off its sensor's edge, named on the error line.
std::string homingFailure(const HomingResult& homing) {
  int axis = 0;
  while (axis < AXIS_COUNT - 1 && (homing.pending & (1u << axis)) == 0) ++axis;
  const std::string label = AXIS_LABELS[axis];
  if (homing.end == HomingEnd::STOPPED)
    return "Initialisation interrompue : l'axe " + label + " n'est pas en référence.";
  return "Capteur de l'axe " + label + " non trouvé : initialisation abandonnée.";
}

// Homing, then POSITION.INI when the homing found every sensor.
HomingResult automaticInitialisation(const Homing& h) {
  clearWindow(h.ui, WINDOW_BAR);
  writeAt(h.ui, INITIALISATION_COLUMN, MESSAGE_ROW, "Initialisation automatique du robot ...",
          BLINKING_WHITE, colour::BLACK);
  const HomingResult homing = h.driver.homeAxes([&h] { return escapeTyped(h.ui); });
  if (homing.end == HomingEnd::HOMED && h.referenceFileFound)
    readCalibration(h.ui, h.reference.calibration);
  return homing;
}

}  // namespace

bool automaticReference(const Homing& h) {
  h.reference.gripperSensorMode = false;
  HomingResult homing = automaticInitialisation(h);
  if (homing.end == HomingEnd::HOMED && (h.driver.readSensors() & BASE_SENSOR_BIT))
    homing = automaticInitialisation(h);
  if (homing.end != HomingEnd::HOMED) {
    showErrorText(h.ui, homingFailure(homing));
    return false;
  }
  h.reference.gripperSensorMode = true;
  return true;
}

}  // namespace korva
