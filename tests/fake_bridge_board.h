// A bridge board behind a pseudo-terminal, in a thread of its own: it
// speaks the real frames (sequence numbers, kept answers, NAKs), plays the
// queued entries back as the board would and logs every write with its
// delay, and every read and output write with how much of the queue it
// had played then. Knobs make it go silent, reset, be unplugged, hold its
// queue or fire its watchdog.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ports/bridge_entries.h"
#include "platform/ports/bridge_frame.h"

namespace korva::test {

class FakeBridgeBoard {
 public:
  explicit FakeBridgeBoard(uint16_t queueSize = 1536);
  ~FakeBridgeBoard();
  FakeBridgeBoard(const FakeBridgeBoard&) = delete;
  FakeBridgeBoard& operator=(const FakeBridgeBoard&) = delete;

  const std::string& device() const { return device_; }

  // Queued entries are played at once (0), or only when a status request
  // comes, this many writes per status.
  void playOnStatus(uint32_t writesPerStatus);
  // No write is played past this count of writes done, until a stop.
  void holdAfter(uint32_t writesDone);
  // Frames are read and dropped, none answered.
  void goSilent();
  // Starts again as a board that reset: a new boot counter, the count of
  // writes and the sequence number forgotten, the queue dropped.
  void reset();
  // The far end goes away, as a board pulled out of its USB socket.
  void unplug();
  // Queue frames are refused from now on, as malformed.
  void refuseQueues();
  // The link watchdog fires now, as after a silence with the queue empty.
  void fireWatchdog();
  void setSensors(uint8_t sensors);
  // From now on the sensors and the inputs read as the low byte of the
  // count of writes done: a read tells how far the board had played.
  void readWritesDone();
  void setInputs(uint8_t inputs);

  // A read of the ports or a write of the outputs, as the board took it.
  struct Access {
    uint8_t type = 0;  // BRIDGE_READ or BRIDGE_SET_OUTPUTS
    uint32_t writesDone = 0;
    size_t unplayed = 0;  // writes queued and not yet played
  };
  std::vector<TimedWrite> played() const;
  std::vector<Access> accesses() const;
  uint8_t outputs() const;
  // Whether a queue frame ever came with more entries than were free.
  bool overflowed() const;
  unsigned stops() const;

 private:
  struct Frame {
    std::vector<TimedWrite> writes;
    size_t next = 0;
    uint16_t entries = 0;
  };

  void run();
  void take(const BridgeFrame& frame);
  BridgeBytes answer(uint8_t type, const uint8_t* args, size_t count);
  BridgeBytes header(uint8_t type) const;
  void play(uint32_t most);
  size_t unplayed() const;
  uint16_t used() const;
  void send(uint8_t seq, const BridgeBytes& payload);
  uint8_t sensors() const { return readWritesDone_ ? uint8_t(writesDone_) : sensors_; }
  uint8_t inputs() const { return readWritesDone_ ? uint8_t(writesDone_) : inputs_; }

  const uint16_t queueSize_;
  int master_ = -1;
  std::string device_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;

  mutable std::mutex mutex_;
  uint8_t expected_ = 0;
  BridgeBytes kept_;  // the last answer, empty when none
  uint8_t keptSeq_ = 0;
  bool silent_ = false;
  uint16_t boots_ = 7;
  uint32_t writesDone_ = 0;
  uint32_t holdAfter_ = UINT32_MAX;
  uint32_t perStatus_ = 0;
  bool watchdogFired_ = false;
  bool stopped_ = false;
  bool overflowed_ = false;
  bool readWritesDone_ = false;
  bool refuseQueues_ = false;
  unsigned stops_ = 0;
  uint8_t sensors_ = 0x15, inputs_ = 0xFF, motor_ = 0, outputs_ = 0;
  std::deque<Frame> queue_;
  std::vector<TimedWrite> played_;
  std::vector<Access> accesses_;
};

}  // namespace korva::test
