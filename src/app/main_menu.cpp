#include "app/main_menu.h"

#include "app/korva.h"
#include "editor/edit_command.h"
#include "ioprog/compile_command.h"
#include "screen/bars.h"
#include "screen/dialogs.h"
#include "screen/frame.h"
#include "trajectory/test_modify.h"

namespace korva {

namespace {

void startTeaching(Korva& k) {
  if (k.menu.cartesianTeaching)
    teachCartesian(k);
  else
    teachStepByStep(k);
}

// Teaching over an existing trajectory asks first; the teaching itself
// erases the points when it starts.
void teachingStart(Korva& k) {
  showTitle(k, TITLE_TEACHING);
  chooseTeachingMode(k);
  Trajectory& t = k.trajectory;
  if (t.hasTrajectory()) {
    if (!askConfirmation(k, CONFIRM_ERASE_TRAJECTORY, CONFIRM_PLEASE_CONFIRM)) return;
    t.loopPoint = 0;
    t.speedSetting = START_SPEED_SETTING;
    applySpeed(k, t.speedSetting);
  }
  startTeaching(k);
}

// The modes that need a trajectory refuse with error 0 when there is none.
bool trajectoryNeeded(Korva& k) {
  if (k.trajectory.hasTrajectory()) return true;
  showError(k, ERROR_NO_TRAJECTORY);
  return false;
}

// Runs the mode of a function key; other keys do nothing.
void runMode(Korva& k, uint8_t code) {
  switch (code) {
    case key::F1:
      teachingStart(k);
      break;
    case key::F2:
      if (trajectoryNeeded(k) && chooseInputOutput(k)) testAndModify(k);
      break;
    case key::F3:
      if (trajectoryNeeded(k) && chooseInputOutput(k)) playTrajectory(k);
      break;
    case key::F4:
      trajectoryFileMenu(k);
      break;
    case key::F5:
      referenceStep(k);
      break;
    case key::F6:
      if (trajectoryNeeded(k)) ioProgramMenu(k);
      break;
  }
}

}  // namespace

void mainMenu(Korva& k) {
  k.teaching.modifyingPoint = false;
  for (;;) {
    showTitle(k, TITLE_MAIN_MENU);
    clearWindow(k, WINDOW_WORK);
    showBar(k, BAR_MAIN_MENU);
    // Each takes the message line; the menu is drawn again after it.
    if (offerRecoveredWork(k) || tellCopyFailure(k)) continue;
    readExtendedKey(k);
    if (k.lastKey().isEsc()) return;
    runMode(k, k.lastKey().code);
    // A mode left with Esc must not also leave the menu.
    k.lastKey().code = key::NONE;
  }
}

void chooseTeachingMode(Korva& k) {
  if (k.startup.cartesianOffered()) {
    showBar(k, BAR_TEACHING_MODE);
    do {
      readKeyCode(k);
    } while (!k.lastKey().isExtended(key::F1) && !k.lastKey().isExtended(key::F2));
    k.menu.cartesianTeaching = k.lastKey().code == key::F2;
  } else {
    k.menu.cartesianTeaching = false;
  }
  k.lastKey().code = key::NONE;
}

bool chooseInputOutput(Korva& k) {
  showBar(k, BAR_WITH_OR_WITHOUT_IO);
  readExtendedKey(k);
  switch (k.lastKey().code) {
    case key::ESC:
      return false;
    case key::F1:
      k.startup.withIO = true;
      break;
    case key::F2:
      k.startup.withIO = false;
      break;
  }
  return true;
}

// The editor and the compiler use the whole screen, so the frame is drawn
// afresh on every pass.
void ioProgramMenu(Korva& k) {
  do {
    drawFrame(k);
    showTitle(k, TITLE_INPUT_OUTPUT);
    showBar(k, BAR_IO_PROGRAMS);
    const KeyCode pressed = readExtendedKey(k);
    if (pressed.isExtended(key::F1))
      editProgramText(k, k.recovery);
    else if (pressed.isExtended(key::F2))
      compileTrajectoryProgram(k);
  } while (!k.lastKey().isEsc());
}

void compileTrajectoryProgram(Korva& k) {
  k.startup.programLoaded = compileProgram(k, k.trajectory.pointCount);
}

}  // namespace korva
