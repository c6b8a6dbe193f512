// The ports of the real arm: each access is checked against the addresses
// the configuration gives the backend before the device sees it, and an
// address outside them ends the program (ProgramExit, code 1) untouched.
//
// The motor backend also sees that no strobe is left high: when the program
// ends, whichever way (a termination signal in the middle of a move
// included), a last byte with bit 6 or 7 set is followed by the same byte
// with both dropped, as a finished step leaves the port. Outputs stay as
// the program last set them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform/dos/ports.h"
#include "platform/ports/port_device.h"

namespace korva {

// The addresses a backend may touch (one address may appear twice). Asked
// at every access: the input and output ports are known only once the
// command line has been read.
using PortSet = std::function<std::array<uint16_t, 2>()>;
PortSet fixedPorts(std::array<uint16_t, 2> addresses);

// Ends the program (ProgramExit, code 1) with one line unless `port` is one
// of `allowed`; backend names the configuration in it ("KORVA_MOTOR=raw").
// Allocates only to refuse.
void checkConfiguredPort(const std::string& backend, std::span<const uint16_t> allowed,
                         uint16_t port);

class RealPorts : public Ports {
 public:
  enum class Role { Motor, InputOutput };

  // backend names the configuration in messages ("KORVA_MOTOR=raw").
  RealPorts(PortDevice& device, std::string backend, PortSet allowed, Role role);
  ~RealPorts() override;
  RealPorts(const RealPorts&) = delete;
  RealPorts& operator=(const RealPorts&) = delete;

  // Step path: the address check and the device's access; only a refused
  // address or a failed device allocates, as it ends the program.
  void outb(uint16_t port, uint8_t value) override;
  uint8_t inb(uint16_t port) override;

  // Writes the last motor byte again without its strobes, if it had one.
  // Safe in a signal handler.
  void dropStrobes() noexcept;

 private:
  void check(uint16_t port) const;
  [[noreturn]] void deviceFailed(const char* what, uint16_t port, int error) const;

  PortDevice& device_;
  std::string backend_;
  PortSet allowed_;
  Role role_;
  // The last motor write, port in bits 8-23 and byte in bits 0-7; set
  // before the write, so a signal between the two still sees the strobe.
  std::atomic<uint32_t> lastMotorWrite_{0};
};

// The input and output addresses go to one backend, every other to the
// motor backend: an address outside both can only be the motor port PORT.INI
// names, and the motor backend is the one to refuse it. An address in both
// is the motors'.
class RoutedPorts : public Ports {
 public:
  RoutedPorts(std::array<uint16_t, 2> motorAddresses, PortSet inputOutputAddresses, Ports& motor,
              Ports& inputOutput);

  // Step path: the route, then the backend's access.
  void outb(uint16_t port, uint8_t value) override;
  uint8_t inb(uint16_t port) override;

 private:
  Ports& route(uint16_t port);
  std::array<uint16_t, 2> motorAddresses_;
  PortSet inputOutputAddresses_;
  Ports& motor_;
  Ports& inputOutput_;
};

}  // namespace korva
