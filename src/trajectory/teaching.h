// Teaching a trajectory point by point with the jog.
#pragma once

namespace korva {

struct Korva;

struct TeachingState {
  bool modifyingPoint = false;  // the next coordinate entry replaces the current point
};

// Both return with lastKey = Esc; teachStepByStep leaves the arm on point 0.
void teachStepByStep(Korva& k);
void continueStepByStep(Korva& k);

}  // namespace korva
