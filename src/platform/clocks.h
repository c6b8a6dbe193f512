// The two clocks: real waits measured against deadlines, and a virtual clock
// that advances by each wait's length and returns at once.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/clock.h"

namespace korva {

class RealClock : public Clock {
 public:
  RealClock();
  void waitIterations(uint32_t iterations) override;
  int readSeconds() override;
  void waitMilliseconds(uint32_t ms) override;
  uint64_t nowMicroseconds() override;

 private:
  using Steady = std::chrono::steady_clock;
  // Extends the running deadline by the length and waits until it.
  void waitFor(Steady::duration length);
  void waitUntil(Steady::time_point deadline);
  Steady::time_point start_;
  // Where the last busy wait should have ended; the next one continues from
  // it so the overheads between waits do not add up.
  Steady::time_point deadline_;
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
