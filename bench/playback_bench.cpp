// Playback of a full trajectory on the simulated arm and the virtual clock:
// how long the program itself takes to run one cycle of 1000 points, with
// and without the port trace.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/config.h"
#include "platform/ports/clocks.h"
#include "platform/ports/sim_arm.h"
#include "platform/ports/trace_ports.h"
#include "platform/terminal/headless_console.h"
#include "trajectory/arm_moves.h"
#include "trajectory/korva.h"

namespace korva {
namespace {

constexpr int16_t CALIBRATION_COUNT = 20000;  // time requests a second
constexpr int AXES_MOVED = 4;
constexpr int16_t LONGEST_STEP = 300;  // steps between two points, first axis
constexpr int16_t STEP_DECREASE = 40;  // steps less on each following axis

const std::filesystem::path TRACE_PATH =
    std::filesystem::temp_directory_path() / "korva-playback-trace.txt";

struct PlaybackBench {
  explicit PlaybackBench(bool traced)
      : arm(0x378, DEFAULT_SIM_SWITCHES, [] { return uint8_t{0xFF}; }),
        traceFile(TRACE_PATH.string()),
        trace(arm, clock, traced ? &traceFile : nullptr, nullptr),
        files(std::filesystem::temp_directory_path(), DriveFolders{}),
        platform(screen, console, trace, clock, files),
        k(platform) {
    k.startup.calibrationCount = CALIBRATION_COUNT;
    k.driver.configureDriver(MOTOR_CARD_PORT, 0);
    applySpeed(k, START_SPEED_SETTING);
    Trajectory& t = k.trajectory;
    // The arm swings to and fro: every move runs a few hundred steps on
    // several axes at once.
    for (int p = 1; p <= MAX_POINT; ++p) {
      TrajectoryPoint& point = t.points[p];
      for (int axis = 0; axis < AXES_MOVED; ++axis)
        point.steps[axis] = ((p + axis) % 2) * (LONGEST_STEP - STEP_DECREASE * axis);
      point.x = point.y = point.z = UNKNOWN_COORD;
      point.speed = 1;
    }
    t.pointCount = MAX_POINT;
  }

  ~PlaybackBench() { std::filesystem::remove(TRACE_PATH); }

  VirtualClock clock;
  SimArm arm;
  TraceFile traceFile;
  TracePorts trace;
  Screen screen;
  HeadlessConsole console;
  DosFiles files;
  Platform platform;
  Korva k;
};

void BM_PlayOneCycleOf1000Points(benchmark::State& state, bool traced) {
  PlaybackBench bench(traced);
  const uint64_t startUs = bench.clock.nowMicroseconds();
  const uint64_t startSteps = bench.arm.steps();
  // Esc comes once the cycle is over and the program waits for a key: typed
  // with F2, it would stop the cycle at its first step.
  bench.platform.addObserver({.waitingForKey = [&bench] {
    if (bench.console.keysLeft() == 0) bench.console.type(keys::ESC);
  }});
  for (auto _ : state) {
    // F2 runs one cycle; the Esc after it leaves.
    bench.console.type(keys::f(2));
    playTrajectory(bench.k);
    bench.traceFile.flush();
  }
  // 1000 points, the loop-back move and the move home.
  constexpr double MOVES_PER_RUN = MAX_POINT + 2;
  state.counters["moves_per_second"] =
      benchmark::Counter(MOVES_PER_RUN, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["arm_seconds"] = benchmark::Counter(
      static_cast<double>(bench.clock.nowMicroseconds() - startUs) / 1e6 / state.iterations());
  state.counters["steps"] =
      benchmark::Counter(static_cast<double>(bench.arm.steps() - startSteps) / state.iterations());
  // Arm time over the real time it took: how much faster than the arm.
  state.counters["x_real_time"] =
      benchmark::Counter(static_cast<double>(bench.clock.nowMicroseconds() - startUs) / 1e6,
                         benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_PlayOneCycleOf1000Points, no_trace, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PlayOneCycleOf1000Points, trace, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace korva

BENCHMARK_MAIN();
