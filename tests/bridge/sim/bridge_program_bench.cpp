// The whole program on the bridge board during a long playback move: the
// pins' intervals against the program's own trace on the virtual clock (in
// simulated time), the board's underruns, the move's length, the program's
// CPU and the link's bytes per step, at speeds 1 and 10, on a quiet machine
// and beside 15 busy processes at normal priority, with no privilege.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "arm_on_pins.h"
#include "host.h"
#include "lesson.h"
#include "platform/dos/ports.h"
#include "protocol.h"
#include "pty_relay.h"

using namespace korva::bridge;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int BUSY_PROCESSES = 15;
constexpr double TOLERANCE_US = 5;
constexpr int JOG_STEPS = 1000;
constexpr int JOGS = 2;
// Divisor for the link's bytes in the table: 2 jogs of 1000 steps give 2000, so 16000 bytes print
// as 8.000. toALongMove gets JOGS but not JOG_STEPS, so the figure holds only while its jogs are
// that long.
constexpr int MOVE_STEPS = JOGS * JOG_STEPS;  // of the base
const Step THE_MOVE = {"F2", PLAYBACK_BAR};

// play returns an empty text on success. A failure goes to stderr, which keeps the table on stdout
// whole.
bool played(KorvaSession& s, const std::vector<Step>& steps) {
  const std::string failed = play(s, steps);
  if (!failed.empty()) std::fprintf(stderr, "%s\n", failed.c_str());
  return failed.empty();
}

// The user and system time of a process, in seconds.
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string field;
  // The name in parentheses holds no blank here ("korva").
  for (int i = 1; i < 14 && in >> field;) ++i;
  // The loop above skips 13 fields, so these are the 14th and 15th, counted in clock ticks. If the
  // file can't be read both stay 0.
  unsigned long long user = 0, system = 0;
  in >> user >> system;
  return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

// The load lasts as long as the object: the destructor kills the children, then reaps them.
class BusyProcesses {
 public:
  explicit BusyProcesses(int n) {
    for (int i = 0; i < n; ++i) {
      const pid_t child = ::fork();
      if (child == 0) {
        volatile unsigned long spins = 0;
        // The volatile counter keeps the compiler from dropping the loop.
        for (;;) spins = spins + 1;
      }
      children_.push_back(child);
    }
  }
  ~BusyProcesses() {
    for (const pid_t child : children_) ::kill(child, SIGKILL);
    for (const pid_t child : children_) ::waitpid(child, nullptr, 0);
  }

 private:
  std::vector<pid_t> children_;
};

// Plays the keys that measure plays, in the same order, so that a change has the same index here
// and on the pins. Returns an empty list if the session fails.
std::vector<NominalChange> referenceChanges(int speed) {
  KorvaSession s({"KORVA_CLOCK=virtual", "KORVA_TRACE=trace.txt"});
  std::vector<Step> steps = toALongMove(speed, JOGS);
  steps.push_back(THE_MOVE);
  const std::vector<Step> end = toTheEnd();
  steps.insert(steps.end(), end.begin(), end.end());
  if (!played(s, steps)) return {};
  return nominalChanges(readTrace(s.file("trace.txt")), korva::MOTOR_CARD_PORT);
}

template <typename T>
std::vector<T> slice(const std::vector<T>& v, size_t from, size_t to) {
  // Both ends are clamped: 5 to 9 of a vector of 7 gives elements 5 and 6.
  return {v.begin() + long(std::min(from, v.size())), v.begin() + long(std::min(to, v.size()))};
}

// Prints one table row, or none if a step of the session fails.
void measure(const char* mcu, int speed, bool loaded, const std::vector<NominalChange>& ref) {
  SimBoard board(mcu);
  ArmOnPins arm(board);
  PtyRelay relay(board);
  const bool realTime = relay.keepAheadOfTheLoad();
  size_t first = 0, last = 0;
  uint64_t bytes = 0;
  double cpu = 0, seconds = 0, lagMs = 0;
  {
    KorvaSession s(bridgeVariables(relay, board.isMega()));
    if (!played(s, toALongMove(speed, JOGS))) return;
    {
      // Scoped to this block, so the load covers the move but neither the jogs before it nor the
      // way out.
      std::unique_ptr<BusyProcesses> busy;
      if (loaded) busy = std::make_unique<BusyProcesses>(BUSY_PROCESSES);
      first = relay.motorChanges();
      const uint64_t bytesBefore = relay.bytesToBoard();
      const double cpuBefore = cpuSeconds(s.pid());
      // The result is dropped: this clears the lag of the preparation, so the later call tells the
      // move's alone.
      relay.takeWorstLagUs();
      const auto start = Steady::now();
      s.send(THE_MOVE.key);
      // Gives the key time to act before settle looks at the screen. The pause counts in the
      // measured time.
      std::this_thread::sleep_for(100ms);
      if (!s.settle(THE_MOVE.shown, 120s)) return;
      seconds = std::chrono::duration<double>(Steady::now() - start).count();
      cpu = cpuSeconds(s.pid()) - cpuBefore;
      bytes = relay.bytesToBoard() - bytesBefore;
      last = relay.motorChanges();
      lagMs = double(relay.takeWorstLagUs()) / 1000;
    }
    if (!played(s, toTheEnd())) return;
  }
  // The relay lets go of the board before Host talks to it and before its records are read.
  relay.stop();
  Host host(board);
  host.request(BRIDGE_HELLO);
  const Frame status = host.request(BRIDGE_STATUS);

  // The same indices cut both lists, which lines them up only if both runs made equally many
  // changes before the move.
  const PinComparison c =
      comparePins(slice(board.motor, first, last), slice(ref, first, last), TOLERANCE_US);
  // What came from the host while the pins waited longest.
  if (c.worstUs() > TOLERANCE_US) {
    // worstAt counts from the slice's start: with first 4000 and worstAt 120, the gap lies between
    // changes 4119 and 4120.
    const uint64_t from = board.motor[first + c.worstAt - 1].cycle;
    const uint64_t to = board.motor[first + c.worstAt].cycle;
    unsigned queued = 0, asked = 0;
    // Two zeros would mean that no frame arrived during the gap.
    for (const Frame& f : board.fromHost)
      if (f.cycle > from && f.cycle < to) ++(f.type() == BRIDGE_QUEUE ? queued : asked);
    std::fprintf(stderr, "%s speed %d%s: the worst gap, %.0f us, saw %u queue frames, %u others\n",
                 mcu, speed, loaded ? " loaded" : "", double(to - from) / CYCLES_PER_US, queued,
                 asked);
  }
  // The values follow the order of main's heading. The pause above keeps seconds from being 0.
  std::printf(
      "| %s | %d | %s | %zu | %s | %.2f | %.2f | %zu | %u | %+.1f | %.2f %% | %.3f | %.1f%s |\n",
      mcu, speed, loaded ? "15 busy" : "quiet", c.changes, c.sameSequence ? "yes" : "NO", c.p99Us(),
      c.worstUs(), c.hostGaps, status.u16(STATUS_UNDERRUNS), c.lengthErrorUs, 100 * cpu / seconds,
      double(bytes) / MOVE_STEPS, lagMs, realTime ? "" : " (no real-time)");
  std::fflush(stdout);
}

}  // namespace

int main() {
  std::printf(
      "| board | speed | load | pin changes | sequence exact | p99 error (us) | worst (us) | host "
      "gaps | underruns | length error (us) | KORVA's CPU | link bytes per step | simulation's "
      "worst lag "
      "(ms) |\n"
      "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const int speed : {1, 10}) {
    // One reference serves the four runs at its speed, since it depends on neither board nor load.
    const std::vector<NominalChange> ref = referenceChanges(speed);
    for (const char* mcu : {"atmega2560", "atmega328p"})
      for (const bool loaded : {false, true}) measure(mcu, speed, loaded, ref);
  }
}
