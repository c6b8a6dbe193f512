#include "platform/dos/step_decoder.h"

#include "platform/dos/motor_protocol.h"

namespace korva {

namespace {

bool fell(uint8_t before, uint8_t after, uint8_t bit) {
  return (before & bit) != 0 && (after & bit) == 0;
}

}  // namespace

// The interface acts on strobe edges: what the previous byte held is what
// the falling edge of its strobe takes.
std::optional<StepDecoder::Step> StepDecoder::write(uint8_t value) {
  const uint8_t before = last_;
  last_ = value;
  if (before == RESET_COMMAND && value == 0) {
    directions_ = 0;
    ++resets_;
    return std::nullopt;
  }
  if (fell(before, value, LATCH_STROBE)) directions_ = before & DIRECTION_BITS;
  if (!fell(before, value, STEP_STROBE)) return std::nullopt;
  const int axis = before & STEP_MOTOR_BITS;
  if (axis >= MOTOR_COUNT) return std::nullopt;
  return Step{axis, (directions_ >> axis) & 1 ? -1 : 1};
}

}  // namespace korva
