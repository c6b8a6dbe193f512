// The bridge board's queue entries: every stream of the motor driver's
// writes plays back as it was, in chunks the board takes, and its repeats
// cost a few entries.
#include "platform/ports/bridge_entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "drive/motor_driver.h"

// Counts the program's allocations, so that a test can see that none
// happens where none may. GCC takes the free of what this new gave for a
// mismatch once both are inlined into a caller.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace {
std::atomic<size_t> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace korva {
namespace {

// The motor port's writes as the driver makes them, its busy waits counted
// into the next write's delay.
class Stream {
 public:
  std::vector<TimedWrite> writes;

  void out(uint8_t byte) {
    writes.push_back({byte, waited_});
    waited_ = 0;
  }
  void wait(uint32_t iterations) { waited_ += iterations * BRIDGE_TICKS_PER_ITERATION; }

  // moveToPoint from the latch on: a pass per step, three writes per moving
  // axis and the idle byte for the others, then the pass where nothing moves.
  Stream& move(std::array<uint32_t, 6> steps, uint16_t stepWait) {
    const uint8_t direction = LATCH_STROBE | 0x05;
    out(direction);
    wait(2 * SETTLE_COUNT);
    out(direction & DIRECTION_BITS);
    wait(2 * SETTLE_COUNT);
    out(0);
    for (bool moved = true; moved;) {
      moved = false;
      for (int axis = 0; axis < 6; ++axis) {
        if (steps[axis] != 0) {
          moved = true;
          --steps[axis];
          out(uint8_t(STEP_STROBE | axis));
          wait(stepWait);
          out(uint8_t(axis));
        }
        wait(stepWait + SETTLE_COUNT);
        out(0);
      }
      if (moved) wait(SETTLE_COUNT);
    }
    return *this;
  }

  // jogMove: the latch, then six writes per step and the ramp's wait.
  Stream& jog(int steps, uint16_t stepWait, uint8_t codeB) {
    const uint8_t codeA = STEP_STROBE | 2;
    wait(SETTLE_COUNT);
    out(LATCH_STROBE | 0x04);
    wait(stepWait + 3 * SETTLE_COUNT);
    out(0x04);
    wait(2 * stepWait + SETTLE_COUNT);
    out(0);
    wait(SETTLE_COUNT);
    uint32_t ramp = RAMP_START;
    const int threshold = steps > 10 ? 30 : 5;
    for (int remaining = steps;;) {
      out(codeA);
      wait(stepWait);
      out(codeA & DIRECTION_BITS);
      wait(stepWait + SETTLE_COUNT);
      out(0);
      wait(SETTLE_COUNT);
      out(codeB);
      wait(stepWait);
      out(codeB & DIRECTION_BITS);
      wait(stepWait);
      out(0);
      if (--remaining == 0) break;
      if (remaining > threshold) {
        if (ramp != RAMP_FLOOR) ramp -= RAMP_STEP;
      } else {
        ramp += RAMP_STEP;
      }
      wait(ramp);
    }
    return *this;
  }

  // homeAxes: each axis pulses until its switch, the ones there only wait.
  Stream& home(std::array<uint32_t, 6> passes, uint16_t stepWait) {
    out(LATCH_STROBE | 0x0B);
    wait(stepWait);
    out(0x0B);
    wait(stepWait);
    const uint32_t longest = *std::max_element(passes.begin(), passes.end());
    for (uint32_t pass = 0; pass <= longest; ++pass) {
      for (int axis = 0; axis < 6; ++axis) {
        if (pass < passes[axis]) {
          out(uint8_t(STEP_STROBE | axis));
          wait(stepWait);
          out(uint8_t(axis));
          wait(stepWait);
          out(0);
        } else {
          wait(stepWait);
        }
      }
    }
    return *this;
  }

  Stream& write(uint8_t byte, uint32_t delayTicks) {
    writes.push_back({byte, delayTicks});
    return *this;
  }

 private:
  uint32_t waited_ = 0;  // ticks
};

uint16_t fieldOf(const std::vector<uint8_t>& entries, size_t entry) {
  return uint16_t(entries[entry * BRIDGE_ENTRY_SIZE + 2] | entries[entry * BRIDGE_ENTRY_SIZE + 3]
                                                               << 8);
}

// The board's own check of a queue frame (firmware/main.c): write and wait
// entries with their flags and delays, groups whole with their add entry,
// no group inside one, every round's first delay in range.
std::string refusal(const std::vector<uint8_t>& entries) {
  if (entries.empty() || entries.size() % BRIDGE_ENTRY_SIZE) return "length";
  const size_t count = entries.size() / BRIDGE_ENTRY_SIZE;
  if (count > BRIDGE_ENTRIES_PER_FRAME) return "more entries than a frame";
  const auto timedSound = [&](size_t i) {
    const uint8_t op = entries[i * BRIDGE_ENTRY_SIZE];
    const uint8_t kind = op & BRIDGE_OP_KIND;
    return (op & ~(BRIDGE_OP_KIND | BRIDGE_OP_CHECK | BRIDGE_OP_END)) == 0 &&
           (kind == BRIDGE_OP_WRITE || kind == BRIDGE_OP_WAIT) &&
           fieldOf(entries, i) <= BRIDGE_DELAY_MAX;
  };
  for (size_t i = 0; i < count;) {
    if ((entries[i * BRIDGE_ENTRY_SIZE] & BRIDGE_OP_KIND) != BRIDGE_OP_GROUP) {
      if (!timedSound(i)) return "entry " + std::to_string(i);
      ++i;
      continue;
    }
    const size_t span = entries[i * BRIDGE_ENTRY_SIZE + 1];
    const uint16_t rounds = fieldOf(entries, i);
    if (entries[i * BRIDGE_ENTRY_SIZE] != BRIDGE_OP_GROUP || span == 0 || rounds == 0 ||
        i + 2 + span > count || entries[(i + 1) * BRIDGE_ENTRY_SIZE] != BRIDGE_OP_ADD)
      return "group " + std::to_string(i);
    for (size_t k = i + 2; k < i + 2 + span; ++k)
      if (!timedSound(k)) return "entry " + std::to_string(k) + " in a group";
    const int32_t last =
        fieldOf(entries, i + 2) + int32_t(int16_t(fieldOf(entries, i + 1))) * (rounds - 1);
    if (last < 0 || last > BRIDGE_DELAY_MAX) return "group " + std::to_string(i) + "'s add";
    i += 2 + span;
  }
  return "";
}

uint64_t ticksOf(const std::vector<TimedWrite>& writes) {
  uint64_t ticks = 0;
  for (const TimedWrite& w : writes) ticks += w.delayTicks;
  return ticks;
}

size_t entriesIn(const std::vector<BridgeChunk>& chunks) {
  size_t n = 0;
  for (const BridgeChunk& c : chunks) n += c.entries.size() / BRIDGE_ENTRY_SIZE;
  return n;
}

size_t endFlags(const std::vector<BridgeChunk>& chunks) {
  size_t n = 0;
  for (const BridgeChunk& c : chunks)
    for (size_t i = 0; i < c.entries.size(); i += BRIDGE_ENTRY_SIZE)
      n += (c.entries[i] & BRIDGE_OP_END) != 0;
  return n;
}

// Whether a group starts with a write less than 16 us after a write where
// it could have started apart: the board, which plays such close writes
// with the one before, cannot see past a group's header for them and
// would play it late. Chunks may follow a write sent before them.
bool closeWriteStartsAGroup(const std::vector<BridgeChunk>& chunks) {
  constexpr uint16_t CLOSE_TICKS = 32;
  const auto close = [](const std::vector<uint8_t>& entries, size_t entry) {
    return (entries[entry * BRIDGE_ENTRY_SIZE] & BRIDGE_OP_KIND) == BRIDGE_OP_WRITE &&
           fieldOf(entries, entry) < CLOSE_TICKS;
  };
  bool afterWrite = true;
  for (const BridgeChunk& c : chunks)
    for (size_t i = 0; i < c.entries.size() / BRIDGE_ENTRY_SIZE; ++i) {
      const uint8_t kind = c.entries[i * BRIDGE_ENTRY_SIZE] & BRIDGE_OP_KIND;
      if (kind == BRIDGE_OP_GROUP && afterWrite && close(c.entries, i + 2)) {
        const size_t span = c.entries[i * BRIDGE_ENTRY_SIZE + 1];
        for (size_t k = i + 3; k < i + 2 + span; ++k)
          if (!close(c.entries, k)) return true;
      }
      if (kind == BRIDGE_OP_WRITE || kind == BRIDGE_OP_WAIT) afterWrite = kind == BRIDGE_OP_WRITE;
    }
  return false;
}

// Every chunk taken by the board and played on its own; together, the
// stream as it was; the end flag on the last entry only, and only at a
// move's end.
void expectPlaysBack(const std::string& name, const std::vector<TimedWrite>& writes, bool endsMove,
                     const std::vector<BridgeChunk>& chunks) {
  std::vector<TimedWrite> played;
  for (size_t k = 0; k < chunks.size(); ++k) {
    const BridgeChunk& c = chunks[k];
    EXPECT_EQ(refusal(c.entries), "") << name << ", chunk " << k;
    const std::vector<TimedWrite> own = expandBridgeEntries(c.entries);
    EXPECT_EQ(c.writes, own.size()) << name << ", chunk " << k;
    EXPECT_EQ(c.ticks, ticksOf(own)) << name << ", chunk " << k;
    played.insert(played.end(), own.begin(), own.end());
  }
  EXPECT_TRUE(played == writes) << name << ": " << played.size() << " writes played of "
                                << writes.size();
  EXPECT_EQ(endFlags(chunks), endsMove ? 1u : 0u) << name;
  EXPECT_FALSE(closeWriteStartsAGroup(chunks)) << name;
  if (endsMove && !chunks.empty()) {
    const std::vector<uint8_t>& last = chunks.back().entries;
    EXPECT_TRUE(last[last.size() - BRIDGE_ENTRY_SIZE] & BRIDGE_OP_END) << name;
  }
}

std::vector<TimedWrite> fromWrite(size_t first, const std::vector<TimedWrite>& writes) {
  return std::vector<TimedWrite>(writes.begin() + first, writes.end());
}

constexpr uint16_t SPEED_1 = 67;  // the step wait at speed 1 on a usual host
constexpr std::array<uint32_t, 6> ALL_AXES_1000 = {1000, 1000, 1000, 1000, 1000, 1000};

TEST(BridgeEntries, TheDriversStreamsPlayBackInAFewEntries) {
  struct Row {
    std::string name;
    std::vector<TimedWrite> writes;
    size_t maxEntries;  // what the stream's repeats should come down to
  };
  const std::vector<Row> rows = {
      {"nothing", {}, 0},
      {"one write", Stream().write(0x47, 0).writes, 1},
      {"a write 30 ms on", Stream().write(1, BRIDGE_DELAY_MAX).writes, 1},
      {"a write a tick past 30 ms", Stream().write(1, BRIDGE_DELAY_MAX + 1).writes, 2},
      // The longest wait the driver makes between two writes: six axes'
      // step and settle waits at the slowest speed, 0.4 s.
      {"a write 0.4 s on", Stream().write(1, 6 * 2 * (65535 + SETTLE_COUNT)).writes, 14},
      // The prelude's three writes; a pass's writes apart, for the first
      // pass differs from the next ones in its first delay; the group of
      // the other passes; the last pass.
      {"6 axes, 1000 steps, speed 1", Stream().move(ALL_AXES_1000, SPEED_1).writes,
       3 + 18 + 20 + 6},
      // A run of the sink's that starts with the pulse right after the
      // idle byte before it, in the run before.
      {"6 axes, 1000 steps, from the second axis of the first pass",
       fromWrite(6, Stream().move(ALL_AXES_1000, SPEED_1).writes), 18 + 20 + 6},
      {"6 axes, 1000 steps, speed 10", Stream().move(ALL_AXES_1000, 10 * SPEED_1).writes, 47},
      {"6 axes, 1000 steps, speed 100", Stream().move(ALL_AXES_1000, 100 * SPEED_1).writes, 47},
      // Past 30 ms a delay takes three entries, and a pass of six axes
      // more than a group can hold: each pass as it is.
      {"6 axes, 200 steps, the longest step wait",
       Stream().move({200, 200, 200, 200, 200, 200}, 65535).writes, 3 + 200 * 6 * 7 + 6 * 3},
      {"1 axis, 1000 steps, the longest step wait",
       Stream().move({0, 0, 1000, 0, 0, 0}, 65535).writes, 3 + 2 * (2 + 7 * 3) + 6 * 3},
      // A group more each time an axis is done.
      {"axes done at different passes", Stream().move({1000, 800, 500, 200, 50, 0}, SPEED_1).writes,
       3 + 5 * (18 + 20) + 6},
      {"one axis, one step", Stream().move({0, 0, 0, 1, 0, 0}, SPEED_1).writes, 17},
      // Down the ramp, along its floor, back up: a group each.
      {"a jog of 200 steps, two motors", Stream().jog(200, SPEED_1, STEP_STROBE | 3).writes, 40},
      {"a jog of 200 steps, one motor", Stream().jog(200, SPEED_1, 0).writes, 40},
      {"a jog of 8 steps", Stream().jog(8, 10 * SPEED_1, STEP_STROBE | 3).writes, 30},
      {"homing, axes at their switches at different passes",
       Stream().home({400, 120, 0, 2000, 700, 50}, SPEED_1).writes, 6 * 24},
      {"two moves",
       Stream().move({30, 0, 0, 0, 0, 0}, SPEED_1).move({0, 0, 40, 40, 0, 0}, SPEED_1).writes, 60},
  };
  BridgeEncoder encoder;
  std::vector<BridgeChunk> chunks;
  for (const Row& row : rows) {
    for (const bool endsMove : {false, true}) {
      encoder.encode(row.writes, endsMove, chunks);
      const std::string name = row.name + (endsMove ? ", ending the move" : "");
      expectPlaysBack(name, row.writes, endsMove, chunks);
      // The end of a move with no write left is a zero wait of its own.
      const size_t endEntry = endsMove && row.writes.empty();
      EXPECT_LE(entriesIn(chunks), row.maxEntries + endEntry) << name;
    }
  }
}

// The bytes a move costs on the link, frames and all: the figure the
// benchmark and docs/benchmarks.md give.
TEST(BridgeEntries, AMoveOfManyStepsCostsAFewBytes) {
  BridgeEncoder encoder;
  std::vector<BridgeChunk> chunks;
  const std::vector<TimedWrite> move = Stream().move(ALL_AXES_1000, SPEED_1).writes;
  encoder.encode(move, true, chunks);
  size_t bytes = 0;
  for (const BridgeChunk& c : chunks) bytes += BRIDGE_FRAME_OVERHEAD + 1 + c.entries.size();
  EXPECT_LE(bytes, 200u) << "6000 steps";
}

// Random streams with repeats, ramps up and down, long waits and noise:
// whatever the greedy choice, the entries play the stream back.
TEST(BridgeEntries, RandomStreamsWithRepeatsPlayBack) {
  std::mt19937 random(28);
  BridgeEncoder encoder;
  std::vector<BridgeChunk> chunks;
  for (int run = 0; run < 300; ++run) {
    std::vector<TimedWrite> writes;
    const int parts = 1 + int(random() % 8);
    for (int part = 0; part < parts; ++part) {
      const size_t span = 1 + random() % 30;
      std::vector<TimedWrite> round(span);
      for (TimedWrite& w : round) {
        w.byte = uint8_t(random() % 4);
        const uint32_t choice = random() % 10;
        w.delayTicks = choice < 6   ? random() % 40
                       : choice < 9 ? random() % 3000
                                    : BRIDGE_DELAY_MAX - 5 + random() % 200'000;
      }
      const int32_t add = int32_t(random() % 5) * 15 - 30;
      const uint32_t rounds = 1 + random() % 60;
      for (uint32_t r = 0; r < rounds; ++r) {
        writes.insert(writes.end(), round.begin(), round.end());
        round[0].delayTicks = uint32_t(std::max<int64_t>(0, int64_t(round[0].delayTicks) + add));
      }
    }
    const bool endsMove = random() % 2;
    encoder.encode(writes, endsMove, chunks);
    expectPlaysBack("run " + std::to_string(run), writes, endsMove, chunks);
  }
}

// Rounds past what a group's count holds take more groups; a ramp that
// would leave a delay's range stops its group there.
TEST(BridgeEntries, GroupsStayWithinTheirCountAndTheirDelays) {
  BridgeEncoder encoder;
  std::vector<BridgeChunk> chunks;
  std::vector<TimedWrite> many(3 * 70'000, TimedWrite{0x41, 20});
  encoder.encode(many, false, chunks);
  expectPlaysBack("210000 equal writes", many, false, chunks);
  EXPECT_LE(entriesIn(chunks), 20u);

  std::vector<TimedWrite> ramp;
  for (int32_t delay = 59'000; delay >= 0; delay -= 7'000) {
    ramp.push_back({0x42, uint32_t(delay)});
    ramp.push_back({0x02, 30});
  }
  for (uint32_t delay = 0; delay <= 70'000; delay += 7'000) {
    ramp.push_back({0x42, delay});
    ramp.push_back({0x02, 30});
  }
  encoder.encode(ramp, false, chunks);
  expectPlaysBack("a ramp down to 0 and past 30 ms", ramp, false, chunks);
}

// A wait longer than a frame's waits can hold spans chunks: the chunks
// together still play it.
TEST(BridgeEntries, AWaitLongerThanAFrameHoldsSpansChunks) {
  BridgeEncoder encoder;
  std::vector<BridgeChunk> chunks;
  const std::vector<TimedWrite> writes = {{1, 10}, {2, 4'000'000'000u}, {3, 10}};
  encoder.encode(writes, true, chunks);
  std::vector<uint8_t> all;
  uint64_t ticks = 0;
  uint32_t count = 0;
  for (const BridgeChunk& c : chunks) {
    EXPECT_EQ(refusal(c.entries), "");
    all.insert(all.end(), c.entries.begin(), c.entries.end());
    ticks += c.ticks;
    count += c.writes;
  }
  EXPECT_TRUE(expandBridgeEntries(all) == writes);
  EXPECT_EQ(ticks, ticksOf(writes));
  EXPECT_EQ(count, 3u);
}

TEST(BridgeEntries, EncodingAgainAllocatesNothing) {
  BridgeEncoder encoder;
  std::vector<BridgeChunk> chunks;
  const std::vector<TimedWrite> move =
      Stream().move({1000, 800, 500, 200, 50, 0}, SPEED_1).jog(200, SPEED_1, 0).writes;
  const std::vector<TimedWrite> shorter = Stream().jog(100, SPEED_1, 0).writes;
  encoder.encode(move, false, chunks);
  const size_t before = allocations;
  encoder.encode(shorter, false, chunks);
  encoder.encode(move, true, chunks);
  EXPECT_EQ(allocations - before, 0u);
}

TEST(BridgeEntries, ExpandingMalformedEntriesStopsAtTheirEnd) {
  const std::vector<std::vector<uint8_t>> rows = {
      {BRIDGE_OP_GROUP, 5, 3, 0, BRIDGE_OP_ADD, 0, 0, 0, BRIDGE_OP_WRITE, 1, 0, 0},  // span past
      {BRIDGE_OP_GROUP, 0, 3, 0, BRIDGE_OP_ADD, 0, 0, 0},                            // no span
      {BRIDGE_OP_GROUP, 1, 3, 0},                                                    // no add
      {BRIDGE_OP_WRITE, 1, 5},                                                       // cut short
  };
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_TRUE(expandBridgeEntries(rows[i]).empty()) << i;
}

}  // namespace
}  // namespace korva
