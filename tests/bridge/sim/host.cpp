/*
 * Builds the four-byte queue entries and plays the host's side of the link against a simulated
 * board. Requests go through exchange, which sends one frame and runs the board until its answer
 * comes. Longer moves go through play, which paces itself by the free count in each answer.
 */
#include "host.h"

#include <algorithm>
#include <stdexcept>

#include "protocol.h"

namespace korva::bridge {

// The field goes low byte first: 60000 (0xEA60) is sent as 0x60, 0xEA.
static Bytes entry(uint8_t op, uint8_t value, uint16_t field) {
  return {op, value, uint8_t(field & 0xFF), uint8_t(field >> 8)};
}

Bytes writeEntry(uint8_t byte, uint16_t delayTicks, uint8_t flags) {
  return entry(BRIDGE_OP_WRITE | flags, byte, delayTicks);
}
Bytes waitEntry(uint16_t delayTicks, uint8_t flags) {
  return entry(BRIDGE_OP_WAIT | flags, 0, delayTicks);
}
// A negative add travels as two's complement: -20 becomes 0xFFEC.
Bytes groupEntries(uint8_t span, uint16_t rounds, int16_t addTicks) {
  return entry(BRIDGE_OP_GROUP, span, rounds) + entry(BRIDGE_OP_ADD, 0, uint16_t(addTicks));
}
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Frame Host::exchange(const Bytes& frame, uint64_t timeoutUs) {
  const uint8_t sent = frame.at(1);
  board.send(frame);
  const uint64_t end = board.cycle() + timeoutUs * CYCLES_PER_US;
  while (board.cycle() < end) {
    // The + 1 keeps the wait above zero when less than a microsecond is left.
    auto f = board.runUntilFrame((end - board.cycle()) / CYCLES_PER_US + 1);
    if (!f) break;
    const uint8_t t = f->type();
    if (t == BRIDGE_EVENT_TRIGGER || t == BRIDGE_EVENT_WATCHDOG) {
      events.push_back(*f);
      continue;
    }
    // A NAK counts whatever its number, since it may name an earlier, lost frame; other stale
    // replies are dropped.
    if (t == BRIDGE_NAK || f->seq == sent) return *f;
  }
  throw std::runtime_error("no answer from the board");
}

Frame Host::request(uint8_t type, const Bytes& args, uint64_t timeoutUs) {
  Bytes payload{type};
  payload.insert(payload.end(), args.begin(), args.end());
  // The number is spent even if this throws or brings a NAK.
  return exchange(encodeFrame(seq++, payload), timeoutUs);
}

unsigned Host::play(const std::vector<Bytes>& chunks, unsigned pollUs) {
  constexpr size_t room = BRIDGE_PAYLOAD_MAX - 1;  // the type byte
  unsigned fewest = 0xFFFF;
  unsigned free = request(BRIDGE_STATUS).free();
  size_t next = 0;
  while (next < chunks.size()) {
    Bytes frame;
    // Chunks are never split, so a group stays in one frame with its span.
    while (next < chunks.size() && frame.size() + chunks[next].size() <= room &&
           (frame.size() + chunks[next].size()) / BRIDGE_ENTRY_SIZE <= free)
      frame = frame + chunks[next++];
    Frame answer;
    if (frame.empty()) {
      board.runUs(pollUs);
      answer = request(BRIDGE_STATUS);
    } else {
      answer = queue(frame);
      if (answer.type() != (BRIDGE_REPLY | BRIDGE_QUEUE)) {
        ++refused;
        return fewest;
      }
    }
    free = answer.free();
    fewest = std::min(fewest, free);
  }
  return fewest;
}

}  // namespace korva::bridge
