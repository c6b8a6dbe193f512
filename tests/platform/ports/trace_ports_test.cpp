/*
 * Checks the wrapper that hands port accesses on to inner ports and notes them, stamped with the
 * clock's time, in a text file, a vector, both or neither. The file side is buffered: lines get
 * out on a flush, when buffers fill or through the signal flush, so the tests trigger one of these
 * before reading the file back. A write that fails surfaces as ProgramExit, from the flush or from
 * the add that meets it.
 */
#include "platform/ports/trace_ports.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os/ending_signals.h"
#include "platform/os/program_exit.h"
#include "platform/ports/clocks.h"
#include "rig.h"

namespace korva {
namespace {

// Bytes are padded to two digits, as 0x05 shows, and the time goes up to the largest 64-bit value
// without a sign.
TEST(FormatPortAccess, DecimalMicrosecondsThenLowerCaseHexPortAndByte) {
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

// Copies the file byte for byte, line ends included. A file that cannot be opened gives an empty
// string.
std::string contentsOf(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Remembers what reached it and answers reads with a fixed byte.
class FakePorts : public Ports {
 public:
  // Writes are stored with time 0, so they compare without regard to the clock. Reads leave no
  // mark here.
  void outb(uint16_t port, uint8_t value) override { writes.push_back({0, true, port, value}); }
  uint8_t inb(uint16_t) override { return 0x5A; }
  std::vector<PortAccess> writes;
};

TEST(TracePorts, PassesEachAccessThroughAndLogsItAtTheClocksTime) {
  test::ScratchDirectory scratch;
  FakePorts inner;
  VirtualClock clock;
  TraceFile lines((scratch.path() / "trace.txt").string());
  ASSERT_TRUE(lines.isOpen());
  std::vector<PortAccess> record;
  TracePorts trace(inner, clock, &lines, &record);

  // The virtual clock moves only when told to: 10, then 670 iterations at one microsecond each
  // make 680, then 2 ms make 2680.
  clock.advance(10);
  trace.outb(0x280, 0x81);
  clock.waitIterations(670);
  EXPECT_EQ(trace.inb(0x280), 0x5A);
  clock.waitMilliseconds(2);
  trace.outb(0x301, 0xFF);
  lines.flush();

  EXPECT_EQ(inner.writes,
            (std::vector<PortAccess>{{0, true, 0x280, 0x81}, {0, true, 0x301, 0xFF}}));
  EXPECT_EQ(record,
            (std::vector<PortAccess>{
                {10, true, 0x280, 0x81}, {680, false, 0x280, 0x5A}, {2680, true, 0x301, 0xFF}}));
  EXPECT_EQ(contentsOf(scratch.path() / "trace.txt"),
            "10 OUT 0x280 0x81\n680 IN 0x280 0x5a\n2680 OUT 0x301 0xff\n");
}

TEST(TracePorts, EitherSinkMayBeAbsent) {
  test::ScratchDirectory scratch;
  FakePorts inner;
  VirtualClock clock;
  TraceFile lines((scratch.path() / "trace.txt").string());
  std::vector<PortAccess> record;
  TracePorts toFile(inner, clock, &lines, nullptr);
  TracePorts toRecord(inner, clock, nullptr, &record);
  TracePorts silent(inner, clock, nullptr, nullptr);
  // Three tracers share one inner port set, so it sees three writes, while the file and the record
  // each get only the two accesses of their own tracer. The clock is never advanced, hence the
  // zeros.
  for (TracePorts* t : {&toFile, &toRecord, &silent}) {
    t->outb(0x378, 1);
    t->inb(0x378);
  }
  lines.flush();
  EXPECT_EQ(contentsOf(scratch.path() / "trace.txt"), "0 OUT 0x378 0x01\n0 IN 0x378 0x5a\n");
  EXPECT_EQ(record.size(), 2u);
  EXPECT_EQ(inner.writes.size(), 3u);
}

// Far more lines than one buffer holds, in order and whole.
TEST(TraceFile, KeepsEveryLineAcrossManyBuffers) {
  test::ScratchDirectory scratch;
  const std::string path = (scratch.path() / "trace.txt").string();
  std::string expected;
  {
    TraceFile file(path);
    for (uint64_t us = 0; us < 100'000; ++us) {
      // Varies direction, port and byte so that misplaced lines show: 3 gives an IN on 0x281 at
      // 2010, 4 an OUT on 0x280 at 2680. The byte wraps after 255.
      const PortAccess access{us * 670, us % 3 != 0, static_cast<uint16_t>(0x280 + us % 2),
                              static_cast<uint8_t>(us)};
      file.add(access);
      expected += formatPortAccess(access) + "\n";
    }
    file.flush();
  }
  EXPECT_EQ(contentsOf(path), expected);
}

TEST(TraceFile, AFileThatCannotBeWrittenEndsTheProgramWithOneLineOnce) {
  // On Linux this device opens normally and fails writes as a full disk would, so the error can
  // only appear once buffered lines are written out.
  TraceFile full("/dev/full");
  ASSERT_TRUE(full.isOpen());
  full.flush();  // nothing to write yet
  full.add({0, true, 0x280, 0x47});
  try {
    full.flush();
    FAIL() << "the full disk went unnoticed";
  } catch (const ProgramExit& end) {
    EXPECT_EQ(end.code, 1);
    EXPECT_EQ(end.report, "KORVA_TRACE=/dev/full: impossible d'écrire ce fichier");
  }
  // Reported once: the end of the program may flush again.
  full.add({1, true, 0x280, 0x47});
  EXPECT_NO_THROW(full.flush());
}

TEST(TraceFile, AFullBufferThatCannotBeWrittenEndsTheProgramAtOnce) {
  TraceFile full("/dev/full");
  // No flush is called, so the exception has to come from an add, once enough lines have piled up
  // to be written.
  EXPECT_THROW(for (uint64_t us = 0; us < 100'000; ++us) full.add({us, true, 0x280, 0x47}),
               ProgramExit);
}

TEST(TraceFile, ASignalThatEndsTheProgramWritesTheBufferedLines) {
  test::ScratchDirectory scratch;
  const std::string path = (scratch.path() / "trace.txt").string();
  TraceFile file(path);
  // Registers this file for runSignalFlush. The test calls that function directly, as a real
  // signal would end the test process.
  file.flushOnSignals();
  file.add({5, true, 0x280, 0x01});
  file.add({9, false, 0x281, 0xFE});
  runSignalFlush();  // what the termination handler calls
  // The file object is still alive and was never flushed by hand, so these lines can only have
  // come from the signal flush.
  EXPECT_EQ(contentsOf(path), "5 OUT 0x280 0x01\n9 IN 0x281 0xfe\n");
}

// Blocks still with the writer when the signal comes are written too, each
// in its place, whether or not the writer got to them first.
TEST(TraceFile, ASignalInTheMiddleOfLongWritingLeavesEveryLineOnceInOrder) {
  // Two lengths, each with its own file, leave different amounts of text pending when the flush
  // comes.
  for (uint64_t lines : {uint64_t{30'000}, uint64_t{60'000}}) {
    SCOPED_TRACE(lines);
    test::ScratchDirectory scratch;
    const std::string path = (scratch.path() / "trace.txt").string();
    TraceFile file(path);
    file.flushOnSignals();
    std::string expected;
    for (uint64_t us = 0; us < lines; ++us) {
      // The time grows with each line, so no two lines are alike and a block lost, doubled or out
      // of place breaks the comparison.
      const PortAccess access{us * 670, true, 0x280, static_cast<uint8_t>(us)};
      file.add(access);
      expected += formatPortAccess(access) + "\n";
    }
    runSignalFlush();
    EXPECT_EQ(contentsOf(path), expected);
  }
}

}  // namespace
}  // namespace korva
