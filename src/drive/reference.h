// Bringing the arm to its reference by homing onto the sensors and reading
// POSITION.INI; the choice and the way by hand with the jog are the
// reference step's screen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "drive/motor_driver.h"

namespace korva {

struct Ui;

constexpr const char* REFERENCE_FILE_NAME = "POSITION.INI";
constexpr size_t REFERENCE_RECORD_WORDS = 6;

// POSITION.INI's record: angles in degrees at step position 0, and the first
// gripper opening in steps.
struct ReferenceCalibration {
  double baseAngle = 0, shoulderAngle = 0, elbowAngle = 0, handAngle = 0, wristAngle = 0;
  int16_t gripperOpening = 0;
  bool operator==(const ReferenceCalibration&) const = default;
};

struct ReferenceState {
  bool gripperSensorMode = false;  // after an automatic reference
  bool referenceJogMode = false;   // while the jog runs for a manual reference
  bool inReferenceStep = false;    // while the reference step runs
  // The arm was lost (its board gone or reset): its position is unknown
  // until a reference step ends.
  bool newReferenceNeeded = false;
  ReferenceCalibration calibration;
};

// Leaves Esc in lastKey when the user refused the reference, else code 0.
// What a homing works with: the screen for its message and Esc, the driver,
// and where the calibration goes when POSITION.INI is there to read.
struct Homing {
  Ui& ui;
  MotorDriver& driver;
  ReferenceState& reference;
  bool referenceFileFound;
};

// Homing can end with the base just past its sensor's edge; a second homing
// then brings it back onto the edge. A homing that did not end on every
// sensor leaves the arm without its reference: that is reported, and the
// gripper limits, which need the sensor, stay off. True when referenced.
bool automaticReference(const Homing& h);

}  // namespace korva
