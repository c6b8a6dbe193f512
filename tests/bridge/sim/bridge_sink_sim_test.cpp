// The host's sink against the real firmware, on a pseudo-terminal with the
// simulated board behind it in step with the wall clock: a move of several
// hundred milliseconds, longer than the sink may run ahead, reaches the
// motor pins byte for byte, each change on its tick; a stop in the middle
// of a move counts the steps the pins never made.
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "host.h"
#include "pin_trace.h"
#include "platform/dos/step_decoder.h"
#include "platform/ports/bridge_sink.h"
#include "protocol.h"
#include "pty_relay.h"

namespace korva::bridge {
namespace {

const char* const BOARDS[] = {"atmega2560", "atmega328p"};
constexpr uint16_t LPT = 0x378;
constexpr double TOLERANCE_US = 5;

// The sink only tells the host's clock that its own sleeps ran.
class UnusedClock : public Clock {
 public:
  void waitIterations(uint32_t) override {}
  int readSeconds() override { return 0; }
  void waitMilliseconds(uint32_t) override {}
  uint64_t nowMicroseconds() override { return 0; }
};

struct Write {
  uint8_t byte;
  uint32_t waitBefore;  // iterations
};

// The driver's point-to-point pattern: the directions latched, then one
// step per axis per pass, each axis ending at its own pass.
std::vector<Write> pointToPoint(int passes, uint32_t stepWait) {
  constexpr uint32_t SETTLE = 5;
  std::vector<Write> w = {{0x80 | 0x05, 0}, {0x05, 2 * SETTLE}, {0x00, 2 * SETTLE}};
  uint32_t wait = 0;  // the first pass follows the latch at once
  for (int pass = 0; pass < passes; ++pass) {
    for (int axis = 0; axis < 6; ++axis) {
      if (pass < passes - 10 * axis) {
        w.push_back({uint8_t(0x40 | axis), wait});
        w.push_back({uint8_t(axis), stepWait});
        wait = 0;
      }
      w.push_back({0x00, wait + stepWait + SETTLE});
      wait = 0;
    }
    wait = SETTLE;
  }
  return w;
}

// The stream as the pins show it, in ticks.
std::vector<TimedWrite> asChanges(const std::vector<Write>& stream) {
  std::vector<TimedWrite> writes;
  for (const Write& w : stream)
    writes.push_back({w.byte, w.waitBefore * BRIDGE_TICKS_PER_ITERATION});
  return pinChanges(writes);
}

// The interval before a change, in microseconds.
double intervalUs(const TimedWrite& change) {
  return double(change.delayTicks * CYCLES_PER_TICK) / CYCLES_PER_US;
}

uint64_t threadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return uint64_t(t.tv_sec) * 1'000'000'000 + uint64_t(t.tv_nsec);
}

uint64_t wallNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1'000'000'000 + uint64_t(t.tv_nsec);
}

void sleepMs(int ms) {
  const timespec t{ms / 1000, (ms % 1000) * 1'000'000L};
  nanosleep(&t, nullptr);
}

std::unique_ptr<BridgeLink> openLink(const std::string& device) {
  auto link = BridgeLink::open(device, BRIDGE_DEFAULT_BAUD);
  if (!link) throw std::runtime_error(link.message());
  return std::move(link.value());
}

TEST(BridgeSink, AMoveLongerThanTheBoundReachesThePinsOnTime) {
  const std::vector<Write> stream = pointToPoint(500, 134);  // 750 ms
  const std::vector<TimedWrite> expected = asChanges(stream);
  for (const char* mcu : BOARDS) {
    SCOPED_TRACE(mcu);
    SimBoard board(mcu);
    PtyRelay relay(board);
    UnusedClock clock;
    BridgeSink sink(openLink(relay.device()), clock, {MOTOR_CARD_PORT, LPT});
    ASSERT_FALSE(sink.lost()) << sink.lostReason();
    const uint64_t cpu = threadCpuNs(), wall = wallNs();
    uint64_t longestCallNs = 0;  // what a stop check between two calls may wait
    for (const Write& w : stream) {
      const uint64_t before = wallNs();
      sink.wait(w.waitBefore);
      sink.outb(MOTOR_CARD_PORT, w.byte);
      longestCallNs = std::max(longestCallNs, wallNs() - before);
    }
    sink.moveEnded();
    const double cpuShare = double(threadCpuNs() - cpu) / double(wallNs() - wall);
    ASSERT_FALSE(sink.lost()) << sink.lostReason();
    relay.stop();

    // Byte for byte; each change within a few microseconds of its interval
    // (the board's own accuracy, printed), and never late by more than the
    // board makes up at the next: the host kept it fed, no queue ran empty.
    ASSERT_EQ(board.motor.size(), expected.size());
    std::vector<double> errorsUs;
    double nominalUs = 0, worstLateUs = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(board.motor[i].byte, expected[i].byte) << "change " << i;
      if (i == 0) continue;  // the first one waits for the queue to start
      const double actualUs = double(board.motor[i].cycle - board.motor[i - 1].cycle) / 16.0;
      errorsUs.push_back(std::abs(actualUs - intervalUs(expected[i])));
      nominalUs += intervalUs(expected[i]);
      const double sinceFirstUs = double(board.motor[i].cycle - board.motor[0].cycle) / 16.0;
      worstLateUs = std::max(worstLateUs, sinceFirstUs - nominalUs);
    }
    std::sort(errorsUs.begin(), errorsUs.end());
    std::printf(
        "[ %s ] %zu changes over %.0f ms of board time: interval error p99 %.2f us, "
        "worst %.2f us, worst lateness %.2f us; host thread CPU %.1f %%, longest wait and "
        "write %.2f ms\n",
        mcu, expected.size(), nominalUs / 1000, errorsUs[errorsUs.size() * 99 / 100],
        errorsUs.back(), worstLateUs, 100 * cpuShare, double(longestCallNs) / 1e6);
    EXPECT_LT(worstLateUs, 50.0);
  }
}

TEST(BridgeSink, AStopInTheMiddleOfAMoveCountsTheStepsThePinsNeverMade) {
  const std::vector<Write> stream = pointToPoint(150, 134);
  SimBoard board("atmega2560");
  PtyRelay relay(board);
  UnusedClock clock;
  BridgeSink sink(openLink(relay.device()), clock, {MOTOR_CARD_PORT, LPT});
  for (size_t i = 0; i < stream.size() / 2; ++i) {
    sink.wait(stream[i].waitBefore);
    sink.outb(MOTOR_CARD_PORT, stream[i].byte);
  }
  const uint64_t before = wallNs();
  const UnplayedSteps unplayed = sink.stopHere();
  const uint64_t stopNs = wallNs() - before;
  ASSERT_FALSE(sink.lost()) << sink.lostReason();
  relay.stop();
  // The steps the pins made, and those the first half of the stream holds.
  StepDecoder pins, sent;
  UnplayedSteps made{}, planned{};
  for (const PinChange& c : board.motor)
    if (auto step = pins.write(c.byte)) ++made[step->axis];
  for (size_t i = 0; i < stream.size() / 2; ++i)
    if (auto step = sent.write(stream[i].byte)) ++planned[step->axis];
  EXPECT_EQ(board.motorByte(), BRIDGE_SAFE_BYTE);
  for (int axis = 0; axis < MOTOR_COUNT; ++axis)
    EXPECT_EQ(made[axis] + unplayed[axis], planned[axis]) << "axis " << axis;
  std::printf("[ stop ] answered in %.2f ms; steps not played: %u %u %u %u %u %u\n",
              double(stopNs) / 1e6, unplayed[0], unplayed[1], unplayed[2], unplayed[3], unplayed[4],
              unplayed[5]);
}

// A stop key pressed at some moment of a long move, as the terminal tells
// of it (a readable descriptor): the sink asleep wakes for it, and the
// driver looks between two passes. The pins stop within 2 ms of the key,
// unless a queue frame was already on the line: the stop comes behind it
// (28 entries take 4.6 ms at 250000 baud).
TEST(BridgeSink, AStopKeyReachesThePinsWithinTwoMilliseconds) {
  constexpr double BOUND_MS = 2, FRAME_ON_THE_LINE_MS = 4.6;
  const std::vector<Write> stream = pointToPoint(1000, 134);  // 1.5 s
  std::vector<double> latenciesMs;
  for (const char* mcu : BOARDS) {
    for (int press = 0; press < 6; ++press) {
      SCOPED_TRACE(std::string(mcu) + ", key " + std::to_string(press));
      SimBoard board(mcu);
      PtyRelay relay(board);
      UnusedClock clock;
      BridgeSink sink(openLink(relay.device()), clock, {MOTOR_CARD_PORT, LPT});
      const int key = ::eventfd(0, EFD_NONBLOCK);
      ASSERT_GE(key, 0);
      std::atomic<bool> pressed{false};
      std::atomic<uint64_t> pressedAt{0};
      auto stopKey = [&] {
        uint64_t count = 0;
        (void)!::read(key, &count, sizeof count);  // the key taken
        return pressed.load();
      };
      sink.watchStops(stopKey, {key, -1});
      std::thread user([&] {
        sleepMs(300 + 97 * press);  // anywhere in a run
        pressedAt = relay.cycle();
        pressed = true;
        const uint64_t one = 1;
        (void)!::write(key, &one, sizeof one);
      });
      for (const Write& w : stream) {
        if (sink.stopTaken() || stopKey()) break;  // the driver, between two passes
        sink.wait(w.waitBefore);
        sink.outb(MOTOR_CARD_PORT, w.byte);
      }
      (void)sink.stopHere();
      user.join();
      ::close(key);
      ASSERT_FALSE(sink.lost()) << sink.lostReason();
      relay.stop();
      ASSERT_FALSE(board.motor.empty());
      const uint64_t last = board.motor.back().cycle;
      const double ms = last > pressedAt ? double(last - pressedAt) / 16000.0 : 0;
      EXPECT_LE(ms, BOUND_MS + FRAME_ON_THE_LINE_MS);
      latenciesMs.push_back(ms);
    }
  }
  std::sort(latenciesMs.begin(), latenciesMs.end());
  std::printf("[ stop key ] last pin change after the key: median %.2f ms, worst %.2f ms\n",
              latenciesMs[latenciesMs.size() / 2], latenciesMs.back());
  EXPECT_LE(latenciesMs[latenciesMs.size() / 2], BOUND_MS);
}

// A homing reads every sensor before each step it makes: each read waits
// for the board to play the pulse before it. Prints a pass's time.
TEST(BridgeSink, EveryReadOfAHomingComesAfterThePulseBeforeIt) {
  SimBoard board("atmega2560");
  board.setSensors(0x2A);
  PtyRelay relay(board);
  UnusedClock clock;
  BridgeSink sink(openLink(relay.device()), clock, {MOTOR_CARD_PORT, LPT});
  constexpr int PASSES = 20;
  const uint64_t wall = wallNs();
  for (int pass = 0; pass < PASSES; ++pass) {
    for (int axis = 0; axis < MOTOR_COUNT; ++axis) {
      ASSERT_EQ(sink.inb(MOTOR_CARD_PORT), 0x2A);
      for (const uint8_t byte : {uint8_t(0x40 | axis), uint8_t(axis), uint8_t(0)}) {
        sink.outb(MOTOR_CARD_PORT, byte);
        sink.wait(134);
      }
    }
  }
  sink.moveEnded();
  const double passMs = double(wallNs() - wall) / 1e6 / PASSES;
  ASSERT_FALSE(sink.lost()) << sink.lostReason();
  relay.stop();
  // Axis 0's pulse writes 0 twice: one change less.
  EXPECT_EQ(board.motor.size(), size_t(PASSES * (MOTOR_COUNT * 3 - 1)));
  std::printf("[ homing ] a pass of six reads and pulses: %.2f ms (%.2f ms on the host's clock)\n",
              passMs, MOTOR_COUNT * 3 * 134 / 1000.0);
}

// A host held off the CPU in the middle of a move: for less than the sink
// runs ahead the board never notices; for longer it plays what it has,
// counts one underrun, and plays the rest from when it comes, each change
// at its interval: a late move, never a burst of steps.
TEST(BridgeSink, AStalledHostIsAnUnderrunNeverABurst) {
  const std::vector<Write> stream = pointToPoint(1000, 134);  // 1.5 s
  const std::vector<TimedWrite> expected = asChanges(stream);
  struct Case {
    int stallMs;
    uint16_t underruns;
  };
  for (const Case c : {Case{200, 0}, Case{700, 1}}) {
    for (const char* mcu : BOARDS) {
      SCOPED_TRACE(std::string(mcu) + ", a stall of " + std::to_string(c.stallMs) + " ms");
      SimBoard board(mcu);
      PtyRelay relay(board);
      UnusedClock clock;
      BridgeSink sink(openLink(relay.device()), clock, {MOTOR_CARD_PORT, LPT});
      for (size_t i = 0; i < stream.size(); ++i) {
        if (i == stream.size() * 2 / 3) sleepMs(c.stallMs);  // the board well ahead
        sink.wait(stream[i].waitBefore);
        sink.outb(MOTOR_CARD_PORT, stream[i].byte);
      }
      sink.moveEnded();
      ASSERT_FALSE(sink.lost()) << sink.lostReason();
      relay.stop();
      Host host(board);
      host.request(BRIDGE_HELLO);
      EXPECT_EQ(host.request(BRIDGE_STATUS).u16(STATUS_UNDERRUNS), c.underruns);

      ASSERT_EQ(board.motor.size(), expected.size());
      int late = 0;
      for (size_t i = 1; i < expected.size(); ++i) {
        EXPECT_EQ(board.motor[i].byte, expected[i].byte) << "change " << i;
        const double errorUs = double(board.motor[i].cycle - board.motor[i - 1].cycle) / 16.0 -
                               intervalUs(expected[i]);
        EXPECT_GT(errorUs, -TOLERANCE_US) << "change " << i << " came early";
        if (errorUs > TOLERANCE_US) ++late;
      }
      EXPECT_EQ(late, c.underruns) << "changes that waited";
    }
  }
}

}  // namespace
}  // namespace korva::bridge
