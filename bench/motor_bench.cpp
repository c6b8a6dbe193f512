// The motor driver on the real clock: the intervals between the writes to
// the motor port against what the iteration counts say, the move's length
// against the sum of its waits, and what the waiting costs the host. The
// program's clock runs beside pure spin (the machine's floor) and plain
// sleep on the same move. The simulated arm stands behind the ports, with
// no trace.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <deque>
#include <filesystem>
#include <thread>
#include <vector>

#include "drive/motor_driver.h"
#include "platform/clocks.h"
#include "platform/config.h"
#include "platform/headless_console.h"
#include "platform/platform.h"
#include "platform/sim_arm.h"
#include "platform/trace_ports.h"
#include "view/http_client.h"
#include "view/live_view.h"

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
// Longer than the clock's resync lag: the move starts on a fresh schedule.
constexpr std::chrono::milliseconds REST_BEFORE_MOVE{20};

// Notes when each write to the motor port leaves the program.
class TimedPorts : public Ports {
 public:
  explicit TimedPorts(Ports& inner) : inner_(inner) { writes.reserve(64 * 1024); }
  void outb(uint16_t port, uint8_t value) override {
    inner_.outb(port, value);
    writes.push_back(time_.now());
  }
  uint8_t inb(uint16_t port) override { return inner_.inb(port); }

  std::vector<Nanoseconds> writes;

 private:
  Ports& inner_;
  MonotonicTime time_;
};

// The driver on the simulated arm, each port write noted at the clock's
// time and at the host's; the live view follows the ports when given.
struct DriverBench {
  explicit DriverBench(Clock& clock, LiveView* view = nullptr)
      : arm(0x378, DEFAULT_SIM_SWITCHES, [] { return uint8_t{0xFF}; }),
        trace(arm, clock, nullptr, &record),
        followed(view != nullptr ? view->follow(trace, 0x378) : trace),
        timed(followed),
        files(std::filesystem::temp_directory_path(), DriveFolders{}),
        platform(screen, console, timed, clock, files),
        driver(platform) {
    driver.configureDriver(MOTOR_CARD_PORT, SPEED_DELAY);
  }

  SimArm arm;
  std::vector<PortAccess> record;
  TracePorts trace;
  Ports& followed;
  TimedPorts timed;
  Screen screen;
  HeadlessConsole console;
  DosFiles files;
  Platform platform;
  MotorDriver driver;
};

const AxisSteps FROM{};
const AxisSteps TO{MOVE_STEPS, 0, 0, 0, 0, 0};

// The move on the virtual clock: the time of each port write as the waits
// before it add up, and the sum of all the move's waits.
struct NominalMove {
  std::vector<Nanoseconds> writes;
  Nanoseconds waits;
};

NominalMove nominalMove() {
  VirtualClock clock;
  DriverBench bench(clock);
  bench.driver.moveToPoint(FROM, TO);
  NominalMove move{{}, std::chrono::microseconds{clock.nowMicroseconds()}};
  for (const PortAccess& access : bench.record)
    if (access.isWrite) move.writes.push_back(std::chrono::microseconds{access.us});
  return move;
}

double cpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double threadCpuSeconds() {
  return cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
}

double microsecondsOf(Nanoseconds t) {
  return static_cast<double>(t.count()) / 1e3;
}

// What the arm sees of the waits: each interval between two writes set
// against its nominal length, for the intervals that hold a wait. The
// shortest counts only intervals that hold a step wait: a stepper's pull-in
// rate bounds those, and a few-microsecond settle shows only the noise of
// timing it.
struct IntervalFigures {
  std::vector<double> errors;  // us, absolute
  double shortestStep = 1e9;   // fraction of nominal
};

IntervalFigures compareIntervals(const std::vector<Nanoseconds>& real,
                                 const std::vector<Nanoseconds>& nominal) {
  IntervalFigures figures;
  for (size_t i = 1; i < std::min(real.size(), nominal.size()); ++i) {
    const double expected = microsecondsOf(nominal[i] - nominal[i - 1]);
    if (expected == 0) continue;
    const double measured = microsecondsOf(real[i] - real[i - 1]);
    figures.errors.push_back(std::abs(measured - expected));
    if (expected >= SPEED_DELAY * ITERATION_US)
      figures.shortestStep = std::min(figures.shortestStep, measured / expected);
  }
  std::sort(figures.errors.begin(), figures.errors.end());
  return figures;
}

double percentile(const std::vector<double>& sorted, double fraction) {
  return sorted[static_cast<size_t>(fraction * static_cast<double>(sorted.size() - 1))];
}

// The move once, with its figures as the benchmark's counters.
void measureMove(benchmark::State& state, RealClock& clock, DriverBench& bench) {
  const NominalMove nominal = nominalMove();
  for (auto _ : state) {
    bench.timed.writes.clear();
    std::this_thread::sleep_for(REST_BEFORE_MOVE);
    clock.waitIterations(0);
    const Steady::time_point start = Steady::now();
    const double cpuStart = threadCpuSeconds();
    bench.driver.moveToPoint(FROM, TO);
    const double cpu = threadCpuSeconds() - cpuStart;
    const double real = std::chrono::duration<double>(Steady::now() - start).count();
    const double waits = std::chrono::duration<double>(nominal.waits).count();
    const IntervalFigures figures = compareIntervals(bench.timed.writes, nominal.writes);
    state.counters["p50_us"] = percentile(figures.errors, 0.5);
    state.counters["p99_us"] = percentile(figures.errors, 0.99);
    state.counters["max_us"] = figures.errors.back();
    state.counters["shortest"] = figures.shortestStep;
    state.counters["cpu_pct"] = 100 * cpu / real;
    state.counters["move_s"] = real;
    state.counters["waits_s"] = waits;
    state.counters["length_pct"] = 100 * (real / waits - 1);
    bench.arm.setPosition(AXIS_BASE, 0);
  }
}

// The 2000-step move of the base alone at speed 10, once, with the given
// way of waiting.
void BM_MoveOf2000StepsAtSpeed10(benchmark::State& state, WaitMethod method) {
  RealClock clock(method);
  DriverBench bench(clock);
  measureMove(state, clock, bench);
}

// Pages open on the view's event stream, read on one thread of their own
// until done; they come from several loopback addresses, as a class's
// browsers come from several machines.
class Pages {
 public:
  static constexpr int PAGES_PER_ADDRESS = 20;

  Pages(uint16_t port, const std::string& token, int count) {
    const std::string request =
        test::requestText("GET", "/events?t=" + token, "127.0.0.1:" + std::to_string(port));
    for (int i = 0; i < count; ++i) {
      pages_.emplace_back(port, 1 + i / PAGES_PER_ADDRESS);
      pages_.back().send(request);
    }
    reader_ = std::thread([this] { read(); });
  }
  ~Pages() { stop(); }
  // Ends the reading; the figures below are final then.
  void stop() {
    done_ = true;
    if (reader_.joinable()) reader_.join();
  }
  // State events received, over all pages.
  long stateEvents() const { return events_; }
  // Pages the server closed.
  int closed() const { return closed_; }
  double readerCpu() const { return readerCpu_; }

 private:
  void read() {
    std::vector<pollfd> polled;
    for (const test::HttpConnection& p : pages_) polled.push_back({p.fd(), POLLIN, 0});
    std::vector<size_t> counted(pages_.size(), 0);
    while (!done_) {
      if (poll(polled.data(), polled.size(), 50) <= 0) continue;
      for (size_t i = 0; i < pages_.size(); ++i) {
        if (polled[i].revents == 0) continue;
        if (!pages_[i].drain()) {
          polled[i].fd = -1;
          ++closed_;
        }
        // Counts the events that came, then forgets the text.
        const std::string& text = pages_[i].received();
        for (size_t at = text.find("event: state", counted[i]); at != std::string::npos;
             at = text.find("event: state", at + 1)) {
          ++events_;
          counted[i] = at + 1;
        }
      }
    }
    readerCpu_ = threadCpuSeconds();
  }

  std::deque<test::HttpConnection> pages_;
  std::thread reader_;
  std::atomic<bool> done_{false};
  std::atomic<long> events_{0};
  std::atomic<int> closed_{0};
  std::atomic<double> readerCpu_{0};
};

// The same move on the program's clock with the live view following the
// ports and range(0) pages connected to its event stream: the steps'
// figures beside those of project_clock, and what the server costs
// (view_cpu_pct, the process's CPU less the program's thread and the
// pages' reader).
void BM_MoveOf2000StepsWithTheLiveView(benchmark::State& state) {
  const std::string token = "benchmark-token-0123456789";
  LiveView view(nullptr, nullptr);
  std::string error;
  if (!view.start({"127.0.0.1", 0}, token, "", error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  Pages pages(view.address().port, token, static_cast<int>(state.range(0)));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the pages connect
  RealClock clock;
  DriverBench bench(clock, &view);
  const double processStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const double threadStart = threadCpuSeconds();
  const Steady::time_point start = Steady::now();
  measureMove(state, clock, bench);
  const double real = std::chrono::duration<double>(Steady::now() - start).count();
  const double program = threadCpuSeconds() - threadStart;
  pages.stop();
  const double server =
      cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart - program - pages.readerCpu();
  state.counters["view_cpu_pct"] = 100 * std::max(0.0, server) / real;
  state.counters["events_per_s"] =
      static_cast<double>(pages.stateEvents()) / real / static_cast<double>(state.range(0));
  state.counters["pages_closed"] = pages.closed();
}

BENCHMARK_CAPTURE(BM_MoveOf2000StepsAtSpeed10, project_clock, WaitMethod::SleepThenSpin)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MoveOf2000StepsAtSpeed10, pure_spin, WaitMethod::Spin)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MoveOf2000StepsAtSpeed10, plain_sleep, WaitMethod::Sleep)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_MoveOf2000StepsWithTheLiveView)
    ->Arg(1)
    ->Arg(200)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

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
