/*
 * Feeds each motor byte that changes on the simulated board's pins to a simulated arm and drives
 * the arm's sensor byte back onto the board. The constructor sets the sensor pins before it hooks
 * the board's callback, and each change then runs through follow, which stores the results in
 * atomics for readers on other threads.
 */
#include "arm_on_pins.h"

#include "platform/dos/ports.h"

namespace korva::bridge {

namespace {
constexpr uint16_t NO_PARALLEL_PORT = 0;  // the board stands for the card
}  // namespace

ArmOnPins::ArmOnPins(SimBoard& board, std::array<int32_t, 6> switches)
    : board_(board), arm_(NO_PARALLEL_PORT, switches, [] { return korva::NO_INPUT_ACTIVE; }) {
  sensors_ = arm_.sensors();
  board_.setSensors(sensors_);
  board_.onMotor = [this](const PinChange& change) { follow(change.byte); };
}

ArmOnPins::~ArmOnPins() {
  // The callback holds this, so it must be gone before the arm is; the board is only referenced
  // and lives on.
  board_.onMotor = nullptr;
}

std::array<int32_t, 6> ArmOnPins::positions() const {
  std::array<int32_t, 6> p{};
  for (size_t axis = 0; axis < p.size(); ++axis) p[axis] = positions_[axis];
  return p;
}

void ArmOnPins::follow(uint8_t motorByte) {
  arm_.outb(korva::MOTOR_CARD_PORT, motorByte);
  for (size_t axis = 0; axis < positions_.size(); ++axis)
    positions_[axis] = arm_.position(int(axis));
  steps_ = arm_.steps();
  const uint8_t sensors = arm_.sensors();
  // Most steps change no switch, so the pins are driven again only when the byte differs.
  if (sensors == sensors_) return;
  sensors_ = sensors;
  board_.setSensors(sensors);
}

}  // namespace korva::bridge
