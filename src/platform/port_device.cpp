/*
 * Gives byte-wide port access through a file descriptor, in two ways: positioned reads and writes
 * on a file or device whose offsets are port numbers, or ioctls on a parallel port claimed for the
 * object's lifetime. Opening failures throw ProgramExit with a message; later transfers throw
 * nothing and return 0 or an errno.
 */
#include "platform/port_device.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/program_exit.h"

namespace korva {

namespace {

constexpr int EXIT_REFUSED = 1;

[[noreturn]] void refuseDevice(const std::string& name, const std::string& reason) {
  throw ProgramExit{EXIT_REFUSED, name + ": " + reason};
}

// The error comes in as a number, so building the strings here cannot change it.
std::string withError(const char* what, int error) {
  return std::string(what) + " (" + std::strerror(error) + ")";
}

// Opened for reading and writing, kept from any program started later.
int openDevice(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) refuseDevice(path, withError("ouverture impossible", errno));
  return fd;
}

class SystemPpdevControl : public PpdevControl {
 public:
  explicit SystemPpdevControl(int fd) : fd_(fd) {}
  ~SystemPpdevControl() override { ::close(fd_); }
  SystemPpdevControl(const SystemPpdevControl&) = delete;
  SystemPpdevControl& operator=(const SystemPpdevControl&) = delete;

  int control(unsigned long request, unsigned char* data) noexcept override {
    return ::ioctl(fd_, request, data) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<RawPortDevice> RawPortDevice::open(const std::string& path) {
  const int fd = openDevice(path);
  // The object owns fd from here on, so the refusal below closes it while unwinding.
  std::unique_ptr<RawPortDevice> device(new RawPortDevice(fd, path));
  // A short file would grow under the writes instead of standing for ports.
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<uint64_t>(info.st_size) < PORT_SPACE_BYTES)
    refuseDevice(path, "un fichier d'espace de ports doit faire " +
                           std::to_string(PORT_SPACE_BYTES) + " octets");
  return device;
}

RawPortDevice::~RawPortDevice() {
  ::close(fd_);
}

int RawPortDevice::write(uint16_t port, uint8_t value) noexcept {
  // The port is the file offset: port 0x378 is byte 888. No shared file position is moved.
  const ssize_t n = ::pwrite(fd_, &value, 1, port);
  if (n == 1) return 0;
  // A transfer of 0 bytes sets no errno, hence EIO.
  return n < 0 ? errno : EIO;
}

int RawPortDevice::read(uint16_t port, uint8_t& value) noexcept {
  const ssize_t n = ::pread(fd_, &value, 1, port);
  if (n == 1) return 0;
  return n < 0 ? errno : EIO;
}

std::unique_ptr<PpdevPortDevice> PpdevPortDevice::open(const std::string& path) {
  return std::make_unique<PpdevPortDevice>(std::make_unique<SystemPpdevControl>(openDevice(path)),
                                           path);
}

PpdevPortDevice::PpdevPortDevice(std::unique_ptr<PpdevControl> control, std::string name)
    : PortDevice(std::move(name)), control_(std::move(control)) {
  // When the claim fails, the throw leaves the constructor, so the destructor never releases a
  // port that was not claimed; control_ is still destroyed.
  if (const int error = control_->control(PPCLAIM, nullptr))
    refuseDevice(this->name(), withError("réservation du port parallèle impossible", error));
}

PpdevPortDevice::~PpdevPortDevice() {
  // Runs before control_ is destroyed, while its descriptor is still open.
  control_->control(PPRELEASE, nullptr);
}

// The port number is ignored: each write goes to the data register.
int PpdevPortDevice::write(uint16_t, uint8_t value) noexcept {
  return control_->control(PPWDATA, &value);
}

int PpdevPortDevice::read(uint16_t, uint8_t& value) noexcept {
  return control_->control(PPRDATA, &value);
}

}  // namespace korva
