// Direct port I/O, as the PC's IN and OUT instructions.
#pragma once

#include <cstdint>

namespace korva {

// The arm maker's interface card, the motor port with sensors: $280.
constexpr uint16_t MOTOR_CARD_PORT = 640;

// Where port accesses go: the simulated arm, the port device (one byte per
// address), a parallel port through the kernel's ppdev driver, or the USB
// bridge board standing in for the interface card.
enum class PortBackend { Sim, Raw, Ppdev, Bridge };

class Ports {
 public:
  virtual ~Ports() = default;
  // Step path: every backend's outb and inb run between two steps of a
  // move: no lock, no allocation, no terminal output (a failed device may
  // end the program).
  virtual void outb(uint16_t port, uint8_t value) = 0;
  virtual uint8_t inb(uint16_t port) = 0;
};

}  // namespace korva
