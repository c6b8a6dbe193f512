/*
 * Turns requested wait lengths into end times on a monotonic clock, and keeps a virtual clock that
 * only counts. A real wait first moves the running deadline on, then sleeps until a margin before
 * the chosen end and spins the rest. With the sleep-then-spin method, each sleep records how late
 * it woke, and those records set the margin for later waits.
 */
#include "platform/clocks.h"

#include <sys/prctl.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace korva {

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr uint64_t US_PER_SECOND = 1'000'000;
constexpr uint64_t SECONDS_PER_MINUTE = 60;
constexpr long NS_PER_SECOND = 1'000'000'000;
constexpr unsigned long SMALLEST_TIMER_SLACK_NS = 1;

// The wake-up lateness that covers the given share of those seen.
Nanoseconds coveringLateness(std::array<Nanoseconds, WaitSchedule::WAKE_UP_WINDOW> seen,
                             size_t count) {
  // Works on a copy of the ring, since nth_element reorders what it searches. The count must be at
  // least 1. With 256 wake-ups the rank is 255 * 996 / 1000 = 253, which leaves two that may be
  // later.
  const size_t rank = (count - 1) * WaitSchedule::MARGIN_COVERS_PER_MILLE / 1000;
  const auto at = seen.begin() + static_cast<std::ptrdiff_t>(rank);
  std::nth_element(seen.begin(), at, seen.begin() + static_cast<std::ptrdiff_t>(count));
  return *at;
}

}  // namespace

MonotonicTime::MonotonicTime() {
  prctl(PR_SET_TIMERSLACK, SMALLEST_TIMER_SLACK_NS);
}

Nanoseconds MonotonicTime::now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return Nanoseconds{int64_t{t.tv_sec} * NS_PER_SECOND + t.tv_nsec};
}

void MonotonicTime::sleepUntil(Nanoseconds time) {
  const timespec until{static_cast<time_t>(time.count() / NS_PER_SECOND),
                       static_cast<long>(time.count() % NS_PER_SECOND)};
  // The target is an absolute time, so sleeping again after a signal does not lengthen the wait.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

WaitSchedule::WaitSchedule(TimeSource& time, WaitMethod method)
    : time_(time),
      method_(method),
      deadline_(time.now()),
      margin_(method == WaitMethod::Sleep ? Nanoseconds{0} : FIRST_MARGIN) {}

void WaitSchedule::wait(Nanoseconds length) {
  waitUntil(endOf(length));
}

// Moves the deadline on by the full length but may return a later end, which leaves part of the
// lateness to the waits that follow. A 1 ms wait begun 160 us behind gives back a sixteenth, 10
// us, under its 20 us cap: it ends 990 us from now, with 150 us still to make up.
Nanoseconds WaitSchedule::endOf(Nanoseconds length) {
  const Nanoseconds now = time_.now();
  const Nanoseconds behind = now - deadline_;
  if (behind > RESYNC_LAG) deadline_ = now;
  deadline_ += length;
  if (behind <= Nanoseconds{0} || behind > RESYNC_LAG || method_ != WaitMethod::SleepThenSpin)
    return deadline_;
  // Counted from the wait's start, not the last one's end: what ran in
  // between (the port write) may itself have been held up.
  const Nanoseconds givenBack =
      std::min({behind, std::max(behind / CATCH_UP_SHARE, CATCH_UP_AT_ONCE),
                length * CATCH_UP_LARGEST_PERCENT / 100});
  return now + length - givenBack;
}

void WaitSchedule::waitUntil(Nanoseconds end) {
  Nanoseconds now = time_.now();
  if (method_ != WaitMethod::Spin && end - now > margin_) {
    const Nanoseconds wake = end - margin_;
    time_.sleepUntil(wake);
    now = time_.now();
    if (method_ == WaitMethod::SleepThenSpin) learnWakeUp(now - wake);
  }
  while (now < end) now = time_.now();
}

void WaitSchedule::learnWakeUp(Nanoseconds lateness) {
  wakeUps_[sleeps_ % WAKE_UP_WINDOW] = lateness;
  ++sleeps_;
  if (sleeps_ % RELEARN_EVERY != 0) return;
  // Until the ring has filled, only the slots already written count: the zeros in the others would
  // pull the margin down.
  const Nanoseconds covered = coveringLateness(wakeUps_, std::min(sleeps_, WAKE_UP_WINDOW));
  margin_ = std::min(covered + WAKE_UP_PAD, LONGEST_MARGIN);
}

RealClock::RealClock(WaitMethod method) : start_(time_.now()), schedule_(time_, method) {}

void RealClock::waitIterations(uint32_t iterations) {
  schedule_.wait(microseconds{uint64_t{iterations} * ITERATION_US});
}

int RealClock::readSeconds() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The DOS request takes this long; calibration counts on it.
  schedule_.wait(microseconds{TIME_REQUEST_US});
  return local.tm_sec;
}

void RealClock::waitMilliseconds(uint32_t ms) {
  schedule_.wait(milliseconds{ms});
}

uint64_t RealClock::nowMicroseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<microseconds>(time_.now() - start_).count());
}

int VirtualClock::readSeconds() {
  // Time moves on before it is read, so a loop polling for the second to change does end.
  now_ += TIME_REQUEST_US;
  return static_cast<int>(now_ / US_PER_SECOND % SECONDS_PER_MINUTE);
}

}  // namespace korva
