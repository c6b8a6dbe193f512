// The bridge firmware, run as built in simavr: what the host sees on the
// link and what the arm sees on the motor pins, to the cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host.h"
#include "pin_trace.h"
#include "platform/ports/bridge_entries.h"

namespace korva::bridge {
namespace {

const char* const BOARDS[] = {"atmega2560", "atmega328p"};
constexpr uint64_t TOLERANCE_CYCLES = 5 * CYCLES_PER_US;

// A board just booted, with a host that said hello.
struct Bench {
  SimBoard board;
  Host host{board};
  explicit Bench(const char* mcu) : board(mcu) {
    if (host.request(BRIDGE_HELLO).type() != (BRIDGE_REPLY | BRIDGE_HELLO))
      throw std::runtime_error("no hello");
  }
  // Runs until the queue has played out.
  void finish(uint64_t maxUs = 5000000) {
    const uint64_t end = board.cycle() + maxUs * CYCLES_PER_US;
    while (board.cycle() < end && (host.request(BRIDGE_STATUS).flags() & BRIDGE_RUNNING))
      board.runUs(1000);
  }
  Frame status() { return host.request(BRIDGE_STATUS); }
};

Bytes entriesOf(const std::vector<TimedWrite>& writes, bool end = true) {
  Bytes e;
  for (size_t i = 0; i < writes.size(); ++i)
    e = e + writeEntry(writes[i].byte, uint16_t(writes[i].delayTicks),
                       end && i + 1 == writes.size() ? BRIDGE_OP_END : 0);
  return e;
}

// The motor pins from change `first` on show `changes`, each interval within
// 5 us of its delay (the first change's own delay is from the queue's start).
void expectPlayed(const SimBoard& b, size_t first, const std::vector<TimedWrite>& changes) {
  EXPECT_EQ(b.motor.size(), first + changes.size());
  for (size_t i = 0; i < changes.size() && first + i < b.motor.size(); ++i) {
    EXPECT_EQ(b.motor[first + i].byte, changes[i].byte) << "change " << i;
    if (i == 0) continue;
    const uint64_t actual = b.motor[first + i].cycle - b.motor[first + i - 1].cycle;
    const uint64_t nominal = changes[i].delayTicks * CYCLES_PER_TICK;
    EXPECT_LE(actual > nominal ? actual - nominal : nominal - actual, TOLERANCE_CYCLES)
        << "change " << i << ": " << actual << " cycles for " << nominal;
  }
}

TEST(Hello, EachBoardNamesItselfAndCountsItsBoots) {
  for (const char* mcu : BOARDS) {
    SCOPED_TRACE(mcu);
    SimBoard board(mcu);
    Host host(board);
    for (uint16_t boot = 1; boot <= 2; ++boot) {
      const Frame hello = host.request(BRIDGE_HELLO);
      ASSERT_EQ(hello.type(), BRIDGE_REPLY | BRIDGE_HELLO);
      EXPECT_EQ(std::string(hello.payload.begin() + 4, hello.payload.begin() + 8), BRIDGE_MAGIC);
      EXPECT_EQ(hello.u8(8), BRIDGE_PROTOCOL_VERSION);
      EXPECT_EQ(hello.u8(11), board.isMega() ? BRIDGE_BOARD_MEGA2560 : BRIDGE_BOARD_UNO);
      EXPECT_GE(hello.u16(12), board.isMega() ? 1024 : 256);
      EXPECT_EQ(hello.u16(14), BRIDGE_TICK_NS);
      EXPECT_EQ(hello.u16(16), boot) << "the boot count, kept over a reset";
      EXPECT_EQ(hello.u8(18), BRIDGE_FRAME_MAX);
      EXPECT_EQ(hello.free(), hello.u16(12));
      EXPECT_EQ(bool(hello.flags() & BRIDGE_HAS_IO), board.isMega());
      board.reset();
    }
  }
}

TEST(Hello, TheUnoRefusesWhatNeedsTheIoCard) {
  Bench b("atmega328p");
  const struct {
    const char* what;
    uint8_t type;
    Bytes args;
  } cases[] = {
      {"set the outputs", BRIDGE_SET_OUTPUTS, {0x01}},
      {"a trigger on the inputs",
       BRIDGE_TRIGGER,
       {BRIDGE_SOURCE_INPUTS, 0x01, 0x00, BRIDGE_MODE_EQUAL}},
  };
  for (const auto& c : cases) {
    const Frame f = b.host.request(c.type, c.args);
    EXPECT_EQ(f.type(), BRIDGE_ERROR) << c.what;
    EXPECT_EQ(f.u8(4), BRIDGE_E_NO_IO) << c.what;
  }
}

TEST(Outputs, AreZeroAfterResetAndFollowTheHost) {
  Bench b("atmega2560");
  EXPECT_EQ(b.board.outputs(), 0);
  EXPECT_EQ(b.board.motorByte(), 0);
  EXPECT_EQ(b.host.request(BRIDGE_SET_OUTPUTS, {0xA5}).type(), BRIDGE_REPLY | BRIDGE_SET_OUTPUTS);
  EXPECT_EQ(b.board.outputs(), 0xA5);
  b.board.setInputs(0x7E);
  b.board.setSensors(0x3C);
  b.board.runUs(10);
  const Frame read = b.host.request(BRIDGE_READ);
  EXPECT_EQ(read.u8(4), 0x3C);
  EXPECT_EQ(read.u8(5), 0x7E);
  EXPECT_EQ(read.u8(7), 0xA5);
  b.board.reset();
  EXPECT_EQ(b.board.outputs(), 0);
}

// A move as the motor driver writes it: a direction latch, then passes of
// step pulses on several axes, with waits from a few microseconds up to
// more than one entry can hold.
std::vector<TimedWrite> driverMove() {
  std::vector<TimedWrite> w = {{0x85, 40}, {0x05, 20}, {0x00, 20}};
  // A jog's step of the two hand motors, 5 us between the first's 0 and
  // the second's pulse.
  for (int step = 0; step < 5; ++step)
    for (const TimedWrite x : {TimedWrite{0x43, 900}, TimedWrite{0x03, 134}, TimedWrite{0x00, 144},
                               TimedWrite{0x44, 10}, TimedWrite{0x04, 134}, TimedWrite{0x00, 134}})
      w.push_back(x);
  const uint16_t stepWait = 180, settle = 10;
  // The next axis's pulse follows the 0 with no wait, as the driver writes it.
  for (int pass = 0; pass < 20; ++pass)
    for (uint8_t axis : {1, 2, 5}) {
      w.push_back({uint8_t(0x40 | axis), uint16_t(pass == 0 && axis == 1 ? 60 : 0)});
      w.push_back({axis, stepWait});
      w.push_back({0x00, uint16_t(stepWait + settle)});
    }
  // Bytes that change both halves of the Uno's split port.
  for (uint8_t byte : {0xC3, 0x3C, 0xFF, 0x00, 0x81, 0x7E}) w.push_back({byte, 80});
  w.push_back({0x47, 60000});
  w.push_back({0x00, 6});
  return w;
}

TEST(Timing, AQueuedMoveLandsOnItsTicks) {
  for (const char* mcu : BOARDS) {
    SCOPED_TRACE(mcu);
    Bench b(mcu);
    const std::vector<TimedWrite> move = driverMove();
    // In frames of 20 entries, all sent before the first is played out.
    ASSERT_EQ(b.host.queue(waitEntry(60000) + waitEntry(60000)).type(),
              BRIDGE_REPLY | BRIDGE_QUEUE);
    for (size_t i = 0; i < move.size(); i += 20) {
      std::vector<TimedWrite> part(move.begin() + i, move.begin() + std::min(move.size(), i + 20));
      const Frame ack = b.host.queue(entriesOf(part, i + 20 >= move.size()));
      ASSERT_EQ(ack.type(), BRIDGE_REPLY | BRIDGE_QUEUE);
    }
    b.finish();
    expectPlayed(b.board, 0, move);
    EXPECT_LE(b.board.worstSplitCycles(), CYCLES_PER_US);
    const Frame s = b.status();
    EXPECT_EQ(s.u32(4), move.size()) << "writes done";
    EXPECT_EQ(s.u16(8), 0) << "underruns";
    EXPECT_EQ(s.u16(10), 0) << "late writes";
  }
}

TEST(Timing, ARepeatedStepCostsAFewBytesAndKeepsItsRamp) {
  for (const char* mcu : BOARDS) {
    SCOPED_TRACE(mcu);
    Bench b(mcu);
    // 30 accelerating steps, 1000 steady ones: two groups of a pulse.
    const Bytes frame = groupEntries(3, 30, -20) + writeEntry(0x43, 1900) + writeEntry(0x03, 180) +
                        writeEntry(0x00, 190) + groupEntries(3, 1000, 0) + writeEntry(0x43, 1300) +
                        writeEntry(0x03, 180) + writeEntry(0x00, 190, BRIDGE_OP_END);
    const uint64_t before = b.board.bytesSent();
    ASSERT_EQ(b.host.queue(frame).type(), BRIDGE_REPLY | BRIDGE_QUEUE);
    const double bytesPerStep = double(b.board.bytesSent() - before) / 1030;
    EXPECT_LT(bytesPerStep, 0.1);
    b.finish();
    std::vector<TimedWrite> expected;
    for (int round = 0; round < 30; ++round)
      for (const TimedWrite w : {TimedWrite{0x43, uint16_t(1900 - 20 * round)},
                                 TimedWrite{0x03, 180}, TimedWrite{0x00, 190}})
        expected.push_back(w);
    for (int round = 0; round < 1000; ++round)
      for (const TimedWrite w :
           {TimedWrite{0x43, 1300}, TimedWrite{0x03, 180}, TimedWrite{0x00, 190}})
        expected.push_back(w);
    expectPlayed(b.board, 0, expected);
  }
}

// The host's encoder's chunks, as the board plays them: a jog's ramp down
// and up, passes of a six-axis move, a delay past an entry's reach. The
// pins change as the writes say, each interval within 5 us.
TEST(Timing, TheHostsEncodedMovePlaysAsItsWrites) {
  std::vector<TimedWrite> writes;
  for (int step = 0; step < 40; ++step) {
    const uint32_t ramp = 2 * (950 - 15 * uint32_t(std::min(step, 40 - step)));
    for (const TimedWrite w : {TimedWrite{0x43, ramp}, TimedWrite{0x03, 134}, TimedWrite{0x00, 144},
                               TimedWrite{0x44, 10}, TimedWrite{0x04, 134}, TimedWrite{0x00, 134}})
      writes.push_back(w);
  }
  for (int pass = 0; pass < 60; ++pass)
    for (uint8_t axis = 0; axis < 6; ++axis) {
      writes.push_back({uint8_t(0x40 | axis), axis == 0 ? 10u : 0u});
      writes.push_back({axis, 134});
      writes.push_back({0x00, 144});
    }
  writes.push_back({0x41, 150000});
  writes.push_back({0x00, 134});
  BridgeEncoder encoder;
  std::vector<BridgeChunk> chunks;
  encoder.encode(writes, true, chunks);
  std::vector<Bytes> frames;
  size_t entries = 0;
  for (const BridgeChunk& c : chunks) {
    frames.push_back(c.entries);
    entries += c.entries.size() / BRIDGE_ENTRY_SIZE;
  }
  EXPECT_LT(entries, writes.size() / 10);
  for (const char* mcu : BOARDS) {
    SCOPED_TRACE(mcu);
    Bench b(mcu);
    // Sent ahead of the first write, as the host's sink keeps it.
    ASSERT_EQ(b.host.queue(waitEntry(60000) + waitEntry(60000)).type(),
              BRIDGE_REPLY | BRIDGE_QUEUE);
    b.host.play(frames);
    EXPECT_EQ(b.host.refused, 0u);
    b.finish();
    // The pins show the writes that change them; a write of the byte they
    // hold already shows only in the writes done.
    expectPlayed(b.board, 0, pinChanges(writes));
    const Frame s = b.status();
    EXPECT_EQ(s.u32(4), writes.size()) << "writes done";
    EXPECT_EQ(s.u16(8), 0) << "underruns";
    EXPECT_EQ(s.u16(10), 0) << "late writes";
  }
}

// A host that sends a frame again on a NAK or on no answer, as the link
// asks: the answer that finally came, and how many sends it took.
std::pair<Frame, int> sendUntilAnswered(Bench& b, const Bytes& first, const Bytes& frame) {
  Bytes next = first;
  for (int sends = 1; sends <= 4; ++sends) {
    try {
      const Frame f = b.host.exchange(next, 5000);
      if (f.type() != BRIDGE_NAK) return {f, sends};
    } catch (const std::runtime_error&) {  // no answer: sent again
    }
    next = frame;
  }
  throw std::runtime_error("never answered");
}

TEST(Link, ADamagedFrameIsNakedAndItsResendTaken) {
  const std::vector<TimedWrite> writes = {{0x41, 100}, {0x01, 100}, {0x00, 100}};
  const Bytes frameOf = Bytes{BRIDGE_QUEUE} + entriesOf(writes);
  const struct {
    const char* what;
    Bytes (*damage)(Bytes);
  } cases[] = {
      {"a bit flipped",
       [](Bytes f) {
         f[5] ^= 0x10;
         return f;
       }},
      {"a byte lost",
       [](Bytes f) {
         f.erase(f.begin() + 7);
         return f;
       }},
      {"the sync byte lost",
       [](Bytes f) {
         f.pop_back();
         return f;
       }},
      {"garbage before it",
       [](Bytes f) {
         return Bytes{0x00, 0x13, 0xFF, 0x7E, 0x7E} + f;
       }},
  };
  for (const char* mcu : BOARDS)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(mcu) + ": " + c.what);
      Bench b(mcu);
      const Bytes frame = encodeFrame(b.host.seq, frameOf);
      const auto [answer, sends] = sendUntilAnswered(b, c.damage(frame), frame);
      EXPECT_EQ(answer.type(), BRIDGE_REPLY | BRIDGE_QUEUE);
      EXPECT_EQ(answer.seq, b.host.seq);
      EXPECT_GE(sends, 2) << "the damaged frame itself is not taken";
      EXPECT_LE(sends, 3);
      ++b.host.seq;
      b.finish();
      expectPlayed(b.board, 0, writes);  // once, whatever was sent again
    }
}

TEST(Link, AResentFrameGetsItsAnswerAgainAndALostOneIsAskedFor) {
  Bench b("atmega2560");
  const std::vector<TimedWrite> writes = {{0x41, 100}, {0x01, 100}, {0x00, 100}};
  const Bytes frame = encodeFrame(b.host.seq, Bytes{BRIDGE_QUEUE} + entriesOf(writes));
  const Frame ack = b.host.exchange(frame);
  EXPECT_EQ(ack.type(), BRIDGE_REPLY | BRIDGE_QUEUE);
  // Its answer lost: the same frame again gets the same answer, and is not
  // played twice.
  const Frame again = b.host.exchange(frame);
  EXPECT_EQ(again.payload, ack.payload);
  ++b.host.seq;
  b.finish();
  expectPlayed(b.board, 0, writes);

  // A frame after a lost one: the NAK names the lost one.
  ++b.host.seq;
  const Frame nak = b.host.queue(entriesOf(writes));
  EXPECT_EQ(nak.type(), BRIDGE_NAK);
  EXPECT_EQ(nak.seq, uint8_t(b.host.seq - 2));
}

TEST(Link, MalformedEntriesAreRefusedWhole) {
  Bench b("atmega328p");
  const uint16_t size = b.status().free();
  const struct {
    const char* what;
    Bytes entries;
    uint8_t code;
  } cases[] = {
      {"a group whose span runs past the frame",
       groupEntries(3, 10, 0) + writeEntry(0x41, 100) + writeEntry(0x01, 100), BRIDGE_E_ENTRY},
      {"a group without its add entry", Bytes{BRIDGE_OP_GROUP, 1, 5, 0} + writeEntry(0x41, 100),
       BRIDGE_E_ENTRY},
      {"a ramp that goes below zero", groupEntries(1, 10, -100) + writeEntry(0x41, 500),
       BRIDGE_E_ENTRY},
      {"a delay longer than an entry holds", writeEntry(0x41, 60001), BRIDGE_E_ENTRY},
      {"a group inside a group",
       groupEntries(3, 2, 0) + groupEntries(1, 2, 0) + writeEntry(0x41, 100), BRIDGE_E_ENTRY},
      {"an unknown flag", Bytes{0x20, 0x41, 100, 0}, BRIDGE_E_ENTRY},
      {"half an entry", Bytes{0, 0x41}, BRIDGE_E_LENGTH},
  };
  for (const auto& c : cases) {
    const Frame f = b.host.queue(c.entries);
    EXPECT_EQ(f.type(), BRIDGE_ERROR) << c.what;
    EXPECT_EQ(f.u8(4), c.code) << c.what;
    EXPECT_EQ(f.free(), size) << c.what;
  }
  b.board.runUs(20000);
  EXPECT_TRUE(b.board.motor.empty());
}

TEST(FlowControl, AHostThatFollowsTheFreeEntriesNeverOverflowsTheQueue) {
  for (const char* mcu : BOARDS) {
    SCOPED_TRACE(mcu);
    Bench b(mcu);
    const uint16_t size = b.status().free();
    std::vector<TimedWrite> writes;
    std::vector<Bytes> chunks;
    for (unsigned i = 0; i < 2u * size + 100; ++i) {
      writes.push_back({uint8_t(i % 2 ? 0 : 0x40 | (i % 6)), 2000});
      chunks.push_back(writeEntry(writes.back().byte, 2000));
    }
    const unsigned fewest = b.host.play(chunks);
    EXPECT_EQ(b.host.refused, 0u);
    EXPECT_LT(fewest, 30u) << "the queue was filled";
    b.finish();
    expectPlayed(b.board, 0, writes);
    // More than the free entries: refused, none taken.
    Frame f = b.status();
    Bytes frame;
    for (int i = 0; i < 28; ++i) frame = frame + writeEntry(uint8_t(0x41 + i % 2), 60000);
    while (f.free() >= 28) f = b.host.queue(frame);
    const uint16_t free = f.free();
    f = b.host.queue(frame);
    EXPECT_EQ(f.type(), BRIDGE_ERROR);
    EXPECT_EQ(f.u8(4), BRIDGE_E_FULL);
    EXPECT_EQ(f.free(), free);
  }
}

// Runs until the motor pins have changed `n` times.
void runToChange(SimBoard& board, size_t n) {
  const uint64_t end = board.cycle() + 2000000 * CYCLES_PER_US;
  while (board.motor.size() < n && board.cycle() < end) board.runCycles(8);
}

TEST(Trigger, StopsAtTheNextStepBoundaryAndTellsTheWritesDone) {
  const struct {
    const char* mcu;
    uint8_t source;
  } cases[] = {{"atmega2560", BRIDGE_SOURCE_SENSORS},
               {"atmega2560", BRIDGE_SOURCE_INPUTS},
               {"atmega328p", BRIDGE_SOURCE_SENSORS}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mcu) + (c.source ? " inputs" : " sensors"));
    Bench b(c.mcu);
    // Homing of axis 1: step until its switch closes (the pin goes low).
    ASSERT_EQ(b.host.request(BRIDGE_TRIGGER, {c.source, 0x02, 0x02, BRIDGE_MODE_DIFFER}).type(),
              BRIDGE_REPLY | BRIDGE_TRIGGER);
    const Bytes steps = groupEntries(2, 100, 0) + writeEntry(0x41, 400) +
                        writeEntry(0x01, 400, BRIDGE_OP_CHECK | BRIDGE_OP_END);
    ASSERT_EQ(b.host.queue(steps).type(), BRIDGE_REPLY | BRIDGE_QUEUE);
    runToChange(b.board, 21);  // inside the 11th step
    if (c.source == BRIDGE_SOURCE_INPUTS)
      b.board.setInputs(0xFD);
    else
      b.board.setSensors(0xFD);
    b.board.runUs(20000);
    EXPECT_EQ(b.board.motor.size(), 22u) << "the 11th step ends, no 12th";
    EXPECT_EQ(b.board.motorByte(), 0x01);
    ASSERT_EQ(b.host.events.size() + b.board.frames.size(), 1u);
    const Frame event = b.board.frames.empty() ? b.host.events[0] : b.board.frames.front();
    b.board.frames.clear();
    EXPECT_EQ(event.type(), BRIDGE_EVENT_TRIGGER);
    EXPECT_EQ(event.u32(4), 22u);
    const Frame s = b.status();
    EXPECT_TRUE(s.flags() & BRIDGE_TRIGGER_FIRED);
    EXPECT_FALSE(s.flags() & (BRIDGE_RUNNING | BRIDGE_TRIGGER_ARMED));
    EXPECT_EQ(s.u32(14), 22u);
    EXPECT_EQ(s.free(), b.host.request(BRIDGE_HELLO).u16(12)) << "the rest dropped";
    // Entries sent before the host knew are not played...
    const Frame late = b.host.queue(writeEntry(0x42, 100, BRIDGE_OP_END));
    EXPECT_EQ(late.type(), BRIDGE_ERROR);
    EXPECT_EQ(late.u8(4), BRIDGE_E_HALTED);
    // ...until it answers the trigger.
    b.host.request(BRIDGE_TRIGGER, {0, 0, 0, BRIDGE_MODE_OFF});
    EXPECT_EQ(b.host.queue(writeEntry(0x42, 100, BRIDGE_OP_END)).type(),
              BRIDGE_REPLY | BRIDGE_QUEUE);
  }
}

TEST(Stop, IsTakenAtOnceWhateverIsQueuedBeforeIt) {
  for (const char* mcu : BOARDS) {
    SCOPED_TRACE(mcu);
    Bench b(mcu);
    const Bytes steps =
        groupEntries(2, 5000, 0) + writeEntry(0x41, 100) + writeEntry(0x01, 900, BRIDGE_OP_END);
    ASSERT_EQ(b.host.queue(steps).type(), BRIDGE_REPLY | BRIDGE_QUEUE);
    b.board.runUs(50000);
    // A queue frame and the stop right behind it, without waiting.
    const uint8_t first = b.host.seq;
    b.board.send(encodeFrame(first, Bytes{BRIDGE_QUEUE} + writeEntry(0x42, 100, BRIDGE_OP_END)));
    b.board.send(encodeFrame(first + 1, {BRIDGE_STOP}));
    b.host.seq += 2;
    b.board.drain();
    const uint64_t stopSent = b.board.lastByteCycle();
    b.board.runUs(20000);
    ASSERT_FALSE(b.board.motor.empty());
    EXPECT_EQ(b.board.motorByte(), BRIDGE_SAFE_BYTE);
    const uint64_t stoppedAt = b.board.motor.back().cycle;
    EXPECT_GT(stoppedAt, stopSent);
    EXPECT_LT(stoppedAt - stopSent, 1000 * CYCLES_PER_US) << "cycles from the stop's last byte";
    for (const PinChange& p : b.board.motor) EXPECT_NE(p.byte, 0x42) << "queued before the stop";
    ASSERT_EQ(b.board.frames.size(), 2u);
    EXPECT_EQ(b.board.frames[1].type(), BRIDGE_REPLY | BRIDGE_STOP);
    EXPECT_TRUE(b.board.frames[1].flags() & BRIDGE_STOPPED);
    const uint32_t done = b.board.frames[1].u32(4);
    b.board.frames.clear();
    EXPECT_EQ(done + 1, b.board.motor.size()) << "the writes done, and the safe byte";
    EXPECT_FALSE(b.status().flags() & BRIDGE_RUNNING);
  }
}

TEST(Watchdog, StopsWhenTheHostIsSilentAndTheQueueEmpty) {
  const struct {
    const char* what;
    uint16_t rounds;           // of a 4 ms step
    uint64_t fromLastFrameUs;  // when the safe byte comes, at the earliest: 500 ms after the end
  } cases[] = {
      {"a short move", 2, 508000},
      {"a move longer than the watchdog: it runs to its end, then the silence counts", 200,
       1300000},
  };
  for (const char* mcu : BOARDS)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(mcu) + ": " + c.what);
      Bench b(mcu);
      // It leaves a direction latched.
      const Bytes move = groupEntries(2, c.rounds, 0) + writeEntry(0x41, 4000) +
                         writeEntry(0x01, 4000) + writeEntry(0x81, 100, BRIDGE_OP_END);
      ASSERT_EQ(b.host.queue(move).type(), BRIDGE_REPLY | BRIDGE_QUEUE);
      const uint64_t lastFrame = b.board.lastByteCycle();
      b.board.runUs(c.fromLastFrameUs - 5000);
      EXPECT_NE(b.board.motorByte(), BRIDGE_SAFE_BYTE) << "not yet";
      b.board.runUs(510000);
      ASSERT_EQ(b.board.motor.size(), 2u * c.rounds + 2);
      EXPECT_EQ(b.board.motor[2 * c.rounds].byte, 0x81);
      EXPECT_EQ(b.board.motorByte(), BRIDGE_SAFE_BYTE);
      const uint64_t at = (b.board.motor.back().cycle - lastFrame) / CYCLES_PER_US;
      EXPECT_GE(at, c.fromLastFrameUs);
      EXPECT_LE(at, c.fromLastFrameUs + 5000);
      ASSERT_EQ(b.board.frames.size(), 1u);
      EXPECT_EQ(b.board.frames[0].type(), BRIDGE_EVENT_WATCHDOG);
      b.board.frames.clear();
      EXPECT_TRUE(b.status().flags() & BRIDGE_WATCHDOG_FIRED);
    }
}

TEST(Underrun, IsCountedAndTheLateEntriesKeepTheirIntervals) {
  for (const char* mcu : BOARDS) {
    SCOPED_TRACE(mcu);
    Bench b(mcu);
    const std::vector<TimedWrite> first = {{0x41, 200}, {0x01, 200}, {0x00, 200}};
    ASSERT_EQ(b.host.queue(entriesOf(first, false)).type(), BRIDGE_REPLY | BRIDGE_QUEUE);
    b.board.runUs(10000);  // the host stalls
    const std::vector<TimedWrite> rest = {{0x42, 200}, {0x02, 200}, {0x00, 200}, {0x43, 200}};
    b.host.queue(entriesOf(rest));
    const uint64_t arrived = b.board.lastByteCycle();
    b.finish();
    expectPlayed(b.board, 3, rest);
    ASSERT_EQ(b.board.motor.size(), 7u);
    EXPECT_GE(b.board.motor[3].cycle, arrived + 200 * CYCLES_PER_TICK)
        << "the late entries start from their arrival, not in a burst";
    EXPECT_EQ(b.status().u16(8), 1) << "underruns";
  }
}

TEST(SelfTest, WalksEachMotorBitThenEachOutput) {
  for (const char* mcu : BOARDS) {
    SCOPED_TRACE(mcu);
    Bench b(mcu);
    ASSERT_EQ(b.host.request(BRIDGE_SELF_TEST, {10, 0}).type(), BRIDGE_REPLY | BRIDGE_SELF_TEST);
    EXPECT_EQ(b.host.queue(writeEntry(0x41, 100)).u8(4), BRIDGE_E_BUSY);
    for (int i = 0; i < 20; ++i) {
      b.board.runUs(10000);
      b.host.request(BRIDGE_READ);  // the host shows the inputs, as a live test does
    }
    std::vector<uint8_t> motor, outputs;
    for (const PinChange& p : b.board.motor) motor.push_back(p.byte);
    for (const PinChange& p : b.board.outputChanges) outputs.push_back(p.byte);
    const std::vector<uint8_t> walk = {1, 2, 4, 8, 16, 32, 64, 128, 0};
    EXPECT_EQ(motor, walk);
    EXPECT_EQ(outputs, b.board.isMega() ? walk : std::vector<uint8_t>{});
    EXPECT_NEAR(double(b.board.motor[1].cycle - b.board.motor[0].cycle), 10000.0 * CYCLES_PER_US,
                2000.0 * CYCLES_PER_US);
    EXPECT_FALSE(b.status().flags() & BRIDGE_SELF_TESTING);
  }
}

TEST(SelfTest, AStopEndsItWithEverythingOff) {
  Bench b("atmega2560");
  b.host.request(BRIDGE_SELF_TEST, {10, 0});
  b.board.runUs(95000);  // into the outputs
  b.host.request(BRIDGE_STOP);
  b.board.runUs(20000);
  EXPECT_EQ(b.board.motorByte(), 0);
  EXPECT_EQ(b.board.outputs(), 0);
  EXPECT_FALSE(b.status().flags() & BRIDGE_SELF_TESTING);
}

}  // namespace
}  // namespace korva::bridge
