// The bridge board's frames: built as the board checks them, read back out
// of a line that also carries filler, garbage and damaged frames.
#include "platform/ports/bridge_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "../../../firmware/protocol.h"

namespace korva {
namespace {

BridgeBytes bytesOf(std::string_view text) {
  return BridgeBytes(text.begin(), text.end());
}

BridgeBytes operator+(BridgeBytes a, const BridgeBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(BridgeFrame, CrcIsTheBoardsCcittVariant) {
  // CRC-16/MCRF4XX's check value: reflected 0x1021, start 0xFFFF, no final xor.
  EXPECT_EQ(bridgeCrc16(bytesOf("123456789")), 0x6F91);
}

TEST(BridgeFrame, FramesComeBackWholeWhateverTheirPayloadHolds) {
  const std::vector<BridgeBytes> payloads = {
      {BRIDGE_HELLO},
      {BRIDGE_QUEUE, BRIDGE_SYNC, BRIDGE_SYNC, 0x00, 0xFF},  // sync bytes inside
      BridgeBytes(BRIDGE_PAYLOAD_MAX, BRIDGE_SYNC),
  };
  for (size_t i = 0; i < payloads.size(); ++i) {
    const BridgeBytes frame = encodeBridgeFrame(uint8_t(200 + i), payloads[i]);
    EXPECT_EQ(frame.size(), payloads[i].size() + BRIDGE_FRAME_OVERHEAD) << i;
    EXPECT_EQ(frame.front(), frame.size()) << i;
    EXPECT_EQ(frame.back(), BRIDGE_SYNC) << i;
    // Byte by byte, as a slow line gives them.
    BridgeFrameDecoder decoder;
    std::vector<BridgeFrame> read;
    for (const uint8_t byte : frame)
      for (BridgeFrame& f : decoder.add(std::span(&byte, 1))) read.push_back(f);
    ASSERT_EQ(read.size(), 1u) << i;
    EXPECT_EQ(read[0].seq, uint8_t(200 + i)) << i;
    EXPECT_EQ(read[0].payload, payloads[i]) << i;
    EXPECT_EQ(decoder.damaged(), 0u) << i;
  }
}

// Whatever comes before it, the sound frame after it is read, once.
TEST(BridgeFrame, ASoundFrameAfterDamageOrGarbageIsRead) {
  const BridgeBytes good = encodeBridgeFrame(7, BridgeBytes{BRIDGE_STATUS, 1, 2, 3});
  const BridgeBytes other = encodeBridgeFrame(6, BridgeBytes{BRIDGE_READ, 0x7E, 9});
  auto flipped = [&](size_t at) {
    BridgeBytes f = other;
    f[at] ^= 0x10;
    return f;
  };
  BridgeBytes lost = other;
  lost.erase(lost.begin() + 3);
  const struct {
    const char* name;
    BridgeBytes before;
    bool damaged;
  } cases[] = {
      {"filler sync bytes", {BRIDGE_SYNC, BRIDGE_SYNC}, false},
      {"a flipped payload bit", flipped(2), true},
      {"a flipped CRC bit", flipped(other.size() - 2), true},
      {"a wrong sync byte", flipped(other.size() - 1), true},
      {"a lost byte", lost, true},
      {"a frame cut short", BridgeBytes(other.begin(), other.begin() + 4), true},
      {"a length too short", {5, 0, 0, 0, 0, BRIDGE_SYNC}, true},
      {"a length too long", {BRIDGE_FRAME_MAX + 1, BRIDGE_SYNC}, true},
      {"noise", {0x00, 0xFF, 0x03, 0x80, 0xFE}, true},
  };
  for (const auto& c : cases) {
    BridgeFrameDecoder decoder;
    const std::vector<BridgeFrame> read = decoder.add(c.before + BridgeBytes{BRIDGE_SYNC} + good);
    const size_t goods = std::count_if(read.begin(), read.end(), [](const BridgeFrame& f) {
      return f.seq == 7 && f.payload == BridgeBytes{BRIDGE_STATUS, 1, 2, 3};
    });
    EXPECT_EQ(goods, 1u) << c.name;
    EXPECT_EQ(read.size(), 1u) << c.name;
    EXPECT_EQ(decoder.damaged() > 0, c.damaged) << c.name;
  }
}

// A lost byte makes the frame read run into the next one: that one is found
// again after the damaged one's sync byte, with no filler between them.
TEST(BridgeFrame, AFrameRightAfterADamagedOneIsNotLostWithIt) {
  BridgeBytes first = encodeBridgeFrame(1, BridgeBytes{BRIDGE_STATUS, 4, 5, 6, 7});
  first.erase(first.begin() + 4);
  const BridgeBytes second = encodeBridgeFrame(2, BridgeBytes{BRIDGE_READ});
  BridgeFrameDecoder decoder;
  const std::vector<BridgeFrame> read = decoder.add(first + second);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].seq, 2);
  EXPECT_EQ(decoder.damaged(), 1u);
}

// Another program's text: its first byte reads as a length, and the frames
// after it wait inside that length until the host, whose answer did not
// come, starts the reading again before it sends again.
TEST(BridgeFrame, ARestartDropsAFrameThatNeverEnds) {
  BridgeFrameDecoder decoder;
  EXPECT_TRUE(decoder.add(bytesOf("Grbl 1.1h ['$' for help]\r\n")).empty());
  decoder.restart();
  const std::vector<BridgeFrame> read = decoder.add(encodeBridgeFrame(3, BridgeBytes{BRIDGE_READ}));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].seq, 3);
  EXPECT_GE(decoder.damaged(), 1u);
  EXPECT_GT(decoder.strayBytes(), 20u);
}

TEST(BridgeFrame, FieldsPastAShortReplyReadAsZero) {
  const BridgeFrame f{0, {BRIDGE_REPLY | BRIDGE_STATUS, 0x2C}};
  EXPECT_EQ(f.free(), 0x2C);
  EXPECT_EQ(f.flags(), 0);
  EXPECT_EQ(f.u32(10), 0u);
}

BridgeFrame helloReply(const char* magic, uint8_t major) {
  BridgeBytes p = {BRIDGE_REPLY | BRIDGE_HELLO, 0x00, 0x06, BRIDGE_HAS_IO};
  p.insert(p.end(), magic, magic + 4);
  p.insert(p.end(), {BRIDGE_PROTOCOL_VERSION, major, 0, BRIDGE_BOARD_MEGA2560, 0x00, 0x06, 0xF4,
                     0x01, 3, 0, BRIDGE_FRAME_MAX});
  return BridgeFrame{0, p};
}

TEST(BridgeFrame, HelloIsReadOnlyFromThisFirmware) {
  const std::optional<BridgeHello> hello = readBridgeHello(helloReply(BRIDGE_MAGIC, 1));
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->major, 1);
  EXPECT_EQ(hello->board, BRIDGE_BOARD_MEGA2560);
  EXPECT_EQ(hello->queueSize, 1536);
  EXPECT_EQ(hello->tickNs, 500);
  EXPECT_EQ(hello->boots, 3);
  EXPECT_EQ(hello->frameMax, BRIDGE_FRAME_MAX);
  EXPECT_FALSE(readBridgeHello(helloReply("GRBL", 1)));
  BridgeFrame cut = helloReply(BRIDGE_MAGIC, 1);
  cut.payload.pop_back();
  EXPECT_FALSE(readBridgeHello(cut));
}

}  // namespace
}  // namespace korva
