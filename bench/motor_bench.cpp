// The motor driver on the real clock: the intervals between the writes to
// the motor port against what the iteration counts say, the move's length
// against the sum of its waits, and what the waiting costs the host. The
// program's clock runs beside pure spin (the machine's floor) and plain
// sleep on the same move. The simulated arm stands behind the ports, with
// no trace.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <deque>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "app/config.h"
#include "drive/motor_driver.h"
#include "files/work_copy.h"
#include "platform/dos/platform.h"
#include "platform/ports/clocks.h"
#include "platform/ports/port_follower.h"
#include "platform/ports/sim_arm.h"
#include "platform/ports/trace_ports.h"
#include "platform/terminal/headless_console.h"
#include "trajectory/korva.h"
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
        followed(follow(view)),
        timed(followed),
        files(std::filesystem::temp_directory_path(), DriveFolders{}),
        platform(screen, console, timed, clock, files),
        driver(platform) {
    driver.configureDriver(MOTOR_CARD_PORT, SPEED_DELAY);
  }

  SimArm arm;
  std::vector<PortAccess> record;
  TracePorts trace;
  std::optional<PortFollower> follower;
  Ports& followed;
  TimedPorts timed;
  Screen screen;
  HeadlessConsole console;
  DosFiles files;
  Platform platform;
  MotorDriver driver;

 private:
  Ports& follow(LiveView* view) {
    if (view == nullptr) return trace;
    return follower.emplace(trace, view->state(), 0x378);
  }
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

// Busy processes beside the benchmark, one spinning loop each, from
// construction to destruction; they take the normal policy whatever the
// benchmark's thread runs under later.
class BusyLoad {
 public:
  static constexpr int PROCESSES = 15;
  static constexpr std::chrono::milliseconds SETTLE{300};

  explicit BusyLoad(bool on) {
    if (!on) return;
    for (int i = 0; i < PROCESSES; ++i) {
      const pid_t child = fork();
      if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        volatile uint64_t spins = 0;
        while (true) spins = spins + 1;
      }
      if (child > 0) children_.push_back(child);
    }
    std::this_thread::sleep_for(SETTLE);
  }
  ~BusyLoad() {
    for (pid_t child : children_) kill(child, SIGKILL);
    for (pid_t child : children_) waitpid(child, nullptr, 0);
  }
  BusyLoad(const BusyLoad&) = delete;
  BusyLoad& operator=(const BusyLoad&) = delete;

 private:
  std::vector<pid_t> children_;
};

// The calling thread under SCHED_FIFO at the program's priority while it
// lives, when asked and allowed; `taken` says whether it was.
class FifoPriority {
 public:
  static constexpr int PRIORITY = 20;

  explicit FifoPriority(bool on) {
    const sched_param fifo{PRIORITY};
    taken = on && sched_setscheduler(0, SCHED_FIFO, &fifo) == 0;
    if (taken) mlockall(MCL_CURRENT);
  }
  ~FifoPriority() {
    const sched_param normal{0};
    if (taken) sched_setscheduler(0, SCHED_OTHER, &normal);
  }
  FifoPriority(const FifoPriority&) = delete;
  FifoPriority& operator=(const FifoPriority&) = delete;

  bool taken = false;
};

double loadAverage() {
  double load = 0;
  return getloadavg(&load, 1) == 1 ? load : -1;
}

// The move once per iteration, with its figures as the benchmark's
// counters: those of the worst move where several run in a row.
void measureMove(benchmark::State& state, RealClock& clock, DriverBench& bench,
                 MotorDriver& driver) {
  const NominalMove nominal = nominalMove();
  double worstCpu = 0;
  double worstP99 = 0;
  double worstLength = 0;
  double restarts = 0;
  state.counters["load_avg"] = loadAverage();
  for (auto _ : state) {
    bench.timed.writes.clear();
    std::this_thread::sleep_for(REST_BEFORE_MOVE);
    clock.waitIterations(0);
    const uint64_t restartsBefore = clock.restarts();
    const Steady::time_point start = Steady::now();
    const double cpuStart = threadCpuSeconds();
    driver.moveToPoint(FROM, TO);
    const double cpu = threadCpuSeconds() - cpuStart;
    const double real = std::chrono::duration<double>(Steady::now() - start).count();
    const double waits = std::chrono::duration<double>(nominal.waits).count();
    const IntervalFigures figures = compareIntervals(bench.timed.writes, nominal.writes);
    worstCpu = std::max(worstCpu, 100 * cpu / real);
    worstP99 = std::max(worstP99, percentile(figures.errors, 0.99));
    const double length = 100 * (real / waits - 1);
    if (std::abs(length) > std::abs(worstLength)) worstLength = length;
    restarts += static_cast<double>(clock.restarts() - restartsBefore);
    state.counters["p50_us"] = percentile(figures.errors, 0.5);
    state.counters["max_us"] = figures.errors.back();
    state.counters["shortest"] = figures.shortestStep;
    state.counters["move_s"] = real;
    state.counters["waits_s"] = waits;
    bench.arm.setPosition(AXIS_BASE, 0);
  }
  state.counters["p99_us"] = worstP99;
  state.counters["cpu_pct"] = worstCpu;
  state.counters["length_pct"] = worstLength;
  state.counters["dropped"] = restarts;
}

// How a row of the move waits, and beside what.
struct MoveRow {
  WaitMethod method;
  bool fifo;    // SCHED_FIFO for the thread that steps
  bool loaded;  // BusyLoad::PROCESSES busy processes beside it
};

// The 2000-step move of the base alone at speed 10, with the given way of
// waiting, once per iteration.
void BM_MoveOf2000StepsAtSpeed10(benchmark::State& state, MoveRow row) {
  BusyLoad load(row.loaded);
  FifoPriority priority(row.fifo);
  if (row.fifo && !priority.taken) {
    state.SkipWithError("SCHED_FIFO is not allowed here");
    return;
  }
  RealClock clock(row.method);
  DriverBench bench(clock);
  measureMove(state, clock, bench, bench.driver);
}

// The same move on the program's clock, made by the program's own driver
// with its trajectory of 1001 points changed just before it: with the
// recovery copies on, the copy is written before the move starts (copies:
// how many); off, nothing is. The steps' figures of the two side by side.
void BM_MoveOf2000StepsWithRecovery(benchmark::State& state, bool recovery) {
  RealClock clock;
  DriverBench bench(clock);
  Korva k(bench.platform);
  k.driver.configureDriver(MOTOR_CARD_PORT, SPEED_DELAY);
  Trajectory& t = k.trajectory;
  for (int p = 1; p <= MAX_POINT; ++p) t.points[p].steps = {static_cast<int16_t>(p), 0, 0, 0, 0, 0};
  t.pointCount = MAX_POINT;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / "korva-motor-bench-recovery";
  if (recovery) enableRecovery(k.recovery, folder, std::filesystem::temp_directory_path());
  offerRecoveredWork(k);
  const WorkCopy copy = workCopyOf(k);
  k.driver.beforeMove = [&] {
    ++t.points[MAX_POINT].pause;
    keepWorkCopy(copy);
  };
  measureMove(state, clock, bench, k.driver);
  state.counters["copies"] = std::filesystem::exists(folder) ? 1 : 0;
  std::filesystem::remove_all(folder);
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

// What the program's thread hands the live view where a screen is shown
// and a point's directives run (never during a move): the progress, the
// screen changed, a decision. The time it took, in us.
class HandOver {
 public:
  explicit HandOver(ViewState& state) : state_(state) {}
  double operator()() {
    ++count_;
    screen_.gotoXY(1, 1 + count_ % 25);
    screen_.write("Point " + std::to_string(count_));
    const DirectiveDecision decision{
        static_cast<int16_t>(count_ % 1000),    "E0 E1 &", true, 0xFE, 1, 0, 0, 0,
        static_cast<int16_t>(count_ % 1000 + 1)};
    const Steady::time_point start = Steady::now();
    state_.setProgress(static_cast<int16_t>(count_ % 1000), 1000, 1, "L E C T U R E");
    state_.showScreen(screen_);
    state_.addDecision(decision);
    return std::chrono::duration<double, std::micro>(Steady::now() - start).count();
  }

 private:
  ViewState& state_;
  Screen screen_;
  int count_ = 0;
};

constexpr const char* BENCH_TOKEN = "benchmark-token-0123456789";

// The live view listening on a free loopback port, for the rows below.
bool startView(benchmark::State& state, LiveView& view) {
  const Status started = view.start({"127.0.0.1", 0}, BENCH_TOKEN, "");
  if (started) return true;
  state.SkipWithError(started.message().c_str());
  return false;
}

// The same move on the program's clock with the live view following the
// ports and range(0) pages connected to its event stream, the program's
// thread handing the view its state before each move: the steps' figures
// beside those of project_clock, and what the server costs (view_cpu_pct,
// the process's CPU less the program's thread and the pages' reader).
void BM_MoveOf2000StepsWithTheLiveView(benchmark::State& state) {
  LiveView view(nullptr, nullptr);
  if (!startView(state, view)) return;
  Pages pages(view.address().port, BENCH_TOKEN, static_cast<int>(state.range(0)));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the pages connect
  RealClock clock;
  DriverBench bench(clock, &view);
  HandOver handOver(view.state());
  double longestHandOver = 0;
  bench.driver.beforeMove = [&] { longestHandOver = std::max(longestHandOver, handOver()); };
  const double processStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const double threadStart = threadCpuSeconds();
  const Steady::time_point start = Steady::now();
  measureMove(state, clock, bench, bench.driver);
  const double real = std::chrono::duration<double>(Steady::now() - start).count();
  const double program = threadCpuSeconds() - threadStart;
  pages.stop();
  const double server =
      cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart - program - pages.readerCpu();
  state.counters["view_cpu_pct"] = 100 * std::max(0.0, server) / real;
  state.counters["events_per_s"] =
      state.range(0) == 0
          ? 0
          : static_cast<double>(pages.stateEvents()) / real / static_cast<double>(state.range(0));
  state.counters["pages_closed"] = pages.closed();
  state.counters["handover_max_us"] = longestHandOver;
}

// The program's side of the view's lock alone: the hand-over above a
// thousand times a second for three seconds, under SCHED_FIFO where
// allowed (fifo), while range(0) pages read the streams and the server
// reads the state on every beat. A server holding the program's thread up
// on the lock would show in handover_p99_us and handover_max_us.
void BM_HandOverToTheLiveView(benchmark::State& state) {
  constexpr int HAND_OVERS = 3000;
  LiveView view(nullptr, nullptr);
  if (!startView(state, view)) return;
  Pages pages(view.address().port, BENCH_TOKEN, static_cast<int>(state.range(0)));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the pages connect
  FifoPriority priority(true);
  HandOver handOver(view.state());
  std::vector<double> took;
  took.reserve(HAND_OVERS);
  const Steady::time_point start = Steady::now();
  for (auto _ : state) {
    for (int i = 0; i < HAND_OVERS; ++i) {
      took.push_back(handOver());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  const double real = std::chrono::duration<double>(Steady::now() - start).count();
  pages.stop();
  std::sort(took.begin(), took.end());
  state.counters["fifo"] = priority.taken ? 1 : 0;
  state.counters["handover_p50_us"] = percentile(took, 0.5);
  state.counters["handover_p99_us"] = percentile(took, 0.99);
  state.counters["handover_max_us"] = took.back();
  state.counters["events_per_s"] =
      state.range(0) == 0
          ? 0
          : static_cast<double>(pages.stateEvents()) / real / static_cast<double>(state.range(0));
  state.counters["pages_closed"] = pages.closed();
}

// Five moves in a row for the program's clock, one for the others; the
// loaded rows start and stop their own load.
BENCHMARK_CAPTURE(BM_MoveOf2000StepsAtSpeed10, project_clock,
                  MoveRow{WaitMethod::SleepThenSpin, false, false})
    ->Iterations(5)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MoveOf2000StepsAtSpeed10, project_clock_fifo,
                  MoveRow{WaitMethod::SleepThenSpin, true, false})
    ->Iterations(5)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MoveOf2000StepsAtSpeed10, pure_spin, MoveRow{WaitMethod::Spin, false, false})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MoveOf2000StepsAtSpeed10, plain_sleep,
                  MoveRow{WaitMethod::Sleep, false, false})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MoveOf2000StepsAtSpeed10, fifo_sleep, MoveRow{WaitMethod::Sleep, true, false})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MoveOf2000StepsAtSpeed10, loaded_project_clock_fifo,
                  MoveRow{WaitMethod::SleepThenSpin, true, true})
    ->Iterations(5)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MoveOf2000StepsAtSpeed10, loaded_fifo_sleep,
                  MoveRow{WaitMethod::Sleep, true, true})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MoveOf2000StepsAtSpeed10, loaded_project_clock,
                  MoveRow{WaitMethod::SleepThenSpin, false, true})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MoveOf2000StepsAtSpeed10, loaded_pure_spin,
                  MoveRow{WaitMethod::Spin, false, true})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MoveOf2000StepsWithRecovery, copies_off, false)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MoveOf2000StepsWithRecovery, copies_on, true)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_MoveOf2000StepsWithTheLiveView)
    ->Arg(0)
    ->Arg(1)
    ->Arg(200)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_HandOverToTheLiveView)
    ->Arg(0)
    ->Arg(200)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// What the start-up calibration counts, as it counts it, with and without
// the busy processes beside it: the time requests of one whole second of
// the time of day, the quotient round(count / 300) that scales the step
// wait, and how long the counting took.
void BM_CalibrationCount(benchmark::State& state, bool loaded) {
  BusyLoad load(loaded);
  state.counters["load_avg"] = loadAverage();
  for (auto _ : state) {
    RealClock clock;
    const Steady::time_point start = Steady::now();
    const int first = clock.readSeconds();
    int kept;
    do {
      kept = clock.readSeconds();
    } while (kept == first);
    int count = 0;
    do {
      ++count;
    } while (clock.readSeconds() == kept);
    state.counters["requests"] = count;
    state.counters["quotient"] = std::round(count / 300.0);
    state.counters["took_ms"] =
        std::chrono::duration<double, std::milli>(Steady::now() - start).count();
  }
}
BENCHMARK_CAPTURE(BM_CalibrationCount, quiet, false)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_CalibrationCount, loaded, true)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace korva
