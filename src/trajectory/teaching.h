// Teaching a trajectory point by point, with the jog or by coordinates.
#pragma once

#include <cstdint>

#include "trajectory/jog_screen.h"
#include "trajectory/trajectory.h"

namespace korva {

struct Korva;

// The teaching the main menu chose.
struct MenuState {
  bool cartesianTeaching = false;
};

struct TeachingState {
  bool modifyingPoint = false;  // the next coordinate entry replaces the current point
  // While a teaching runs, pointCount does not yet say what it keeps: the
  // points before currentPoint are taught, and currentPoint itself once a
  // cartesian point has its target or a point is given up for the one
  // before it. A jogged point counts once F3 or Esc ends it.
  bool running = false;
  bool currentPointTaught = false;
};

// The points the trajectory keeps for good: pointCount, or while a teaching
// runs, those it has taught so far.
int16_t taughtPointCount(const Trajectory& t, const TeachingState& teaching);

// All four return with lastKey = Esc. teachStepByStep and teachCartesian
// leave the arm on point 0; the two that switch mode in the middle of a
// teaching leave it on the last point for the enclosing teaching to bring
// back.
void teachStepByStep(Korva& k);
void teachCartesian(Korva& k);
// F4 in the jog: the jogged point is kept and the next ones are typed.
void teachCartesianFromJog(Korva& k);
// The jog's F4 as the teaching gives it: teachCartesianFromJog when
// cartesian teaching is offered and no point is being modified.
JogModeSwitch cartesianTeachingSwitch(Korva& k);
// F5 in cartesian teaching: the next points are jogged.
void continueStepByStep(Korva& k);

// Sets cartesianTeaching; leaves lastKey.code = 0.
void chooseTeachingMode(Korva& k);
// The fixed part of the cartesian screen, and the current point's number
// and x, y, z in it.
void showCartesianPanel(Korva& k);
void showCartesianValues(Korva& k);
// The current point's pause and speed, as the bar shows and edits them.
void showPointPauseAndSpeed(Korva& k);
// Bar 5 after a coordinate entry, until F1 ("Modification": true) or Esc.
bool askCoordinatesAgain(Korva& k);
// Converts the target for the current point (a cartesian point taught, or
// re-taught in the test and modification). Accepted: the point's steps and
// x, y, z and moveSource are written (pause and speed are left alone).
// Refused: showOutOfReach, and nothing else changes. Returns, and leaves in
// targetReachable, whether the target was accepted.
bool cartesianToJoints(Korva& k);

}  // namespace korva
