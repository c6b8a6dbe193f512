/*
 * Turns port accesses into system calls on one open descriptor: a one-byte pwrite or pread at the
 * port's offset, or a ppdev ioctl. Both static open functions go through openDevice, which checks
 * the descriptor before an object takes it over and closes it in its destructor. Failures while
 * opening or claiming throw, whereas later writes and reads hand an errno value back to their
 * caller.
 */
#include "platform/ports/port_device.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os/program_exit.h"

namespace korva {

namespace {

constexpr int EXIT_REFUSED = 1;

[[noreturn]] void refuseDevice(const std::string& name, const std::string& reason) {
  throw ProgramExit{EXIT_REFUSED, name + ": " + reason};
}

std::string withError(const char* what, int error) {
  return std::string(what) + " (" + std::strerror(error) + ")";
}

constexpr const char* NOT_A_DEVICE =
    ": un périphérique caractère est attendu (un fichier ordinaire seulement pour un programme "
    "sans privilèges)";

// Whether what was opened is something the request may take.
bool takenAs(const struct stat& info, const DeviceRequest& request) {
  return S_ISCHR(info.st_mode) || (S_ISREG(info.st_mode) && !request.privileged);
}

// Opened for reading and writing, kept from any program started later.
// The check is on the open descriptor: a name changed in between cannot
// slip anything else in. What was opened is left in info.
int openDevice(const DeviceRequest& request, struct stat& info) {
  // With O_NOFOLLOW a final symbolic link fails here with ELOOP; O_NOCTTY keeps a terminal named
  // by mistake from becoming the controlling one.
  const int fd = ::open(request.path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) refuseDevice(request.path, withError("ouverture impossible", errno));
  // No object owns the descriptor yet, so it must be closed before the throw.
  if (fstat(fd, &info) != 0 || !takenAs(info, request)) {
    ::close(fd);
    throw ProgramExit{EXIT_REFUSED, request.setting + NOT_A_DEVICE};
  }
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

std::unique_ptr<RawPortDevice> RawPortDevice::open(const DeviceRequest& request) {
  struct stat info {};
  const int fd = openDevice(request, info);
  // The device owns the descriptor from here, so the refusal below closes it through the
  // destructor. The constructor is private, out of make_unique's reach.
  std::unique_ptr<RawPortDevice> device(new RawPortDevice(fd, request.path));
  // A short file would grow under the writes instead of standing for ports.
  if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) < PORT_SPACE_BYTES)
    refuseDevice(request.path, "un fichier d'espace de ports doit faire " +
                                   std::to_string(PORT_SPACE_BYTES) + " octets");
  return device;
}

RawPortDevice::~RawPortDevice() {
  ::close(fd_);
}

int RawPortDevice::write(uint16_t port, uint8_t value) noexcept {
  // The offset travels with the call, so no file position is shared with a signal handler's write:
  // port 0x378 is byte 888.
  const ssize_t n = ::pwrite(fd_, &value, 1, port);
  if (n == 1) return 0;
  return n < 0 ? errno : EIO;
}

int RawPortDevice::read(uint16_t port, uint8_t& value) noexcept {
  const ssize_t n = ::pread(fd_, &value, 1, port);
  if (n == 1) return 0;
  // At the end of a file pread returns 0 and sets no errno; EIO keeps that from passing for
  // success.
  return n < 0 ? errno : EIO;
}

std::unique_ptr<PpdevPortDevice> PpdevPortDevice::open(const DeviceRequest& request) {
  struct stat info {};
  return std::make_unique<PpdevPortDevice>(
      std::make_unique<SystemPpdevControl>(openDevice(request, info)), request.path);
}

PpdevPortDevice::PpdevPortDevice(std::unique_ptr<PpdevControl> control, std::string name)
    : PortDevice(std::move(name)), control_(std::move(control)) {
  // When the claim fails, the destructor does not run and no PPRELEASE is sent, but control_ is
  // still destroyed. The parameter hides name() and has been moved from, hence this->name().
  if (const int error = control_->control(PPCLAIM, nullptr))
    refuseDevice(this->name(), withError("réservation du port parallèle impossible", error));
}

PpdevPortDevice::~PpdevPortDevice() {
  // This runs before control_ is destroyed, while the descriptor is still open.
  control_->control(PPRELEASE, nullptr);
}

int PpdevPortDevice::write(uint16_t, uint8_t value) noexcept {
  return control_->control(PPWDATA, &value);
}

int PpdevPortDevice::read(uint16_t, uint8_t& value) noexcept {
  return control_->control(PPRDATA, &value);
}

}  // namespace korva
