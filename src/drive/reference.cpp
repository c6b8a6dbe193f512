#include "drive/reference.h"

#include <string>
#include <vector>

#include "app/korva.h"
#include "screen/bars.h"
#include "screen/dialogs.h"
#include "screen/frame.h"

namespace korva {
namespace {

constexpr int BLINKING_WHITE = colour::WHITE + 16;  // text colours above 15 blink
constexpr int INITIALISATION_COLUMN = 5;

bool isReferenceChoice(const KeyCode& key) {
  return key.isEsc() || key.isExtended(key::F1) || key.isExtended(key::F2);
}

void readCalibration(Korva& k) {
  const std::vector<int16_t> words =
      k.dos.files.readWords(REFERENCE_FILE_NAME, REFERENCE_RECORD_WORDS);
  ReferenceCalibration& c = k.reference.calibration;
  c.baseAngle = words[0];
  c.shoulderAngle = words[1];
  c.elbowAngle = words[2];
  c.handAngle = words[3];
  c.wristAngle = words[4];
  c.gripperOpening = words[5];
}

// Esc typed during the homing stops it between two passes; any other key
// keeps its turn, and so does an Esc typed after it.
bool escapeTyped(Korva& k) {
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

// Homing can end with the base just past its sensor's edge; a second homing
// then brings it back onto the edge. A homing that did not end on every
// sensor leaves the arm without its reference: that is reported, and the
// gripper limits, which need the sensor, stay off.
bool automaticReference(Korva& k) {
  k.reference.gripperSensorMode = false;
  HomingResult homing = automaticInitialisation(k);
  if (homing.end == HomingEnd::HOMED && (k.driver.readSensors() & BASE_SENSOR_BIT))
    homing = automaticInitialisation(k);
  if (homing.end != HomingEnd::HOMED) {
    showErrorText(k, homingFailure(homing));
    return false;
  }
  k.reference.gripperSensorMode = true;
  return true;
}

// The user brings the arm to its reference with the jog; point 0 ends as the
// steps travelled from where the arm stood.
void manualReference(Korva& k, const JogModeSwitch& onF4) {
  k.reference.gripperSensorMode = false;
  k.reference.referenceJogMode = true;
  k.trajectory.clearReferencePoint();
  showBar(k, BAR_MANUAL_REFERENCE);
  showJogPanel(k);
  showPauseValue(k);
  jogLoop(k, onF4);
  clearWindow(k, WINDOW_WORK);
  k.lastKey() = KeyCode{};
  k.reference.referenceJogMode = false;
}

}  // namespace

void referenceStep(Korva& k, const JogModeSwitch& onF4) {
  if (k.startup.sensorsAvailable) {
    // A failed automatic reference comes back to the choice.
    bool chosen = false;
    while (!chosen) {
      showBar(k, BAR_INITIALISATION);
      showTitle(k, TITLE_INITIALISATION);
      do readKeyCode(k);
      while (!isReferenceChoice(k.lastKey()));
      chosen = true;
      if (k.lastKey().code == key::F1)
        chosen = automaticReference(k);
      else if (k.lastKey().code == key::F2)
        manualReference(k, onF4);
    }
  } else {
    // A parallel port reports no sensors: the only way is by hand.
    showTitle(k, TITLE_INITIALISATION);
    manualReference(k, onF4);
  }
  if (!k.cartesian.targetReachable) k.lastKey() = KeyCode{};
}

HomingResult automaticInitialisation(Korva& k) {
  clearWindow(k, WINDOW_BAR);
  writeAt(k, INITIALISATION_COLUMN, MESSAGE_ROW, "Initialisation automatique du robot ...",
          BLINKING_WHITE, colour::BLACK);
  const HomingResult homing = k.driver.homeAxes([&k] { return escapeTyped(k); });
  if (homing.end == HomingEnd::HOMED && k.startup.referenceFileFound) readCalibration(k);
  return homing;
}

}  // namespace korva
