#include "platform/clocks.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace korva {
namespace {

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
