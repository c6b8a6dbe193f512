// What one key in the editor costs the user's terminal: the edit command
// runs on the real terminal layer (ncurses) inside a pseudo-terminal, and
// the bytes it sends after each key are counted.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/config.h"
#include "editor/edit_command.h"
#include "platform/ports/clocks.h"
#include "platform/ports/sim_arm.h"
#include "platform/terminal/terminal_console.h"
#include "trajectory/korva.h"

namespace korva {
namespace {

// Sent by the program each time it waits for a key, so the bench knows the
// drawing for the last key is complete; never part of ncurses' output.
const std::string MARK = "\x01\x02korva-mark\x02\x01";

std::string ctrl(char letter) {
  return std::string(1, static_cast<char>(letter - 'A' + 1));
}

struct Step {
  std::string label;  // empty: getting into place, not measured
  std::string keys;
};

std::vector<Step> script() {
  std::vector<Step> s = {{"", "BENCH.TXT\r"}};
  const auto times = [&](int n, const std::string& label, const std::string& keys) {
    for (int i = 0; i < n; ++i) s.push_back({label, keys});
  };
  times(5, "cursor_right", ctrl('D'));
  times(5, "cursor_down", ctrl('X'));
  times(5, "type_mid_line", "a");
  times(3, "backspace", "\x7f");
  s.push_back({"", ctrl('Q') + "D"});
  times(5, "type_at_line_end", "b");
  times(9, "", ctrl('X'));  // to the last row of the page
  times(5, "scroll_down_line", ctrl('X'));
  times(14, "", ctrl('E'));  // to the first row of the page
  times(5, "scroll_up_line", ctrl('E'));
  times(3, "enter_mid_text", "\r");
  times(3, "delete_line", ctrl('Y'));
  times(2, "page_down", ctrl('C'));
  s.push_back({"", ctrl('K') + "Q"});
  s.push_back({"", "N"});
  return s;
}

std::string programText() {
  std::string text;
  for (int i = 1; i <= 80; ++i)
    text += "SI (E1 & ^E2) | E" + std::to_string(i % 8 + 1) + " ALORS " + std::to_string(i) +
            " SINON " + std::to_string(i + 1) + " \"point " + std::to_string(i) + "\"\n";
  return text;
}

// The terminal side of the pseudo-terminal: types the steps a key at a
// time, each once the drawing for the one before is complete, and counts
// the bytes that came back for each step.
class Terminal {
 public:
  explicit Terminal(int master) : master_(master) {}

  void drive(const std::vector<Step>& steps, std::vector<size_t>& costs) {
    if (!untilMark()) return;
    for (const Step& step : steps) {
      size_t cost = 0;
      for (char key : step.keys) {
        if (::write(master_, &key, 1) != 1 || !untilMark()) return;
        cost += lastCost_;
      }
      costs.push_back(cost);
    }
  }

 private:
  // Reads up to the next mark; lastCost_ is what came before it.
  bool untilMark() {
    size_t mark;
    char buffer[4096];
    while ((mark = pending_.find(MARK)) == std::string::npos) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      pending_.append(buffer, static_cast<size_t>(n));
    }
    lastCost_ = mark;
    pending_.erase(0, mark + MARK.size());
    return true;
  }

  int master_;
  std::string pending_;
  size_t lastCost_ = 0;
};

void BM_EditorBytesPerKey(benchmark::State& state, const char* term) {
  const std::vector<Step> steps = script();
  std::map<std::string, size_t> most;
  for (auto _ : state) {
    int master = -1, slave = -1;
    winsize size{};
    size.ws_row = SCREEN_ROWS;
    size.ws_col = SCREEN_COLUMNS;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
      state.SkipWithError("no pseudo-terminal");
      return;
    }
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "korva-redraw";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "BENCH.TXT") << programText();

    std::fflush(stdout);
    const int savedIn = ::dup(STDIN_FILENO), savedOut = ::dup(STDOUT_FILENO);
    ::dup2(slave, STDIN_FILENO);
    ::dup2(slave, STDOUT_FILENO);
    ::setenv("TERM", term, 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);

    std::vector<size_t> costs;
    Terminal side(master);
    std::thread terminal([&] { side.drive(steps, costs); });
    {
      VirtualClock clock;
      SimArm arm(0x378, DEFAULT_SIM_SWITCHES, [] { return uint8_t{0xFF}; });
      Screen screen;
      KeyInbox pageKeys;
      TerminalConsole console(pageKeys);
      DosFiles files(folder, DriveFolders{});
      Platform platform(screen, console, arm, clock, files);
      const auto markKey = [] {
        if (::write(STDOUT_FILENO, MARK.data(), MARK.size()) < 0) std::abort();
      };
      platform.addObserver({.waitingForKey = markKey});
      Korva k(platform);
      console.beginFullScreen();
      editProgramText(k, k.recovery);
      markKey();  // the mark for the last key, which no wait follows
      terminal.join();
      console.endFullScreen();
    }
    std::fflush(stdout);
    ::dup2(savedIn, STDIN_FILENO);
    ::dup2(savedOut, STDOUT_FILENO);
    ::close(savedIn);
    ::close(savedOut);
    ::close(slave);
    ::close(master);
    std::filesystem::remove_all(folder);

    for (size_t i = 0; i < costs.size(); ++i)
      if (!steps[i].label.empty()) most[steps[i].label] = std::max(most[steps[i].label], costs[i]);
  }
  for (const auto& [label, bytes] : most)
    state.counters[label + "_bytes"] = static_cast<double>(bytes);
}
// With and without background colour erase: without it, blanks in a
// colour must be sent as spaces.
BENCHMARK_CAPTURE(BM_EditorBytesPerKey, xterm_bce, "xterm-256color")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditorBytesPerKey, tmux_no_bce, "tmux-256color")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// What nano sends the same terminal to scroll the same text by a line:
// the yardstick for scroll_down_line and scroll_up_line. nano gives no
// mark, so a key's bytes are those that come before it falls quiet.
constexpr int QUIET_MS = 200;
constexpr int NANO_TEXT_ROWS = SCREEN_ROWS - 4;  // title, status and two help rows

size_t bytesUntilQuiet(int master) {
  size_t bytes = 0;
  char buffer[4096];
  pollfd fd{master, POLLIN, 0};
  while (::poll(&fd, 1, QUIET_MS) > 0) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes += static_cast<size_t>(n);
  }
  return bytes;
}

void BM_NanoBytesPerScroll(benchmark::State& state, const char* term) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "korva-nano.txt";
  std::ofstream(file) << programText();
  for (auto _ : state) {
    int master = -1;
    winsize size{};
    size.ws_row = SCREEN_ROWS;
    size.ws_col = SCREEN_COLUMNS;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) {
      state.SkipWithError("no pseudo-terminal");
      return;
    }
    if (child == 0) {
      ::setenv("TERM", term, 1);
      ::setenv("LC_ALL", "C.UTF-8", 1);
      ::execlp("nano", "nano", "--ignorercfiles", "--view", file.c_str(), nullptr);
      ::_exit(127);
    }
    const auto key = [&](const std::string& keys) {
      if (::write(master, keys.data(), keys.size()) < 0) return size_t{0};
      return bytesUntilQuiet(master);
    };
    if (bytesUntilQuiet(master) == 0) {
      state.SkipWithError("nano did not start (apt-get install nano)");
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
      ::close(master);
      return;
    }
    const std::string down = ctrl('N'), up = ctrl('P');
    for (int i = 1; i < NANO_TEXT_ROWS; ++i) key(down);  // to the last row
    size_t downMost = 0, upMost = 0;
    for (int i = 0; i < 5; ++i) downMost = std::max(downMost, key(down));
    for (int i = 1; i < NANO_TEXT_ROWS; ++i) key(up);  // to the first row
    for (int i = 0; i < 5; ++i) upMost = std::max(upMost, key(up));
    key(ctrl('X'));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(master);
    state.counters["scroll_down_line_bytes"] = static_cast<double>(downMost);
    state.counters["scroll_up_line_bytes"] = static_cast<double>(upMost);
  }
  std::filesystem::remove(file);
}
BENCHMARK_CAPTURE(BM_NanoBytesPerScroll, xterm_bce, "xterm-256color")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NanoBytesPerScroll, tmux_no_bce, "tmux-256color")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korva
