#include "trajectory/reference_step.h"

#include "screen/bars.h"
#include "screen/dialogs.h"
#include "screen/frame.h"
#include "trajectory/korva.h"

namespace korva {
namespace {

constexpr const char* ARM_REACHED_AGAIN =
    "Bras retrouvé : sa position est perdue, il faut reprendre la référence";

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

// The choice between homing and the way by hand, or the way by hand alone.
void chooseReference(Korva& k, const JogModeSwitch& onF4) {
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
}

// The move that a lost arm cut: its reason on the message line.
void tellArmLost(Korva& k) {
  const StepSink& steps = k.dos.steps();
  if (!steps.lost()) return;
  k.reference.newReferenceNeeded = true;
  showErrorText(k, steps.lostReason());
}

// The reference step on a screen, keys and trajectory lent to it: all are
// given back as they were, and the arm, now on point 0, goes back to
// `back`, where the program had it. True when the reference was taken and
// the arm is back.
bool takeNewReference(Korva& k, const std::optional<AxisSteps>& back) {
  const KeyCode key = k.lastKey();
  const Screen::Drawn screen = k.dos.screen.drawn();
  showErrorText(k, ARM_REACHED_AGAIN);
  readKeyCode(k);
  const Trajectory kept = k.trajectory;
  const int16_t gripperStop = k.driver.gripperStopArmed();
  k.workCopy.setAside = true;
  k.trajectory.currentPoint = 0;
  k.trajectory.stoppedAt.reset();
  referenceStep(k);
  k.trajectory = kept;
  k.workCopy.setAside = false;
  k.driver.armGripperStop(gripperStop != 0);
  k.dos.screen.drawAgain(screen);
  k.lastKey() = key;
  if (k.reference.newReferenceNeeded) return false;
  k.driver.moveToPoint(kept.points[0].steps, back.value_or(armPosition(kept)));
  return !k.reference.newReferenceNeeded;
}

// Before every move: a lost arm is reached again first, then, outside the
// reference step, given its new reference and brought back to where the
// move starts: `from`, or where the trajectory has the arm (a jog moves
// the current point).
bool armReadyToMove(Korva& k, const std::optional<AxisSteps>& from) {
  StepSink& steps = k.dos.steps();
  ReferenceState& r = k.reference;
  if (steps.lost()) {
    r.newReferenceNeeded = true;
    if (!steps.reachAgain()) {
      showErrorText(k, steps.lostReason());
      return false;
    }
  }
  if (!r.newReferenceNeeded || r.inReferenceStep) return true;
  return takeNewReference(k, from);
}

}  // namespace

void referenceStep(Korva& k, const JogModeSwitch& onF4) {
  k.reference.inReferenceStep = true;
  chooseReference(k, onF4);
  k.reference.inReferenceStep = false;
  // Refused, the step leaves the arm as it was; an arm lost during it and
  // not reached again still needs one.
  bool& needed = k.reference.newReferenceNeeded;
  needed = (needed && k.lastKey().isEsc()) || k.dos.steps().lost();
  if (!k.cartesian.targetReachable) k.lastKey() = KeyCode{};
}

void watchArmReach(Korva& k) {
  k.driver.armReady = [&k](const std::optional<AxisSteps>& from) {
    return armReadyToMove(k, from);
  };
  k.driver.afterMove = [&k] { tellArmLost(k); };
}

}  // namespace korva
