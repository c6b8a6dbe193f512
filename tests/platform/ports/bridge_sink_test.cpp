// The bridge's sink against a fake board on a pseudo-terminal: the driver's
// bytes and waits reach the board as the host's clock would time them, the
// queue never overflows, reads wait for the board, a stop counts what was
// not played, and a board lost is told in one line without a hang.
#include "platform/ports/bridge_sink.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../../../firmware/protocol.h"
#include "drive/motor_driver.h"
#include "fake_bridge_board.h"
#include "platform/dos/platform.h"
#include "platform/dos/step_decoder.h"
#include "platform/os/program_exit.h"
#include "rig.h"

namespace korva {

static void PrintTo(const TimedWrite& w, std::ostream* os) {
  *os << "0x" << std::hex << int(w.byte) << std::dec << " after " << w.delayTicks;
}

namespace test {
namespace {

using namespace std::chrono_literals;

constexpr uint16_t LPT = 0x378;
constexpr uint16_t INPUT_PORT = 0x2A0;
constexpr uint16_t OUTPUT_PORT = 0x2A1;
constexpr uint16_t DELAY = 100;  // the driver's step wait, iterations

// Short waits: the fake board answers at once.
const BridgeTiming QUICK{.answer = 50ms, .sends = 3, .boot = 300ms, .helloEvery = 60ms};
// Runs go out at every write that follows a millisecond of waits.
const BridgeSinkTiming SHORT_RUNS{.aheadMs = 100, .runMs = 1};

std::unique_ptr<BridgeLink> openLink(const std::string& device) {
  Result<std::unique_ptr<BridgeLink>> link = BridgeLink::open(device, BRIDGE_DEFAULT_BAUD, QUICK);
  if (!link) {
    ADD_FAILURE() << link.message();
    return nullptr;
  }
  return std::move(link.value());
}

// A fake board, a sink on it, and a driver on a platform whose ports and
// steps are the sink's.
struct SinkRig {
  explicit SinkRig(BridgeSinkTiming timing = SHORT_RUNS, uint16_t queueSize = 1536)
      : board(queueSize),
        sink(openLink(board.device()), rig.clock, {MOTOR_CARD_PORT, LPT},
             fixedPorts({INPUT_PORT, OUTPUT_PORT}), timing),
        platform(rig.screen, rig.console, sink, rig.clock, rig.files),
        driver(platform) {
    platform.setStepSink(sink);
    driver.configureDriver(MOTOR_CARD_PORT, DELAY);
  }
  // Writes `bytes`, each after `iterations` of waits.
  void write(const std::vector<uint8_t>& bytes, uint32_t iterations) {
    for (uint8_t b : bytes) {
      sink.wait(iterations);
      sink.outb(MOTOR_CARD_PORT, b);
    }
  }
  FakeBridgeBoard board;
  Rig rig;  // the screen, keys, files and clock of the platform
  BridgeSink sink;
  Platform platform;
  MotorDriver driver;
};

// The moves every test of the stream makes, on any platform.
void someMoves(MotorDriver& driver) {
  driver.sendResetPulse();
  (void)driver.moveToPoint({}, {40, -25, 12, 0, 3, -8});
  (void)driver.jogMove(STEP_STROBE | 1, STEP_STROBE | 2, 0x02, 20);
  (void)driver.moveToPoint({40, -25, 12, 0, 3, -8}, {});
}

// The same moves on the host's virtual clock: each write with the board
// ticks since the one before.
std::vector<TimedWrite> onTheHostClock() {
  Rig rig;
  MotorDriver driver(rig.platform);
  driver.configureDriver(MOTOR_CARD_PORT, DELAY);
  someMoves(driver);
  std::vector<TimedWrite> writes;
  uint64_t last = 0;
  for (const PortAccess& a : rig.trace) {
    if (!a.isWrite || a.port != MOTOR_CARD_PORT) continue;
    writes.push_back({a.value, uint32_t((a.us - last) * BRIDGE_TICKS_PER_ITERATION)});
    last = a.us;
  }
  return writes;
}

// The same bytes with the same waits, but for a move's first write (its
// directions latched), which an idle board may be given later: the frames
// after the first must have time to come.
std::vector<TimedWrite> withLaterStarts(std::vector<TimedWrite> played,
                                        const std::vector<TimedWrite>& expected) {
  for (size_t i = 0; i < std::min(played.size(), expected.size()); ++i)
    if ((played[i].byte & LATCH_STROBE) && played[i].delayTicks > expected[i].delayTicks)
      played[i].delayTicks = expected[i].delayTicks;
  return played;
}

size_t characters(const std::string& utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(BridgeSink, TheDriversBytesAndWaitsReachTheBoardExactly) {
  const std::vector<TimedWrite> expected = onTheHostClock();
  ASSERT_GT(expected.size(), 500u);
  const struct {
    const char* name;
    BridgeSinkTiming timing;
    uint16_t queueSize;
    uint32_t playedPerStatus;  // 0: at once
  } cases[] = {
      {"a board that plays at once", {}, 1536, 0},
      {"short runs", SHORT_RUNS, 1536, 0},
      {"a small queue played as the host asks", {.aheadMs = 2, .runMs = 1}, 32, 40},
  };
  for (const auto& c : cases) {
    SinkRig s(c.timing, c.queueSize);
    s.board.playOnStatus(c.playedPerStatus);
    someMoves(s.driver);
    EXPECT_FALSE(s.sink.lost()) << c.name << ": " << s.sink.lostReason();
    EXPECT_FALSE(s.board.overflowed()) << c.name;
    EXPECT_EQ(withLaterStarts(s.board.played(), expected), expected) << c.name;
    EXPECT_TRUE(s.board.accesses().empty()) << c.name;
  }
}

TEST(BridgeSink, AReadOrAnOutputWriteComesAfterAllThatWasSentIsPlayed) {
  SinkRig s({.aheadMs = 2, .runMs = 1}, 32);
  s.board.playOnStatus(5);
  s.board.readWritesDone();
  std::vector<uint8_t> pulses;
  for (int i = 0; i < 20; ++i) pulses.insert(pulses.end(), {0x41, 0x01, 0x00});
  s.write(pulses, 500);
  EXPECT_EQ(s.sink.inb(MOTOR_CARD_PORT), 60);
  s.write(pulses, 500);
  s.sink.outb(OUTPUT_PORT, 0x5A);
  s.write({0x43, 0x03}, 500);
  EXPECT_EQ(s.sink.inb(INPUT_PORT), 122);
  EXPECT_EQ(s.sink.inb(LPT), 0x03);  // the parallel port reads back its last byte

  const std::vector<FakeBridgeBoard::Access> accesses = s.board.accesses();
  ASSERT_FALSE(accesses.empty());
  EXPECT_EQ(accesses[0].type, BRIDGE_SET_OUTPUTS);
  EXPECT_EQ(accesses[0].writesDone, 120u);
  for (const FakeBridgeBoard::Access& a : accesses) EXPECT_EQ(a.unplayed, 0u);
  EXPECT_EQ(s.board.outputs(), 0x5A);
  EXPECT_FALSE(s.board.overflowed());
  EXPECT_FALSE(s.sink.lost()) << s.sink.lostReason();
}

TEST(BridgeSink, AStopCountsTheStepsTheBoardHadNotPlayed) {
  // Three steps of motor 1, then two of motor 2; a step is made on the
  // falling edge of its strobe, and the stop's safe byte makes that edge
  // when the strobe was the last byte played.
  std::vector<uint8_t> stream;
  for (int i = 0; i < 3; ++i) stream.insert(stream.end(), {0x41, 0x01, 0x00});
  for (int i = 0; i < 2; ++i) stream.insert(stream.end(), {0x42, 0x02, 0x00});
  const struct {
    uint32_t playedWrites;
    UnplayedSteps unplayed;
  } cases[] = {
      {0, {0, 3, 2}}, {3, {0, 2, 2}},  {4, {0, 1, 2}},  {5, {0, 1, 2}},
      {9, {0, 0, 2}}, {10, {0, 0, 1}}, {14, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SinkRig s;
    s.board.holdAfter(c.playedWrites);
    s.write(stream, 1000);
    EXPECT_EQ(s.sink.stopHere(), c.unplayed) << "after " << c.playedWrites << " writes played";
    EXPECT_EQ(s.board.stops(), 1u);
    EXPECT_EQ(s.board.played().size(), c.playedWrites);
    // The board takes a queue again after its stop.
    s.write({0x44, 0x04, 0x00}, 1000);
    s.sink.moveEnded();
    EXPECT_FALSE(s.sink.lost()) << s.sink.lostReason();
    const std::vector<TimedWrite> played = s.board.played();
    ASSERT_EQ(played.size(), c.playedWrites + 3);
    EXPECT_EQ(played.back().byte, 0x00);
  }
}

TEST(BridgeSink, AStoppedMoveEndsWhereTheArmIs) {
  SinkRig s;
  s.board.holdAfter(40);
  int passes = 0;
  const AxisSteps to = {30, -30, 30, -30, 30, -30};
  const MoveEnd end = s.driver.moveToPoint({}, to, [&] { return ++passes == 4; });
  ASSERT_TRUE(end.stopped);
  // The arm's position: what the board played, then the stop's safe byte.
  StepDecoder arm;
  AxisSteps at{};
  std::vector<TimedWrite> played = s.board.played();
  played.push_back({BRIDGE_SAFE_BYTE, 0});
  for (const TimedWrite& w : played)
    if (const std::optional<StepDecoder::Step> step = arm.write(w.byte))
      at[step->axis] = int16_t(at[step->axis] + step->delta);
  EXPECT_EQ(end.reached, at);
  EXPECT_NE(at, AxisSteps{});
}

// The last steps of a move are still being played when the driver has
// made them all: a stop asked for meanwhile is taken at once, and the move
// ends where the arm is, stopped, even on its target.
TEST(BridgeSink, AStopWhileTheLastStepsPlayIsTakenThen) {
  // The latch's three writes, then the step's strobe and its falling edge.
  const struct {
    uint32_t playedWrites;
    int16_t reached;
  } cases[] = {{3, 0}, {4, 1}};
  for (const auto& c : cases) {
    SinkRig s;
    s.board.holdAfter(c.playedWrites);
    int asked = 0;
    const MoveEnd end = s.driver.moveToPoint({}, {1, 0, 0, 0, 0, 0}, [&] { return ++asked == 2; });
    EXPECT_EQ(asked, 2) << c.playedWrites;  // once after the step's pass, once while it played
    EXPECT_TRUE(end.stopped) << c.playedWrites;
    EXPECT_EQ(end.reached, (AxisSteps{c.reached, 0, 0, 0, 0, 0})) << c.playedWrites;
    EXPECT_EQ(s.board.stops(), 1u) << c.playedWrites;
    EXPECT_FALSE(s.sink.lost()) << s.sink.lostReason();
  }
}

TEST(BridgeSink, ABoardLostIsToldInOneLineAndNeverWaitedFor) {
  const struct {
    const char* name;
    void (*lose)(FakeBridgeBoard&);
    const char* line;
  } cases[] = {
      {"unplugged", [](FakeBridgeBoard& b) { b.unplug(); },
       "Carte pont débranchée : bras arrêté, sa position est perdue."},
      {"reset", [](FakeBridgeBoard& b) { b.reset(); },
       "Carte pont redémarrée : bras arrêté, sa position est perdue."},
      {"silent", [](FakeBridgeBoard& b) { b.goSilent(); },
       "La carte pont ne répond plus : bras arrêté, sa position est perdue."},
      {"its watchdog in a move", [](FakeBridgeBoard& b) { b.fireWatchdog(); },
       "Liaison trop lente, la carte pont a arrêté le bras : position perdue."},
      {"refusing the queue", [](FakeBridgeBoard& b) { b.refuseQueues(); },
       "La carte pont refuse la commande : bras arrêté, sa position est perdue."},
  };
  for (const auto& c : cases) {
    SinkRig s;
    s.board.setSensors(0x21);
    EXPECT_EQ(s.sink.inb(MOTOR_CARD_PORT), 0x21);
    s.write({0x41, 0x01, 0x00, 0x42, 0x02}, 1000);  // runs sent, the move goes on
    c.lose(s.board);
    s.board.setSensors(0x00);
    s.write({0x00, 0x43, 0x03, 0x00}, 1000);
    s.sink.moveEnded();
    EXPECT_TRUE(s.sink.lost()) << c.name;
    EXPECT_EQ(s.sink.lostReason(), c.line) << c.name;
    EXPECT_LE(characters(s.sink.lostReason()), 76u) << c.name;
    // Lost, the writes go nowhere and reads give the last sensors.
    const size_t playedWhenLost = s.board.played().size();
    s.write({0x44, 0x04, 0x00}, 1000);
    s.sink.moveEnded();
    EXPECT_EQ(s.sink.inb(MOTOR_CARD_PORT), 0x21) << c.name;
    EXPECT_TRUE(s.sink.stopHere() == UnplayedSteps{}) << c.name;
    EXPECT_EQ(s.board.played().size(), playedWhenLost) << c.name;
  }
}

TEST(BridgeSink, ABoardLostInTheMiddleOfAMoveEndsIt) {
  SinkRig s;
  int passes = 0;
  const MoveEnd end = s.driver.moveToPoint({}, {200, 0, 0, 0, 0, 0}, [&] {
    if (++passes == 3) s.board.unplug();
    return false;
  });
  EXPECT_TRUE(end.stopped);
  EXPECT_TRUE(s.sink.lost());
  EXPECT_LT(passes, 10);
}

TEST(BridgeSink, ASinkGoneInTheMiddleOfAMoveStopsTheBoardAndOneAfterItDoesNot) {
  for (const bool midMove : {true, false}) {
    FakeBridgeBoard board;
    {
      test::Rig rig;
      BridgeSink sink(openLink(board.device()), rig.clock, {MOTOR_CARD_PORT, LPT}, {}, SHORT_RUNS);
      for (const uint8_t byte : {0x41, 0x01, 0x00, 0x42}) {
        sink.wait(1000);
        sink.outb(MOTOR_CARD_PORT, byte);
      }
      if (!midMove) sink.moveEnded();
    }
    EXPECT_EQ(board.stops(), midMove ? 1u : 0u) << (midMove ? "in a move" : "after it");
  }
}

TEST(BridgeSink, TheWatchdogBetweenTwoMovesLosesNothing) {
  SinkRig s;
  s.write({0x41, 0x01, 0x00}, 1000);
  s.sink.moveEnded();
  s.board.fireWatchdog();  // the program waited for a key
  s.board.setSensors(0x04);
  EXPECT_EQ(s.sink.inb(MOTOR_CARD_PORT), 0x04);
  s.write({0x42, 0x02, 0x00}, 1000);
  s.sink.moveEnded();
  EXPECT_FALSE(s.sink.lost()) << s.sink.lostReason();
  EXPECT_EQ(s.board.played().size(), 6u);
}

TEST(BridgeSink, AReachAgainFindsABoardThatResetButNotOneUnplugged) {
  SinkRig s;
  s.write({0x41, 0x01, 0x00}, 1000);
  s.sink.moveEnded();
  s.board.reset();
  s.board.setSensors(0x3F);
  EXPECT_EQ(s.sink.inb(MOTOR_CARD_PORT), 0x15);  // the last sensors seen
  ASSERT_TRUE(s.sink.lost());
  ASSERT_TRUE(s.sink.reachAgain());
  EXPECT_FALSE(s.sink.lost());
  EXPECT_EQ(s.sink.lostReason(), "");
  EXPECT_EQ(s.sink.inb(MOTOR_CARD_PORT), 0x3F);
  s.write({0x42, 0x02, 0x00}, 1000);
  s.sink.moveEnded();
  EXPECT_EQ(s.board.played().size(), 6u);
  EXPECT_FALSE(s.sink.lost()) << s.sink.lostReason();

  s.board.unplug();
  EXPECT_EQ(s.sink.inb(MOTOR_CARD_PORT), 0x3F);
  ASSERT_TRUE(s.sink.lost());
  EXPECT_FALSE(s.sink.reachAgain());
  EXPECT_TRUE(s.sink.lost());
}

TEST(BridgeSink, AnAddressOutsideTheBoardsIsRefusedAsTheRealPortsRefuseIt) {
  SinkRig s;
  for (const bool write : {true, false}) {
    try {
      if (write)
        s.sink.outb(0x300, 1);
      else
        (void)s.sink.inb(0x300);
      ADD_FAILURE() << "0x300 taken";
    } catch (const ProgramExit& e) {
      EXPECT_EQ(e.code, 1);
      EXPECT_EQ(e.report, "KORVA_MOTOR=bridge:" + s.board.device() +
                              ": le port 0x300 n'est pas un port configuré (0x280, 0x378, "
                              "0x2a0, 0x2a1), programme arrêté.");
    }
  }
  EXPECT_TRUE(s.board.played().empty());
}

}  // namespace
}  // namespace test
}  // namespace korva
