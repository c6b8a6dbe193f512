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
// split between two chunks, nor a long delay's waits from their write, so
// that each chunk plays on its own.
struct BridgeChunk {
  std::vector<uint8_t> entries;
  uint32_t writes = 0;  // motor writes the board makes playing it
  uint64_t ticks = 0;   // how long it plays, up to its last write
};

// Keeps its working lists and the chunks' buffers from one call to the
// next: once it has seen runs as long as the ones it gets, encode
// allocates nothing, so it may run between two steps of a move.
class BridgeEncoder {
 public:
  // Turns writes into chunks in `out` (emptied first; the chunks' buffers
  // are kept for the next call, give the same `out` back). The last entry
  // of the last chunk has the end flag when `endsMove`: the queue may run
  // empty after it without an underrun; with no writes that is a zero wait
  // of its own. Delays past BRIDGE_DELAY_MAX take wait entries before
  // their write.
  void encode(std::span<const TimedWrite> writes, bool endsMove, std::vector<BridgeChunk>& out);

 private:
  // A write or wait entry before grouping.
  struct Timed {
    uint8_t kind = BRIDGE_OP_WRITE;
    uint8_t byte = 0;
    uint16_t delay = 0;  // ticks
  };
  // Timed entries from `first` on, played once as they are (rounds 0) or as
  // a group of `span` entries played `rounds` times.
  struct Piece {
    size_t first = 0;
    size_t span = 1;
    uint32_t rounds = 0;
    int32_t add = 0;  // ticks, per round, to the first entry's delay
    size_t entries() const { return rounds ? span + 2 : 1; }
    size_t covered() const { return rounds ? span * rounds : 1; }
    size_t saved() const { return covered() > entries() ? covered() - entries() : 0; }
  };

  void splitDelays(std::span<const TimedWrite> writes);
  void choosePieces();
  Piece repeatAt(size_t first) const;
  bool joinsTheWriteBefore(size_t first) const;
  bool sameRound(size_t first, size_t other, size_t span) const;
  size_t roomFor(size_t piece) const;
  void pack(std::vector<BridgeChunk>& out);
  BridgeChunk& nextChunk(std::vector<BridgeChunk>& out);
  void put(BridgeChunk& chunk, const Piece& piece) const;

  std::vector<Timed> timed_;
  std::vector<Piece> pieces_;
  std::vector<BridgeChunk> spare_;  // taken back from `out`, their buffers kept
  size_t chunksMade_ = 0;
};

// The writes the board makes from entries, in order, waits counted in the
// delay of the write after them and groups played out with their add: what
// the encoder's chunks play back to (the tests' check, and a fake board's
// player). Entries the board would refuse are played as far as they read.
std::vector<TimedWrite> expandBridgeEntries(std::span<const uint8_t> entries);

}  // namespace korva
