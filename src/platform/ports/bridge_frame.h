// The bridge board's frames, as firmware/protocol.h and docs/bridge.md lay
// them out: length, sequence number, payload, CRC16-CCITT, sync byte. Pure:
// bytes in, frames out, no device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korva {

using BridgeBytes = std::vector<uint8_t>;

// CRC16-CCITT as the board computes it: reflected polynomial 0x8408, start 0xFFFF.
uint16_t bridgeCrc16(std::span<const uint8_t> bytes);

// The whole frame of a payload (its type first, 1 to BRIDGE_PAYLOAD_MAX bytes).
BridgeBytes encodeBridgeFrame(uint8_t seq, std::span<const uint8_t> payload);

// A sound frame from the board. Every reply's payload starts with the same
// header: type, free queue entries, state flags; the accessors read fields
// at payload offsets and give 0 past the end, so a short reply reads as empty.
struct BridgeFrame {
  uint8_t seq = 0;
  BridgeBytes payload;  // type first

  uint8_t type() const { return u8(0); }
  uint16_t free() const { return u16(1); }
  uint8_t flags() const { return u8(3); }
  uint8_t u8(size_t at) const { return at < payload.size() ? payload[at] : 0; }
  uint16_t u16(size_t at) const { return uint16_t(u8(at) | u8(at + 1) << 8); }
  uint32_t u32(size_t at) const { return u16(at) | uint32_t(u16(at + 2)) << 16; }
};

// Reads frames out of the bytes that come in, whatever comes between them:
// sync bytes as filler are skipped; after a damaged frame (a length out of
// range, a wrong CRC or sync byte) the reading starts again after the first
// sync byte among the bytes taken, so a frame that follows a damaged one is
// not lost with it.
class BridgeFrameDecoder {
 public:
  // The frames completed by these bytes, in order.
  std::vector<BridgeFrame> add(std::span<const uint8_t> bytes);
  // Drops the frame being read: a host whose answer did not come calls it
  // before it sends again, so that stray bytes that read as a long length
  // cannot hold the next answers back.
  void restart();
  // Damaged frames seen so far.
  unsigned damaged() const { return damaged_; }
  // Bytes taken that were no part of a sound frame or filler.
  uint64_t strayBytes() const { return stray_; }

 private:
  void take(uint8_t byte, std::vector<BridgeFrame>& out);
  void reject(std::vector<BridgeFrame>& out);

  BridgeBytes pending_;  // the frame being read, its length byte first
  unsigned damaged_ = 0;
  uint64_t stray_ = 0;
};

// The hello reply, read; nothing when it is not this firmware's.
struct BridgeHello {
  uint8_t protocol = 0;
  uint8_t major = 0, minor = 0;
  uint8_t board = 0;
  uint16_t queueSize = 0;
  uint16_t tickNs = 0;
  uint16_t boots = 0;
  uint8_t frameMax = 0;
};
std::optional<BridgeHello> readBridgeHello(const BridgeFrame& reply);

// The board as people call it: "Arduino Mega 2560", "Arduino Uno/Nano".
std::string bridgeBoardName(uint8_t board);

}  // namespace korva
