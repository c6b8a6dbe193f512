/*
 * Stands between the program and the real devices: RoutedPorts picks a backend by address, and
 * RealPorts checks the address, calls the device and turns an error into a ProgramExit. The motor
 * backend also records each byte it is about to write, which dropStrobes uses from both the
 * destructor and the signal handler. The handler finds its object through a file-wide pointer, and
 * the earlier signal actions sit in a file-wide array, so this state serves one motor backend at a
 * time.
 */
#include "platform/ports/real_ports.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/os/program_exit.h"

namespace korva {

namespace {

constexpr int EXIT_REFUSED = 1;
constexpr uint8_t STROBES = 0xC0;  // the step strobe (bit 6) and the latch strobe (bit 7)

// Termination requests from outside, then crashes; the terminal's own
// handlers run first and hand these back.
constexpr int MOTOR_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE};

std::atomic<RealPorts*> motorOnSignal{nullptr};
struct sigaction savedActions[std::size(MOTOR_SIGNALS)];

const struct sigaction* savedActionOf(int signal) {
  for (size_t i = 0; i < std::size(MOTOR_SIGNALS); ++i)
    if (MOTOR_SIGNALS[i] == signal) return &savedActions[i];
  return nullptr;
}

extern "C" void dropStrobesAndReraise(int signal) {
  if (RealPorts* motor = motorOnSignal.load()) motor->dropStrobes();
  // Ends as the signal would have ended the program without us.
  if (const struct sigaction* previous = savedActionOf(signal))
    sigaction(signal, previous, nullptr);
  // The signal stays blocked while its handler runs, so this one is delivered on return, to the
  // action just put back.
  raise(signal);
}

void installSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = dropStrobesAndReraise;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(MOTOR_SIGNALS); ++i) {
    // Saved even for an ignored signal, because restoreSignalHandlers puts back every entry.
    sigaction(MOTOR_SIGNALS[i], nullptr, &savedActions[i]);
    // A signal the user chose to ignore (nohup) stays ignored.
    if (savedActions[i].sa_handler == SIG_IGN) continue;
    sigaction(MOTOR_SIGNALS[i], &action, nullptr);
  }
}

void restoreSignalHandlers() {
  for (size_t i = 0; i < std::size(MOTOR_SIGNALS); ++i)
    sigaction(MOTOR_SIGNALS[i], &savedActions[i], nullptr);
}

std::string hex(uint16_t port) {
  // The longest text, 0xffff, takes 7 characters with its terminator.
  char text[8];
  std::snprintf(text, sizeof text, "0x%x", unsigned{port});
  return text;
}

bool contains(const std::array<uint16_t, 2>& addresses, uint16_t port) {
  return std::find(addresses.begin(), addresses.end(), port) != addresses.end();
}

// Port 0x378 with byte 0x41 gives 0x37841. One atomic value keeps a signal handler from seeing the
// port of one write with the byte of another.
uint32_t packed(uint16_t port, uint8_t value) {
  return uint32_t{port} << 8 | value;
}

}  // namespace

PortSet fixedPorts(std::array<uint16_t, 2> addresses) {
  return [addresses] { return addresses; };
}

RealPorts::RealPorts(PortDevice& device, std::string backend, PortSet allowed, Role role)
    : device_(device), backend_(std::move(backend)), allowed_(std::move(allowed)), role_(role) {
  if (role_ != Role::Motor) return;
  // The pointer is set before the handlers are installed, so a signal caught by them finds this
  // object.
  motorOnSignal.store(this);
  installSignalHandlers();
}

RealPorts::~RealPorts() {
  if (role_ != Role::Motor) return;
  dropStrobes();
  // The handlers go before the pointer is cleared, the reverse of the constructor, so ours does
  // not run with a null pointer in between.
  restoreSignalHandlers();
  motorOnSignal.store(nullptr);
}

void RealPorts::outb(uint16_t port, uint8_t value) {
  check(port);
  if (role_ == Role::Motor) lastMotorWrite_.store(packed(port, value));
  if (const int error = device_.write(port, value)) deviceFailed("écriture", port, error);
}

uint8_t RealPorts::inb(uint16_t port) {
  check(port);
  uint8_t value = 0;
  if (const int error = device_.read(port, value)) deviceFailed("lecture", port, error);
  return value;
}

void RealPorts::dropStrobes() noexcept {
  const uint32_t last = lastMotorWrite_.load();
  const auto value = static_cast<uint8_t>(last);
  // This also covers the initial 0: before the first motor write, nothing is sent to port 0.
  if ((value & STROBES) == 0) return;
  const auto port = static_cast<uint16_t>(last >> 8);
  // From 0x37841 the port is 0x378 and the byte 0x41 becomes 0x01; bits 0 to 5 are kept.
  const auto lowered = static_cast<uint8_t>(value & ~STROBES);
  lastMotorWrite_.store(packed(port, lowered));
  device_.write(port, lowered);
}

void checkConfiguredPort(const std::string& backend, std::span<const uint16_t> allowed,
                         uint16_t port) {
  if (std::find(allowed.begin(), allowed.end(), port) != allowed.end()) return;
  std::string list;
  for (auto at = allowed.begin(); at != allowed.end(); ++at) {
    // An address already met earlier in the span is skipped, so 0x378 given twice is listed once.
    if (std::find(allowed.begin(), at, *at) != at) continue;
    list += (list.empty() ? "" : ", ") + hex(*at);
  }
  throw ProgramExit{EXIT_REFUSED, backend + ": le port " + hex(port) +
                                      " n'est pas un port configuré (" + list +
                                      "), programme arrêté."};
}

void RealPorts::check(uint16_t port) const {
  // The array returned by allowed_() lives until the call ends, which keeps the span over it
  // valid.
  checkConfiguredPort(backend_, allowed_(), port);
}

void RealPorts::deviceFailed(const char* what, uint16_t port, int error) const {
  throw ProgramExit{EXIT_REFUSED, device_.name() + ": " + what + " du port " + hex(port) +
                                      " impossible (" + std::strerror(error) + ")."};
}

RoutedPorts::RoutedPorts(std::array<uint16_t, 2> motorAddresses, PortSet inputOutputAddresses,
                         Ports& motor, Ports& inputOutput)
    : motorAddresses_(motorAddresses),
      inputOutputAddresses_(std::move(inputOutputAddresses)),
      motor_(motor),
      inputOutput_(inputOutput) {}

void RoutedPorts::outb(uint16_t port, uint8_t value) {
  route(port).outb(port, value);
}

uint8_t RoutedPorts::inb(uint16_t port) {
  return route(port).inb(port);
}

Ports& RoutedPorts::route(uint16_t port) {
  const std::array<uint16_t, 2> inputOutput = inputOutputAddresses_();
  // With motors at 0x280 and 0x378 and input/output at 0x300 and 0x378, only 0x300 goes to
  // inputOutput_; 0x378 and an unknown 0x200 go to motor_.
  if (contains(motorAddresses_, port) || !contains(inputOutput, port)) return motor_;
  return inputOutput_;
}

}  // namespace korva
