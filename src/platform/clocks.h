// The two clocks: real waits measured against deadlines, and a virtual clock
// that advances by each wait's length and returns at once.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/clock.h"

namespace korva {

using Nanoseconds = std::chrono::nanoseconds;

// Where real waits read the time and sleep: the host's monotonic clock, or
// a scripted one in the tests.
class TimeSource {
 public:
  virtual ~TimeSource() = default;
  // Time since a fixed start.
  virtual Nanoseconds now() = 0;
  // Sleeps until the time is reached, often a little later.
  virtual void sleepUntil(Nanoseconds time) = 0;
};

// CLOCK_MONOTONIC, with the calling thread's timer slack cut to 1 ns: the
// default 50 us slack would make every sleep late by that much.
class MonotonicTime : public TimeSource {
 public:
  MonotonicTime();
  Nanoseconds now() override;
  void sleepUntil(Nanoseconds time) override;
};

// How a wait spends its time. The program sleeps then spins, with bounded
// catch-up; the benchmark sets the two plain methods beside it, which wait
// to the running deadline and make up any lateness at once.
enum class WaitMethod {
  SleepThenSpin,  // sleep until a learnt margin before the end, spin the rest
  Spin,           // the machine's floor for accuracy
  Sleep,          // sleep to the end, however late the wake-up
};

// Waits that follow one another on a running schedule, so the time spent
// between them (port writes, the screen) is taken out of the next wait
// instead of adding up. Lateness is given back a share per wait, and no
// wait lasts less than CATCH_UP_FLOOR_PERCENT of its length, as a stepper
// driven faster than its pull-in rate loses steps. A schedule far behind
// restarts from now instead of running through the backlog.
class WaitSchedule {
 public:
  // No wait lasts less than this share of its length.
  static constexpr int CATCH_UP_FLOOR_PERCENT = 95;
  // A wait gives back at most this share of its length, well inside the
  // floor: the intervals after a late one stay close to nominal, and a
  // 10 ms lateness is still made up within a few hundred step waits.
  static constexpr int CATCH_UP_LARGEST_PERCENT = 2;
  static_assert(CATCH_UP_LARGEST_PERCENT <= 100 - CATCH_UP_FLOOR_PERCENT);
  // Each wait gives back this share of the lateness, or all of it up to
  // CATCH_UP_AT_ONCE (the time between two waits), within the floor.
  static constexpr int CATCH_UP_SHARE = 16;
  static constexpr Nanoseconds CATCH_UP_AT_ONCE = std::chrono::microseconds{2};
  // Further behind than this, the program was kept from running.
  static constexpr Nanoseconds RESYNC_LAG = std::chrono::milliseconds{10};
  // The margin before the first wake-ups are known.
  static constexpr Nanoseconds FIRST_MARGIN = std::chrono::microseconds{200};
  // Added to the wake-up lateness seen, for what the window has not seen.
  static constexpr Nanoseconds WAKE_UP_PAD = std::chrono::microseconds{5};
  static constexpr Nanoseconds LONGEST_MARGIN = std::chrono::milliseconds{2};
  // The margin is learnt again after this many sleeps, from the last
  // WAKE_UP_WINDOW wake-ups.
  static constexpr size_t RELEARN_EVERY = 32;
  static constexpr size_t WAKE_UP_WINDOW = 256;
  // The share of the window's wake-ups the margin covers, in per mille.
  static constexpr size_t MARGIN_COVERS_PER_MILLE = 996;

  explicit WaitSchedule(TimeSource& time, WaitMethod method = WaitMethod::SleepThenSpin);
  void wait(Nanoseconds length);
  // The next wait counts from now, whatever ran since the last one.
  void restart() { deadline_ = time_.now(); }
  // How long before a wait's end the sleep stops and the spin takes over.
  Nanoseconds margin() const { return margin_; }

 private:
  Nanoseconds endOf(Nanoseconds length);
  void waitUntil(Nanoseconds end);
  void learnWakeUp(Nanoseconds lateness);

  TimeSource& time_;
  WaitMethod method_;
  Nanoseconds deadline_;  // where the schedule says the last wait ends
  Nanoseconds margin_;
  std::array<Nanoseconds, WAKE_UP_WINDOW> wakeUps_{};  // late by, a ring
  size_t sleeps_ = 0;
};

class RealClock : public Clock {
 public:
  explicit RealClock(WaitMethod method = WaitMethod::SleepThenSpin);
  void waitIterations(uint32_t iterations) override;
  int readSeconds() override;
  void waitMilliseconds(uint32_t ms) override;
  uint64_t nowMicroseconds() override;
  void restartSchedule() override { schedule_.restart(); }

 private:
  MonotonicTime time_;
  Nanoseconds start_;  // before the schedule's start, so waits never show less
  WaitSchedule schedule_;
};

class VirtualClock : public Clock {
 public:
  void waitIterations(uint32_t iterations) override { now_ += uint64_t{iterations} * ITERATION_US; }
  int readSeconds() override;
  void waitMilliseconds(uint32_t ms) override { now_ += uint64_t{ms} * 1000; }
  uint64_t nowMicroseconds() override { return now_; }
  void advance(uint64_t us) { now_ += us; }

 private:
  uint64_t now_ = 0;
};

}  // namespace korva
