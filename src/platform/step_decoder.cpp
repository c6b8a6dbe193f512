#include "platform/step_decoder.h"

namespace korva {

namespace {

constexpr uint8_t LATCH_BIT = 0x80;
constexpr uint8_t STEP_BIT = 0x40;
constexpr uint8_t DIRECTION_MASK = 0x3F;
constexpr uint8_t AXIS_MASK = 0x07;
constexpr uint8_t RESET_BYTE = 0x47;
constexpr int AXES = 6;

bool fell(uint8_t before, uint8_t after, uint8_t bit) {
  return (before & bit) != 0 && (after & bit) == 0;
}

}  // namespace

// The interface acts on strobe edges: what the previous byte held is what
// the falling edge of its strobe takes.
std::optional<StepDecoder::Step> StepDecoder::write(uint8_t value) {
  const uint8_t before = last_;
  last_ = value;
  if (before == RESET_BYTE && value == 0) {
    directions_ = 0;
    ++resets_;
    return std::nullopt;
  }
  if (fell(before, value, LATCH_BIT)) directions_ = before & DIRECTION_MASK;
  if (!fell(before, value, STEP_BIT)) return std::nullopt;
  const int axis = before & AXIS_MASK;
  if (axis >= AXES) return std::nullopt;
  return Step{axis, (directions_ >> axis) & 1 ? -1 : 1};
}

}  // namespace korva
