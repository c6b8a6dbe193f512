// Direct port I/O, as the PC's IN and OUT instructions.
#pragma once

#include <cstdint>

namespace korva {

class Ports {
 public:
  virtual ~Ports() = default;
  virtual void outb(uint16_t port, uint8_t value) = 0;
  virtual uint8_t inb(uint16_t port) = 0;
};

}  // namespace korva
