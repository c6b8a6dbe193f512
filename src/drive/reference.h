// Bringing the arm to its reference: homing onto the sensors and reading
// POSITION.INI, or by hand with the jog.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "drive/jog.h"
#include "drive/motor_driver.h"

namespace korva {

struct Korva;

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
  ReferenceCalibration calibration;
};

// Leaves Esc in lastKey when the user refused the reference, else code 0.
// onF4 is the jog's F4 in the manual reference.
void referenceStep(Korva& k, const JogModeSwitch& onF4 = {});
// Homing, then POSITION.INI when the homing found every sensor.
HomingResult automaticInitialisation(Korva& k);

}  // namespace korva
