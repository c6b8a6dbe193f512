// Measures, in simulated time, how closely the board's motor pins follow
// the queue (every interval between two pin changes against its nominal
// length) and how many link bytes a step costs, for the two kinds of move
// the motor driver makes: a six-axis point-to-point move and a ramped jog.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host.h"
#include "pin_trace.h"

using namespace korva::bridge;
using korva::TimedWrite;

namespace {

struct Move {
  const char* name;
  std::vector<Bytes> chunks;       // as the host sends them
  std::vector<TimedWrite> writes;  // what the pins should show
  unsigned steps;
};

// Six axes, `passes` steps each: a group of one pass. Step wait 67 us, settle
// 5 us, as the driver's waits come out at speed 1.
Move pointToPoint(uint16_t passes) {
  Move m{"six-axis move, 6 x 200 steps", {}, {}, 6u * passes};
  const uint16_t step = 134, settle = 10;
  std::vector<TimedWrite> pass;
  for (uint8_t axis = 0; axis < 6; ++axis) {
    pass.push_back({uint8_t(0x40 | axis), uint16_t(axis == 0 ? settle : 0)});
    pass.push_back({axis, step});
    pass.push_back({0x00, uint16_t(step + settle)});
  }
  Bytes chunk = groupEntries(uint8_t(pass.size()), passes, 0);
  for (size_t i = 0; i < pass.size(); ++i)
    chunk = chunk + writeEntry(pass[i].byte, uint16_t(pass[i].delayTicks),
                               i + 1 == pass.size() ? BRIDGE_OP_END : 0);
  m.chunks.push_back(chunk);
  for (uint16_t p = 0; p < passes; ++p) m.writes.insert(m.writes.end(), pass.begin(), pass.end());
  return m;
}

// The two hand motors jogged 1000 steps: 30 steps of speed-up, 940 steady,
// 30 of slow-down, the ramp wait moving by 15 us a step.
Move jog() {
  Move m{"ramped jog, 1000 steps of two motors", {}, {}, 1000};
  const struct {
    uint16_t rounds, first;
    int16_t add;
  } parts[] = {{30, 1870, -30}, {940, 1000, 0}, {30, 1030, 30}};
  for (const auto& p : parts) {
    const std::vector<TimedWrite> step = {{0x43, p.first}, {0x03, 134}, {0x00, 144},
                                          {0x44, 10},      {0x04, 134}, {0x00, 134}};
    Bytes chunk = groupEntries(uint8_t(step.size()), p.rounds, p.add);
    for (size_t i = 0; i < step.size(); ++i)
      chunk = chunk + writeEntry(step[i].byte, uint16_t(step[i].delayTicks),
                                 &p == &parts[2] && i + 1 == step.size() ? BRIDGE_OP_END : 0);
    m.chunks.push_back(chunk);
    for (uint16_t r = 0; r < p.rounds; ++r)
      for (size_t i = 0; i < step.size(); ++i)
        m.writes.push_back(
            {step[i].byte, uint32_t(int(step[i].delayTicks) + (i == 0 ? p.add * r : 0))});
  }
  return m;
}

void measure(const char* mcu, const Move& m) {
  SimBoard board(mcu);
  Host host(board);
  host.request(BRIDGE_HELLO);
  const uint64_t before = board.bytesSent();
  host.play(m.chunks);
  const uint64_t bytes = board.bytesSent() - before;
  while (host.request(BRIDGE_STATUS).flags() & BRIDGE_RUNNING) board.runUs(5000);
  const Frame status = host.request(BRIDGE_STATUS);
  const std::vector<TimedWrite> want = pinChanges(m.writes);
  std::vector<double> errors;
  uint64_t nominalLength = 0;  // from the first change to the last
  for (size_t i = 1; i < want.size(); ++i) nominalLength += want[i].delayTicks * CYCLES_PER_TICK;
  bool same = board.motor.size() == want.size();
  for (size_t i = 1; same && i < want.size(); ++i) {
    same = board.motor[i].byte == want[i].byte;
    const double actual = double(board.motor[i].cycle - board.motor[i - 1].cycle);
    const double expected = double(want[i].delayTicks * CYCLES_PER_TICK);
    errors.push_back(std::abs(actual - expected) / CYCLES_PER_US);
  }
  std::sort(errors.begin(), errors.end());
  const double p99 = errors.empty() ? 0 : errors[errors.size() * 99 / 100];
  const double worst = errors.empty() ? 0 : errors.back();
  const uint64_t length = board.motor.back().cycle - board.motor.front().cycle;
  std::printf("| %s | %s | %zu | %s | %.2f | %.2f | %u | %u | %.3f | %.1f |\n", mcu, m.name,
              board.motor.size(), same ? "yes" : "NO", p99, worst, status.u16(8), status.u16(10),
              double(bytes) / m.steps,
              double(int64_t(length) - int64_t(nominalLength)) / CYCLES_PER_US);
}

// A stop sent in the middle of a long move: from its last byte handed to the
// simulated serial port to the safe byte on the pins.
void measureStop(const char* mcu) {
  SimBoard board(mcu);
  Host host(board);
  host.request(BRIDGE_HELLO);
  host.queue(groupEntries(2, 5000, 0) + writeEntry(0x41, 100) +
             writeEntry(0x01, 900, BRIDGE_OP_END));
  board.runUs(50000);
  board.send(encodeFrame(host.seq++, {BRIDGE_STOP}));
  board.drain();
  const uint64_t sent = board.lastByteCycle();
  board.runUs(5000);
  std::printf("| %s | %.1f |\n", mcu, double(board.motor.back().cycle - sent) / CYCLES_PER_US);
}

}  // namespace

int main() {
  std::printf(
      "| board | move | pin changes | sequence exact | p99 error (us) | worst (us) | underruns "
      "| late writes | link bytes per step | length error (us) |\n"
      "|---|---|---|---|---|---|---|---|---|---|\n");
  for (const char* mcu : {"atmega2560", "atmega328p"})
    for (const Move& m : {pointToPoint(200), jog()}) measure(mcu, m);
  std::printf("\n| board | stop at the pins after its last byte (us) |\n|---|---|\n");
  for (const char* mcu : {"atmega2560", "atmega328p"}) measureStop(mcu);
}
