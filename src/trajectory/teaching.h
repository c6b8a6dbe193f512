// Teaching a trajectory point by point, with the jog or by coordinates.
#pragma once

#include <cstdint>

namespace korva {

struct Korva;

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
int16_t taughtPointCount(const Korva& k);

// All four return with lastKey = Esc. teachStepByStep and teachCartesian
// leave the arm on point 0; the two that switch mode in the middle of a
// teaching leave it on the last point for the enclosing teaching to bring
// back.
void teachStepByStep(Korva& k);
void teachCartesian(Korva& k);
// F4 in the jog: the jogged point is kept and the next ones are typed.
void teachCartesianFromJog(Korva& k);
// F5 in cartesian teaching: the next points are jogged.
void continueStepByStep(Korva& k);

// The fixed part of the cartesian screen, and the current point's number
// and x, y, z in it.
void showCartesianPanel(Korva& k);
void showCartesianValues(Korva& k);
// The current point's pause and speed, as the bar shows and edits them.
void showPointPauseAndSpeed(Korva& k);
// Bar 5 after a coordinate entry, until F1 ("Modification": true) or Esc.
bool askCoordinatesAgain(Korva& k);

}  // namespace korva
