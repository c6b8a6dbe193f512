// The two clocks: real waits measured against deadlines, and a virtual clock
// that advances by each wait's length and returns at once.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/dos/clock.h"

namespace korva {

using Nanoseconds = std::chrono::nanoseconds;

// Where real waits read the time and sleep: the host's monotonic clock, or
// a scripted one in the tests.
// Step path: every call, as the schedule's waits make them.
class TimeSource {
 public:
  virtual ~TimeSource() = default;
  // Time since a fixed start.
  virtual Nanoseconds now() = 0;
  // Sleeps until the time is reached, often a little later.
  virtual void sleepUntil(Nanoseconds time) = 0;
  // The processor time the calling thread has used.
  virtual Nanoseconds running() = 0;
};

// CLOCK_MONOTONIC, with the calling thread's timer slack cut to 1 ns: the
// default 50 us slack would make every sleep late by that much.
class MonotonicTime : public TimeSource {
 public:
  MonotonicTime();
  Nanoseconds now() override;
  void sleepUntil(Nanoseconds time) override;
  Nanoseconds running() override;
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
// instead of adding up. Lateness is made up within a hundred step waits,
// and no wait lasts less than CATCH_UP_FLOOR_PERCENT of its length,
// as a stepper driven faster than its pull-in rate loses steps. Lateness
// the floor cannot make up that soon (the program was kept from running)
// is dropped: the schedule restarts from now, and restarts() counts it.
class WaitSchedule {
 public:
  // No wait lasts less than this share of its length; each gives back up
  // to the rest of it.
  static constexpr int CATCH_UP_FLOOR_PERCENT = 95;
  // Within the floor, each wait gives back this share of the lateness, or
  // all of it up to CATCH_UP_AT_ONCE (the time between two waits): a long
  // stall is made up at the floor, the small lateness of a wake-up spread
  // over many waits instead of taken out of a few.
  static constexpr int CATCH_UP_SHARE = 8;
  static constexpr Nanoseconds CATCH_UP_AT_ONCE = std::chrono::microseconds{2};
  // Lateness up to CATCH_UP_GENTLY_UP_TO (a late wake-up, the work between
  // two waits) is given back in steps of at most CATCH_UP_STEP_PERCENT of a
  // wait, near the noise of the wait itself; only a stall beyond it uses
  // the floor.
  static constexpr int CATCH_UP_STEP_PERCENT = 1;
  static constexpr Nanoseconds CATCH_UP_GENTLY_UP_TO = std::chrono::microseconds{100};
  // Further behind than this, the program was held up for longer than a
  // virtual machine's host or a busy core holds it (a few milliseconds,
  // which come back to back): making it up would run the arm at its floor
  // for more than RESYNC_LAG / 5 % of a step wait (300 steps at 670 us),
  // and it is dropped instead.
  static constexpr Nanoseconds RESYNC_LAG = std::chrono::milliseconds{10};
  // The margin before the first wake-ups are known.
  static constexpr Nanoseconds FIRST_MARGIN = std::chrono::microseconds{100};
  // Added to the wake-up lateness seen, for what the window has not seen.
  static constexpr Nanoseconds WAKE_UP_PAD = std::chrono::microseconds{5};
  // Waits up to this long are spun whole: a wake-up would come too late.
  static constexpr Nanoseconds SPUN_WHOLE = std::chrono::microseconds{100};
  // The margin never exceeds this share of a longer wait, so such waits
  // always sleep and the margin is learnt again whatever the wake-ups did:
  // once they are on time, so is the margin.
  static constexpr int LARGEST_MARGIN_PERCENT = 50;
  static constexpr Nanoseconds LONGEST_MARGIN = std::chrono::milliseconds{2};
  // Under real-time priority the wake-ups are prompt (within 75 us on a
  // busy virtual machine), and a spin there holds a core from everything
  // else: never more than this, the waits spun whole included.
  static constexpr Nanoseconds LONGEST_REAL_TIME_MARGIN = std::chrono::microseconds{70};
  // Under real-time priority nothing of lower priority runs on the core
  // while the thread does: it keeps to this share of the core's time,
  // counted on its own processor time, spins and work between waits alike.
  // A wait whose spin would pass the share sleeps whole instead, and sleeps
  // on past its end while the thread has run more than its share.
  static constexpr int LARGEST_RUN_PERCENT = 50;
  // The share left unused that later spins may still take: a few margins,
  // so a quiet stretch cannot pay for a long run of spins afterwards.
  static constexpr Nanoseconds LARGEST_RUN_CREDIT = std::chrono::microseconds{200};
  // The margin is learnt again after this many sleeps, from the last
  // WAKE_UP_WINDOW wake-ups.
  static constexpr size_t RELEARN_EVERY = 32;
  static constexpr size_t WAKE_UP_WINDOW = 256;
  // The share of the window's wake-ups the margin covers, in per mille.
  static constexpr size_t MARGIN_COVERS_PER_MILLE = 996;

  // sharesCore: the thread keeps to LARGEST_RUN_PERCENT of its core.
  WaitSchedule(TimeSource& time, WaitMethod method = WaitMethod::SleepThenSpin,
               Nanoseconds longestMargin = LONGEST_MARGIN, bool sharesCore = false);
  // Step path: sleeps and spins only, on a fixed window: no lock, no
  // allocation, no output.
  void wait(Nanoseconds length);
  // The next wait counts from now, whatever ran since the last one.
  void restart() { deadline_ = time_.now(); }
  // How long before a wait's end the sleep stops and the spin takes over,
  // for waits long enough that their share does not cap it.
  Nanoseconds margin() const { return margin_; }
  // How often the schedule was too far behind and started again from now.
  uint64_t restarts() const { return restarts_; }

 private:
  Nanoseconds endOf(Nanoseconds length);
  void waitUntil(Nanoseconds end, Nanoseconds length);
  // How long before the end of a wait of this length the spin takes over.
  Nanoseconds marginFor(Nanoseconds length) const;
  void learnWakeUp(Nanoseconds lateness);
  // Whether a wait to the end that spins this long keeps to the share.
  bool keepsToShare(Nanoseconds now, Nanoseconds end, Nanoseconds spin);
  // How long a sleep gives back what was run over the share.
  Nanoseconds repayment() const;

  TimeSource& time_;
  WaitMethod method_;
  Nanoseconds longestMargin_;
  bool sharesCore_;
  // The share of the time passed less the processor time used, up to
  // LARGEST_RUN_CREDIT, as counted at the last wait's start.
  Nanoseconds runCredit_{0};
  Nanoseconds countedAt_;
  Nanoseconds countedRunning_;
  Nanoseconds deadline_;  // where the schedule says the last wait ends
  Nanoseconds margin_;
  std::array<Nanoseconds, WAKE_UP_WINDOW> wakeUps_{};  // late by, a ring
  size_t sleeps_ = 0;
  uint64_t restarts_ = 0;
};

// Waits measured in time. The DOS time requests are answered from the
// clock's own account instead: in a run of requests with no other wait
// between them, each moves the time of day on by exactly its
// TIME_REQUEST_US, without waiting. The start-up calibration then counts
// the same 20 000 requests a second on any machine under any load, and
// does not hold the first screen for a second.
class RealClock : public Clock {
 public:
  // Under real-time priority (the calling thread's, when made), the spin
  // at the end of each wait stays short and the thread shares its core.
  explicit RealClock(WaitMethod method = WaitMethod::SleepThenSpin);
  // Step path: waitIterations and nowMicroseconds (see Clock).
  void waitIterations(uint32_t iterations) override;
  int readSeconds() override;
  void waitMilliseconds(uint32_t ms) override;
  uint64_t nowMicroseconds() override;
  uint64_t restarts() const { return schedule_.restarts(); }
  void restartSchedule() override { schedule_.restart(); }

 private:
  RealClock(WaitMethod method, bool realTime);
  void wait(Nanoseconds length);

  MonotonicTime time_;
  Nanoseconds start_;  // before the schedule's start, so waits never show less
  WaitSchedule schedule_;
  // The time of day the requests have reached, and whether the last call
  // was one of them.
  Nanoseconds requestedTime_{0};
  bool inRequests_ = false;
  Nanoseconds requestCredit_{0};  // what the requests took on the account
  int64_t shownSecond_ = -1;      // the whole second last shown, and its seconds
  int shownSeconds_ = 0;
};

// Step path: every call only adds to or reads a count.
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
