#include "platform/ports/clocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace korva {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// A host where each look at the time takes LOOK and each sleep wakes
// `oversleep` after the time asked for.
class FakeTime : public TimeSource {
 public:
  static constexpr Nanoseconds LOOK{100};
  Nanoseconds now() override {
    ++looks;
    t_ += LOOK;
    return t_;
  }
  void sleepUntil(Nanoseconds time) override {
    ++sleeps;
    const Nanoseconds from = t_;
    t_ = std::max(t_, time) + oversleep;
    asleep += t_ - from;
  }
  // All the time not asleep is run.
  Nanoseconds running() override { return t_ - asleep; }
  // The host kept the program from running.
  void stall(Nanoseconds length) { t_ += length; }

  Nanoseconds oversleep{0};
  Nanoseconds asleep{0};
  int sleeps = 0;
  int looks = 0;

 private:
  Nanoseconds t_ = std::chrono::seconds{1};
};

constexpr microseconds STEP_WAIT{670};
constexpr Nanoseconds TOLERANCE = 3 * FakeTime::LOOK;

// The ends of `count` waits of one length, as read right after each.
std::vector<Nanoseconds> waitEnds(WaitSchedule& schedule, FakeTime& time, int count,
                                  Nanoseconds length = STEP_WAIT) {
  std::vector<Nanoseconds> ends;
  for (int i = 0; i < count; ++i) {
    schedule.wait(length);
    ends.push_back(time.now());
  }
  return ends;
}

std::vector<Nanoseconds> intervals(const std::vector<Nanoseconds>& ends) {
  std::vector<Nanoseconds> between;
  for (size_t i = 1; i < ends.size(); ++i) between.push_back(ends[i] - ends[i - 1]);
  return between;
}

void expectAllOnTime(const std::vector<Nanoseconds>& ends) {
  for (Nanoseconds interval : intervals(ends))
    EXPECT_NEAR(interval.count(), Nanoseconds{STEP_WAIT}.count(), TOLERANCE.count());
}

TEST(WaitSchedule, LearnsItsMarginFromTheWakeUpsItSees) {
  FakeTime time;
  WaitSchedule schedule(time);
  EXPECT_EQ(schedule.margin(), WaitSchedule::FIRST_MARGIN);
  time.oversleep = microseconds{30};
  // The lateness measured includes the look at the time after the wake-up.
  const Nanoseconds learnt = time.oversleep + FakeTime::LOOK + WaitSchedule::WAKE_UP_PAD;
  expectAllOnTime(waitEnds(schedule, time, WaitSchedule::RELEARN_EVERY));
  EXPECT_EQ(schedule.margin(), learnt);

  // Sleeping to the margin, the spin is only the pad: a sliver of each wait.
  time.looks = 0;
  expectAllOnTime(waitEnds(schedule, time, 100));
  EXPECT_LT(time.looks * FakeTime::LOOK, 100 * (WaitSchedule::WAKE_UP_PAD + microseconds{1}));

  // One wake-up far late is a preemption, not the host's habit.
  time.oversleep = milliseconds{3};
  waitEnds(schedule, time, 1);
  time.oversleep = microseconds{30};
  waitEnds(schedule, time, 2 * WaitSchedule::RELEARN_EVERY);
  EXPECT_EQ(schedule.margin(), learnt);

  // Wake-ups that grow later raise the margin at the next learning, and
  // the waits are on time again.
  time.oversleep = microseconds{120};
  const std::vector<Nanoseconds> late = waitEnds(schedule, time, WaitSchedule::RELEARN_EVERY);
  EXPECT_GT(late.back() - late.front(), (WaitSchedule::RELEARN_EVERY - 1) * STEP_WAIT);
  EXPECT_EQ(schedule.margin(), time.oversleep + FakeTime::LOOK + WaitSchedule::WAKE_UP_PAD);
  waitEnds(schedule, time, 400);  // what the late ones lost is made up
  expectAllOnTime(waitEnds(schedule, time, 300));

  // Once the late ones have left the window, the margin comes down again.
  time.oversleep = microseconds{30};
  waitEnds(schedule, time, WaitSchedule::WAKE_UP_WINDOW + WaitSchedule::RELEARN_EVERY);
  EXPECT_EQ(schedule.margin(), learnt);
}

TEST(WaitSchedule, EachMethodSleepsAndSpinsItsOwnWay) {
  struct Case {
    WaitMethod method;
    Nanoseconds length;
    bool sleeps;
    Nanoseconds late;  // each wait's end after its deadline
  } cases[] = {
      {WaitMethod::SleepThenSpin, STEP_WAIT, true, Nanoseconds{0}},
      // Too short for the margin: spun outright.
      {WaitMethod::SleepThenSpin, microseconds{50}, false, Nanoseconds{0}},
      {WaitMethod::Spin, milliseconds{5}, false, Nanoseconds{0}},
      // Plain sleep is as late as the wake-up.
      {WaitMethod::Sleep, STEP_WAIT, true, microseconds{60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.method));
    FakeTime time;
    time.oversleep = microseconds{60};
    WaitSchedule schedule(time, c.method);
    const Nanoseconds start = time.now();
    const std::vector<Nanoseconds> ends = waitEnds(schedule, time, 10, c.length);
    EXPECT_EQ(time.sleeps, c.sleeps ? 10 : 0);
    EXPECT_NEAR((ends.back() - start).count(), (10 * c.length + c.late).count(), TOLERANCE.count());
  }
}

// Waits of STEP_WAIT with the host stalling the program once in between.
struct StalledRun {
  std::vector<Nanoseconds> before;
  std::vector<Nanoseconds> after;
};

StalledRun runWithAStall(Nanoseconds stall, int waitsAfter) {
  FakeTime time;
  WaitSchedule schedule(time);
  StalledRun run;
  run.before = waitEnds(schedule, time, 10);
  time.stall(stall);
  run.after = waitEnds(schedule, time, waitsAfter);
  return run;
}

TEST(WaitSchedule, MakesUpAStallWithinAFewTensOfStepsNoneShorterThanTheFloor) {
  const Nanoseconds floor = Nanoseconds{STEP_WAIT} * WaitSchedule::CATCH_UP_FLOOR_PERCENT / 100;
  const Nanoseconds givenBackAWait = Nanoseconds{STEP_WAIT} - floor;
  for (Nanoseconds stall : {Nanoseconds{microseconds{500}}, Nanoseconds{microseconds{1900}}}) {
    SCOPED_TRACE(stall.count());
    const int waitsAfter = 200;
    const StalledRun run = runWithAStall(stall, waitsAfter);
    const std::vector<Nanoseconds> between = intervals(run.after);
    // Right after the stall the waits give back all the floor allows, and
    // none is shorter.
    EXPECT_NEAR(between.front().count(), floor.count(), TOLERANCE.count());
    for (Nanoseconds interval : between) EXPECT_GE(interval, floor - TOLERANCE);
    // Back on the schedule once the stall is given back at the floor down
    // to the lateness given back gently, and that in small steps.
    const auto madeUpWithin =
        static_cast<size_t>((stall - WaitSchedule::CATCH_UP_GENTLY_UP_TO) / givenBackAWait) + 40;
    EXPECT_LE(madeUpWithin, 100u);  // within a hundred step waits
    for (size_t i = madeUpWithin; i < run.after.size(); ++i)
      EXPECT_NEAR((run.after[i] - run.before.back()).count(),
                  (Nanoseconds{STEP_WAIT} * static_cast<int64_t>(i + 1)).count(),
                  TOLERANCE.count());
  }
}

// A late wake-up or the work between two waits: given back in small steps,
// none shorter than the step share, all of it made up.
TEST(WaitSchedule, ASmallLatenessIsGivenBackInStepsOfOnePercentOfAWait) {
  const Nanoseconds step = Nanoseconds{STEP_WAIT} * WaitSchedule::CATCH_UP_STEP_PERCENT / 100;
  struct Case {
    Nanoseconds late;
    Nanoseconds firstGivenBack;
  } cases[] = {
      {microseconds{20}, microseconds{20} / WaitSchedule::CATCH_UP_SHARE},
      {WaitSchedule::CATCH_UP_GENTLY_UP_TO, step},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.late.count());
    const StalledRun run = runWithAStall(c.late, 100);
    const std::vector<Nanoseconds> between = intervals(run.after);
    EXPECT_NEAR(between.front().count(), (STEP_WAIT - c.firstGivenBack).count(), TOLERANCE.count());
    for (Nanoseconds interval : between) EXPECT_GE(interval, STEP_WAIT - step - TOLERANCE);
    EXPECT_NEAR((run.after.back() - run.before.back()).count(),
                (Nanoseconds{STEP_WAIT} * static_cast<int64_t>(run.after.size())).count(),
                TOLERANCE.count());
  }
}

TEST(WaitSchedule, AStallTooLongToMakeUpSafelyRestartsTheScheduleAndIsCounted) {
  struct Case {
    Nanoseconds stall;
    uint64_t restarts;
  } cases[] = {
      {WaitSchedule::RESYNC_LAG - microseconds{10}, 0},
      {WaitSchedule::RESYNC_LAG + microseconds{1}, 1},
      {milliseconds{95}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stall.count());
    FakeTime time;
    WaitSchedule schedule(time);
    const std::vector<Nanoseconds> before = waitEnds(schedule, time, 10);
    time.stall(c.stall);
    const std::vector<Nanoseconds> after = waitEnds(schedule, time, 20);
    EXPECT_EQ(schedule.restarts(), c.restarts);
    if (c.restarts == 0) continue;
    // Nothing is made up: the first wait after the stall is whole, then all
    // follow at their length.
    EXPECT_NEAR((after.front() - before.back()).count(), Nanoseconds{c.stall + STEP_WAIT}.count(),
                TOLERANCE.count());
    expectAllOnTime(after);
  }
}

TEST(WaitSchedule, AMarginGrownPastTheWaitComesDownOnceWakeUpsAreOnTimeAgain) {
  FakeTime time;
  WaitSchedule schedule(time);
  time.oversleep = microseconds{30};
  waitEnds(schedule, time, WaitSchedule::RELEARN_EVERY);
  const Nanoseconds quiet = schedule.margin();

  // A busy host: wake-ups later than a whole wait. The margin grows past
  // the wait, yet every wait still sleeps, so the host keeps being watched.
  time.oversleep = microseconds{900};
  time.sleeps = 0;
  waitEnds(schedule, time, WaitSchedule::WAKE_UP_WINDOW);
  EXPECT_GT(schedule.margin(), STEP_WAIT);
  EXPECT_EQ(time.sleeps, static_cast<int>(WaitSchedule::WAKE_UP_WINDOW));

  // Quiet again: once the late wake-ups leave the window the margin is
  // back where it was, and the waits spin only their pad again.
  time.oversleep = microseconds{30};
  waitEnds(schedule, time, WaitSchedule::WAKE_UP_WINDOW + WaitSchedule::RELEARN_EVERY);
  EXPECT_EQ(schedule.margin(), quiet);
  time.looks = 0;
  expectAllOnTime(waitEnds(schedule, time, 100));
  EXPECT_LT(time.looks * FakeTime::LOOK, 100 * (WaitSchedule::WAKE_UP_PAD + microseconds{1}));
}

TEST(WaitSchedule, UnderRealTimePriorityNoWaitSpinsLongerThanItsBound) {
  FakeTime time;
  const Nanoseconds bound = WaitSchedule::LONGEST_REAL_TIME_MARGIN;
  WaitSchedule schedule(time, WaitMethod::SleepThenSpin, bound);
  time.oversleep = microseconds{300};  // wake-ups that would call for a long spin
  for (Nanoseconds length : {Nanoseconds{STEP_WAIT}, Nanoseconds{microseconds{67}}}) {
    SCOPED_TRACE(length.count());
    waitEnds(schedule, time, 2 * WaitSchedule::RELEARN_EVERY, length);
    time.looks = 0;
    waitEnds(schedule, time, 10, length);
    // A look after each wake-up and one for the end: the rest is spin.
    EXPECT_LE(time.looks * FakeTime::LOOK, 10 * (bound + 3 * FakeTime::LOOK));
  }
}

// The share of the time the schedule's thread ran over `count` waits of
// one length, with `work` run between two waits.
double runShare(WaitSchedule& schedule, FakeTime& time, int count, Nanoseconds length,
                Nanoseconds work = Nanoseconds{0}) {
  const Nanoseconds start = time.now();
  const Nanoseconds ranBefore = time.running();
  for (int i = 0; i < count; ++i) {
    schedule.wait(length);
    time.stall(work);  // not asleep: run
  }
  return static_cast<double>((time.running() - ranBefore).count()) /
         static_cast<double>((time.now() - start).count());
}

TEST(WaitSchedule, SharingTheCoreItRunsAtMostHalfOfItsTimeAtEveryWaitLength) {
  struct Case {
    const char* name;
    Nanoseconds length;
    Nanoseconds work;
  };
  // The step wait at speed 1 (spun whole without the share), the settle
  // wait, a slow speed's wait, and work between waits longer than them.
  const Case cases[] = {
      {"speed 1", microseconds{67}, Nanoseconds{0}},
      {"settle", microseconds{5}, Nanoseconds{0}},
      {"slow", STEP_WAIT, microseconds{2}},
      {"work past the waits", microseconds{67}, microseconds{150}},
  };
  const Nanoseconds wakeUp = microseconds{60};
  const double half = WaitSchedule::LARGEST_RUN_PERCENT / 100.0;
  for (const Case& c : cases) {
    FakeTime time;
    time.oversleep = wakeUp;
    WaitSchedule shared(time, WaitMethod::SleepThenSpin, WaitSchedule::LONGEST_REAL_TIME_MARGIN,
                        true);
    // Long enough that the credit kept for later spins is lost in it.
    const double share = runShare(shared, time, 20'000, c.length, c.work);
    EXPECT_LE(share, half + 0.01) << c.name;
    // Sleeping whole where a spin would pass the share: a wait of every
    // length still sleeps when it must.
    EXPECT_GT(time.sleeps, 0) << c.name;
  }
  // Without the share, speed 1 spins every wait whole: the core is taken.
  FakeTime time;
  time.oversleep = wakeUp;
  WaitSchedule unshared(time, WaitMethod::SleepThenSpin, WaitSchedule::LONGEST_REAL_TIME_MARGIN);
  EXPECT_GT(runShare(unshared, time, 20'000, microseconds{67}), 0.99);
  EXPECT_EQ(time.sleeps, 0);
}

TEST(WaitSchedule, SharingTheCoreAWaitLongEnoughToEarnItsSpinStaysOnTime) {
  FakeTime time;
  time.oversleep = microseconds{30};
  WaitSchedule schedule(time, WaitMethod::SleepThenSpin, WaitSchedule::LONGEST_REAL_TIME_MARGIN,
                        true);
  waitEnds(schedule, time, 2 * WaitSchedule::RELEARN_EVERY);
  // The sleep before each spin earns more than the spin uses.
  expectAllOnTime(waitEnds(schedule, time, 100));
}

TEST(WaitSchedule, SharingTheCoreAWaitShorterThanAWakeUpIsLateByLessThanOneWakeUp) {
  FakeTime time;
  const Nanoseconds wakeUp = microseconds{60};
  time.oversleep = wakeUp;
  WaitSchedule schedule(time, WaitMethod::SleepThenSpin, WaitSchedule::LONGEST_REAL_TIME_MARGIN,
                        true);
  const microseconds length{67};
  const std::vector<Nanoseconds> ends = waitEnds(schedule, time, 1000, length);
  // About every other wait sleeps: the move goes on, slower by at most a
  // wake-up a wait.
  const Nanoseconds average = (ends.back() - ends.front()) / (ends.size() - 1);
  EXPECT_GE(average, Nanoseconds{length} * WaitSchedule::CATCH_UP_FLOOR_PERCENT / 100);
  EXPECT_LE(average, length + wakeUp);
}

TEST(VirtualClock, EachWaitAdvancesByItsLength) {
  VirtualClock clock;
  clock.waitIterations(670);
  EXPECT_EQ(clock.nowMicroseconds(), 670u);
  clock.waitMilliseconds(3);
  EXPECT_EQ(clock.nowMicroseconds(), 3670u);
  clock.waitIterations(0);
  clock.waitMilliseconds(0);
  EXPECT_EQ(clock.nowMicroseconds(), 3670u);
  // Long waits do not overflow 32 bits.
  clock.waitMilliseconds(UINT32_MAX);
  EXPECT_EQ(clock.nowMicroseconds(), 3670u + uint64_t{UINT32_MAX} * 1000);
}

TEST(VirtualClock, ATimeRequestTakesFiftyMicrosecondsAndGivesTheSeconds) {
  struct Case {
    uint64_t before;  // us
    int seconds;
  } cases[] = {
      {0, 0},          {999'949, 0},
      {999'950, 1},    {59'999'950, 0},  // a minute on
      {61'000'000, 1}, {3'600'000'000 + 42'000'000, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    VirtualClock clock;
    clock.advance(c.before);
    EXPECT_EQ(clock.readSeconds(), c.seconds);
    EXPECT_EQ(clock.nowMicroseconds(), c.before + TIME_REQUEST_US);
  }
}

TEST(VirtualClock, TwentyThousandTimeRequestsFillOneSecond) {
  VirtualClock clock;
  int requests = 0;
  while (clock.readSeconds() == 0) ++requests;
  EXPECT_EQ(requests, 19'999);
}

TEST(RealClock, CountsTwentyThousandTimeRequestsASecondHoweverBusyTheHost) {
  // The host holding the program up between requests, as a loaded machine
  // does, changes nothing: the count is that of the nominal request time.
  for (int pauseEvery : {0, 997}) {
    SCOPED_TRACE(pauseEvery);
    RealClock clock;
    int requests = 0;
    auto request = [&] {
      if (pauseEvery != 0 && ++requests % pauseEvery == 0)
        std::this_thread::sleep_for(microseconds{300});
      return clock.readSeconds();
    };
    const int first = request();
    int kept;
    do {
      kept = request();
    } while (kept == first);
    int count = 0;
    do {
      ++count;
    } while (request() == kept);
    EXPECT_EQ(count, 20'000);
  }
}

TEST(RealClock, SecondsOfTheTimeOfDayAndAClockThatNeverRunsBehindItsWaits) {
  RealClock clock;
  const int seconds = clock.readSeconds();
  EXPECT_GE(seconds, 0);
  EXPECT_LE(seconds, 60);  // 60: a leap second
  // Waits measured from construction: however the host schedules us, the
  // clock cannot show less time than the waits made.
  clock.waitIterations(300);
  clock.waitIterations(0);
  clock.waitMilliseconds(1);
  const uint64_t afterWaits = clock.nowMicroseconds();
  EXPECT_GE(afterWaits, TIME_REQUEST_US + 300 + 1000);
  EXPECT_GE(clock.nowMicroseconds(), afterWaits);
}

}  // namespace
}  // namespace korva
