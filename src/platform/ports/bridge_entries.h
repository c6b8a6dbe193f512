// The motor port's writes as the bridge board's queue takes them: each
// write with the time since the previous one, in the board's ticks; a run
// of writes that repeats becomes a group with a count (and an add where
// only the first delay of each round moves by the same ticks, as a jog's
// ramp does), so that a long move costs few bytes on the link. Pure: writes
// in, entries out, in buffers reserved once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "../../../firmware/protocol.h"

namespace korva {

// Board ticks per busy-wait iteration (ITERATION_US = 1 us, 0.5 us ticks).
constexpr uint32_t BRIDGE_TICKS_PER_ITERATION = 2;
// Entries in one queue frame: the payload less its type byte.
constexpr size_t BRIDGE_ENTRIES_PER_FRAME = (BRIDGE_PAYLOAD_MAX - 1) / BRIDGE_ENTRY_SIZE;

struct TimedWrite {
  uint8_t byte = 0;
  uint32_t delayTicks = 0;  // since the previous write (or the queue's start)
  bool operator==(const TimedWrite&) const = default;
};

// One queue frame's entries, BRIDGE_ENTRY_SIZE bytes each; a group is never
// split between two chunks.
struct BridgeChunk {
  std::vector<uint8_t> entries;
  uint32_t writes = 0;  // motor writes the board makes playing it
  uint64_t ticks = 0;   // how long it plays
};

class BridgeEncoder {
 public:
  BridgeEncoder();
  // Turns writes into chunks appended to `out` (cleared first). The last
  // entry of the last chunk has the end flag when `endsMove`: the queue may
  // run empty after it without an underrun. Delays past BRIDGE_DELAY_MAX
  // take wait entries before their write.
  void encode(std::span<const TimedWrite> writes, bool endsMove, std::vector<BridgeChunk>& out);
};

// The writes the board makes from entries, in order: what the encoder's
// chunks play back to (the tests' check, and a fake board's player).
std::vector<TimedWrite> expandBridgeEntries(std::span<const uint8_t> entries);

}  // namespace korva
