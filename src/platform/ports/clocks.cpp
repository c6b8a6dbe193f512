/*
 * Turns requested wait lengths into sleeps and spins against a running deadline, so work done
 * between waits comes out of the next one. Each wait first fixes its end from the deadline and the
 * lateness so far, then picks a spin margin, checks it against the thread's processor share,
 * sleeps and spins the rest. Wake-up lateness seen on the way feeds later margins. The real clock
 * puts time-of-day requests on top as account entries that take no waiting; the virtual one merely
 * counts.
 */
#include "platform/ports/clocks.h"

#include <sys/prctl.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/os/realtime.h"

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
  // Rounds down: 32 samples give rank 30, leaving out the largest, and 256 give rank 253, leaving
  // out the two largest. The count must be at least 1. The array is a copy, so the partial sort
  // leaves the ring's order alone.
  const size_t rank = (count - 1) * WaitSchedule::MARGIN_COVERS_PER_MILLE / 1000;
  const auto at = seen.begin() + static_cast<std::ptrdiff_t>(rank);
  std::nth_element(seen.begin(), at, seen.begin() + static_cast<std::ptrdiff_t>(count));
  return *at;
}

}  // namespace

MonotonicTime::MonotonicTime() {
  // The slack belongs to the calling thread, so the object must be made on the thread that will
  // wait.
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
  // The end is absolute, so a sleep broken by a signal resumes with the same argument and does not
  // lengthen.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

Nanoseconds MonotonicTime::running() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return Nanoseconds{int64_t{t.tv_sec} * NS_PER_SECOND + t.tv_nsec};
}

WaitSchedule::WaitSchedule(TimeSource& time, WaitMethod method, Nanoseconds longestMargin,
                           bool sharesCore)
    : time_(time),
      method_(method),
      longestMargin_(longestMargin),
      sharesCore_(sharesCore),
      countedAt_(time.now()),
      countedRunning_(time.running()),
      deadline_(countedAt_),
      margin_(std::min(FIRST_MARGIN, longestMargin)) {}

void WaitSchedule::wait(Nanoseconds length) {
  waitUntil(endOf(length), length);
}

Nanoseconds WaitSchedule::endOf(Nanoseconds length) {
  const Nanoseconds now = time_.now();
  const Nanoseconds behind = now - deadline_;
  if (behind > RESYNC_LAG) {
    deadline_ = now;
    ++restarts_;
  }
  // Moves on by the full length even when less lateness is given back below, so the remainder
  // shows up as lateness at the next wait.
  deadline_ += length;
  if (behind <= Nanoseconds{0} || behind > RESYNC_LAG || method_ != WaitMethod::SleepThenSpin)
    return deadline_;
  // Counted from the wait's start, not the last one's end: what ran in
  // between (the port write) may itself have been held up.
  const int stepPercent =
      behind > CATCH_UP_GENTLY_UP_TO ? 100 - CATCH_UP_FLOOR_PERCENT : CATCH_UP_STEP_PERCENT;
  // For a 670 us wait 40 us behind, the share is 5 us and the step limit 6.7 us, so 5 us are given
  // back and 35 us remain. At 2 ms behind, the 5 % limit gives 33.5 us.
  const Nanoseconds givenBack = std::min(
      {behind, std::max(behind / CATCH_UP_SHARE, CATCH_UP_AT_ONCE), length * stepPercent / 100});
  return now + length - givenBack;
}

void WaitSchedule::waitUntil(Nanoseconds end, Nanoseconds length) {
  Nanoseconds now = time_.now();
  const Nanoseconds margin = marginFor(length);
  // A margin of max() stands for spinning the whole wait, so the spin is cut to the time left.
  if (!keepsToShare(now, end, std::min(margin, end - now))) {
    time_.sleepUntil(std::max(end, now + repayment()));
    return;
  }
  if (end - now > margin) {
    const Nanoseconds wake = end - margin;
    time_.sleepUntil(wake);
    now = time_.now();
    if (method_ == WaitMethod::SleepThenSpin) learnWakeUp(now - wake);
  }
  while (now < end) now = time_.now();
}

bool WaitSchedule::keepsToShare(Nanoseconds now, Nanoseconds end, Nanoseconds spin) {
  if (!sharesCore_) return true;
  const Nanoseconds running = time_.running();
  // Credit is capped above but not below, so a debt carries over to later waits. A 60 us wait spun
  // whole earns 30 us and therefore needs 30 us of credit beforehand.
  runCredit_ = std::min(
      runCredit_ + (now - countedAt_) * LARGEST_RUN_PERCENT / 100 - (running - countedRunning_),
      LARGEST_RUN_CREDIT);
  countedAt_ = now;
  countedRunning_ = running;
  // The wait earns its share of its length and uses the spin.
  return spin <= Nanoseconds{0} ||
         runCredit_ + (end - now) * LARGEST_RUN_PERCENT / 100 - spin >= Nanoseconds{0};
}

Nanoseconds WaitSchedule::repayment() const {
  if (runCredit_ >= Nanoseconds{0}) return Nanoseconds{0};
  // Sleeping earns half its length, so a debt of 30 us takes 60 us of sleep.
  return -runCredit_ * 100 / LARGEST_RUN_PERCENT;
}

Nanoseconds WaitSchedule::marginFor(Nanoseconds length) const {
  if (method_ == WaitMethod::Sleep) return Nanoseconds{0};
  if (method_ == WaitMethod::Spin || length <= std::min(SPUN_WHOLE, longestMargin_))
    return Nanoseconds::max();
  return std::min(margin_, length * LARGEST_MARGIN_PERCENT / 100);
}

void WaitSchedule::learnWakeUp(Nanoseconds lateness) {
  // Until the ring is full, the first sleeps_ entries are the ones filled, which is why the count
  // passed on below is capped at the window.
  wakeUps_[sleeps_ % WAKE_UP_WINDOW] = lateness;
  ++sleeps_;
  if (sleeps_ % RELEARN_EVERY != 0) return;
  const Nanoseconds covered = coveringLateness(wakeUps_, std::min(sleeps_, WAKE_UP_WINDOW));
  margin_ = std::min(covered + WAKE_UP_PAD, longestMargin_);
}

RealClock::RealClock(WaitMethod method) : RealClock(method, threadRunsRealTime()) {}

RealClock::RealClock(WaitMethod method, bool realTime)
    : start_(time_.now()),
      schedule_(time_, method,
                realTime ? WaitSchedule::LONGEST_REAL_TIME_MARGIN : WaitSchedule::LONGEST_MARGIN,
                realTime) {}

void RealClock::wait(Nanoseconds length) {
  // Any real wait ends the run of requests, so the next request reads the time of day afresh.
  inRequests_ = false;
  schedule_.wait(length);
}

void RealClock::waitIterations(uint32_t iterations) {
  wait(microseconds{uint64_t{iterations} * ITERATION_US});
}

int RealClock::readSeconds() {
  if (!inRequests_) {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    requestedTime_ = Nanoseconds{int64_t{t.tv_sec} * NS_PER_SECOND + t.tv_nsec};
    inRequests_ = true;
  }
  requestedTime_ += microseconds{TIME_REQUEST_US};
  // Kept after the run ends, so nowMicroseconds() includes the time the requests stood for and
  // does not fall back.
  requestCredit_ += microseconds{TIME_REQUEST_US};
  const int64_t second = requestedTime_.count() / NS_PER_SECOND;
  // The local time conversion runs only when the whole second changes, not at every request.
  if (second != shownSecond_) {
    const auto whole = static_cast<std::time_t>(second);
    std::tm local{};
    localtime_r(&whole, &local);
    shownSecond_ = second;
    shownSeconds_ = local.tm_sec;
  }
  return shownSeconds_;
}

void RealClock::waitMilliseconds(uint32_t ms) {
  wait(milliseconds{ms});
}

uint64_t RealClock::nowMicroseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<microseconds>(time_.now() - start_ + requestCredit_).count());
}

int VirtualClock::readSeconds() {
  now_ += TIME_REQUEST_US;
  return static_cast<int>(now_ / US_PER_SECOND % SECONDS_PER_MINUTE);
}

}  // namespace korva
