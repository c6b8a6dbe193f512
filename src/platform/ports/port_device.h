// The devices behind the real ports: the port device (/dev/port, one byte
// per address: OUT is a one-byte write at the address, IN a one-byte read)
// and a parallel port through the kernel's ppdev driver (its data register).
// Opening or claiming one that cannot be had ends the program (ProgramExit,
// code 1) with one line naming the device and the reason; one that is not a
// device the program may take, with one line naming its variable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace korva {

// The addresses the port device stands for, one byte each.
constexpr uint64_t PORT_SPACE_BYTES = 65536;

// A device to open, as the configuration names it. While the program holds
// rights its user may not have, only a character device is taken: a
// regular file stands for the port space only for a program without them
// (the tests). The path is opened once, never through a final symbolic
// link, and what was opened is what is checked.
struct DeviceRequest {
  std::string path;
  std::string setting;  // the variable and its value, as the refusal names them
  bool privileged = false;
};

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  // 0, or the errno of the failure. Safe to call from a signal handler.
  // Step path: one system call, nothing else.
  virtual int write(uint16_t port, uint8_t value) noexcept = 0;
  virtual int read(uint16_t port, uint8_t& value) noexcept = 0;
  // The device as messages name it.
  const std::string& name() const { return name_; }

 protected:
  explicit PortDevice(std::string name) : name_(std::move(name)) {}

 private:
  std::string name_;
};

class RawPortDevice : public PortDevice {
 public:
  // A regular file standing for the port space must cover it.
  static std::unique_ptr<RawPortDevice> open(const DeviceRequest& request);
  ~RawPortDevice() override;
  RawPortDevice(const RawPortDevice&) = delete;
  RawPortDevice& operator=(const RawPortDevice&) = delete;

  int write(uint16_t port, uint8_t value) noexcept override;
  int read(uint16_t port, uint8_t& value) noexcept override;

 private:
  RawPortDevice(int fd, std::string name) : PortDevice(std::move(name)), fd_(fd) {}
  int fd_;
};

// The ioctl calls of ppdev on one open device, apart so tests can fake them.
class PpdevControl {
 public:
  virtual ~PpdevControl() = default;
  // 0, or the errno of the failure; data is the byte of PPWDATA/PPRDATA,
  // null for PPCLAIM/PPRELEASE.
  virtual int control(unsigned long request, unsigned char* data) noexcept = 0;
};

// Claimed while it lives, released when it goes, whichever way that is.
class PpdevPortDevice : public PortDevice {
 public:
  // Opens the device file and claims the port.
  static std::unique_ptr<PpdevPortDevice> open(const DeviceRequest& request);
  // Claims the port through the given calls.
  PpdevPortDevice(std::unique_ptr<PpdevControl> control, std::string name);
  ~PpdevPortDevice() override;
  PpdevPortDevice(const PpdevPortDevice&) = delete;
  PpdevPortDevice& operator=(const PpdevPortDevice&) = delete;

  // The port is the data register whatever the address: the backend above
  // has checked it.
  int write(uint16_t port, uint8_t value) noexcept override;
  int read(uint16_t port, uint8_t& value) noexcept override;

 private:
  std::unique_ptr<PpdevControl> control_;
};

}  // namespace korva
