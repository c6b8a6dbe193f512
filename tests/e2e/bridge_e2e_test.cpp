// The built program on a bridge board (a fake one behind a pseudo-terminal)
// in a real terminal: the board stands in for the card at $280, carries the
// steps the trace shows and the I/O card's outputs, and is opened with the
// user's rights once root has given them up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../firmware/protocol.h"
#include "e2e/terminal_session.h"
#include "fake_bridge_board.h"

namespace korva {
namespace {

using test::TerminalSession;

constexpr uid_t NOBODY = 65534;

// The bytes of the trace's writes to the card ("<us> OUT 0x280 0x40"), in order.
std::vector<uint8_t> cardWrites(const std::filesystem::path& trace) {
  std::ifstream in(trace);
  std::vector<uint8_t> bytes;
  std::string time, direction, port, value;
  while (in >> time >> direction >> port >> value)
    if (direction == "OUT" && port == "0x280")
      bytes.push_back(static_cast<uint8_t>(std::stoi(value, nullptr, 16)));
  return bytes;
}

// The program started on the board, under sudo when the test runs as root:
// the program then opens the board as the user it gives root up to, who may
// open it as the dialout group may.
std::string onTheBoard(const test::FakeBridgeBoard& board) {
  std::string sudo;
  if (geteuid() == 0) {
    EXPECT_EQ(::chown(board.device().c_str(), NOBODY, NOBODY), 0);
    sudo = "export SUDO_UID=65534 SUDO_GID=65534\nchmod a+rwx .\n";
  }
  return "export KORVA_MOTOR=bridge:" + board.device() +
         " KORVA_IO=bridge KORVA_TRACE=trace.txt\n" + sudo;
}

int baseSteps(TerminalSession& s) {
  int count = 0;
  for (uint8_t byte : cardWrites(s.folder() / "trace.txt")) count += byte == 0x40;
  return count;
}

// From the splash to the main menu, the reference by hand after a jog of
// the base.
void toTheMainMenu(TerminalSession& s) {
  ASSERT_SHOWN(s, "* Sortie sur interface Quendravolisse ($280) *");
  EXPECT_SHOWN(s, "* Avec prise en compte des capteurs *");
  s.send("Enter");  // keep the card
  ASSERT_SHOWN(s, "I N I T I A L I S A T I O N");
  s.send("F2");  // reference by hand
  ASSERT_SHOWN(s, "Mémorisation");
  s.send("1");  // jog the base
  ASSERT_TRUE(test::eventually([&] { return baseSteps(s) == 100; })) << baseSteps(s);
  s.send("F2");  // the reference stored
  ASSERT_SHOWN(s, "M E N U   P R I N C I P A L");
}

TEST(BridgeBoard, TheProgramJogsThroughTheBoardAsThroughTheCard) {
  if (!test::tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  test::FakeBridgeBoard board;
  TerminalSession s(80, 25, {.environment = onTheBoard(board)});
  toTheMainMenu(s);
  EXPECT_SHOWN(s, "pont USB");
  s.send("Escape");
  ASSERT_SHOWN(s, "Veuillez confirmer");
  s.send("O");
  ASSERT_SHOWN(s, "korva-exit 0");

  // What the trace says went to the card is what the board played.
  std::vector<uint8_t> played;
  for (const TimedWrite& write : board.played()) played.push_back(write.byte);
  EXPECT_EQ(played, cardWrites(s.folder() / "trace.txt"));
  // The start-up cleared the I/O card's outputs on the board.
  bool outputsSet = false;
  for (const test::FakeBridgeBoard::Access& access : board.accesses())
    outputsSet |= access.type == BRIDGE_SET_OUTPUTS;
  EXPECT_TRUE(outputsSet);
  EXPECT_EQ(board.outputs(), 0);
}

// A board that resets during a lesson: the jog stops and the message line
// says so; the next jog finds the board again, asks for a new reference,
// and goes on from the point.
TEST(BridgeBoard, ABoardThatResetsIsToldAndReferencedAgainBeforeTheNextJog) {
  if (!test::tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  test::FakeBridgeBoard board;
  TerminalSession s(80, 25, {.environment = onTheBoard(board)});
  toTheMainMenu(s);
  s.send("F1");  // teaching, by the jog
  ASSERT_SHOWN(s, "A P P R E N T I S S A G E");
  board.reset();
  s.send("1");
  ASSERT_SHOWN(s, "bras arrêté, sa position est perdue. !!!");
  s.send("1");  // the board answers again: a new reference first
  ASSERT_SHOWN(s, "Bras retrouvé : sa position est perdue, il faut reprendre la référence !!!");
  s.send("Enter");
  ASSERT_SHOWN(s, "I N I T I A L I S A T I O N");
  s.send("F2");  // by hand, where the arm stands
  ASSERT_SHOWN(s, "Mémorisation");
  s.send("F2");
  // Back on the teaching's screen, the jog made from the point: 200 steps.
  ASSERT_SHOWN(s, "A P P R E N T I S S A G E");
  ASSERT_TRUE(s.waitUntil([](const std::string& screen) {
    return screen.find("Axe 1     200") != std::string::npos;
  })) << s.screen();
  s.send("Escape");
  ASSERT_SHOWN(s, "M E N U   P R I N C I P A L");
  s.send("Escape");
  ASSERT_SHOWN(s, "Veuillez confirmer");
  s.send("O");
  ASSERT_SHOWN(s, "korva-exit 0");
}

}  // namespace
}  // namespace korva
