#include "trajectory/reference_step.h"

#include "screen/bars.h"
#include "screen/dialogs.h"
#include "screen/frame.h"
#include "trajectory/korva.h"

namespace korva {
namespace {

bool isReferenceChoice(const KeyCode& key) {
  return key.isEsc() || key.isExtended(key::F1) || key.isExtended(key::F2);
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
      // Title "I N I T I A L I S A T I O N"
      showTitle(k, TITLE_INITIALISATION);
      do readKeyCode(k);
      while (!isReferenceChoice(k.lastKey()));
      chosen = true;
      if (k.lastKey().code == key::F1)
        chosen = automaticReference(Homing{k, k.driver, k.reference, k.startup.referenceFileFound});
      else if (k.lastKey().code == key::F2)
        manualReference(k, onF4);
    }
  } else {
    // A parallel port reports no sensors: the only way is by hand.
    // Title "I N I T I A L I S A T I O N"
    showTitle(k, TITLE_INITIALISATION);
    manualReference(k, onF4);
  }
  if (!k.cartesian.targetReachable) k.lastKey() = KeyCode{};
}

}  // namespace korva
