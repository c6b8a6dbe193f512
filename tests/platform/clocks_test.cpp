#include "platform/clocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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
    t_ = std::max(t_, time) + oversleep;
  }
  // The host kept the program from running.
  void stall(Nanoseconds length) { t_ += length; }

  Nanoseconds oversleep{0};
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

TEST(WaitSchedule, MakesUpLatenessASmallShareAWaitUntilBackOnSchedule) {
  // Stalls longer than a wait: a shorter one is taken out of the wait itself.
  for (Nanoseconds stall : {Nanoseconds{milliseconds{3}}, Nanoseconds{milliseconds{9}}}) {
    SCOPED_TRACE(stall.count());
    const int waitsAfter = 1000;
    const StalledRun run = runWithAStall(stall, waitsAfter);
    const Nanoseconds shortestGiven =
        Nanoseconds{STEP_WAIT} * (100 - WaitSchedule::CATCH_UP_LARGEST_PERCENT) / 100;
    const Nanoseconds floor = Nanoseconds{STEP_WAIT} * WaitSchedule::CATCH_UP_FLOOR_PERCENT / 100;
    // Right after the stall the waits give back their largest share, and
    // none comes near the floor.
    EXPECT_NEAR((run.after[1] - run.after[0]).count(), shortestGiven.count(), TOLERANCE.count());
    for (Nanoseconds interval : intervals(run.after)) {
      EXPECT_GE(interval, shortestGiven - TOLERANCE);
      EXPECT_GE(interval, floor);
    }
    // The run as a whole lasts the sum of its waits.
    EXPECT_NEAR((run.after.back() - run.before.back()).count(),
                Nanoseconds{waitsAfter * STEP_WAIT}.count(), TOLERANCE.count());
  }
}

TEST(WaitSchedule, AStallOfMoreThanTenMillisecondsRestartsTheSchedule) {
  const Nanoseconds stall = WaitSchedule::RESYNC_LAG + microseconds{1};
  const StalledRun run = runWithAStall(stall, 20);
  // Nothing is made up: the first wait after the stall is whole, then all
  // follow at their length.
  EXPECT_NEAR((run.after.front() - run.before.back()).count(),
              Nanoseconds{stall + STEP_WAIT}.count(), TOLERANCE.count());
  expectAllOnTime(run.after);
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
