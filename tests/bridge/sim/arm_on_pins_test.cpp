// The arm on the board's pins before the program drives the board: the
// reference's own writes, queued on the board as they are by the harness's
// host in simulated time, move it as they moved the simulator.
#include "arm_on_pins.h"

#include <gtest/gtest.h>

#include "host.h"
#include "lesson.h"
#include "platform/dos/motor_protocol.h"
#include "platform/dos/ports.h"
#include "protocol.h"

namespace korva::bridge {
namespace {

// A write may wait behind the receive interrupt of the frames that keep
// coming in: these writes are queued one by one, with no group.
constexpr double TOLERANCE_US = 5;

// The reference's motor writes as queue entries, each with the time since
// the write before it.
std::vector<Bytes> entriesOf(const std::vector<PortAccess>& trace) {
  std::vector<Bytes> entries;
  uint64_t last = 0;
  for (const PortAccess& a : trace) {
    if (!a.write || a.port != MOTOR_CARD_PORT) continue;
    uint64_t ticks = (entries.empty() ? 0 : a.us - last) * 2;
    for (; ticks > BRIDGE_DELAY_MAX; ticks -= BRIDGE_DELAY_MAX)
      entries.push_back(waitEntry(BRIDGE_DELAY_MAX));
    entries.push_back(writeEntry(a.value, uint16_t(ticks)));
    last = a.us;
  }
  entries.back()[0] |= BRIDGE_OP_END;
  return entries;
}

TEST(ArmOnPins, TheReferencesHomingAndJogsMoveItAsTheyMovedTheSimulator) {
  Lesson lesson;
  std::vector<PortAccess> trace;
  {
    KorvaSession s(referenceVariables());
    lesson.arm = [&s] { return motorsIn(s.file("state.json")); };
    ASSERT_EQ(play(s, lesson.teaching()), "");
    trace = readTrace(s.file("trace.txt"));
  }
  for (const char* mcu : {"atmega2560", "atmega328p"}) {
    SCOPED_TRACE(mcu);
    SimBoard board(mcu);
    ArmOnPins arm(board);
    Host host(board);
    host.request(BRIDGE_HELLO);
    host.play(entriesOf(trace));
    while (host.request(BRIDGE_STATUS).flags() & BRIDGE_RUNNING) board.runUs(5000);
    const Frame status = host.request(BRIDGE_STATUS);
    EXPECT_EQ(status.u16(STATUS_UNDERRUNS), 0) << "underruns";
    EXPECT_EQ(arm.positions(), lesson.cut);
    // The sensor pins as the simulator's sensors: the gripper's on, past
    // its switch.
    EXPECT_EQ(arm.sensors() & GRIPPER_SENSOR_BIT, GRIPPER_SENSOR_BIT);
    EXPECT_EQ(status.u8(12), arm.sensors());
    const PinComparison c =
        comparePins(board.motor, nominalChanges(trace, MOTOR_CARD_PORT), TOLERANCE_US);
    EXPECT_TRUE(c.sameSequence) << c.firstDifference;
    EXPECT_LE(c.worstUs(), TOLERANCE_US);
    EXPECT_EQ(c.shortHostGaps, 0u);
  }
}

}  // namespace
}  // namespace korva::bridge
