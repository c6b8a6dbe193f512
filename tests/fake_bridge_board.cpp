/*
 * A thread reads the master end of a pseudo-terminal, decodes the bytes into frames and answers
 * them by sequence number. Queued entries are expanded into writes, which are then moved one by
 * one into a log and counted; the answers report that count and the room left. The test's own
 * thread turns the knobs and reads the logs under the mutex that is held while a frame is handled.
 * The private helpers below take no lock themselves and rely on their caller holding it.
 */
#include "fake_bridge_board.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "../firmware/protocol.h"

namespace korva::test {

namespace {

// Low byte first: 0x1234 goes out as 34 12.
void put16(BridgeBytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

// Low half first, so the whole number is little-endian: 0x12345678 goes out as 78 56 34 12.
void put32(BridgeBytes& b, uint32_t v) {
  put16(b, uint16_t(v));
  put16(b, uint16_t(v >> 16));
}

}  // namespace

FakeBridgeBoard::FakeBridgeBoard(uint16_t queueSize) : queueSize_(queueSize) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(master_, 0) << std::strerror(errno);
  EXPECT_EQ(::grantpt(master_), 0);
  EXPECT_EQ(::unlockpt(master_), 0);
  device_ = ::ptsname(master_);
  // Started last, in the body: run needs master_, and the mutex and the state declared after
  // thread_ must exist by then.
  thread_ = std::thread([this] { run(); });
}

FakeBridgeBoard::~FakeBridgeBoard() {
  unplug();
}

// The thread is joined before the descriptor closes, since run uses master_ without the lock. A
// second call, from the destructor after a test has unplugged, finds nothing left to do.
void FakeBridgeBoard::unplug() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

void FakeBridgeBoard::run() {
  // Lives outside the loop so that a frame split over two reads can be completed.
  BridgeFrameDecoder decoder;
  while (!stopping_) {
    pollfd p{master_, POLLIN, 0};
    // The 5 ms limit lets the loop notice stopping_ when no bytes come. A hang-up without input is
    // passed over too, so the device can be opened again.
    if (::poll(&p, 1, 5) <= 0 || !(p.revents & POLLIN)) continue;
    uint8_t bytes[256];
    const ssize_t n = ::read(master_, bytes, sizeof bytes);
    if (n <= 0) continue;
    for (const BridgeFrame& f : decoder.add(std::span(bytes, size_t(n)))) take(f);
  }
}

// As the firmware takes a frame: in order, answered and kept; the one
// before again, the kept answer; any other, a NAK naming the one expected.
// A hello starts the count anew.
void FakeBridgeBoard::take(const BridgeFrame& frame) {
  std::lock_guard lock(mutex_);
  if (silent_) return;
  const uint8_t type = frame.type();
  // A hello sets the expected number to its own, so it passes the next test whatever was expected
  // before.
  if (type == BRIDGE_HELLO) expected_ = frame.seq;
  if (frame.seq == expected_) {
    // The first payload byte is the type; the arguments start after it.
    kept_ = answer(type, frame.payload.data() + 1, frame.payload.size() - 1);
    keptSeq_ = frame.seq;
    ++expected_;
    send(keptSeq_, kept_);
  } else if (frame.seq == uint8_t(expected_ - 1) && !kept_.empty()) {
    // The request is not carried out again, so a repeated queue frame adds no second set of
    // writes. The cast in the condition wraps: with 0 expected, the frame before is 255.
    send(keptSeq_, kept_);
  } else {
    send(expected_, header(BRIDGE_NAK));
  }
}

BridgeBytes FakeBridgeBoard::answer(uint8_t type, const uint8_t* args, size_t count) {
  BridgeBytes reply;
  switch (type) {
    case BRIDGE_HELLO:
      reply = header(BRIDGE_REPLY | BRIDGE_HELLO);
      reply.insert(reply.end(), BRIDGE_MAGIC, BRIDGE_MAGIC + 4);
      reply.insert(reply.end(), {BRIDGE_PROTOCOL_VERSION, BRIDGE_FIRMWARE_MAJOR,
                                 BRIDGE_FIRMWARE_MINOR, BRIDGE_BOARD_MEGA2560});
      put16(reply, queueSize_);
      put16(reply, BRIDGE_TICK_NS);
      put16(reply, boots_);
      reply.push_back(BRIDGE_FRAME_MAX);
      return reply;
    case BRIDGE_QUEUE: {
      // Room is counted in entries, not in the writes they expand to.
      const auto entries = uint16_t(count / BRIDGE_ENTRY_SIZE);
      if (refuseQueues_) {
        reply = header(BRIDGE_ERROR);
        reply.insert(reply.end(), {BRIDGE_E_ENTRY, BRIDGE_QUEUE});
        return reply;
      }
      if (entries > queueSize_ - used()) {
        // Nothing of the frame is queued; the flag stays set for the test to find.
        overflowed_ = true;
        reply = header(BRIDGE_ERROR);
        reply.insert(reply.end(), {BRIDGE_E_FULL, BRIDGE_QUEUE});
        return reply;
      }
      queue_.push_back({expandBridgeEntries(std::span(args, count)), 0, entries});
      watchdogFired_ = stopped_ = false;
      // Played before the reply is built, so the free room and the count in it already include
      // these writes.
      if (perStatus_ == 0) play(UINT32_MAX);
      reply = header(BRIDGE_REPLY | BRIDGE_QUEUE);
      put32(reply, writesDone_);
      return reply;
    }
    case BRIDGE_STATUS:
      // Also before the header: the status describes the board after this step.
      if (perStatus_ != 0) play(perStatus_);
      reply = header(BRIDGE_REPLY | BRIDGE_STATUS);
      put32(reply, writesDone_);
      put32(reply, 0);  // underruns, late writes
      reply.insert(reply.end(), {sensors(), inputs()});
      put32(reply, 0);  // writes done when a trigger fired
      reply.insert(reply.end(), {motor_, outputs_, 0xFF});
      return reply;
    case BRIDGE_READ:
      // Notes how far the queue had been played when the read arrived.
      accesses_.push_back({type, writesDone_, unplayed()});
      reply = header(BRIDGE_REPLY | BRIDGE_READ);
      reply.insert(reply.end(), {sensors(), inputs(), motor_, outputs_});
      return reply;
    case BRIDGE_SET_OUTPUTS:
      accesses_.push_back({type, writesDone_, unplayed()});
      outputs_ = args[0];
      reply = header(BRIDGE_REPLY | BRIDGE_SET_OUTPUTS);
      reply.push_back(outputs_);
      return reply;
    case BRIDGE_STOP:
      queue_.clear();
      // A stop also lifts the hold; the count of writes done goes on from where it was.
      holdAfter_ = UINT32_MAX;
      motor_ = BRIDGE_SAFE_BYTE;
      stopped_ = true;
      ++stops_;
      reply = header(BRIDGE_REPLY | BRIDGE_STOP);
      put32(reply, writesDone_);
      return reply;
    default:
      reply = header(BRIDGE_ERROR);
      reply.insert(reply.end(), {BRIDGE_E_UNKNOWN, type});
      return reply;
  }
}

// Type, free entries, flags. With 10 of 1536 entries used, 1526 is sent, as F6 05. The values are
// those at the time of the call, so answer calls it after changing the state.
BridgeBytes FakeBridgeBoard::header(uint8_t type) const {
  BridgeBytes b{type};
  put16(b, uint16_t(queueSize_ - used()));
  b.push_back(uint8_t((queue_.empty() ? 0 : BRIDGE_RUNNING) | (stopped_ ? BRIDGE_STOPPED : 0) |
                      (watchdogFired_ ? BRIDGE_WATCHDOG_FIRED : 0) | BRIDGE_HAS_IO));
  return b;
}

// A frame's entries are freed once all its writes are played.
void FakeBridgeBoard::play(uint32_t most) {
  while (most > 0 && !queue_.empty() && writesDone_ < holdAfter_) {
    Frame& f = queue_.front();
    // A frame without writes skips this and is dropped below, at no cost to the limit.
    if (f.next < f.writes.size()) {
      played_.push_back(f.writes[f.next++]);
      motor_ = played_.back().byte;
      ++writesDone_;
      --most;
    }
    if (f.next == f.writes.size()) queue_.pop_front();
  }
}

size_t FakeBridgeBoard::unplayed() const {
  size_t n = 0;
  for (const Frame& f : queue_) n += f.writes.size() - f.next;
  return n;
}

// Counts a partly played frame in full, unlike unplayed, which counts just the writes still to
// come.
uint16_t FakeBridgeBoard::used() const {
  uint16_t n = 0;
  for (const Frame& f : queue_) n = uint16_t(n + f.entries);
  return n;
}

void FakeBridgeBoard::send(uint8_t seq, const BridgeBytes& payload) {
  const BridgeBytes frame = encodeBridgeFrame(seq, payload);
  EXPECT_EQ(::write(master_, frame.data(), frame.size()), ssize_t(frame.size()));
}

void FakeBridgeBoard::playOnStatus(uint32_t writesPerStatus) {
  std::lock_guard lock(mutex_);
  perStatus_ = writesPerStatus;
}

// A count already reached stops the playing at once.
void FakeBridgeBoard::holdAfter(uint32_t writesDone) {
  std::lock_guard lock(mutex_);
  holdAfter_ = writesDone;
}

void FakeBridgeBoard::goSilent() {
  std::lock_guard lock(mutex_);
  silent_ = true;
}

// The logs of writes and accesses survive, as do the knobs, so a test can look across the reset.
void FakeBridgeBoard::reset() {
  std::lock_guard lock(mutex_);
  ++boots_;
  expected_ = 0;
  kept_.clear();
  writesDone_ = 0;
  queue_.clear();
  motor_ = outputs_ = 0;
  watchdogFired_ = stopped_ = false;
}

void FakeBridgeBoard::refuseQueues() {
  std::lock_guard lock(mutex_);
  refuseQueues_ = true;
}

void FakeBridgeBoard::fireWatchdog() {
  std::lock_guard lock(mutex_);
  queue_.clear();
  motor_ = BRIDGE_SAFE_BYTE;
  watchdogFired_ = true;
  // Sent unasked under the expected number, which is neither advanced nor kept as an answer, so
  // the next request still fits.
  send(expected_, header(BRIDGE_EVENT_WATCHDOG));
}

void FakeBridgeBoard::setSensors(uint8_t sensors) {
  std::lock_guard lock(mutex_);
  sensors_ = sensors;
}

void FakeBridgeBoard::readWritesDone() {
  std::lock_guard lock(mutex_);
  readWritesDone_ = true;
}

void FakeBridgeBoard::setInputs(uint8_t inputs) {
  std::lock_guard lock(mutex_);
  inputs_ = inputs;
}

// Returns a copy made under the lock, as the board's thread may be adding to the log.
std::vector<TimedWrite> FakeBridgeBoard::played() const {
  std::lock_guard lock(mutex_);
  return played_;
}

std::vector<FakeBridgeBoard::Access> FakeBridgeBoard::accesses() const {
  std::lock_guard lock(mutex_);
  return accesses_;
}

uint8_t FakeBridgeBoard::outputs() const {
  std::lock_guard lock(mutex_);
  return outputs_;
}

bool FakeBridgeBoard::overflowed() const {
  std::lock_guard lock(mutex_);
  return overflowed_;
}

unsigned FakeBridgeBoard::stops() const {
  std::lock_guard lock(mutex_);
  return stops_;
}

}  // namespace korva::test
