// The bytes the arm's interface takes on the motor port and the sensor byte
// it gives back. The driver writes them and the step decoder reads them, so
// both name the bits from here.
#pragma once

#include <cstdint>

namespace korva {

constexpr int MOTOR_COUNT = 6;

// Bits 0-5 are one direction bit per motor (1 = towards smaller positions),
// taken on the falling edge of the latch strobe.
constexpr uint8_t LATCH_STROBE = 0x80;
constexpr uint8_t DIRECTION_BITS = 0x3F;
// A step counts on the falling edge of the step strobe for the motor in
// bits 0-2.
constexpr uint8_t STEP_STROBE = 0x40;
constexpr uint8_t STEP_MOTOR_BITS = 0x07;
// This byte then 0 resets the direction latch.
constexpr uint8_t RESET_COMMAND = 0x47;

// Sensor byte: bit n is motor n's reference sensor.
constexpr uint8_t BASE_SENSOR_BIT = 0x01;
constexpr uint8_t GRIPPER_SENSOR_BIT = 0x20;

}  // namespace korva
