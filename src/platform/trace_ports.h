// Wraps any ports backend and logs each access with the time of the clock in
// use: "<us> OUT 0x280 0x47" / "<us> IN 0x300 0xfe".
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/ports.h"

namespace korva {

struct PortAccess {
  uint64_t us;  // microseconds since start
  bool isWrite;
  uint16_t port;
  uint8_t value;
  bool operator==(const PortAccess&) const = default;
};

std::string formatPortAccess(const PortAccess& access);

class TracePorts : public Ports {
 public:
  // Either sink may be null: out gets one line per access, record keeps them.
  TracePorts(Ports& inner, Clock& clock, std::ostream* out, std::vector<PortAccess>* record);

  void outb(uint16_t port, uint8_t value) override;
  uint8_t inb(uint16_t port) override;

 private:
  void log(const PortAccess& access);
  Ports& inner_;
  Clock& clock_;
  std::ostream* out_;
  std::vector<PortAccess>* record_;
};

}  // namespace korva
