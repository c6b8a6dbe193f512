/*
 * Builds serial frames and finds them again in a byte stream that may break off or be damaged
 * anywhere. The decoder carries a partial frame in pending_ from one add() to the next, so a frame
 * may be split over calls. take() weighs each byte and hands a bad frame to reject(), which feeds
 * the leftover bytes back through take().
 */
#include "platform/ports/bridge_frame.h"

#include <algorithm>
#include <cstring>

#include "../../../firmware/protocol.h"

namespace korva {

namespace {
constexpr size_t MAGIC_AT = 4;
constexpr size_t MAGIC_SIZE = 4;
// The last field sits at offset 18, hence 19 bytes.
constexpr size_t HELLO_SIZE = 19;
}  // namespace

uint16_t bridgeCrc16(std::span<const uint8_t> bytes) {
  uint16_t crc = 0xFFFF;
  for (const uint8_t byte : bytes) {
    // Folds in a whole byte without a table: from 0xFFFF, a byte 0x00 makes data 0xFF, then 0x0F,
    // and the CRC 0x0F87.
    uint8_t data = byte ^ (crc & 0xFF);
    data ^= data << 4;
    crc = ((uint16_t(data) << 8) | (crc >> 8)) ^ uint8_t(data >> 4) ^ (uint16_t(data) << 3);
  }
  return crc;
}

BridgeBytes encodeBridgeFrame(uint8_t seq, std::span<const uint8_t> payload) {
  BridgeBytes frame;
  frame.reserve(payload.size() + BRIDGE_FRAME_OVERHEAD);
  frame.push_back(uint8_t(payload.size() + BRIDGE_FRAME_OVERHEAD));
  frame.push_back(seq);
  frame.insert(frame.end(), payload.begin(), payload.end());
  // Covers the length and sequence number too; the CRC itself goes out low byte first, as take()
  // reads it.
  const uint16_t crc = bridgeCrc16(frame);
  frame.push_back(crc & 0xFF);
  frame.push_back(crc >> 8);
  frame.push_back(BRIDGE_SYNC);
  return frame;
}

std::vector<BridgeFrame> BridgeFrameDecoder::add(std::span<const uint8_t> bytes) {
  std::vector<BridgeFrame> out;
  for (const uint8_t byte : bytes) take(byte, out);
  return out;
}

void BridgeFrameDecoder::take(uint8_t byte, std::vector<BridgeFrame>& out) {
  if (pending_.empty()) {
    if (byte == BRIDGE_SYNC) return;  // filler between frames
    pending_.push_back(byte);
    if (byte < BRIDGE_FRAME_MIN || byte > BRIDGE_FRAME_MAX) reject(out);
    return;
  }
  pending_.push_back(byte);
  const size_t length = pending_[0];
  if (pending_.size() < length) return;
  const uint16_t crc = uint16_t(pending_[length - 3] | pending_[length - 2] << 8);
  if (pending_[length - 1] != BRIDGE_SYNC ||
      bridgeCrc16(std::span(pending_).first(length - 3)) != crc) {
    reject(out);
    return;
  }
  // With length 6, the payload is index 2 alone, the CRC indexes 3 and 4, the sync byte index 5.
  out.push_back(
      BridgeFrame{pending_[1], BridgeBytes(pending_.begin() + 2, pending_.begin() + (length - 3))});
  pending_.clear();
}

// The bytes after the first sync byte among those taken may be the start of
// the next frame: they are read again.
void BridgeFrameDecoder::reject(std::vector<BridgeFrame>& out) {
  ++damaged_;
  const auto sync = std::find(pending_.begin() + 1, pending_.end(), BRIDGE_SYNC);
  // With five bytes taken and a sync byte at index 3, three count as stray and only the fifth is
  // read again. What is read again is shorter than what was taken, so the recursion through take()
  // ends.
  stray_ += uint64_t(sync - pending_.begin());
  const BridgeBytes again(sync == pending_.end() ? sync : sync + 1, pending_.end());
  pending_.clear();
  for (const uint8_t byte : again) take(byte, out);
}

void BridgeFrameDecoder::restart() {
  if (pending_.empty()) return;
  ++damaged_;
  stray_ += pending_.size();
  pending_.clear();
}

std::optional<BridgeHello> readBridgeHello(const BridgeFrame& reply) {
  // The size is tested first because memcmp reads the payload directly, without the accessors'
  // bounds check.
  if (reply.type() != (BRIDGE_REPLY | BRIDGE_HELLO) || reply.payload.size() < HELLO_SIZE ||
      std::memcmp(reply.payload.data() + MAGIC_AT, BRIDGE_MAGIC, MAGIC_SIZE) != 0)
    return std::nullopt;
  BridgeHello hello;
  hello.protocol = reply.u8(8);
  hello.major = reply.u8(9);
  hello.minor = reply.u8(10);
  hello.board = reply.u8(11);
  hello.queueSize = reply.u16(12);
  hello.tickNs = reply.u16(14);
  hello.boots = reply.u16(16);
  hello.frameMax = reply.u8(18);
  return hello;
}

std::string bridgeBoardName(uint8_t board) {
  switch (board) {
    case BRIDGE_BOARD_MEGA2560:
      return "Arduino Mega 2560";
    case BRIDGE_BOARD_UNO:
      return "Arduino Uno/Nano";
    default:
      return "carte inconnue (" + std::to_string(board) + ")";
  }
}

}  // namespace korva
