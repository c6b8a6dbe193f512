// How the arm's interface reads the bytes written to the motor port:
// direction bits latch on the falling edge of bit 7, a step counts on the
// falling edge of bit 6 for the axis in bits 0-2 (direction bit 1 = towards
// smaller positions), and 0x47 then 0 resets the latch. The simulator moves
// its motors with it; the live view follows a real arm with it.
#pragma once

#include <cstdint>
#include <optional>

namespace korva {

class StepDecoder {
 public:
  struct Step {
    int axis;   // 0..5
    int delta;  // +1 or -1 step
  };

  // One byte written to the motor port; the step it completes, if any.
  std::optional<Step> write(uint8_t value);

  uint8_t directions() const { return directions_; }
  int resets() const { return resets_; }

 private:
  uint8_t last_ = 0;
  uint8_t directions_ = 0;
  int resets_ = 0;
};

}  // namespace korva
