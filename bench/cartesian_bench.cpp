// The cartesian conversion and its twin: one call each, over targets spread
// through the arm's reach so that no branch or argument is always the same.
#include <benchmark/benchmark.h>

#include <vector>

#include "cartesian/kinematics.h"

namespace korva {
namespace {

const ReferenceCalibration REFERENCE{10, -20, 30, 45, -90, 0};

// Tries a grid of 21 x 21 x 11 x 8 = 38808 targets, the hand angle running -46, -20, ... 136, and
// keeps those the conversion accepts.
std::vector<CartesianTarget> reachableTargets() {
  std::vector<CartesianTarget> out;
  for (int x = -400; x <= 400; x += 40)
    for (int y = -400; y <= 400; y += 40)
      for (int z = 0; z <= 700; z += 70)
        for (int hand = -46; hand <= 136; hand += 26) {
          const CartesianTarget t{static_cast<int16_t>(x),
                                  static_cast<int16_t>(y),
                                  static_cast<int16_t>(z),
                                  double(hand),
                                  30,
                                  100};
          // BM_JointsToCartesian dereferences its results unchecked, so it must convert with these
          // same arguments.
          if (cartesianToJoints(t, REFERENCE, {}, {}, false)) out.push_back(t);
        }
  return out;
}

void BM_CartesianToJoints(benchmark::State& state) {
  // Built before the timed loop, so the filtering costs nothing in the figures.
  const std::vector<CartesianTarget> targets = reachableTargets();
  const AxisSteps current{1, 2, 3, 4, 5, 6};
  const AxisSteps previous{};
  size_t i = 0;
  for (auto _ : state) {
    // The flag follows the index's parity, and since i restarts at 0, a target gets the same flag
    // on each pass.
    benchmark::DoNotOptimize(
        cartesianToJoints(targets[i], REFERENCE, current, previous, (i & 1) != 0));
    if (++i == targets.size()) i = 0;
  }
  state.counters["targets"] = static_cast<double>(targets.size());
}
BENCHMARK(BM_CartesianToJoints);

void BM_JointsToCartesian(benchmark::State& state) {
  std::vector<AxisSteps> positions;
  // Joint positions come from the forward conversion, done ahead of the timing.
  for (const CartesianTarget& t : reachableTargets())
    positions.push_back(cartesianToJoints(t, REFERENCE, {}, {}, false)->steps);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(jointsToCartesian(positions[i], REFERENCE));
    // Wraps after the last entry; the list must not be empty, as positions[i] is read first.
    if (++i == positions.size()) i = 0;
  }
}
BENCHMARK(BM_JointsToCartesian);

}  // namespace
}  // namespace korva
