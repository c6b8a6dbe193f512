// Reads the moves back out of a port trace: each move starts with a
// direction latch (bit 7) and runs to the next one; its step strobes (bit 6)
// give the steps made per axis and the step wait.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/ports/trace_ports.h"

namespace korva::test {

struct TracedMove {
  std::array<int32_t, 6> displacement{};  // steps, signed as the arm moved
  uint64_t startUs = 0;                   // the latch write
  uint64_t endUs = 0;                     // the last write of the move
  uint64_t stepWaitUs = 0;                // strobe to its falling edge; 0: no step
};

inline std::vector<TracedMove> tracedMoves(const std::vector<PortAccess>& trace, uint16_t port) {
  std::vector<TracedMove> moves;
  uint8_t directions = 0;
  const PortAccess* strobe = nullptr;
  for (const PortAccess& a : trace) {
    if (!a.isWrite || a.port != port) continue;
    if (strobe != nullptr) {
      if (moves.back().stepWaitUs == 0) moves.back().stepWaitUs = a.us - strobe->us;
      strobe = nullptr;
    }
    if (a.value & 0x80) {
      moves.push_back(TracedMove{});
      moves.back().startUs = a.us;
      directions = a.value & 0x3F;
    } else if ((a.value & 0x40) && (a.value & 0x07) < 6 && !moves.empty()) {
      const int axis = a.value & 0x07;
      moves.back().displacement[axis] += (directions >> axis) & 1 ? -1 : 1;
      strobe = &a;
    }
    if (!moves.empty()) moves.back().endUs = a.us;
  }
  return moves;
}

// The steps of each move, in order.
inline std::vector<std::array<int32_t, 6>> displacements(const std::vector<PortAccess>& trace,
                                                         uint16_t port) {
  std::vector<std::array<int32_t, 6>> out;
  for (const TracedMove& m : tracedMoves(trace, port)) out.push_back(m.displacement);
  return out;
}

}  // namespace korva::test
