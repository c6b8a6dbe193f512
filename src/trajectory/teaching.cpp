#include "trajectory/teaching.h"

#include "app/korva.h"
#include "screen/bars.h"
#include "screen/dialogs.h"
#include "screen/frame.h"

namespace korva {

namespace {

// Ends the teaching on the point limit: message 1, and Esc for the caller.
void refusePointBeyondLimit(Korva& k) {
  k.lastKey() = KeyCode{key::ESC, true};
  showError(k, ERROR_POINT_LIMIT);
}

// The next point starts where the arm stands, with pause 0 and the
// trajectory speed, both shown in the bar.
void startJoggedPoint(Korva& k) {
  k.trajectory.startNewPoint();
  k.dialog.pauseEntry = k.trajectory.current().pause;
  showPauseValue(k);
  k.dialog.speedEntry = k.trajectory.current().speed;
  showSpeedValue(k);
}

// Points taught one after another with the jog, until Esc or point 1000.
// The point on which Esc is pressed stays as the last one, where the arm is.
void teachJoggedPoints(Korva& k) {
  do {
    startJoggedPoint(k);
    jogLoop(k);
    if (k.trajectory.currentPoint >= MAX_POINT) refusePointBeyondLimit(k);
  } while (!k.lastKey().isEsc());
  k.trajectory.pointCount = k.trajectory.currentPoint;
}

void showJogScreen(Korva& k) {
  showBar(k, BAR_JOG);
  showJogPanel(k);
}

}  // namespace

void teachStepByStep(Korva& k) {
  showJogScreen(k);
  Trajectory& t = k.trajectory;
  t.currentPoint = 0;
  t.pointCount = 0;
  t.clearReferencePoint();
  showJogPositions(k);
  teachJoggedPoints(k);
  clearWindow(k, WINDOW_BAR);
  returnToReference(k, t.currentPoint);
  clearWindow(k, WINDOW_WORK);
}

void continueStepByStep(Korva& k) {
  // Entered from cartesian teaching on point 1000 there is no room for a
  // jogged point: refuse it as the limit is refused everywhere else.
  if (k.trajectory.currentPoint >= MAX_POINT) {
    refusePointBeyondLimit(k);
    k.trajectory.pointCount = k.trajectory.currentPoint;
    return;
  }
  showJogScreen(k);
  teachJoggedPoints(k);
}

}  // namespace korva
