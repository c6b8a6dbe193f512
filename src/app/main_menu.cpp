#include "app/main_menu.h"

#include "editor/edit_command.h"
#include "files/file_menu.h"
#include "files/work_copy.h"
#include "ioprog/compile_command.h"
#include "platform/os/realtime.h"
#include "screen/bars.h"
#include "screen/dialogs.h"
#include "screen/frame.h"
#include "screen/menu.h"
#include "trajectory/arm_moves.h"
#include "trajectory/korva.h"
#include "trajectory/modification.h"
#include "trajectory/reference_step.h"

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
  // Title "A P P R E N T I S S A G E"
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

// The kernel's SIGXCPU put the steps at normal priority during a move,
// which went on: told here, as a failed copy is (true: it was told).
bool tellRealTimeDrop(Korva& k) {
  const std::string line = takeRealTimeDropLine();
  if (line.empty()) return false;
  showErrorText(k, line);
  return true;
}

// Each offer takes the message line; the menu is drawn again after it.
void showMainMenu(Korva& k) {
  do {
    // Title "M E N U   P R I N C I P A L"
    showTitle(k, TITLE_MAIN_MENU);
    clearWindow(k, WINDOW_WORK);
    showBar(k, BAR_MAIN_MENU);
  } while (offerRecoveredWork(k) || tellCopyFailure(k, k.recovery) || tellRealTimeDrop(k));
}

// The modes; those that need a trajectory refuse without one.
const MenuChoice<Korva> MAIN_MENU_CHOICES[] = {
    {key::F1, teachingStart},
    {key::F2,
     [](Korva& k) {
       if (trajectoryNeeded(k) && chooseInputOutput(k)) testAndModify(k);
     }},
    {key::F3,
     [](Korva& k) {
       if (trajectoryNeeded(k) && chooseInputOutput(k)) playTrajectory(k);
     }},
    {key::F4, trajectoryFileMenu},
    {key::F5, [](Korva& k) { referenceStep(k, cartesianTeachingSwitch(k)); }},
    {key::F6,
     [](Korva& k) {
       if (trajectoryNeeded(k)) ioProgramMenu(k);
     }},
};

// The editor and the compiler use the whole screen, so the frame is drawn
// afresh on every pass.
void showIoProgramMenu(Korva& k) {
  drawFrame(k);
  // Title "E N T R E E   /   S O R T I E"
  showTitle(k, TITLE_INPUT_OUTPUT);
  showBar(k, BAR_IO_PROGRAMS);
}

const MenuChoice<Korva> IO_PROGRAM_CHOICES[] = {
    {key::F1, [](Korva& k) { editProgramText(k, k.recovery); }},
    {key::F2, compileTrajectoryProgram},
};

}  // namespace

void mainMenu(Korva& k) {
  k.teaching.modifyingPoint = false;
  // A mode left with Esc does not also leave the menu.
  runMenu<Korva>(k, showMainMenu, MAIN_MENU_CHOICES, EscAfterChoice::SHOWS_MENU);
}

bool chooseInputOutput(Korva& k) {
  showBar(k, BAR_WITH_OR_WITHOUT_IO);
  readExtendedKey(k);
  switch (k.lastKey().code) {
    case key::ESC:
      return false;
    case key::F1:
      k.ioProgram.withIO = true;
      break;
    case key::F2:
      k.ioProgram.withIO = false;
      break;
  }
  return true;
}

void ioProgramMenu(Korva& k) {
  runMenu<Korva>(k, showIoProgramMenu, IO_PROGRAM_CHOICES, EscAfterChoice::ENDS_MENU);
}

}  // namespace korva
