// The host's side of the link to the bridge board, on its serial device:
// the device opened raw, without root, without a hang-up on close; every
// request sent with the next sequence number and sent again when its answer
// is lost or damaged, a bounded number of times; the free queue entries of
// each answer kept for the flow control; the hello checked at the start.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/os/result.h"
#include "platform/ports/bridge_frame.h"

namespace korva {

struct BridgeTiming {
  std::chrono::milliseconds answer{200};  // for one sending of a frame
  unsigned sends = 6;                     // of one frame, before the board is given up
  // Most Arduinos reset when their port is opened: the bootloader runs
  // first, then the firmware answers its hello.
  std::chrono::milliseconds boot{3000};
  std::chrono::milliseconds helloEvery{250};
};

// The link speed: KORVA_BRIDGE_BAUD, or 250000 baud; a failure names the
// variable when its value is no speed.
Result<unsigned> bridgeBaud(const char* setting);

class BridgeLink {
 public:
  // Opens the device and says hello. A failure's message is one French
  // line naming the device and what was found there: nothing, another
  // program's board, a firmware of another version, or why it did not open.
  static Result<std::unique_ptr<BridgeLink>> open(const std::string& device, unsigned baud,
                                                  const BridgeTiming& timing = {});
  ~BridgeLink();
  BridgeLink(const BridgeLink&) = delete;
  BridgeLink& operator=(const BridgeLink&) = delete;

  // Sends a request and waits for its answer (its reply, or an error reply).
  // Unasked events that come meanwhile are kept for takeEvents(). Fails,
  // with one French line, when the board does not answer after every sending.
  Result<BridgeFrame> request(uint8_t type, std::span<const uint8_t> fields = {});
  // Queues entries (at most one frame's), waiting first, within `patience`,
  // until the board has as many free: the queue never overflows.
  Result<BridgeFrame> queue(std::span<const uint8_t> entries, std::chrono::milliseconds patience);

  // One hello, within the answer time, and the count starts anew: the board
  // as it is now (a boot counter other than hello()'s: it reset), or
  // nothing when it does not answer.
  std::optional<BridgeHello> helloAgain();
  // The same device opened again, at the same speed and with the same
  // timing, and its hello said.
  Result<std::unique_ptr<BridgeLink>> reopen() const;

  const BridgeHello& hello() const { return hello_; }
  const std::string& device() const { return device_; }
  unsigned baud() const { return baud_; }
  // As the last answer gave them.
  unsigned freeEntries() const { return free_; }
  // The device hung up or failed a read or a write: the board is gone (its
  // USB cable pulled out). Every request then fails at once.
  bool gone() const { return gone_; }
  uint8_t flags() const { return flags_; }
  std::vector<BridgeFrame> takeEvents();
  // Frames sent again since the link opened, and damaged frames seen.
  unsigned resends() const { return resends_; }
  unsigned damaged() const { return decoder_.damaged(); }

 private:
  BridgeLink(int fd, std::string device, unsigned baud, const BridgeTiming& timing);
  using Clock = std::chrono::steady_clock;
  Result<bool> sayHello();
  // 0, or the errno that kept the frame from going out whole.
  int send(const BridgeBytes& frame);
  std::optional<BridgeFrame> awaitAnswer(uint8_t seq, uint8_t type, Clock::time_point until);
  // Reads what comes before `until` into the inbox.
  void receive(Clock::time_point until);
  void note(const BridgeFrame& frame);

  int fd_;
  std::string device_;
  unsigned baud_;
  BridgeTiming timing_;
  BridgeFrameDecoder decoder_;
  BridgeHello hello_;
  uint8_t seq_ = 0;
  unsigned free_ = 0;
  uint8_t flags_ = 0;
  unsigned resends_ = 0;
  bool gone_ = false;
  uint64_t bytesIn_ = 0;
  std::deque<BridgeFrame> inbox_;  // read, not yet looked at
  std::vector<BridgeFrame> events_;
};

}  // namespace korva
