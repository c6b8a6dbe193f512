// A trajectory taught, saved to C: and to A:, then loaded back by a fresh
// run of the program: it plays exactly as it did the first time.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ioprog/tdc_file.h"
#include "move_trace.h"
#include "rig.h"

namespace korva {
namespace {

using test::Rig;
using test::ScratchDirectory;

std::string contents(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The port accesses of a playback, timed from its first access.
std::vector<PortAccess> fromItsStart(std::vector<PortAccess> accesses) {
  if (accesses.empty()) return accesses;
  const uint64_t start = accesses.front().us;
  for (PortAccess& a : accesses) a.us -= start;
  return accesses;
}

// Runs the program on keys that end by starting a playback with its F2;
// returns the port accesses of the cycles. Each piece of the keys is typed
// when the program has used the one before, as a user would (some screens
// drop the keys typed ahead); the end keys once the cycles are over, since
// typed earlier they would be seen at the end of the first cycle.
struct Session {
  Session(const ScratchDirectory& work, const ScratchDirectory& floppy)
      : rig([&] {
          test::RigOptions o;
          o.workingDirectory = work.path();
          o.drives.a = floppy.path();
          return o;
        }()) {}

  std::vector<PortAccess> playback(const std::vector<std::string>& pieces) {
    size_t typed = 0;
    size_t start = 0;
    size_t end = 0;
    bool ended = false;
    rig.platform.addObserver({.waitingForKey = [&] {
      if (ended) return;
      if (rig.console.keysLeft() == 0 && typed < pieces.size()) rig.type(pieces[typed++]);
      if (typed < pieces.size()) return;
      // The scan code of the playback's F2 is the last key of the last piece.
      if (rig.console.keysLeft() == 1) start = rig.trace.size();
      if (rig.console.keysLeft() == 0) {
        end = rig.trace.size();
        ended = true;
        rig.type(keys::ESC + keys::ESC + "O");
      }
    }});
    EXPECT_EQ(rig.run(), 0);
    EXPECT_TRUE(ended);
    return fromItsStart({rig.trace.begin() + start, rig.trace.begin() + end});
  }

  Rig rig;
};

const std::string TO_MAIN_MENU = keys::ENTER + keys::f(1);  // keep the card, automatic reference
const std::string TWO_CYCLES_WITHOUT_IO =
    keys::f(3) + keys::f(2) + keys::f(1) + "2" + keys::ENTER + keys::f(2);

TEST(SaveAndLoad, ALoadedTrajectoryPlaysAsTheTaughtOne) {
  ScratchDirectory work;
  ScratchDirectory floppy;

  Session first(work, floppy);
  const std::vector<PortAccess> taught = first.playback(
      {TO_MAIN_MENU + keys::f(1) +                              // teaching
       "1" + keys::f(3) + "2" + keys::f(3) + "3" + keys::ESC +  // three jogged points
       keys::f(4) + keys::f(2) + "robot" + keys::ENTER +        // saved to C:
       keys::f(4) + keys::f(2) + "a:robot" + keys::ENTER +      // and to A:
       TWO_CYCLES_WITHOUT_IO});
  // Two cycles of three points and the loop-back move.
  EXPECT_EQ(test::tracedMoves(taught, MOTOR_CARD_PORT).size(), 8u);
  EXPECT_TRUE(first.rig.console.errors.empty());
  const std::string saved = first.rig.file("ROBOT.TRA");
  EXPECT_EQ(contents(floppy.path() / "ROBOT.TRA"), saved);

  // The program started again loads the file from A: and saves it once more.
  Session second(work, floppy);
  const std::vector<PortAccess> loaded =
      second.playback({TO_MAIN_MENU + keys::f(4) + keys::f(3) + "a:robot" + keys::ENTER +
                       keys::f(4) + keys::f(2) + "copy" + keys::ENTER + TWO_CYCLES_WITHOUT_IO});
  EXPECT_TRUE(second.rig.console.errors.empty());
  EXPECT_EQ(second.rig.korva.trajectory.pointCount, 3);
  EXPECT_EQ(second.rig.file("COPY.TRA"), saved);
  EXPECT_EQ(loaded, taught);
}

TEST(SaveAndLoad, ACompiledProgramComesBackWithItsTrajectory) {
  ScratchDirectory work;
  ScratchDirectory floppy;
  // Point 1 sets output 0 and waits 0.3 s; point 2 jumps back to point 1
  // on its first arrival, then sets output 1 when input 1 is on.
  std::ofstream(work.path() / "IO.TXT") << "\"Essai\"\n"
                                           ".1 [ TEMPO 3 ; S0 ]\n"
                                           ".2 [ PASSAGE 1 ..D ; SI E1 ALORS S1 SINON ^S0 ]\n";
  const std::string withTheIo =
      keys::f(3) + keys::f(1) + keys::f(1) + "2" + keys::ENTER + keys::f(2);

  Session first(work, floppy);
  first.rig.inputByte = 0xFD;  // input 1 on (active low)
  const std::vector<PortAccess> compiled =
      first.playback({TO_MAIN_MENU + keys::f(1) + "1" + keys::f(3) + "2" + keys::f(3) + "3" +
                          keys::ESC + keys::f(6) + keys::f(2),            // the compile command
                      "IO.TXT" + keys::ENTER + keys::ENTER + keys::ESC +  // compiled
                          keys::f(4) + keys::f(2) + "a:robot" + keys::ENTER + withTheIo});
  EXPECT_TRUE(first.rig.korva.ioProgram.programLoaded);
  EXPECT_EQ(contents(floppy.path() / "ROBOT.TDC").size(), 2 * DIRECTIVE_RECORD_SIZE);

  Session second(work, floppy);
  second.rig.inputByte = 0xFD;
  const std::vector<PortAccess> loaded = second.playback(
      {TO_MAIN_MENU + keys::f(4) + keys::f(3) + "a:robot" + keys::ENTER + withTheIo});
  EXPECT_TRUE(second.rig.console.errors.empty());
  EXPECT_TRUE(second.rig.korva.ioProgram.programLoaded);
  EXPECT_EQ(loaded, compiled);
  // The outputs were set as the program says.
  std::vector<uint8_t> outputs;
  for (const PortAccess& a : loaded)
    if (a.isWrite && a.port == DEFAULT_IO_PORT) outputs.push_back(a.value);
  EXPECT_EQ(outputs, (std::vector<uint8_t>{0x01, 0x01, 0x01, 0x03, 0x03, 0x03, 0x03, 0x03}));
}

TEST(SaveAndLoad, TheExampleTrajectoriesPlayOnTheSimulator) {
  const std::filesystem::path examples =
      std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "examples";
  for (const char* name : {"CARRY", "WAVE"}) {
    SCOPED_TRACE(name);
    ScratchDirectory work;
    ScratchDirectory floppy;
    std::filesystem::copy_file(examples / (std::string(name) + ".TRA"),
                               floppy.path() / (std::string(name) + ".TRA"));
    Session session(work, floppy);
    const std::vector<PortAccess> played =
        session.playback({TO_MAIN_MENU + keys::f(4) + keys::f(3) + "a:" + name + keys::ENTER +
                          TWO_CYCLES_WITHOUT_IO});
    EXPECT_TRUE(session.rig.console.errors.empty());
    const Trajectory& t = session.rig.korva.trajectory;
    // The first cycle from point 0, the second from the loop-back point,
    // each ending with the move back to it.
    EXPECT_EQ(test::tracedMoves(played, MOTOR_CARD_PORT).size(),
              static_cast<size_t>(2 * t.pointCount - t.loopPoint + 2));
  }
}

}  // namespace
}  // namespace korva
