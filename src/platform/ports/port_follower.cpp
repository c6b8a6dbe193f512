/*
 * Passes each access to the inner ports first and informs the listener afterwards, so an access
 * that throws is not reported. A motor byte reaches the listener only when the decoder returns a
 * step for it.
 */
#include "platform/ports/port_follower.h"

#include <optional>

namespace korva {

PortFollower::PortFollower(Ports& inner, PortListener& listener, uint16_t lptBase)
    : inner_(inner), listener_(listener), lptBase_(lptBase) {}

bool PortFollower::isMotorPort(uint16_t port) const {
  return port == MOTOR_CARD_PORT || port == lptBase_;
}

void PortFollower::outb(uint16_t port, uint8_t value) {
  inner_.outb(port, value);
  if (!isMotorPort(port)) {
    listener_.outputsWritten(value);
  } else if (std::optional<StepDecoder::Step> step = decoder_.write(value)) {
    listener_.motorStepped(step->axis, step->delta);
  }
}

uint8_t PortFollower::inb(uint16_t port) {
  const uint8_t value = inner_.inb(port);
  // Motor port reads are returned without being reported.
  if (!isMotorPort(port)) listener_.inputsRead(value);
  return value;
}

}  // namespace korva
