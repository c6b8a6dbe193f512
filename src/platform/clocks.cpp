#include "platform/clocks.h"

#include <ctime>
#include <thread>

namespace korva {

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// A deadline further behind than this means the program stopped waiting for
// a while (a key, the screen): start the next wait from now instead of
// racing through the backlog.
constexpr milliseconds RESYNC_LAG{10};
// Waits at least this long sleep for the bulk of it, then spin the last
// margin, which covers the scheduler's wake-up delay.
constexpr milliseconds SLEEP_AT_LEAST{2};
constexpr milliseconds SPIN_MARGIN{1};

constexpr uint64_t US_PER_SECOND = 1'000'000;
constexpr uint64_t SECONDS_PER_MINUTE = 60;

}  // namespace

RealClock::RealClock() : start_(Steady::now()), deadline_(start_) {}

void RealClock::waitIterations(uint32_t iterations) {
  waitFor(microseconds{uint64_t{iterations} * ITERATION_US});
}

int RealClock::readSeconds() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The DOS request takes this long; calibration counts on it.
  waitFor(microseconds{TIME_REQUEST_US});
  return local.tm_sec;
}

void RealClock::waitMilliseconds(uint32_t ms) {
  waitFor(milliseconds{ms});
}

uint64_t RealClock::nowMicroseconds() {
  return std::chrono::duration_cast<microseconds>(Steady::now() - start_).count();
}

void RealClock::waitFor(Steady::duration length) {
  const Steady::time_point now = Steady::now();
  if (now - deadline_ > RESYNC_LAG) deadline_ = now;
  deadline_ += length;
  waitUntil(deadline_);
}

void RealClock::waitUntil(Steady::time_point deadline) {
  if (deadline - Steady::now() >= SLEEP_AT_LEAST)
    std::this_thread::sleep_until(deadline - SPIN_MARGIN);
  while (Steady::now() < deadline) {
  }
}

int VirtualClock::readSeconds() {
  now_ += TIME_REQUEST_US;
  return static_cast<int>(now_ / US_PER_SECOND % SECONDS_PER_MINUTE);
}

}  // namespace korva
