#include "trajectory/modification.h"

#include <algorithm>
#include <string>
#include <utility>

#include "cartesian/coordinate_entry.h"
#include "editor/edit_command.h"
#include "ioprog/compile_command.h"
#include "ioprog/directive_table.h"
#include "screen/bars.h"
#include "screen/dialogs.h"
#include "screen/frame.h"
#include "screen/menu.h"
#include "trajectory/arm_moves.h"
#include "trajectory/korva.h"
#include "trajectory/point_edits.h"

namespace korva {

namespace {

constexpr int HEADER_ROW = 4;
constexpr int HEADER_LABEL_COLUMN = 6;
constexpr int HEADER_RULE_ROW = 5;
constexpr int CURRENT_POINT_COLUMN = 15;
constexpr int POINT_COUNT_COLUMN = 20;
constexpr int LOOP_POINT_COLUMN = 51;
constexpr int SPEED_SETTING_COLUMN = 71;
constexpr int AXIS_LABEL_COLUMN = 23;
constexpr int AXIS_VALUE_COLUMN = 30;
constexpr int FIRST_AXIS_ROW = 7;
constexpr int AXIS_VALUE_WIDTH = 6;

constexpr int QUESTION_COLUMN = 5;
constexpr int LOOP_POINT_ENTRY_COLUMN = 57;
constexpr int LOOP_POINT_ENTRY_WIDTH = 4;
constexpr int SPEED_ENTRY_COLUMN = 70;
constexpr int SPEED_ENTRY_WIDTH = 3;

int axisRow(int axis) {
  return FIRST_AXIS_ROW + 2 * axis;
}

void writeValue(Korva& k, int column, long value, int width, const std::string& after) {
  writeAt(k, column, HEADER_ROW, rightAligned(value, width) + after, colour::BLACK,
          colour::LIGHT_GREY);
}

// Deletes the current point (not 0): the arm goes to the point it came
// from, which becomes the current point.
void deleteCurrentPoint(Korva& k) {
  Trajectory& t = k.trajectory;
  const int16_t deleted = t.currentPoint;
  const int16_t origin = originOf(t, k.directives, deleted);
  moveArmTo(k, origin);
  removePoint(t, k.directives, deleted, origin);
}

// A point is copied or taught again with the arm on the current point: after
// a stopped step the arm first goes there, so the jog and the coordinates
// count from where it stands.
void standOnCurrentPoint(Korva& k) {
  if (k.trajectory.stoppedAt) moveArmTo(k, k.trajectory.currentPoint);
}

// The six axis labels and the positions of the current point.
void showAxisPositions(Korva& k) {
  const AxisSteps& steps = k.trajectory.current().steps;
  for (int axis = 0; axis < AXIS_COUNT; ++axis) {
    k.dos.screen.gotoXY(AXIS_LABEL_COLUMN, axisRow(axis));
    k.dos.screen.write("Axe " + std::to_string(axis + 1));
    writeAt(k, AXIS_VALUE_COLUMN, axisRow(axis), rightAligned(steps[axis], AXIS_VALUE_WIDTH) + " ",
            colour::BLACK, colour::LIGHT_GREY);
  }
}

// F1 "Précédent": back along the link of the forward step; never runs
// directives. Esc or Space stops the arm on the way.
void stepBack(Korva& k) {
  // Title "P O I N T   P R E C E D E N T"
  showTitle(k, TITLE_PREVIOUS_POINT);
  Trajectory& t = k.trajectory;
  if (t.currentPoint <= 0) {
    showError(k, ERROR_ON_FIRST_POINT);
  } else if (moveArmToUnlessStopped(k, originOf(t, k.directives, t.currentPoint))) {
    k.dialog.pauseEntry = t.current().pause;
  }
  showAxisPositions(k);
}

// F2 "Suivant": the I/O program chooses the next point when it runs. Esc or
// Space stops the arm on the way.
void stepForward(Korva& k) {
  // Title "P O I N T   S U I V A N T"
  showTitle(k, TITLE_NEXT_POINT);
  Trajectory& t = k.trajectory;
  if (t.currentPoint < t.pointCount) {
    const int16_t from = t.currentPoint;
    // Never onto the stale positions past the last point.
    const int16_t next = std::clamp<int16_t>(nextPoint(k.directiveRun(), from), 0, t.pointCount);
    if (moveArmToUnlessStopped(k, next)) {
      k.dialog.pauseEntry = t.current().pause;
      k.directives[next].arrivedFrom = from;
    }
  } else {
    showError(k, ERROR_ON_LAST_POINT);
  }
  showAxisPositions(k);
}

// Clears the bar window and writes a question where the entry follows.
void askOnMessageLine(Korva& k, const std::string& question) {
  clearWindow(k, WINDOW_BAR);
  writeAt(k, QUESTION_COLUMN, MESSAGE_ROW, question, colour::LIGHT_GREY, colour::BLACK);
}

// F3 "Rebouclage".
void enterLoopPoint(Korva& k) {
  // Title "P O I N T   D E   R E B O U C L A G E"
  showTitle(k, TITLE_LOOP_POINT);
  Trajectory& t = k.trajectory;
  if (t.pointCount == 0) {
    showError(k, ERROR_NO_TRAJECTORY);
    return;
  }
  askOnMessageLine(k, "Veuillez indiquer le nouveau point de rebouclage : ");
  enterNumber(k, t.loopPoint, LOOP_POINT_ENTRY_COLUMN, MESSAGE_ROW, LOOP_POINT_ENTRY_WIDTH, 0,
              t.pointCount);
}

// Sub-menu F1 "Vitesse": the trajectory speed, and every point with it.
void changeSpeed(Korva& k) {
  // Title "M O D I F I C A T I O N   D E   L A   V I T E S S E"
  showTitle(k, TITLE_SPEED_CHANGE);
  Trajectory& t = k.trajectory;
  askOnMessageLine(k, "Veuillez indiquer la nouvelle vitesse  (comprise entre 1 et 99)  : ");
  const int16_t oldSetting = t.speedSetting;
  enterNumber(k, t.speedSetting, SPEED_ENTRY_COLUMN, MESSAGE_ROW, SPEED_ENTRY_WIDTH, MIN_SPEED,
              MAX_SPEED);
  shiftPointSpeeds(k.trajectory, oldSetting);
  applySpeed(k, t.speedSetting);
}

// Sub-menu F2 "Enlever".
void deletePoint(Korva& k) {
  // Title "S U P P R E S S I O N   D ' U N P O I N T"
  showTitle(k, TITLE_POINT_DELETE);
  if (k.trajectory.currentPoint == 0) {
    showError(k, ERROR_DELETE_POINT_0);
  } else if (askConfirmation(k, CONFIRM_DELETE_POINT, CONFIRM_PLEASE_CONFIRM)) {
    clearWindow(k, WINDOW_BAR);
    deleteCurrentPoint(k);
    // As after a step back: the bars of a re-teaching show this pause.
    k.dialog.pauseEntry = k.trajectory.current().pause;
  }
  k.lastKey().code = key::NONE;
}

// The jog on the current point until Esc; F3 "Mémorisation" only redraws.
void reteachByJog(Korva& k, bool showSpeed) {
  k.teaching.modifyingPoint = true;
  showBar(k, BAR_JOG_MODIFY);
  showJogPanel(k);
  showPauseValue(k);
  if (showSpeed) {
    k.dialog.speedEntry = k.trajectory.current().speed;
    showSpeedValue(k);
  }
  do jogLoop(k);
  while (!k.lastKey().isEsc());
  clearWindow(k, WINDOW_WORK_LOW);
}

// The cartesian screen with the number and x, y, z of the given point.
void showCartesianScreen(Korva& k, int16_t shown) {
  Trajectory& t = k.trajectory;
  clearWindow(k, WINDOW_WORK);
  clearWindow(k, WINDOW_BAR);
  showCartesianPanel(k);
  const int16_t current = t.currentPoint;
  t.currentPoint = shown;
  showCartesianValues(k);
  t.currentPoint = current;
}

void showInsertFormBar(Korva& k) {
  showBar(k, BAR_COORDINATE_ENTRY);
}

void showModifyFormBar(Korva& k) {
  showBar(k, BAR_COORDINATE_MODIFY);
  showPointPauseAndSpeed(k);
}

// Esc in the form only clears it and asks again.
void enterCompletedTarget(Korva& k, void (*showFormBar)(Korva&)) {
  for (;;) {
    showFormBar(k);
    if (enterCartesianTarget(k, k.cartesian.target)) return;
    clearCartesianWindow(k);
  }
}

// Targets for the current point until Esc at bar 5. One in reach moves the
// arm onto the point, from where the next conversion starts; one out of
// reach leaves point and arm as they were.
void typeTargetsForCurrentPoint(Korva& k, void (*showFormBar)(Korva&)) {
  Trajectory& t = k.trajectory;
  do {
    enterCompletedTarget(k, showFormBar);
    if (cartesianToJoints(k)) {
      k.driver.moveToPoint(k.cartesian.moveSource, t.current().steps);
      k.teaching.modifyingPoint = true;
    }
    showCartesianValues(k);
  } while (askCoordinatesAgain(k));
}

// The new point typed by coordinates; until a target is reached the arm
// stands on the point before it, whose copy the new point is.
void insertByCoordinates(Korva& k) {
  Trajectory& t = k.trajectory;
  k.teaching.modifyingPoint = false;
  showCartesianScreen(k, t.currentPoint - 1);
  typeTargetsForCurrentPoint(k, showInsertFormBar);
}

// Sub-menu F3 "Ajouter".
void addPoint(Korva& k) {
  // Title "A J O U T   D ' U N   P O I N T"
  showTitle(k, TITLE_POINT_ADD);
  if (k.trajectory.pointCount >= MAX_POINT) {
    showError(k, ERROR_POINT_LIMIT);
    return;
  }
  standOnCurrentPoint(k);
  insertPointAfterCurrent(k.trajectory, k.directives);
  k.dialog.pauseEntry = 0;
  chooseTeachingMode(k);
  if (k.menu.cartesianTeaching)
    insertByCoordinates(k);
  else
    reteachByJog(k, false);
  k.lastKey().code = key::NONE;
  clearWindow(k, WINDOW_WORK);
}

// Pause and speed of the current point any number of times, then F3 for
// its coordinates, or Esc.
void reteachByCoordinates(Korva& k) {
  k.teaching.modifyingPoint = true;
  showCartesianScreen(k, k.trajectory.currentPoint);
  TrajectoryPoint& p = k.trajectory.current();
  for (;;) {
    showModifyFormBar(k);
    switch (readExtendedKey(k).code) {
      case key::F1:
        enterPause(k, p.pause);
        break;
      case key::F2:
        enterSpeed(k, p.speed);
        break;
      case key::F3:
        typeTargetsForCurrentPoint(k, showModifyFormBar);
        return;
      case key::ESC:
        return;
    }
  }
}

// Sub-menu F4 "Modifier".
void modifyPoint(Korva& k) {
  // Title "M O D I F I C A T I O N   D U   P O I N T"
  showTitle(k, TITLE_POINT_CHANGE);
  if (k.trajectory.currentPoint == 0) {
    showError(k, ERROR_MODIFY_POINT_0);
  } else {
    standOnCurrentPoint(k);
    chooseTeachingMode(k);
    if (k.menu.cartesianTeaching)
      reteachByCoordinates(k);
    else
      reteachByJog(k, true);
  }
  k.lastKey().code = key::NONE;
  clearWindow(k, WINDOW_WORK);
}

// The rule and the label of the header (row 4 and 5).
void drawPointHeader(Korva& k) {
  writeAt(k, 2, HEADER_RULE_ROW, repeated("─", 78), colour::LIGHT_GREY, colour::BLACK);
  writeAt(k, HEADER_LABEL_COLUMN, HEADER_ROW,
          "Point N°               Point de rebouclage :           Vitesse : ", colour::LIGHT_GREY,
          colour::BLACK);
}

// Current point, point count, loop-back point and speed in the header.
void showPointHeaderValues(Korva& k) {
  const Trajectory& t = k.trajectory;
  setCursorShape(k, CURSOR_OFF_CELL, CURSOR_OFF_CELL);
  writeValue(k, CURRENT_POINT_COLUMN, t.currentPoint, 3, " /");
  writeValue(k, POINT_COUNT_COLUMN, t.pointCount, 3, " ");
  writeValue(k, LOOP_POINT_COLUMN, t.loopPoint, 3, " ");
  writeValue(k, SPEED_SETTING_COLUMN, t.speedSetting, 4, " ");
}

void showModificationScreen(Korva& k) {
  drawFrame(k);
  drawPointHeader(k);
  showPointHeaderValues(k);
  showAxisPositions(k);
  // Title "T E S T   E T   M O D I F I C A T I O N"
  showTitle(k, TITLE_TEST);
  showBar(k, BAR_TEST_MENU);
}

const MenuChoice<Korva> MODIFICATION_KEYS[] = {
    {key::F1, changeSpeed},
    {key::F2, deletePoint},
    {key::F3, addPoint},
    {key::F4, modifyPoint},
    {key::F5, [](Korva& k) { editProgramText(k, k.recovery); }},
    {key::F6, compileTrajectoryProgram},
};

// Main menu F4 "Modification", drawn afresh on every pass.
void modificationMenu(Korva& k) {
  runMenu<Korva>(k, showModificationScreen, MODIFICATION_KEYS, EscAfterChoice::SHOWS_MENU);
}

void showBrowseScreen(Korva& k) {
  // Title "T E S T   E T   M O D I F I C A T I O N"
  showTitle(k, TITLE_TEST);
  showBar(k, BAR_BROWSE);
  showPointHeaderValues(k);
  showAxisPositions(k);
}

const MenuChoice<Korva> BROWSE_KEYS[] = {
    {key::F1, stepBack},
    {key::F2, stepForward},
    {key::F3, enterLoopPoint},
    {key::F4, modificationMenu},
};

}  // namespace

void testAndModify(Korva& k) {
  clearWindow(k, WINDOW_WORK);
  drawPointHeader(k);
  resetPassCounts(k.directives, k.trajectory.pointCount);
  runMenu<Korva>(k, showBrowseScreen, BROWSE_KEYS, EscAfterChoice::SHOWS_MENU);
  returnToReference(k);
  // Teaching from the main menu offers F4 in the jog again.
  k.teaching.modifyingPoint = false;
  clearWindow(k, WINDOW_WORK);
}

void compileTrajectoryProgram(Korva& k) {
  k.ioProgram.programLoaded = compileProgram(k, k.directives, k.trajectory.pointCount);
}

}  // namespace korva
