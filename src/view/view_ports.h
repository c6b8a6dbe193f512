// Follows the port accesses of any backend for the live view: the motor
// port's bytes move the view's motors as the interface moves the real ones,
// the input and output bytes are copied as they pass.
#pragma once

#include <cstdint>

#include "platform/ports.h"
#include "platform/step_decoder.h"
#include "view/view_state.h"

namespace korva {

class ViewPorts : public Ports {
 public:
  // The motor port is the card's address or the first parallel port's, as
  // the program may choose either; every other port is the I/O card.
  ViewPorts(Ports& inner, ViewState& view, uint16_t lptBase);

  void outb(uint16_t port, uint8_t value) override;
  uint8_t inb(uint16_t port) override;

 private:
  bool isMotorPort(uint16_t port) const;

  Ports& inner_;
  ViewState& view_;
  uint16_t lptBase_;
  StepDecoder decoder_;
};

}  // namespace korva
