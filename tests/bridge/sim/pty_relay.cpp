/*
 * Runs the simulated board on a thread of its own and joins its UART to a raw pseudo-terminal.
 * Each turn of run() takes up an unplug or a reset asked for, reads from the host, moves the board
 * toward the wall clock, passes its output on and publishes the counters. Other threads speak to
 * it through atomics, as the board belongs to the relay's thread until stop() has joined it.
 */
#include "pty_relay.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace korva::bridge {

namespace {
constexpr size_t IN_FLIGHT_MAX = 500;  // simavr's UART stalls past 512 pending bytes
constexpr uint64_t SLICE_CYCLES = 100 * CYCLES_PER_US;
// The length and the sequence number come first.
constexpr size_t TYPE_AT = 2;
}  // namespace

PtyRelay::PtyRelay(SimBoard& board) : board_(board) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
    throw std::runtime_error("no pseudo-terminal");
  device_ = ::ptsname(master_);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Held open, raw, so that the line stays whole between the host's opens.
  slave_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) throw std::runtime_error("cannot open " + device_);
  termios tio{};
  ::tcgetattr(slave_, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(slave_, TCSANOW, &tio);
  // Started last, as the thread uses the descriptors opened above.
  thread_ = std::thread([this] { run(); });
}

PtyRelay::~PtyRelay() {
  // Joined first, so that the thread no longer uses the descriptors closed below.
  stop();
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

bool PtyRelay::keepAheadOfTheLoad() {
  sched_param param{};
  // Even the lowest real-time priority runs ahead of ordinary threads.
  param.sched_priority = sched_get_priority_min(SCHED_FIFO);
  return pthread_setschedparam(thread_.native_handle(), SCHED_FIFO, &param) == 0;
}

void PtyRelay::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

// Counts along each frame from its length byte, so the stream must begin at a frame's start. A
// dropped byte is counted too, as the length is the sender's; a loss goes before a flip.
bool PtyRelay::Framing::pass(uint8_t& byte, std::atomic<unsigned>& flips,
                             std::atomic<unsigned>& losses) {
  if (at == 0) length = byte;
  bool kept = true;
  if (at == TYPE_AT && losses > 0) {
    kept = false;
    --losses;
  } else if (at == TYPE_AT && flips > 0) {
    byte ^= 0x01;
    --flips;
  }
  if (++at >= length) at = 0;
  return kept;
}

void PtyRelay::fromHost() {
  // Also keeps the subtraction below from wrapping: with 480 bytes pending, 20 are read at most
  // and the rest wait in the pty.
  if (board_.pending() >= IN_FLIGHT_MAX) return;
  uint8_t bytes[IN_FLIGHT_MAX];
  const ssize_t n = ::read(master_, bytes, IN_FLIGHT_MAX - board_.pending());
  if (n <= 0) return;
  std::vector<uint8_t> kept;
  for (ssize_t i = 0; i < n; ++i)
    if (toBoardFraming_.pass(bytes[i], damageToBoard_, loseToBoard_)) kept.push_back(bytes[i]);
  board_.send(kept);
}

void PtyRelay::toHost() {
  for (uint8_t byte : board_.fromBoard) {
    if (toHostFraming_.pass(byte, damageToHost_, noLosses_)) unsent_.push_back(char(byte));
  }
  board_.fromBoard.clear();
  // Its frames were the pty's host's: a Host that talks to the board once
  // the relay has stopped must not take an old answer for its own.
  board_.frames.clear();
  if (unsent_.empty()) return;
  const ssize_t n = ::write(master_, unsent_.data(), unsent_.size());
  // The pty may take just a part; the rest stays, in order, for the next turn.
  if (n > 0) unsent_.erase(0, size_t(n));
}

void PtyRelay::run() {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const uint64_t startCycle = board_.cycle();
  while (!stopping_) {
    if (unplugAsked_) {
      ::close(slave_);
      ::close(master_);
      slave_ = master_ = -1;
      return;
    }
    if (resetAsked_.exchange(false)) board_.reset();
    fromHost();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    // Reckoned from the fixed start at each turn, so rounding errors do not add up.
    const uint64_t due = startCycle + uint64_t(elapsed) * CYCLES_PER_US;
    if (due > board_.cycle())
      worstLagUs_ = std::max<uint64_t>(worstLagUs_, (due - board_.cycle()) / CYCLES_PER_US);
    // A board that is behind catches up in slices, so the host's bytes are still read in between.
    if (board_.cycle() < due)
      board_.runCycles(std::min(SLICE_CYCLES, due - board_.cycle()));
    else
      ::usleep(50);
    toHost();
    motorChanges_ = board_.motor.size();
    cycle_ = board_.cycle();
    bytesToBoard_ = board_.bytesSent();
  }
}

}  // namespace korva::bridge
