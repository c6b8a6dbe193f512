// The host's link on a pseudo-terminal, a scripted board on the other side:
// the one line for each wrong board, the bound on sending again, the speed.
#include "platform/ports/bridge_link.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "../../../firmware/protocol.h"
#include "rig.h"
#include "scripted_bridge_board.h"

namespace korva {
namespace {

using namespace std::chrono_literals;

// Short waits: the scripted board answers at once.
const BridgeTiming QUICK{.answer = 50ms, .sends = 3, .boot = 300ms, .helloEvery = 60ms};

using test::hello;
using test::ScriptedBoard;

TEST(BridgeLink, AWrongBoardIsToldInOneLineNamingTheDevice) {
  // The answer function is given the host's frame because a well-formed reply is built from it;
  // empty bytes stand for silence.
  const struct {
    const char* name;
    ScriptedBoard::Answer answer;
    const char* found;
  } cases[] = {
      {"nothing answers", [](const BridgeFrame&) { return BridgeBytes{}; },
       "aucune carte ne répond"},
      {"another program's text",
       [](const BridgeFrame&) {
         // The banner has line breaks of its own, so the one-line check below would also catch a
         // message that quoted it raw.
         const std::string banner = "\r\nGrbl 1.1h ['$' for help]\r\n";
         return BridgeBytes(banner.begin(), banner.end());
       },
       "un autre programme que le pont KORVA"},
      {"another program's frames", [](const BridgeFrame& f) { return hello(f, "ABCD", 1, 0); },
       "n'est pas un pont KORVA"},
      {"an older firmware", [](const BridgeFrame& f) { return hello(f, BRIDGE_MAGIC, 0, 9); },
       "Arduino Uno/Nano avec le micrologiciel 0.9, KORVA attend le 1.1"},
  };
  for (const auto& c : cases) {
    // A new board for each case, so no answer left over from one reaches the next.
    ScriptedBoard board(c.answer);
    const auto link = BridgeLink::open(board.device(), BRIDGE_DEFAULT_BAUD, QUICK);
    ASSERT_FALSE(link) << c.name;
    const std::string line = link.message();
    EXPECT_TRUE(line.starts_with(board.device() + " : ")) << c.name << ": " << line;
    EXPECT_NE(line.find(c.found), std::string::npos) << c.name << ": " << line;
    EXPECT_NE(line.find("korva-bridge flash " + board.device()), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  }
}

TEST(BridgeLink, ABoardGoneSilentIsGivenUpAfterTheLastSending) {
  // Atomic, since the test sets it while the board's answer may be reading it on another thread.
  // Declared before the board, whose lambda holds a reference to it, so that it outlives the
  // board.
  std::atomic<bool> silent{false};
  ScriptedBoard board([&](const BridgeFrame& f) {
    return silent ? BridgeBytes{}
                  : hello(f, BRIDGE_MAGIC, BRIDGE_FIRMWARE_MAJOR, BRIDGE_FIRMWARE_MINOR);
  });
  auto link = BridgeLink::open(board.device(), BRIDGE_DEFAULT_BAUD, QUICK);
  ASSERT_TRUE(link) << link.message();
  // Both numbers rest on the queue size in the board's hello: nothing has been queued yet, so all
  // 300 entries are free.
  EXPECT_EQ(link.value()->hello().queueSize, 300);
  EXPECT_EQ(link.value()->freeEntries(), 300u);
  // Set only once the link is open, as a board silent from the start would fail the opening
  // instead.
  silent = true;
  // Opening has already sent frames, so only the difference from here counts the request's own
  // sendings.
  const unsigned before = board.framesSeen();
  const Result<BridgeFrame> status = link.value()->request(BRIDGE_STATUS);
  ASSERT_FALSE(status);
  // The 3 in this text is QUICK.sends written by hand; the two must change together.
  EXPECT_NE(status.message().find("la carte ne répond plus (3 envois sans réponse)"),
            std::string::npos)
      << status.message();
  EXPECT_EQ(board.framesSeen() - before, QUICK.sends);
  // With 3 sendings the first is the request and the other 2 are resends. No baseline is
  // subtracted, so opening must have added none.
  EXPECT_EQ(link.value()->resends(), QUICK.sends - 1);
}

TEST(BridgeLink, AnUnpluggedBoardIsToldAtOnce) {
  ScriptedBoard board([](const BridgeFrame& f) {
    return hello(f, BRIDGE_MAGIC, BRIDGE_FIRMWARE_MAJOR, BRIDGE_FIRMWARE_MINOR);
  });
  auto link = BridgeLink::open(board.device(), BRIDGE_DEFAULT_BAUD, QUICK);
  ASSERT_TRUE(link) << link.message();
  board.unplug();
  const Result<BridgeFrame> status = link.value()->request(BRIDGE_STATUS);
  ASSERT_FALSE(status);
  // Position 0 means the message begins with the device. The text stops at the parenthesis,
  // leaving the reason after it free to vary.
  EXPECT_EQ(status.message().find(board.device() + " : la carte ne répond plus ("), 0u)
      << status.message();
  // Told from the write that failed, not after every sending timed out.
  EXPECT_EQ(status.message().find("envois sans réponse"), std::string::npos) << status.message();
}

TEST(BridgeLink, WhatIsNoSerialPortIsRefused) {
  test::ScratchDirectory scratch;
  // A plain file under a serial port's name: the refusal must come from what the path is, not from
  // what it is called.
  const std::string file = (scratch.path() / "ttyACM0").string();
  { std::ofstream(file) << "x"; }
  const struct {
    std::string device;
    const char* found;
  } cases[] = {{file, "pas un port série"},
               {"/dev/null", "pas un port série"},
               {(scratch.path() / "none").string(), "ouverture impossible"}};
  for (const auto& c : cases) {
    const auto link = BridgeLink::open(c.device, BRIDGE_DEFAULT_BAUD, QUICK);
    ASSERT_FALSE(link) << c.device;
    EXPECT_EQ(link.message().find(c.device + " : " + c.found), 0u) << link.message();
  }
}

TEST(BridgeLink, TheSpeedComesFromItsVariable) {
  // Null is what getenv gives for an unset variable; unset and empty both mean the default speed.
  EXPECT_EQ(bridgeBaud(nullptr).value(), 250000u);
  EXPECT_EQ(bridgeBaud("").value(), 250000u);
  EXPECT_EQ(bridgeBaud("115200").value(), 115200u);
  // One value for each way to be wrong: no digits, zero, a valid number with a tail, a sign, and a
  // speed too high. The last still fits in 32 bits, so overflow alone would not refuse it.
  for (const char* wrong : {"fast", "0", "250000x", "-9600", "99999999"}) {
    const Result<unsigned> baud = bridgeBaud(wrong);
    ASSERT_FALSE(baud) << wrong;
    EXPECT_EQ(baud.message().find(std::string("KORVA_BRIDGE_BAUD=") + wrong + " : "), 0u)
        << baud.message();
  }
}

}  // namespace
}  // namespace korva
