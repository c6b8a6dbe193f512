// The recovery copy of a full trajectory (1001 points with a compiled
// program on every point): one write, temporary file, fsync, rename and
// fsync of the folder included, on the disk of the system's temporary
// folder; and the look at the work when nothing changed, which every key
// wait and every move pays.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include "app/config.h"
#include "files/work_copy.h"
#include "ioprog/tdc_file.h"
#include "platform/ports/clocks.h"
#include "platform/ports/sim_arm.h"
#include "platform/terminal/headless_console.h"
#include "trajectory/korva.h"

namespace korva {
namespace {

namespace fs = std::filesystem;

// The disk of the temporary folder, or memory, where a flush costs nothing
// and only the program's own work is left.
const fs::path IN_MEMORY = "/dev/shm";

fs::path benchFolder(bool inMemory) {
  const fs::path base =
      inMemory && fs::is_directory(IN_MEMORY) ? IN_MEMORY : fs::temp_directory_path();
  return base / ("korva-recovery-bench-" + std::to_string(::getpid()));
}

struct RecoveryBench {
  RecoveryBench(bool withProgram, bool inMemory)
      : folder(benchFolder(inMemory)),
        arm(0x378, DEFAULT_SIM_SWITCHES, [] { return uint8_t{0xFF}; }),
        files(fs::temp_directory_path(), DriveFolders{}),
        platform(screen, console, arm, clock, files),
        k(platform) {
    std::mt19937 random(1001);
    std::uniform_int_distribution<int> steps(-3000, 3000);
    Trajectory& t = k.trajectory;
    for (int p = 1; p <= MAX_POINT; ++p) {
      for (int16_t& s : t.points[p].steps) s = static_cast<int16_t>(steps(random));
      t.points[p].x = t.points[p].y = t.points[p].z = UNKNOWN_COORD;
      t.points[p].speed = START_SPEED_SETTING;
    }
    t.pointCount = MAX_POINT;
    if (withProgram) {
      for (PointDirective& d : k.directives) {
        d.defined = true;
        d.tempo = 3;
        d.mainBlock = std::make_unique<ConditionBlock>();
        d.mainBlock->setCondition("AB&");
      }
      k.ioProgram.programLoaded = true;
    }
    enableRecovery(k.recovery, folder, fs::temp_directory_path());
    offerRecoveredWork(k);  // nothing to offer: from now on the copy is kept
  }
  ~RecoveryBench() { fs::remove_all(folder); }

  fs::path folder;
  VirtualClock clock;
  SimArm arm;
  Screen screen;
  HeadlessConsole console;
  DosFiles files;
  Platform platform;
  Korva k;
};

// A pause changed, then the copy brought up to date: one whole write.
void BM_RecoveryCopyOf1001Points(benchmark::State& state) {
  RecoveryBench bench(state.range(0) != 0, state.range(1) != 0);
  int16_t pause = 0;
  for (auto _ : state) {
    bench.k.trajectory.points[500].pause = ++pause % 1000;
    keepWorkCopy(workCopyOf(bench.k));
  }
  state.counters["copy_bytes"] = static_cast<double>(
      fs::file_size(bench.folder / trajectoryCopyName(bench.k.recovery.workingFolder)));
}
BENCHMARK(BM_RecoveryCopyOf1001Points)
    ->ArgNames({"program", "memory"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// Nothing changed since the copy: the look alone.
void BM_RecoveryLookWithoutChange(benchmark::State& state) {
  RecoveryBench bench(state.range(0) != 0, true);
  const WorkCopy copy = workCopyOf(bench.k);
  keepWorkCopy(copy);
  for (auto _ : state) keepWorkCopy(copy);
}
BENCHMARK(BM_RecoveryLookWithoutChange)
    ->ArgName("program")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace korva
