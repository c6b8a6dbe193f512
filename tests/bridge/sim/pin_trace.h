// The changes of the motor byte the pins should show: from a stream of
// timed writes, or from the program's port trace (KORVA_TRACE: "<us> OUT
// 0x280 0x47" a line) read back; and the board's motor pins held against
// the trace's: the same changes, each interval as long as the trace's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ports/bridge_entries.h"
#include "sim_board.h"

namespace korva::bridge {

// The changes a stream of writes makes on the pins, from 0: a write of the
// byte already there changes nothing, and its time goes to the next change.
// Each change keeps the ticks since the one before.
std::vector<TimedWrite> pinChanges(const std::vector<TimedWrite>& writes);

struct PortAccess {
  uint64_t us;
  bool write;
  uint16_t port;
  uint8_t value;
};

std::vector<PortAccess> readTrace(const std::string& text);

// A change of a port's byte as the trace's writes make it (a write of the
// byte already there changes no pin), at the trace's time.
struct NominalChange {
  uint64_t us;
  uint8_t byte;
  // The interval before it is the host's, not the board's: a port was read
  // or another port written since the change before (the board played what
  // it had and waited for the program's decision), or the change begins a
  // move (a latch of the directions or the reset command: the board stood
  // idle between two moves while the program did its work).
  bool hostGap;
};

std::vector<NominalChange> nominalChanges(const std::vector<PortAccess>& trace, uint16_t port);

struct PinComparison {
  bool sameSequence = false;
  size_t changes = 0;   // on the pins
  size_t expected = 0;  // in the trace
  size_t firstDifference = 0;
  std::vector<double> boardErrorsUs;  // |pins - trace| of each interval the board times
  size_t worstAt = 0;                 // the change that ends the worst of them
  double lengthErrorUs = 0;  // their sum, signed: the board-timed length against the trace's
  size_t hostGaps = 0;
  size_t shortHostGaps = 0;  // host gaps shorter than the trace's by more than the tolerance
  double worstUs() const;
  double p99Us() const;
};

// The pins' changes against the trace's, from the first of each.
PinComparison comparePins(const std::vector<PinChange>& pins,
                          const std::vector<NominalChange>& expected, double toleranceUs);

}  // namespace korva::bridge
