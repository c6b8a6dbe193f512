// The whole program on the bridge board: korva (KORVA_PROGRAM) in a real
// terminal with KORVA_MOTOR=bridge:<pty> and, on the Mega, KORVA_IO=bridge,
// the real firmware behind the pseudo-terminal in simavr, the simulated
// arm on the board's pins. The same keys on the simulated arm with the
// virtual clock give the reference: its trace's writes are what the raw
// backend would write, at their nominal times.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "arm_on_pins.h"
#include "drive/machine.h"
#include "host.h"
#include "lesson.h"
#include "platform/dos/motor_protocol.h"
#include "platform/dos/ports.h"
#include "protocol.h"

namespace korva::bridge {
namespace {

constexpr double TOLERANCE_US = 5;
constexpr uint64_t STOP_WITHIN_US = 2000;

std::vector<uint8_t> changesOf(const std::vector<PinChange>& changes) {
  std::vector<uint8_t> bytes;
  for (const PinChange& c : changes) bytes.push_back(c.byte);
  return bytes;
}

// The output port's bytes as the trace writes them, each change once.
std::vector<uint8_t> outputChanges(const std::vector<PortAccess>& trace) {
  std::vector<uint8_t> bytes;
  uint8_t last = 0;
  for (const PortAccess& a : trace)
    if (a.write && a.port == DEFAULT_IO_PORT && a.value != last) bytes.push_back(last = a.value);
  return bytes;
}

// The changes before and after one, on the pins and in the trace.
std::string around(const std::vector<PinChange>& pins, const std::vector<NominalChange>& expected,
                   size_t at) {
  std::ostringstream out;
  for (size_t i = at < 5 ? 0 : at - 5; i < std::min({at + 3, pins.size(), expected.size()}); ++i)
    out << i << ": pins 0x" << std::hex << int(pins[i].byte) << std::dec << " at "
        << double(pins[i].cycle) / CYCLES_PER_US << " us, trace at " << expected[i].us
        << (expected[i].hostGap ? " (host gap)" : "") << "\n";
  return out.str();
}

class BridgeEndToEnd : public testing::TestWithParam<const char*> {};

TEST_P(BridgeEndToEnd, TheLessonGivesThePinsTheReferencesBytesAtTheirTimes) {
  const bool mega = std::string(GetParam()) == "atmega2560";
  Lesson ref;
  std::vector<PortAccess> trace;
  {
    KorvaSession s(referenceVariables(), {IO_PROGRAM});
    ref.arm = [&s] { return motorsIn(s.file("state.json")); };
    ASSERT_EQ(play(s, ref.steps(mega)), "");
    trace = readTrace(s.file("trace.txt"));
  }

  SimBoard board(GetParam());
  ArmOnPins arm(board);
  if (mega) board.setInputs(LESSON_INPUTS);
  PtyRelay relay(board);
  Lesson lesson;
  lesson.arm = [&arm] { return arm.positions(); };
  {
    KorvaSession s(bridgeVariables(relay, mega), {IO_PROGRAM});
    ASSERT_EQ(play(s, lesson.steps(mega)), "");
  }
  relay.stop();
  Host host(board);
  host.request(BRIDGE_HELLO);
  EXPECT_EQ(host.request(BRIDGE_STATUS).u16(STATUS_UNDERRUNS), 0) << "underruns";

  // The homing and the gripper's cut end on the same step as on the
  // simulator, and so does the whole lesson.
  EXPECT_EQ(lesson.homed, ref.homed);
  EXPECT_EQ(lesson.cut, ref.cut);
  EXPECT_EQ(lesson.end, ref.end);

  const std::vector<NominalChange> expected = nominalChanges(trace, MOTOR_CARD_PORT);
  const PinComparison c = comparePins(board.motor, expected, TOLERANCE_US);
  EXPECT_TRUE(c.sameSequence) << c.changes << " changes on the pins, " << c.expected
                              << " in the trace, the first different: " << c.firstDifference;
  // Where the board times an interval it keeps to the trace's length.
  // Where the program read a port in a move (homing until a switch, the
  // gripper's sensor, the inputs at a point) the board has played all it
  // had and waits for the program's decision, by design; between two moves
  // it stands idle while the program works. Those gaps are the host's:
  // they are never shorter than the trace's (no burst of steps).
  EXPECT_LE(c.worstUs(), TOLERANCE_US)
      << "p99 " << c.p99Us() << " us; the worst ends change " << c.worstAt << "\n"
      << around(board.motor, expected, c.worstAt);
  EXPECT_GT(c.boardErrorsUs.size(), c.hostGaps);
  EXPECT_EQ(c.shortHostGaps, 0u) << "of " << c.hostGaps;
  RecordProperty("board_intervals", int(c.boardErrorsUs.size()));
  RecordProperty("host_gaps", int(c.hostGaps));
  RecordProperty("worst_error_ns", int(c.worstUs() * 1000));

  if (mega) {
    EXPECT_EQ(changesOf(board.outputChanges), outputChanges(trace));
    EXPECT_FALSE(outputChanges(trace).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, BridgeEndToEnd, testing::Values("atmega2560", "atmega328p"));

// Waits until the board's pins are well into the move.
bool inTheMove(const PtyRelay& relay, uint64_t from) {
  constexpr uint64_t INTO_THE_MOVE = 400;  // pin changes
  constexpr int TRIES = 2000;              // of 5 ms
  for (int i = 0; i < TRIES; ++i) {
    if (relay.motorChanges() > from + INTO_THE_MOVE) return true;
    ::usleep(5000);
  }
  return false;
}

constexpr int PLAYBACK_SPEED = 10;

TEST(BridgeEndToEndStop, EscInAPlaybackMoveStopsThePinsAndTheArmIsWhereTheProgramSays) {
  SimBoard board("atmega2560");
  ArmOnPins arm(board);
  PtyRelay relay(board);
  Positions homed{};
  uint64_t keyCycle = 0;
  {
    KorvaSession s(bridgeVariables(relay, true));
    ASSERT_EQ(play(s, toALongMove(PLAYBACK_SPEED, 1, [&] { homed = arm.positions(); })), "");
    const uint64_t before = relay.motorChanges();
    s.send("F2");
    ASSERT_TRUE(inTheMove(relay, before));
    keyCycle = relay.cycle();
    s.send("Escape");
    ASSERT_TRUE(s.settle(PLAYBACK_BAR)) << s.screen();
    // Leaving the playback takes the arm back to the reference from where
    // the stop left it: the program counted the steps it had sent and the
    // board had not played.
    const std::vector<Step> end = toTheEnd();
    ASSERT_EQ(play(s, {end[0]}), "");
    EXPECT_EQ(arm.positions(), homed);
    EXPECT_EQ(play(s, {end.begin() + 1, end.end()}), "");
  }
  relay.stop();

  // Measured from the stop's frame reaching the board, in simulated time:
  // when the key reached the program the harness cannot see.
  const auto stop = std::find_if(board.fromHost.begin(), board.fromHost.end(), [&](const Frame& f) {
    return f.type() == BRIDGE_STOP && f.cycle > keyCycle;
  });
  ASSERT_NE(stop, board.fromHost.end());
  // The last pin change of the cut move: the move home begins with a latch.
  uint64_t stoppedAt = stop->cycle;
  for (auto p = std::find_if(board.motor.begin(), board.motor.end(),
                             [&](const PinChange& p) { return p.cycle > stop->cycle; });
       p != board.motor.end() && !(p->byte & LATCH_STROBE); ++p)
    stoppedAt = p->cycle;
  EXPECT_LE((stoppedAt - stop->cycle) / CYCLES_PER_US, STOP_WITHIN_US);
  RecordProperty("stop_frame_to_last_pin_change_us",
                 int((stoppedAt - stop->cycle) / CYCLES_PER_US));
  RecordProperty("key_to_stop_frame_us", int((stop->cycle - keyCycle) / CYCLES_PER_US));
}

// The board reset or its cable pulled in the middle of a playback move:
// the program stops, says why on its message line and goes on answering
// keys. A board that reset answers again: the program asks for a new
// reference, homes the arm on it, and the cycle goes on.
TEST(BridgeEndToEndLoss, AResetInAMoveIsToldAndTheArmHomedAgain) {
  SimBoard board("atmega328p");
  ArmOnPins arm(board);
  PtyRelay relay(board);
  KorvaSession s(bridgeVariables(relay, false));
  Positions homed{};
  ASSERT_EQ(play(s, toALongMove(PLAYBACK_SPEED, 1, [&] { homed = arm.positions(); })), "");
  const uint64_t before = relay.motorChanges();
  s.send("F2");
  ASSERT_TRUE(inTheMove(relay, before));
  relay.resetBoard();
  ASSERT_TRUE(s.settle("Carte pont redémarrée")) << s.screen();
  EXPECT_NE(arm.positions(), homed);
  // F2 plays again: the board is found, the reference asked for and made.
  const std::vector<Step> again = {
      {"F2", "il faut reprendre la référence"},
      {"Enter", "I N I T I A L I S A T I O N"},
      {"F1", PLAYBACK_BAR},
  };
  ASSERT_EQ(play(s, again), "");
  const std::vector<Step> end = toTheEnd();
  ASSERT_EQ(play(s, {end[0]}), "");
  // Homed again from where the cut left it: each switch's edge reached
  // from the side the arm now stands on, a step either side of it.
  for (int axis = 0; axis < MOTOR_COUNT; ++axis)
    EXPECT_NEAR(arm.positions()[axis], homed[axis], 1) << "axis " << axis;
  EXPECT_EQ(play(s, {end.begin() + 1, end.end()}), "");
}

TEST(BridgeEndToEndLoss, AnUnplugInAMoveIsToldAndTheProgramEndsAsAsked) {
  SimBoard board("atmega2560");
  ArmOnPins arm(board);
  PtyRelay relay(board);
  KorvaSession s(bridgeVariables(relay, true));
  ASSERT_EQ(play(s, toALongMove(PLAYBACK_SPEED)), "");
  const uint64_t before = relay.motorChanges();
  s.send("F2");
  ASSERT_TRUE(inTheMove(relay, before));
  relay.unplug();
  ASSERT_TRUE(s.settle("Carte pont débranchée")) << s.screen();
  // A move asked for while the board is away is refused with the same
  // line: the cycle played again, then the way home as the playback ends;
  // after it the main menu, and the end.
  ASSERT_EQ(play(s, {{"F2", "Carte pont débranchée"},
                     {"Escape", "Carte pont débranchée"},
                     {"Enter", MAIN_MENU}}),
            "");
  const std::vector<Step> end = toTheEnd();
  EXPECT_EQ(play(s, {end.begin() + 1, end.end()}), "");
}

}  // namespace
}  // namespace korva::bridge
