// The host's side of the link, as the tests and the benchmark speak it.
#pragma once

#include <cstdint>
#include <vector>

#include "protocol.h"
#include "sim_board.h"

namespace korva::bridge {

using Bytes = std::vector<uint8_t>;

// Where the status reply holds the board's count of underruns.
constexpr size_t STATUS_UNDERRUNS = 8;

Bytes writeEntry(uint8_t byte, uint16_t delayTicks, uint8_t flags = 0);
Bytes waitEntry(uint16_t delayTicks, uint8_t flags = 0);
// A group's header and its add entry; the span's entries follow it.
Bytes groupEntries(uint8_t span, uint16_t rounds, int16_t addTicks);
Bytes operator+(Bytes a, const Bytes& b);

class Host {
 public:
  explicit Host(SimBoard& b) : board(b) {}
  // Sends a request with the next sequence number and runs until its answer;
  // events that come before it are kept in `events`. Throws on no answer.
  Frame request(uint8_t type, const Bytes& args = {}, uint64_t timeoutUs = 50000);
  // Sends a frame as it is, and the answer to it.
  Frame exchange(const Bytes& frame, uint64_t timeoutUs = 50000);
  Frame queue(const Bytes& entries) { return request(BRIDGE_QUEUE, entries); }

  // Plays a list of chunks (a chunk: entries that stay in one frame) with
  // flow control from the free entries the board reports: never more in a
  // frame than the board has free. Returns the fewest free entries seen.
  unsigned play(const std::vector<Bytes>& chunks, unsigned pollUs = 2000);

  SimBoard& board;
  uint8_t seq = 0;
  std::vector<Frame> events;
  unsigned refused = 0;  // error answers during play
};

}  // namespace korva::bridge
