/*
 * Forwards each port access to the inner backend first, then mirrors it into the view, decoding
 * motor writes into steps and copying other bytes whole.
 */
#include "view/view_ports.h"

#include <optional>

#include "platform/sim_arm.h"

namespace korva {

ViewPorts::ViewPorts(Ports& inner, ViewState& view, uint16_t lptBase)
    : inner_(inner), view_(view), lptBase_(lptBase) {}

bool ViewPorts::isMotorPort(uint16_t port) const {
  return port == MOTOR_CARD_PORT || port == lptBase_;
}

void ViewPorts::outb(uint16_t port, uint8_t value) {
  inner_.outb(port, value);
  if (!isMotorPort(port)) {
    view_.setOutputs(value);
  } else if (std::optional<StepDecoder::Step> step = decoder_.write(value)) {
    view_.stepMotor(step->axis, step->delta);
  }
}

uint8_t ViewPorts::inb(uint16_t port) {
  const uint8_t value = inner_.inb(port);
  if (!isMotorPort(port)) view_.setInputs(value);
  return value;
}

}  // namespace korva
