#include "platform/trace_ports.h"

#include <cinttypes>
#include <cstdio>

namespace korva {

std::string formatPortAccess(const PortAccess& access) {
  char line[64];
  std::snprintf(line, sizeof line, "%" PRIu64 " %s 0x%x 0x%02x", access.us,
                access.isWrite ? "OUT" : "IN", unsigned{access.port}, unsigned{access.value});
  return line;
}

TracePorts::TracePorts(Ports& inner, Clock& clock, std::ostream* out,
                       std::vector<PortAccess>* record)
    : inner_(inner), clock_(clock), out_(out), record_(record) {}

void TracePorts::outb(uint16_t port, uint8_t value) {
  inner_.outb(port, value);
  log({clock_.nowMicroseconds(), true, port, value});
}

uint8_t TracePorts::inb(uint16_t port) {
  const uint8_t value = inner_.inb(port);
  log({clock_.nowMicroseconds(), false, port, value});
  return value;
}

void TracePorts::log(const PortAccess& access) {
  if (record_ != nullptr) record_->push_back(access);
  if (out_ != nullptr) *out_ << formatPortAccess(access) << '\n';
}

}  // namespace korva
