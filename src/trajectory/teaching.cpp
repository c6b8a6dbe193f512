#include "trajectory/teaching.h"

#include <algorithm>
#include <array>

#include "cartesian/coordinate_entry.h"
#include "screen/bars.h"
#include "screen/dialogs.h"
#include "screen/frame.h"
#include "trajectory/arm_moves.h"
#include "trajectory/korva.h"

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
  k.teaching.currentPointTaught = false;
  showPointPauseAndSpeed(k);
}

// Points taught one after another with the jog, until Esc or point 1000.
// The point on which Esc is pressed stays as the last one, where the arm is.
void teachJoggedPoints(Korva& k) {
  do {
    startJoggedPoint(k);
    jogLoop(k, cartesianTeachingSwitch(k));
    if (k.trajectory.currentPoint >= MAX_POINT) refusePointBeyondLimit(k);
  } while (!k.lastKey().isEsc());
  k.trajectory.pointCount = k.trajectory.currentPoint;
}

void showJogScreen(Korva& k) {
  showBar(k, BAR_JOG);
  showJogPanel(k);
}

// The end of a whole teaching: the arm back on point 0.
void finishTeaching(Korva& k) {
  Trajectory& t = k.trajectory;
  t.pointCount = t.currentPoint;
  k.teaching.running = false;
  clearWindow(k, WINDOW_BAR);
  returnToReference(k);
  clearWindow(k, WINDOW_WORK);
}

constexpr int CARTESIAN_RULE_COLUMN = 16;
constexpr int CARTESIAN_TOP_ROW = 4;
constexpr int CARTESIAN_BOTTOM_ROW = 18;
constexpr int POINT_ROW = 5;
constexpr int COORDINATE_LABEL_COLUMN = 3;
constexpr int CARTESIAN_VALUE_COLUMN = 10;
constexpr int CARTESIAN_VALUE_WIDTH = 5;
struct CoordinateRow {
  const char* label;
  int row;
  int16_t TrajectoryPoint::*value;
};
constexpr std::array<CoordinateRow, 3> COORDINATE_ROWS = {{
    {"X = ", 10, &TrajectoryPoint::x},
    {"Y = ", 12, &TrajectoryPoint::y},
    {"Z = ", 14, &TrajectoryPoint::z},
}};

// A point given up on Esc. A new point goes, and the arm stands on the point
// before it. A point being modified stays: the arm stands on it, and ending
// the teaching from the point before would leave the arm off its positions.
void abandonPoint(Korva& k) {
  if (!k.teaching.modifyingPoint) --k.trajectory.currentPoint;
  k.teaching.currentPointTaught = true;
}

// A new point whose coordinates are still to be typed.
void startTypedPoint(Korva& k) {
  ++k.trajectory.currentPoint;
  k.teaching.currentPointTaught = false;
}

// "Point suivant": a new point, moved to from this one.
void nextCartesianPoint(Korva& k) {
  Trajectory& t = k.trajectory;
  if (t.currentPoint >= MAX_POINT) {
    refusePointBeyondLimit(k);
    return;
  }
  startTypedPoint(k);
  t.pointCount = t.currentPoint;
  k.teaching.modifyingPoint = false;
}

// The keys of a reached point: pause and speed any number of times, then
// the key that leaves it.
void reachedPointKeys(Korva& k) {
  for (;;) {
    readExtendedKey(k);
    switch (k.lastKey().code) {
      case key::F1:
        enterPause(k, k.trajectory.current().pause);
        break;
      case key::F2:
        enterSpeed(k, k.trajectory.current().speed);
        break;
      case key::F3:  // "Modification": the next entry replaces this point
        k.teaching.modifyingPoint = true;
        return;
      case key::F4:
        nextCartesianPoint(k);
        return;
      case key::F5:
        continueStepByStep(k);
        return;
      case key::ESC:
        return;
    }
  }
}

// The arm moves to the point, which starts with pause 0 and the trajectory
// speed every time its coordinates are entered. The point is taught from
// the moment its target is known, so it is whole before the move starts.
void reachPoint(Korva& k) {
  Trajectory& t = k.trajectory;
  t.current().pause = 0;
  t.current().speed = t.speedSetting;
  k.teaching.currentPointTaught = true;
  k.driver.moveToPoint(k.cartesian.moveSource, t.current().steps);
  showCartesianValues(k);
  showBar(k, BAR_CARTESIAN_TEACHING);
  showPointPauseAndSpeed(k);
  reachedPointKeys(k);
}

void outOfReachKeys(Korva& k) {
  if (!askCoordinatesAgain(k)) abandonPoint(k);
  k.trajectory.pointCount = k.trajectory.currentPoint;
}

// One entry of the current point's coordinates and what follows it.
void enterCartesianPoint(Korva& k) {
  showBar(k, BAR_COORDINATE_ENTRY);
  if (!enterCartesianTarget(k, k.cartesian.target)) {
    clearCartesianWindow(k);
    k.lastKey() = KeyCode{key::ESC, true};
    abandonPoint(k);
  } else if (cartesianToJoints(k)) {
    reachPoint(k);
  } else {
    outOfReachKeys(k);
  }
}

void teachCartesianPoints(Korva& k) {
  do enterCartesianPoint(k);
  while (!k.lastKey().isEsc());
}

}  // namespace

void teachStepByStep(Korva& k) {
  // A cartesian teaching may have ended with its flag set; F4 in this jog
  // looks at it.
  k.teaching.modifyingPoint = false;
  showJogScreen(k);
  Trajectory& t = k.trajectory;
  t.currentPoint = 0;
  t.pointCount = 0;
  t.clearReferencePoint();
  k.teaching.running = true;
  showJogPositions(k);
  teachJoggedPoints(k);
  finishTeaching(k);
}

void teachCartesian(Korva& k) {
  Trajectory& t = k.trajectory;
  k.teaching.modifyingPoint = false;
  t.currentPoint = 0;
  showCartesianValues(k);
  t.clearReferencePoint();
  t.currentPoint = 1;
  t.pointCount = 1;
  k.teaching.running = true;
  k.teaching.currentPointTaught = false;
  showCartesianPanel(k);
  teachCartesianPoints(k);
  finishTeaching(k);
}

JogModeSwitch cartesianTeachingSwitch(Korva& k) {
  return [&k] {
    if (!k.startup.cartesianOffered() || k.teaching.modifyingPoint) return;
    // The jogged point is kept; the next ones are typed. That teaching ends
    // on Esc, which ends the jog too.
    k.trajectory.dropCoordinates();
    k.menu.cartesianTeaching = true;
    teachCartesianFromJog(k);
  };
}

void teachCartesianFromJog(Korva& k) {
  Trajectory& t = k.trajectory;
  // On point 1000 there is no room for another; the step-by-step teaching
  // around the jog refuses it with message 1 when the jog ends.
  if (t.currentPoint >= MAX_POINT) {
    k.lastKey() = KeyCode{key::ESC, true};
    return;
  }
  k.teaching.modifyingPoint = false;
  clearWindow(k, WINDOW_WORK);
  clearWindow(k, WINDOW_BAR);
  showCartesianPanel(k);
  showCartesianValues(k);
  startTypedPoint(k);
  teachCartesianPoints(k);
  t.pointCount = t.currentPoint;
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

int16_t taughtPointCount(const Trajectory& t, const TeachingState& teaching) {
  if (!teaching.running) return t.pointCount;
  return static_cast<int16_t>(t.currentPoint - (teaching.currentPointTaught ? 0 : 1));
}

void showPointPauseAndSpeed(Korva& k) {
  k.dialog.pauseEntry = k.trajectory.current().pause;
  showPauseValue(k);
  k.dialog.speedEntry = k.trajectory.current().speed;
  showSpeedValue(k);
}

// Only the code counts here, so ";" (F1's scan code) also asks again.
bool askCoordinatesAgain(Korva& k) {
  showBar(k, BAR_CARTESIAN_RETRY);
  do {
    readKeyCode(k);
  } while (k.lastKey().code != key::F1 && !k.lastKey().isEsc());
  return !k.lastKey().isEsc();
}

void showCartesianPanel(Korva& k) {
  for (int row = CARTESIAN_TOP_ROW; row <= CARTESIAN_BOTTOM_ROW; ++row)
    writeAt(k, CARTESIAN_RULE_COLUMN, row, "│", colour::LIGHT_GREY, colour::BLACK);
  writeAt(k, 2, POINT_ROW, "Point N°", colour::LIGHT_GREY, colour::BLACK);
  for (const CoordinateRow& c : COORDINATE_ROWS)
    writeAt(k, COORDINATE_LABEL_COLUMN, c.row, c.label, colour::LIGHT_GREY, colour::BLACK);
}

void showCartesianValues(Korva& k) {
  const Trajectory& t = k.trajectory;
  writeAt(k, CARTESIAN_VALUE_COLUMN, POINT_ROW, rightAligned(t.currentPoint, CARTESIAN_VALUE_WIDTH),
          colour::BLACK, colour::LIGHT_GREY);
  for (const CoordinateRow& c : COORDINATE_ROWS)
    writeAt(k, CARTESIAN_VALUE_COLUMN, c.row,
            rightAligned(t.current().*c.value, CARTESIAN_VALUE_WIDTH), colour::BLACK,
            colour::LIGHT_GREY);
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

bool cartesianToJoints(Korva& k) {
  Trajectory& t = k.trajectory;
  // Point 0 has no point before it; no caller converts for it.
  const int16_t previous = std::max<int16_t>(t.currentPoint - 1, 0);
  const auto conversion =
      cartesianToJoints(k.cartesian.target, k.reference.calibration, t.current().steps,
                        t.points[previous].steps, k.teaching.modifyingPoint);
  k.cartesian.targetReachable = conversion.has_value();
  if (!conversion) {
    showOutOfReach(k);
    return false;
  }
  k.cartesian.moveSource = conversion->moveSource;
  TrajectoryPoint& p = t.current();
  p.steps = conversion->steps;
  p.x = k.cartesian.target.x;
  p.y = k.cartesian.target.y;
  p.z = k.cartesian.target.z;
  return true;
}

}  // namespace korva
