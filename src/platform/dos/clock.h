// Time as the program sees it: counted busy waits, the DOS seconds clock and
// millisecond delays.
#pragma once

#include <cstdint>

namespace korva {

// One busy-wait iteration lasts this long on every clock.
constexpr uint32_t ITERATION_US = 1;
// A DOS time request takes at least this long, so calibration counts about
// 20 000 requests a second on any host.
constexpr uint32_t TIME_REQUEST_US = 50;

class Clock {
 public:
  virtual ~Clock() = default;
  // Step path: waitIterations and nowMicroseconds run between two steps of
  // a move (the wait, the trace's time): they only wait or read the time,
  // with no lock, no allocation and no terminal output.
  // Busy wait of a number of iterations (ITERATION_US each).
  virtual void waitIterations(uint32_t iterations) = 0;
  // The seconds (0..59) of the time of day; takes TIME_REQUEST_US.
  virtual int readSeconds() = 0;
  virtual void waitMilliseconds(uint32_t ms) = 0;
  // Microseconds since the clock was made.
  virtual uint64_t nowMicroseconds() = 0;
  // The time since the last wait went to work of the program's own between
  // two moves (a file written): the next wait is not shortened to make it up.
  virtual void restartSchedule() {}
};

}  // namespace korva
