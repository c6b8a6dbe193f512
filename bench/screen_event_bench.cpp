// What the text screen costs the live view: the bytes of the screen event
// one jog key gives the pages (the whole program on the headless console,
// the simulator and the virtual clock, the screen copied where it is shown
// as the host does), and what that copy costs the program's thread each
// time the screen is shown.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <string>

#include "app/config.h"
#include "app/startup.h"
#include "platform/ports/clocks.h"
#include "platform/ports/sim_arm.h"
#include "platform/terminal/headless_console.h"
#include "trajectory/korva.h"
#include "view/screen_events.h"
#include "view/view_state.h"

namespace korva {
namespace {

// The splash, the automatic reference, teaching step by step: the jog;
// then one jog key of the base. Each is typed once the program asks for a
// key, as a user types after seeing the screen.
std::deque<std::string> keysToTheJogAndOneJog() {
  return {keys::ENTER, keys::f(1), keys::f(1), keys::f(1), "1"};
}

void BM_ScreenEventOfOneJogKey(benchmark::State& state) {
  char pattern[] = "/tmp/korva-screen-bench-XXXXXX";
  const std::filesystem::path folder = mkdtemp(pattern);
  size_t rowsBytes = 0, wholeBytes = 0, rowsChanged = 0;
  for (auto _ : state) {
    VirtualClock clock;
    SimArm arm(0x378, DEFAULT_SIM_SWITCHES, [] { return uint8_t{0xFF}; });
    Screen screen;
    HeadlessConsole console;
    DosFiles files(folder, DriveFolders{});
    Platform platform(screen, console, arm, clock, files);
    Korva k(platform);
    ViewState view;
    ScreenEvents events;
    watchWork(k);
    platform.addObserver({.screenShown = [&] { view.showScreen(screen); }});
    // The event due at each key wait: the last one is the jog key's.
    std::string last;
    std::deque<std::string> keysDue = keysToTheJogAndOneJog();
    platform.addObserver({.waitingForKey = [&] {
      if (auto data = events.changes(view)) last = *data;
      if (console.keysLeft() == 0 && !keysDue.empty()) {
        console.type(keysDue.front());
        keysDue.pop_front();
      }
    }});
    try {
      runKorva(k, {});
    } catch (const HeadlessKeysExhausted&) {
    }
    rowsBytes = last.size();
    wholeBytes = events.whole().size();
    rowsChanged = 0;
    for (size_t at = last.find("\":\""); at != std::string::npos; at = last.find("\":\"", at + 1))
      ++rowsChanged;
  }
  std::filesystem::remove_all(folder);
  state.counters["jog_event_bytes"] = static_cast<double>(rowsBytes);
  state.counters["jog_rows_changed"] = static_cast<double>(rowsChanged);
  state.counters["whole_screen_bytes"] = static_cast<double>(wholeBytes);
}

// One cell changed, then, with_copy, the screen copied for the pages as
// it is shown: the difference between the two is the copy's cost.
void BM_ScreenChange(benchmark::State& state, bool copied) {
  Screen screen;
  ViewState view;
  int n = 0;
  for (auto _ : state) {
    screen.gotoXY(1 + n % 70, 5);
    screen.write(std::to_string(n++ % 10));
    if (copied) view.showScreen(screen);
    benchmark::DoNotOptimize(screen.version());
  }
}

BENCHMARK(BM_ScreenEventOfOneJogKey)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScreenChange, alone, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ScreenChange, with_copy, true)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace korva
