/*
 * Works out which pin changes a series of writes should make, and measures the board's pins
 * against them. readTrace() parses the port trace, nominalChanges() reduces it to the changes of
 * one port and marks the intervals that depend on the host, and comparePins() matches the bytes
 * first, then times the intervals up to the first difference.
 */
#include "pin_trace.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "platform/dos/motor_protocol.h"

namespace korva::bridge {

std::vector<TimedWrite> pinChanges(const std::vector<TimedWrite>& writes) {
  std::vector<TimedWrite> changes;
  uint8_t pins = 0;
  uint32_t since = 0;
  for (const TimedWrite& w : writes) {
    // Added before the test for a change, so a repeated byte hands its time on: 0x01 after 5
    // ticks, 0x01 after 3 and 0x03 after 2 give two changes, each after 5.
    since += w.delayTicks;
    if (w.byte == pins) continue;
    changes.push_back({w.byte, since});
    pins = w.byte;
    since = 0;
  }
  return changes;
}

std::vector<PortAccess> readTrace(const std::string& text) {
  std::vector<PortAccess> trace;
  std::istringstream lines(text);
  uint64_t us;
  std::string direction, port, value;
  // Reading ends at the first line that does not fit; a port or value that is not hexadecimal
  // makes stoul throw.
  while (lines >> us >> direction >> port >> value)
    trace.push_back({us, direction == "OUT", uint16_t(std::stoul(port, nullptr, 16)),
                     uint8_t(std::stoul(value, nullptr, 16))});
  return trace;
}

namespace {
bool beginsMove(uint8_t byte) {
  return (byte & korva::LATCH_STROBE) != 0 || byte == korva::RESET_COMMAND;
}
}  // namespace

std::vector<NominalChange> nominalChanges(const std::vector<PortAccess>& trace, uint16_t port) {
  std::vector<NominalChange> changes;
  uint8_t byte = 0;  // the board starts with its pins at 0
  bool hostSince = false;
  for (const PortAccess& a : trace) {
    if (a.port != port || !a.write) {
      hostSince = true;
      continue;
    }
    // A repeated byte leaves hostSince as it is, so the mark lasts until the next real change.
    if (a.value == byte) continue;
    byte = a.value;
    changes.push_back({a.us, byte, hostSince || beginsMove(byte)});
    hostSince = false;
  }
  return changes;
}

double PinComparison::worstUs() const {
  return boardErrorsUs.empty() ? 0 : *std::max_element(boardErrorsUs.begin(), boardErrorsUs.end());
}

double PinComparison::p99Us() const {
  if (boardErrorsUs.empty()) return 0;
  std::vector<double> sorted = boardErrorsUs;
  std::sort(sorted.begin(), sorted.end());
  // Up to 100 errors this is the largest; 200 give index 198, the second largest.
  return sorted[sorted.size() * 99 / 100];
}

PinComparison comparePins(const std::vector<PinChange>& pins,
                          const std::vector<NominalChange>& expected, double toleranceUs) {
  PinComparison c;
  c.changes = pins.size();
  c.expected = expected.size();
  const size_t n = std::min(pins.size(), expected.size());
  c.firstDifference = n;
  for (size_t i = 0; i < n; ++i)
    if (pins[i].byte != expected[i].byte) {
      c.firstDifference = i;
      break;
    }
  c.sameSequence = pins.size() == expected.size() && c.firstDifference == n;
  // Intervals alone are compared, so the two clocks may start at different times.
  for (size_t i = 1; i < c.firstDifference; ++i) {
    const double actual = double(pins[i].cycle - pins[i - 1].cycle) / CYCLES_PER_US;
    const double nominal = double(expected[i].us - expected[i - 1].us);
    if (expected[i].hostGap) {
      ++c.hostGaps;
      if (actual < nominal - toleranceUs) ++c.shortHostGaps;
    } else {
      c.boardErrorsUs.push_back(std::abs(actual - nominal));
      c.lengthErrorUs += actual - nominal;
      if (c.boardErrorsUs.back() >= c.worstUs()) c.worstAt = i;
    }
  }
  return c;
}

}  // namespace korva::bridge
