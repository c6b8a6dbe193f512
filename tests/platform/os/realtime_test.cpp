#include "platform/os/realtime.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "drive/motor_driver.h"
#include "platform/ports/clocks.h"
#include "screen_runner.h"

namespace korva {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
constexpr bool ADDRESS_SANITIZER = __has_feature(address_sanitizer);
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

// Why the tests below cannot run here, or empty when they can.
std::string whyNoRealTime() {
  // The priority locks the process's memory, the sanitizer's shadow too.
  if (ADDRESS_SANITIZER) return "real-time priority locks all memory, too much under ASan";
  rlimit limit{};
  if (geteuid() != 0 && (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == 0))
    return "SCHED_FIFO needs root or an RLIMIT_RTPRIO above 0";
  return "";
}

void pinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs body in a thread of its own at the steps' real-time priority; false
// when the host refused the priority.
template <typename Body>
bool runRealTime(Body body) {
  bool realTime = false;
  std::thread steps([&] {
    takeRealTimePriority();
    realTime = threadRunsRealTime();
    if (realTime) body();
  });
  steps.join();
  return realTime;
}

// The attack: a run at speed 1 on the real clock under SCHED_FIFO, beside
// a normal task pinned to the same processor that only spins. The run
// takes at most half of the core; the task gets the rest, shared with
// whatever else this machine runs there (hence a generous bound).
TEST(RealTimePriority, ARunAtSpeedOneLeavesHalfItsCoreToAPinnedBusyTask) {
  if (const std::string why = whyNoRealTime(); !why.empty()) GTEST_SKIP() << why;
  const int cpu = sched_getcpu();
  constexpr int16_t CALIBRATION_COUNT = 20'000;  // requests a second, on any host
  const uint16_t stepWait = computeSpeedDelay(CALIBRATION_COUNT, 1);
  const auto length = seconds{3};

  std::atomic<bool> stop{false};
  double busyShare = 0;
  std::thread busy([&] {
    pinTo(cpu);
    const auto start = steady_clock::now();
    const double before = threadSeconds();
    while (!stop.load(std::memory_order_relaxed)) {
    }
    const std::chrono::duration<double> wall = steady_clock::now() - start;
    busyShare = (threadSeconds() - before) / wall.count();
  });
  double runShare = 0;
  const bool ran = runRealTime([&] {
    pinTo(cpu);
    RealClock clock;
    const auto start = steady_clock::now();
    const double before = threadSeconds();
    const auto end = start + length;
    // The driver's step: its wait at speed 1, then the settle wait.
    while (steady_clock::now() < end) {
      clock.waitIterations(stepWait);
      clock.waitIterations(SETTLE_COUNT);
    }
    const std::chrono::duration<double> wall = steady_clock::now() - start;
    runShare = (threadSeconds() - before) / wall.count();
  });
  stop = true;
  busy.join();
  if (!ran) GTEST_SKIP() << "the host refused SCHED_FIFO";
  std::printf("share of the core: run at speed 1 %.1f %%, busy task %.1f %%\n", 100 * runShare,
              100 * busyShare);
  EXPECT_LE(runShare, 0.55);
  EXPECT_GT(busyShare, 0.2);
}

// A fault that spins: the kernel's SIGXCPU after RLIMIT_RTTIME puts the
// thread back at normal priority, and the main menu says so once.
TEST(RealTimePriority, ARealTimeSpinPastTheKernelsLimitGoesOnAtNormalPriority) {
  if (const std::string why = whyNoRealTime(); !why.empty()) GTEST_SKIP() << why;
  takeRealTimeDropLine();  // nothing left from before
  const int cpu = sched_getcpu();
  bool dropped = false;
  const bool ran = runRealTime([&] {
    pinTo(cpu);
    const auto giveUp = steady_clock::now() + seconds{3};
    while (threadRunsRealTime() && steady_clock::now() < giveUp) {
    }
    dropped = !threadRunsRealTime();
  });
  if (!ran) GTEST_SKIP() << "the host refused SCHED_FIFO";
  EXPECT_TRUE(dropped);
  const std::string told =
      "Temps réel coupé par le noyau : les pas continuent en priorité normale. !!!";
  // Splash key, the automatic reference, then the main menu twice.
  const std::string twiceToTheMenu = keys::ENTER + keys::f(1) + "x" + keys::ESC + "N";
  test::ScreenRunner program;
  program.type(twiceToTheMenu);
  EXPECT_EQ(program.run(), -1);
  const auto& errors = program.console.errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), told), 1);
}

}  // namespace
}  // namespace korva
