// The motor driver on the real clock: does a move last what its iteration
// counts say, how close does a single step wait come to its length, and what
// does the spinning cost the host? The simulated arm stands behind the ports,
// with no trace.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <vector>

#include "drive/motor_driver.h"
#include "platform/clocks.h"
#include "platform/config.h"
#include "platform/headless_console.h"
#include "platform/platform.h"
#include "platform/sim_arm.h"

namespace korva {
namespace {

using Steady = std::chrono::steady_clock;

// The step wait speed 10 gives on a host whose calibration counts the
// nominal 20 000 time requests a second: round(20000 / 300) x 10.
constexpr int NOMINAL_CALIBRATION = 20000;  // time requests a second
constexpr int SPEED = 10;
constexpr uint16_t SPEED_DELAY = (NOMINAL_CALIBRATION + 150) / 300 * SPEED;  // wait iterations
static_assert(SPEED_DELAY == 670);

constexpr int16_t MOVE_STEPS = 2000;  // steps, base axis only
constexpr int SINGLE_WAITS = 10000;
constexpr double ALLOWED_ERROR = 0.01;  // of the sum of the move's waits

struct DriverBench {
  explicit DriverBench(Clock& clock)
      : arm(0x378, DEFAULT_SIM_SWITCHES, [] { return uint8_t{0xFF}; }),
        files(std::filesystem::temp_directory_path(), DriveFolders{}),
        platform(screen, console, arm, clock, files),
        driver(platform) {
    driver.configureDriver(SIM_CARD_PORT, SPEED_DELAY);
  }

  SimArm arm;
  Screen screen;
  HeadlessConsole console;
  DosFiles files;
  Platform platform;
  MotorDriver driver;
};

const AxisSteps FROM{};
const AxisSteps TO{MOVE_STEPS, 0, 0, 0, 0, 0};

// The virtual clock advances by exactly the waits the driver makes.
double waitsOfTheMoveSeconds() {
  VirtualClock clock;
  DriverBench bench(clock);
  bench.driver.moveToPoint(FROM, TO);
  return static_cast<double>(clock.nowMicroseconds()) / 1e6;
}

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double secondsSince(Steady::time_point start) {
  return std::chrono::duration<double>(Steady::now() - start).count();
}

void BM_MoveOf2000StepsAtSpeed10(benchmark::State& state) {
  const double waits = waitsOfTheMoveSeconds();
  RealClock clock;
  DriverBench bench(clock);
  double real = 0;
  double cpu = 0;
  for (auto _ : state) {
    clock.waitIterations(1);  // the move starts on a fresh deadline
    const Steady::time_point start = Steady::now();
    const double cpuStart = threadCpuSeconds();
    bench.driver.moveToPoint(FROM, TO);
    real += secondsSince(start);
    cpu += threadCpuSeconds() - cpuStart;
    bench.arm.setPosition(AXIS_BASE, 0);
  }
  const double moves = static_cast<double>(state.iterations());
  const double error = real / moves / waits - 1;
  state.counters["move_s"] = real / moves;
  state.counters["waits_s"] = waits;
  state.counters["error_pct"] = 100 * error;
  state.counters["within_1pct"] = std::abs(error) <= ALLOWED_ERROR ? 1 : 0;
  state.counters["cpu_s"] = cpu / moves;
  state.counters["cpu_pct"] = 100 * cpu / real;
}
BENCHMARK(BM_MoveOf2000StepsAtSpeed10)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Each wait measured from the end of the one before, as the arm sees the
// strobes: the deadlines make up for the overheads in between.
void BM_StepWaitOf670Iterations(benchmark::State& state) {
  RealClock clock;
  std::vector<double> errors;  // us
  errors.reserve(SINGLE_WAITS);
  double cpu = 0;
  double real = 0;
  for (auto _ : state) {
    clock.waitIterations(1);
    const double cpuStart = threadCpuSeconds();
    const Steady::time_point start = Steady::now();
    Steady::time_point previous = start;
    for (int i = 0; i < SINGLE_WAITS; ++i) {
      clock.waitIterations(SPEED_DELAY);
      const Steady::time_point now = Steady::now();
      errors.push_back(std::chrono::duration<double, std::micro>(now - previous).count() -
                       SPEED_DELAY * ITERATION_US);
      previous = now;
    }
    real += secondsSince(start);
    cpu += threadCpuSeconds() - cpuStart;
  }
  std::vector<double> sizes(errors.size());
  std::transform(errors.begin(), errors.end(), sizes.begin(), [](double e) { return std::abs(e); });
  std::sort(errors.begin(), errors.end());
  std::sort(sizes.begin(), sizes.end());
  auto at = [](const std::vector<double>& sorted, double fraction) {
    return sorted[static_cast<size_t>(fraction * static_cast<double>(sorted.size() - 1))];
  };
  state.counters["median_error_us"] = at(errors, 0.5);
  state.counters["p99_abs_error_us"] = at(sizes, 0.99);
  state.counters["max_abs_error_us"] = sizes.back();
  state.counters["cpu_pct"] = 100 * cpu / real;
}
BENCHMARK(BM_StepWaitOf670Iterations)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// How many time requests complete in one second: what the start-up
// calibration counts, so step waits come out as above.
void BM_TimeRequestsInOneSecond(benchmark::State& state) {
  RealClock clock;
  double requests = 0;
  for (auto _ : state) {
    clock.waitIterations(1);
    const Steady::time_point start = Steady::now();
    while (Steady::now() - start < std::chrono::seconds{1}) {
      benchmark::DoNotOptimize(clock.readSeconds());
      ++requests;
    }
  }
  state.counters["requests"] = requests / static_cast<double>(state.iterations());
  state.counters["quotient"] = std::round(requests / static_cast<double>(state.iterations()) / 300);
}
BENCHMARK(BM_TimeRequestsInOneSecond)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace korva
