// The bridge's queue encoder on the motor driver's own streams: the bytes a
// step costs on the link, for a whole move in one go and in the bridge
// sink's runs of 20 ms of board time, and the host's time to encode them.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "app/config.h"
#include "drive/motor_driver.h"
#include "platform/dos/platform.h"
#include "platform/ports/bridge_entries.h"
#include "platform/ports/clocks.h"
#include "platform/ports/sim_arm.h"
#include "platform/terminal/headless_console.h"

namespace korva {
namespace {

constexpr uint16_t SPEED_1_DELAY = 67;                             // wait iterations
// The product is in nanoseconds, 20,000,000 of them, so dividing by the length of a tick gives the
// run's length in board ticks.
constexpr uint64_t RUN_TICKS = 20 * 1000 * 1000 / BRIDGE_TICK_NS;  // the sink's 20 ms
constexpr double TICKS_PER_SECOND = 1e9 / BRIDGE_TICK_NS;

// The motor port's writes, with the waits before each in board ticks, as
// the bridge sink gets them; the simulated arm behind gives the sensors.
class StreamRecorder : public Ports, public StepSink {
 public:
  explicit StreamRecorder(Ports& arm) : arm_(arm) {}
  void outb(uint16_t port, uint8_t value) override {
    // The arm gets each write first, whatever the port, so that its state follows the driver. A
    // write to another port returns before waited_ is cleared, so waits of 30 and 12 ticks on
    // either side of it reach the next motor write as 42.
    arm_.outb(port, value);
    if (port != MOTOR_CARD_PORT) return;
    writes.push_back({value, waited_});
    waited_ = 0;
  }
  uint8_t inb(uint16_t port) override { return arm_.inb(port); }
  void wait(uint32_t iterations) override { waited_ += iterations * BRIDGE_TICKS_PER_ITERATION; }

  std::vector<TimedWrite> writes;

 private:
  Ports& arm_;
  uint32_t waited_ = 0;  // ticks
};

// Members are built in the order they are declared, not in the initializer list's order: the
// recorder holds a reference to the arm, the platform is built from the five members above it, and
// the driver from the platform. Moving a declaration can hand out an object not yet built.
struct DriverStream {
  explicit DriverStream(uint16_t stepWait)
      : arm(0x378, DEFAULT_SIM_SWITCHES, [] { return uint8_t{0xFF}; }),
        recorder(arm),
        files(std::filesystem::temp_directory_path(), DriveFolders{}),
        platform(screen, console, recorder, clock, files),
        driver(platform) {
    platform.setStepSink(recorder);
    driver.configureDriver(MOTOR_CARD_PORT, stepWait);
  }
  SimArm arm;
  StreamRecorder recorder;
  VirtualClock clock;
  Screen screen;
  HeadlessConsole console;
  DosFiles files;
  Platform platform;
  MotorDriver driver;
};

std::vector<TimedWrite> streamOf(uint16_t stepWait, const std::function<void(MotorDriver&)>& run) {
  DriverStream s(stepWait);
  run(s.driver);
  return s.recorder.writes;
}

// The writes' runs as the sink sends them: each at least RUN_TICKS of board
// time, the last one ending the move.
std::vector<std::span<const TimedWrite>> runsOf(const std::vector<TimedWrite>& writes) {
  // The spans point into the caller's vector, which must outlive them unchanged.
  std::vector<std::span<const TimedWrite>> runs;
  for (size_t first = 0; first < writes.size();) {
    size_t end = first;
    // The sum is tested before a write is added, so the write that crosses the limit stays in the
    // run, and each run holds at least one write. Three delays of 0.6 RUN_TICKS make a run of two
    // writes and a last run of one.
    for (uint64_t ticks = 0; end < writes.size() && ticks < RUN_TICKS; ++end)
      ticks += writes[end].delayTicks;
    runs.push_back(std::span(writes).subspan(first, end - first));
    first = end;
  }
  return runs;
}

// The framing is paid per chunk: chunks of 10 and 5 entry bytes cost 15 bytes plus twice the
// overhead and its extra byte.
size_t linkBytes(const std::vector<BridgeChunk>& chunks) {
  size_t bytes = 0;
  for (const BridgeChunk& c : chunks) bytes += BRIDGE_FRAME_OVERHEAD + 1 + c.entries.size();
  return bytes;
}

void encodeDriverStream(benchmark::State& state, uint16_t stepWait,
                        const std::function<void(MotorDriver&)>& run) {
  const std::vector<TimedWrite> writes = streamOf(stepWait, run);
  size_t steps = 0;
  uint64_t ticks = 0;
  for (const TimedWrite& w : writes) {
    // A write counts as a step when its step strobe is set and its latch strobe clear; the reset
    // command is ruled out by its own test.
    steps += (w.byte & (LATCH_STROBE | STEP_STROBE)) == STEP_STROBE && w.byte != RESET_COMMAND;
    ticks += w.delayTicks;
  }
  BridgeEncoder encoder;
  std::vector<BridgeChunk> chunks;
  encoder.encode(writes, true, chunks);
  std::vector<uint8_t> entries;
  for (const BridgeChunk& c : chunks)
    entries.insert(entries.end(), c.entries.begin(), c.entries.end());
  if (expandBridgeEntries(entries) != writes) state.SkipWithError("the entries do not play back");
  // Taken before the timed loop, which reuses chunks for the runs.
  const size_t wholeBytes = linkBytes(chunks);

  const std::vector<std::span<const TimedWrite>> runs = runsOf(writes);
  size_t runBytes = 0;
  for (auto _ : state) {
    // Starts again in each iteration, so the counters show one move's bytes however often the loop
    // repeats.
    runBytes = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
      // Only the last run is flagged as ending the move. Counting right after each call relies on
      // encode refilling chunks, not adding to them.
      encoder.encode(runs[i], i + 1 == runs.size(), chunks);
      runBytes += linkBytes(chunks);
    }
    benchmark::DoNotOptimize(chunks.data());
  }
  state.counters["steps"] = double(steps);
  state.counters["writes"] = double(writes.size());
  state.counters["whole_B_per_step"] = double(wholeBytes) / double(steps);
  state.counters["runs_B_per_step"] = double(runBytes) / double(steps);
  state.counters["runs_link_B_per_s"] = double(runBytes) / (double(ticks) / TICKS_PER_SECOND);
  // The rate is writes times iterations over the elapsed time, then inverted: 4000 writes encoded
  // 1000 times in 0.2 s give 50 ns a write.
  state.counters["encode_ns_per_write"] =
      benchmark::Counter(double(writes.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}

const AxisSteps HOME{};

void moveOf6Axes(benchmark::State& state) {
  // The argument multiplies the wait: 67, 670 and 6700 iterations, all within 16 bits.
  encodeDriverStream(state, uint16_t(SPEED_1_DELAY * state.range(0)), [](MotorDriver& d) {
    d.moveToPoint(HOME, {1000, 1000, 1000, 1000, 1000, 1000});
  });
}
BENCHMARK(moveOf6Axes)->ArgName("speed")->Arg(1)->Arg(10)->Arg(100);

void moveOfAxesEndingApart(benchmark::State& state) {
  encodeDriverStream(state, SPEED_1_DELAY, [](MotorDriver& d) {
    d.moveToPoint(HOME, {1000, 800, 500, 200, 50, 0});
  });
}
BENCHMARK(moveOfAxesEndingApart);

void jogOf200Steps(benchmark::State& state) {
  encodeDriverStream(state, SPEED_1_DELAY, [](MotorDriver& d) {
    d.jogMove(STEP_STROBE | AXIS_FINGER, STEP_STROBE | 4, 0, 200);
  });
}
BENCHMARK(jogOf200Steps);

void homing(benchmark::State& state) {
  encodeDriverStream(state, SPEED_1_DELAY, [](MotorDriver& d) { d.homeAxes(); });
}
BENCHMARK(homing);

}  // namespace
}  // namespace korva
