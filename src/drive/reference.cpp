#include "drive/reference.h"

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

// Homing can end with the base just past its sensor's edge; a second homing
// then brings it back onto the edge.
void automaticReference(Korva& k) {
  automaticInitialisation(k);
  if (k.driver.readSensors() & BASE_SENSOR_BIT) automaticInitialisation(k);
  k.reference.gripperSensorMode = true;
}

// The user brings the arm to its reference with the jog; point 0 ends as the
// steps travelled from where the arm stood.
void manualReference(Korva& k) {
  k.reference.gripperSensorMode = false;
  k.reference.referenceJogMode = true;
  k.trajectory.clearReferencePoint();
  showBar(k, BAR_MANUAL_REFERENCE);
  showJogPanel(k);
  showPauseValue(k);
  jogLoop(k);
  clearWindow(k, WINDOW_WORK);
  k.lastKey() = KeyCode{};
  k.reference.referenceJogMode = false;
}

}  // namespace

void referenceStep(Korva& k) {
  if (k.startup.sensorsAvailable) {
    showBar(k, BAR_INITIALISATION);
    showTitle(k, TITLE_INITIALISATION);
    do readKeyCode(k);
    while (!isReferenceChoice(k.lastKey()));
    if (k.lastKey().code == key::F1)
      automaticReference(k);
    else if (k.lastKey().code == key::F2)
      manualReference(k);
  } else {
    // A parallel port reports no sensors: the only way is by hand.
    showTitle(k, TITLE_INITIALISATION);
    manualReference(k);
  }
  if (!k.cartesian.targetReachable) k.lastKey() = KeyCode{};
}

void automaticInitialisation(Korva& k) {
  clearWindow(k, WINDOW_BAR);
  writeAt(k, INITIALISATION_COLUMN, MESSAGE_ROW, "Initialisation automatique du robot ...",
          BLINKING_WHITE, colour::BLACK);
  k.driver.homeAxes();
  if (k.startup.referenceFileFound) readCalibration(k);
}

}  // namespace korva
