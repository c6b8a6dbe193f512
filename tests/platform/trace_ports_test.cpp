/*
 * Checks the text form of a port access and the tracer that wraps another set of ports. The tracer
 * is given a fake set of ports and a virtual clock, so the times and the byte read are known in
 * advance. Each access must reach the inner ports and also the stream and the record, when those
 * are given.
 */
#include "platform/trace_ports.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/clocks.h"

namespace korva {
namespace {

TEST(FormatPortAccess, DecimalMicrosecondsThenLowerCaseHexPortAndByte) {
  // The last case is the largest 64-bit time, which must print unsigned and in full.
  struct Case {
    PortAccess access;
    const char* line;
  } cases[] = {
      {{0, true, 0x280, 0x47}, "0 OUT 0x280 0x47"},
      {{1234567, false, 0x300, 0xFE}, "1234567 IN 0x300 0xfe"},
      {{42, true, 0x378, 0x05}, "42 OUT 0x378 0x05"},
      {{7, true, 0x3BC, 0x00}, "7 OUT 0x3bc 0x00"},
      {{18446744073709551615u, false, 0xFFFF, 0xFF}, "18446744073709551615 IN 0xffff 0xff"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatPortAccess(c.access), c.line);
}

// Remembers what reached it and answers reads with a fixed byte.
class FakePorts : public Ports {
 public:
  // There is no clock here, so the time is stored as 0 and expected writes must carry 0 too.
  void outb(uint16_t port, uint8_t value) override { writes.push_back({0, true, port, value}); }
  uint8_t inb(uint16_t) override { return 0x5A; }
  std::vector<PortAccess> writes;
};

TEST(TracePorts, PassesEachAccessThroughAndLogsItAtTheClocksTime) {
  FakePorts inner;
  VirtualClock clock;
  std::ostringstream lines;
  std::vector<PortAccess> record;
  TracePorts trace(inner, clock, &lines, &record);

  clock.advance(10);
  trace.outb(0x280, 0x81);
  // One iteration counts as one microsecond here: 10 + 670 = 680, then 2 ms more gives 2680.
  clock.waitIterations(670);
  EXPECT_EQ(trace.inb(0x280), 0x5A);
  clock.waitMilliseconds(2);
  trace.outb(0x301, 0xFF);

  EXPECT_EQ(inner.writes,
            (std::vector<PortAccess>{{0, true, 0x280, 0x81}, {0, true, 0x301, 0xFF}}));
  EXPECT_EQ(record,
            (std::vector<PortAccess>{
                {10, true, 0x280, 0x81}, {680, false, 0x280, 0x5A}, {2680, true, 0x301, 0xFF}}));
  EXPECT_EQ(lines.str(), "10 OUT 0x280 0x81\n680 IN 0x280 0x5a\n2680 OUT 0x301 0xff\n");
}

TEST(TracePorts, EitherSinkMayBeAbsent) {
  FakePorts inner;
  VirtualClock clock;
  std::ostringstream lines;
  std::vector<PortAccess> record;
  TracePorts toStream(inner, clock, &lines, nullptr);
  TracePorts toRecord(inner, clock, nullptr, &record);
  TracePorts silent(inner, clock, nullptr, nullptr);
  for (TracePorts* t : {&toStream, &toRecord, &silent}) {
    t->outb(0x378, 1);
    t->inb(0x378);
  }
  EXPECT_EQ(lines.str(), "0 OUT 0x378 0x01\n0 IN 0x378 0x5a\n");
  EXPECT_EQ(record.size(), 2u);
  // One write from each of the three tracers, the silent one included; inb leaves nothing in
  // writes.
  EXPECT_EQ(inner.writes.size(), 3u);
}

}  // namespace
}  // namespace korva
