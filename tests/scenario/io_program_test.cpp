// The program from its entry with an I/O program: teach three points,
// compile a program text for them from the I/O menu, and play the
// trajectory with the I/O on the simulated inputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "move_trace.h"
#include "rig.h"

namespace korva {
namespace {

using test::Rig;

// Point 1 sets output 0 and waits 0.3 s; the first arrival at point 2 in a
// cycle jumps back to point 1, the next one sets output 1 when input 1 is on.
const std::string PROGRAM =
    "\"Essai\"\n"
    ".1 [ TEMPO 3 ; S0 ]\n"
    ".2 [ PASSAGE 1 ..D ; SI E1 ALORS S1 SINON ^S0 ]\n";

struct OutputWrite {
  uint64_t us;
  uint8_t value;
};

TEST(IoProgramScenario, CompilesAProgramAndPlaysTheTrajectoryWithTheIo) {
  Rig rig;
  rig.inputByte = 0xFD;  // input 1 on (active low)
  rig.writeFile("IO.TXT", PROGRAM);
  // Keys the user types once the program waits for them.
  // the compile screen: name, Enter after the listing, leave the I/O menu
  rig.typeWhenAsked("IO.TXT" + keys::ENTER + keys::ENTER + keys::ESC +
                    // playback with the I/O, two cycles
                    keys::f(3) + keys::f(1) + keys::f(1) + "2" + keys::ENTER + keys::f(2));
  // once the cycles are over: leave playback and the program
  rig.typeWhenAsked(keys::ESC + keys::ESC + "O");
  rig.type(keys::ENTER +                                            // splash: keep the card
           keys::f(1) +                                             // automatic reference
           keys::f(1) +                                             // teaching
           "1" + keys::f(3) + "2" + keys::f(3) + "3" + keys::ESC +  // three jogged points
           keys::f(6) + keys::f(2));                                // I/O menu, compile
  ASSERT_EQ(rig.run(), 0);
  EXPECT_TRUE(rig.typedAll());
  EXPECT_TRUE(rig.korva.ioProgram.programLoaded);
  EXPECT_TRUE(rig.korva.ioProgram.withIO);
  EXPECT_EQ(rig.korva.playback.cycleNumber, 2);

  // The outputs: 0 at start-up; each cycle point 1 twice (around the jump
  // back from point 2), then point 2's main block.
  std::vector<OutputWrite> outputs;
  for (const PortAccess& a : rig.trace)
    if (a.isWrite && a.port == DEFAULT_IO_PORT) outputs.push_back({a.us, a.value});
  std::vector<uint8_t> values;
  for (const OutputWrite& w : outputs) values.push_back(w.value);
  EXPECT_EQ(values, (std::vector<uint8_t>{0x00,                       // start-up
                                          0x01, 0x01, 0x01, 0x03,     // cycle 1
                                          0x03, 0x03, 0x03, 0x03}));  // cycle 2

  // The moves of the two cycles, and the move home at the end: point 2
  // goes back to point 1 once a cycle.
  const std::vector<test::TracedMove> moves = test::tracedMoves(rig.trace, MOTOR_CARD_PORT);
  const std::array<int32_t, 6> toP1 = {100, 0, 0, 0, 0, 0}, p1ToP2 = {0, -100, 0, 0, 0, 0},
                               p2ToP1 = {0, 100, 0, 0, 0, 0}, p2ToP3 = {0, 0, 100, 0, 0, 0},
                               p3ToP0 = {-100, 100, -100, 0, 0, 0}, none = {};
  const std::vector<std::array<int32_t, 6>> tail = {
      toP1, p1ToP2, p2ToP1, p1ToP2, p2ToP3, p3ToP0,  // cycle 1, back to the loop point 0
      toP1, p1ToP2, p2ToP1, p1ToP2, p2ToP3, p3ToP0,  // cycle 2
      none};                                         // home from the loop point, point 0
  ASSERT_GE(moves.size(), tail.size());
  for (size_t i = 0; i < tail.size(); ++i)
    EXPECT_EQ(moves[moves.size() - tail.size() + i].displacement, tail[i]) << "move " << i;

  // Point 1's tempo: 300 ms from its output write to the move that leaves
  // it; the writes at point 2 have none. Write w of a cycle comes before the
  // cycle's move w, and a cycle makes two moves more than writes.
  const size_t firstMove = moves.size() - tail.size();
  for (size_t w = 1; w <= 8; ++w) {
    const size_t leaving = firstMove + w + (w > 4 ? 2 : 0);
    EXPECT_EQ(moves[leaving].startUs - outputs[w].us, w % 2 == 1 ? 300000u : 0u) << "write " << w;
  }
}

}  // namespace
}  // namespace korva
