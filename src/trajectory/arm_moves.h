// The arm's moves along the trajectory, as the teaching, the test and
// modification and the playback make them, and the speed they run at.
#pragma once

#include <cstdint>

namespace korva {

struct Korva;

// moveToPoint from where the arm stands to point `to`; currentPoint := to.
void moveArmTo(Korva& k, int16_t to);
// The same, stopped between two steps by Esc or Space (the other keys that
// come meanwhile are dropped); false when it stopped. Stopped off the point,
// the arm stands at stoppedAt and currentPoint is left as it was.
bool moveArmToUnlessStopped(Korva& k, int16_t to);
// moveArmTo point 0.
void returnToReference(Korva& k);
// computeSpeedDelay of a speed, then configureDriver with the motor port in use.
void applySpeed(Korva& k, int16_t speed);

}  // namespace korva
