// Key latency in a real terminal: the built program runs on a pseudo
// terminal, waits at its splash screen, and is sent one key; the time to the
// first byte it draws in answer is measured. Esc waits the escape delay
// (is anything following it?); F1 is a whole sequence and need not.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace korva {
namespace {

using Steady = std::chrono::steady_clock;

constexpr int QUIET_MS = 200;  // no output for this long: the splash is drawn
constexpr int START_TIMEOUT_MS = 10000;
constexpr int ANSWER_TIMEOUT_MS = 1000;

// Whether the master end has output within timeoutMs.
bool outputWithin(int master, int timeoutMs) {
  pollfd p{master, POLLIN, 0};
  return poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN) != 0;
}

void drain(int master) {
  char buffer[4096];
  while (outputWithin(master, 0) && read(master, buffer, sizeof buffer) > 0) {
  }
}

class ProgramOnPty {
 public:
  ProgramOnPty() {
    char pattern[] = "/tmp/korva-bench-XXXXXX";
    folder_ = mkdtemp(pattern);
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (chdir(folder_.c_str()) != 0) _exit(127);
      for (const char* v : {"ESCDELAY", "KORVA_TRACE", "KORVA_SIM_STATE", "KORVA_SIM_INPUTS"})
        unsetenv(v);
      setenv("TERM", "xterm-256color", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      setenv("KORVA_CLOCK", "virtual", 1);
      setenv("KORVA_RECOVERY", "off", 1);
      execl(KORVA_BINARY, KORVA_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~ProgramOnPty() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      drain(master_);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    std::filesystem::remove_all(folder_);
  }

  // Reads everything the program draws until it has been quiet a while.
  bool waitUntilQuiet() {
    auto deadline = Steady::now() + std::chrono::milliseconds(START_TIMEOUT_MS);
    bool any = false;
    char buffer[4096];
    while (Steady::now() < deadline) {
      if (!outputWithin(master_, QUIET_MS)) return any;
      any = read(master_, buffer, sizeof buffer) > 0 || any;
    }
    return false;
  }

  // Seconds from writing the key to the first byte of the answer; negative
  // when none came.
  double answerTime(std::string_view key) {
    auto start = Steady::now();
    if (write(master_, key.data(), key.size()) != static_cast<ssize_t>(key.size())) return -1;
    if (!outputWithin(master_, ANSWER_TIMEOUT_MS)) return -1;
    return std::chrono::duration<double>(Steady::now() - start).count();
  }

  bool started() const { return pid_ > 0 && master_ >= 0; }

 private:
  std::filesystem::path folder_;
  int master_ = -1;
  pid_t pid_ = -1;
};

void BM_FirstOutputAfterKeyAtTheSplash(benchmark::State& state, std::string_view key) {
  for (auto _ : state) {
    ProgramOnPty program;
    if (!program.started() || !program.waitUntilQuiet()) {
      state.SkipWithError("the program did not start on the pseudo terminal");
      return;
    }
    double seconds = program.answerTime(key);
    if (seconds < 0) {
      state.SkipWithError("no answer to the key");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

BENCHMARK_CAPTURE(BM_FirstOutputAfterKeyAtTheSplash, Esc, std::string_view("\x1b"))
    ->UseManualTime()
    ->Iterations(20)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstOutputAfterKeyAtTheSplash, F1, std::string_view("\x1bOP"))
    ->UseManualTime()
    ->Iterations(20)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korva
