// Follows the port accesses of any backend as they pass: the motor port's
// bytes read as the arm's interface reads them (one step decoder on the
// port path), the I/O card's bytes as they are written and read. The
// listener is told each; the accesses themselves pass unchanged.
#pragma once

#include <cstdint>

#include "platform/dos/ports.h"
#include "platform/dos/step_decoder.h"

namespace korva {

// Step path: each call comes from inside a move, between two steps: no
// lock the step path could wait on, no allocation, no terminal output.
class PortListener {
 public:
  virtual ~PortListener() = default;
  virtual void motorStepped(int axis, int delta) = 0;
  virtual void outputsWritten(uint8_t byte) = 0;
  virtual void inputsRead(uint8_t byte) = 0;
};

class PortFollower : public Ports {
 public:
  // The motor port is the card's address or the first parallel port's, as
  // the program may choose either; every other port is the I/O card.
  PortFollower(Ports& inner, PortListener& listener, uint16_t lptBase);

  // Step path: the access, the decoder and the listener, nothing more.
  void outb(uint16_t port, uint8_t value) override;
  uint8_t inb(uint16_t port) override;

 private:
  bool isMotorPort(uint16_t port) const;

  Ports& inner_;
  PortListener& listener_;
  uint16_t lptBase_;
  StepDecoder decoder_;
};

}  // namespace korva
