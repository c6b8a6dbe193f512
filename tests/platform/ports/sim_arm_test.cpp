/*
 * Drives the simulated arm through port writes and reads and checks how it answers. On the two
 * motor ports a strobe bit does nothing while it is high; the following byte without it latches
 * directions, steps a motor or resets, so the order of the bytes is what most cases vary. Both
 * motor ports move one arm, while the other ports tried here behave as an input and output card.
 * The last tests cover the JSON state and the file that holds it.
 */
#include "platform/ports/sim_arm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/program_exit.h"
#include "rig.h"

namespace korva::test {
namespace {

constexpr uint16_t LPT = 0x378;
// Position 0 lies on the reading side of all six switches, so a fresh arm has its six sensor bits
// set.
constexpr std::array<int32_t, 6> SWITCHES = {-150, -120, 90, -60, 80, 40};

// The input callback captures this, so a copied or moved fixture would leave its arm reading the
// old object's fields. Each test builds its own in place.
struct SimFixture {
  uint8_t input = 0xFF;
  int inputReads = 0;
  SimArm arm{LPT, SWITCHES, [this] {
               ++inputReads;
               return input;
             }};

  void write(uint16_t port, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) arm.outb(port, b);
  }
  std::array<int32_t, 6> positions() const {
    std::array<int32_t, 6> p{};
    for (int axis = 0; axis < 6; ++axis) p[axis] = arm.position(axis);
    return p;
  }
};

TEST(SimArmMotor, StrobesActOnTheirFallingEdges) {
  // The byte before the falling edge carries the command, not the one that ends it: 0x95 then 0x02
  // latches 0x95 & 0x3F = 0x15. In the step down case 0x84, 0x04 latches bit 2, so the pulse on
  // axis 2 gives -1 while the one on axis 0, whose bit is clear, gives +1.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint8_t directions;
    std::array<int32_t, 6> positions;
    uint64_t steps;
  } cases[] = {
      {"latch raised only", {0x95}, 0x00, {}, 0},
      {"latch takes the byte that had bit 7", {0x95, 0x02}, 0x15, {}, 0},
      {"latch then its low bits", {0xAA, 0x2A, 0x00}, 0x2A, {}, 0},
      {"strobe raised only", {0x42}, 0x00, {}, 0},
      {"step up", {0x42, 0x02}, 0x00, {0, 0, 1, 0, 0, 0}, 1},
      {"step counts for the strobed axis", {0x41, 0x00}, 0x00, {0, 1, 0, 0, 0, 0}, 1},
      {"step down when the axis bit is latched",
       {0x84, 0x04, 0x00, 0x42, 0x02, 0x40, 0x00},
       0x04,
       {1, 0, -1, 0, 0, 0},
       2},
      {"axes 6 and 7 do not exist", {0x46, 0x00, 0x47, 0x07}, 0x00, {}, 0},
      {"writes without a strobe", {0x05, 0x00, 0x3F}, 0x00, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (uint16_t port : {MOTOR_CARD_PORT, LPT}) {
      // A fresh arm per port, since positions, latch and step count would otherwise carry over
      // from the first port to the second.
      SimFixture f;
      for (uint8_t b : c.bytes) f.arm.outb(port, b);
      EXPECT_EQ(f.arm.directions(), c.directions);
      EXPECT_EQ(f.positions(), c.positions);
      EXPECT_EQ(f.arm.steps(), c.steps);
    }
  }
}

TEST(SimArmMotor, ResetPulseClearsTheLatchOnly) {
  SimFixture f;
  // Latches bit 0, then pulses axis 0, which leaves both a direction and a position of -1 for the
  // reset to act on.
  f.write(MOTOR_CARD_PORT, {0x81, 0x01, 0x40, 0x00});
  ASSERT_EQ(f.arm.position(0), -1);
  f.write(MOTOR_CARD_PORT, {0x47, 0x00});
  EXPECT_EQ(f.arm.directions(), 0);
  EXPECT_EQ(f.arm.resets(), 1);
  EXPECT_EQ(f.arm.position(0), -1);
  // 0x47 followed by anything but 0 is no reset.
  f.write(MOTOR_CARD_PORT, {0x81, 0x01, 0x47, 0x01});
  // The strobe did fall here, but onto 0x01, so the latch set just before survives and the reset
  // count stays at 1.
  EXPECT_EQ(f.arm.directions(), 0x01);
  EXPECT_EQ(f.arm.resets(), 1);
}

TEST(SimArmSensors, EachAxisReadsOnOnItsSideOfItsSwitch) {
  // Axes 0, 1, 3 read 1 above their switch, axes 2, 4, 5 below it; at the
  // switch itself every sensor reads 0.
  const bool onAbove[6] = {true, true, false, true, false, false};
  for (int axis = 0; axis < 6; ++axis) {
    for (int offset : {-1000, -1, 0, 1, 1000}) {
      SCOPED_TRACE("axis " + std::to_string(axis) + ", offset " + std::to_string(offset));
      SimFixture f;
      // Every other axis on its switch, reading 0.
      for (int other = 0; other < 6; ++other) f.arm.setPosition(other, SWITCHES[other]);
      f.arm.setPosition(axis, SWITCHES[axis] + offset);
      const bool on = onAbove[axis] ? offset > 0 : offset < 0;
      const uint8_t expected = on ? uint8_t(1 << axis) : 0;
      EXPECT_EQ(f.arm.sensors(), expected);
      EXPECT_EQ(f.arm.inb(MOTOR_CARD_PORT), expected);
    }
  }
}

TEST(SimArmSensors, TheArmStartsAtZeroWithTheDefaultSwitchesReadingTheirSides) {
  SimFixture f;
  // 0 > -150, -120, -60 for axes 0, 1, 3; 0 < 90, 80, 40 for axes 2, 4, 5.
  EXPECT_EQ(f.arm.sensors(), 0x3F);
}

TEST(SimArmPorts, TheParallelPortReadsBackAndDrivesTheSameArmAsTheCard) {
  SimFixture f;
  // Latches all directions up, then leaves the strobe for axis 3 high on the parallel port.
  f.write(LPT, {0x80, 0x00, 0x43});
  EXPECT_EQ(f.arm.inb(LPT), 0x43);
  f.write(MOTOR_CARD_PORT, {0x03});  // the card's falling edge ends the lpt strobe
  EXPECT_EQ(f.arm.position(3), 1);
  EXPECT_EQ(f.arm.inb(LPT), 0x43);  // the card's writes are not the lpt's data
  f.write(LPT, {0x44, 0x04});
  EXPECT_EQ(f.arm.position(4), 1);
  EXPECT_EQ(f.arm.inb(LPT), 0x04);
  EXPECT_EQ(f.arm.outputs(), 0);
  // Neither reading the parallel port nor moving the motors asks for the card's inputs.
  EXPECT_EQ(f.inputReads, 0);
}

TEST(SimArmPorts, EveryOtherPortIsTheIoCard) {
  SimFixture f;
  f.input = 0xFE;
  EXPECT_EQ(f.arm.inb(0x300), 0xFE);
  f.input = 0x7F;
  EXPECT_EQ(f.arm.inb(0x301), 0x7F);  // read again each time
  EXPECT_EQ(f.inputReads, 2);
  // On a motor port 0x42, 0x02 would step axis 2. Here the bytes are plain outputs, the last one
  // stays, and the step count remains 0.
  f.write(0x300, {0x42, 0x02, 0xA5});
  EXPECT_EQ(f.arm.outputs(), 0xA5);
  EXPECT_EQ(f.arm.steps(), 0u);
  EXPECT_EQ(f.arm.inb(LPT), 0);
}

TEST(SimArmState, JsonHoldsMotorsSensorsInputsOutputsAndSteps) {
  SimFixture f;
  f.input = 0xFE;
  // Axis 0 is latched down and pulsed twice, giving -2, then axis 5 is pulsed once upwards, giving
  // 1: three steps in all. These small moves cross no switch, so the sensors still read 63.
  f.write(MOTOR_CARD_PORT, {0x81, 0x01, 0x40, 0x00, 0x40, 0x00, 0x45, 0x05});
  f.write(0x301, {0x0C});
  EXPECT_EQ(f.arm.stateJson(),
            "{\"motors\":[-2,0,0,0,0,1],\"sensors\":63,\"inputs\":254,\"outputs\":12,"
            "\"steps\":3}");
}

TEST(SimArmState, StateFileIsReplacedWhole) {
  ScratchDirectory dir;
  const std::string path = (dir.path() / "state.json").string();
  SimFixture f;
  f.arm.writeStateFile(path);
  // A step between the two writes makes the second state differ from the first, so stale or
  // appended text would fail the comparison.
  f.write(MOTOR_CARD_PORT, {0x42, 0x02});
  f.arm.writeStateFile(path);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), f.arm.stateJson() + "\n");
  // A single directory entry means the replacement left no temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// Another user's link at a name beside the file never receives the token,
// and the file itself is its owner's alone.
TEST(SimArmState, TheTokenGoesOnlyIntoAPrivateFile) {
  ScratchDirectory dir;
  const std::filesystem::path path = dir.path() / "state.json";
  const std::filesystem::path planted = dir.path() / "planted";
  std::ofstream(planted) << "";
  // The link sits at the state file's name plus .tmp. Its target starts empty, so any byte written
  // through it would show in the size.
  std::filesystem::create_symlink(planted, path.string() + ".tmp");
  SimFixture f;
  f.arm.setViewUrl("http://127.0.0.1:8080/?token=secret");
  f.arm.writeStateFile(path.string());
  EXPECT_EQ(std::filesystem::file_size(planted), 0u);
  EXPECT_EQ(std::filesystem::status(path).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(SimArmState, AStateFileThatCannotBeWrittenEndsTheProgramNamingIt) {
  ScratchDirectory dir;
  // The parent directory is not created, so the file cannot be opened there.
  const std::string path = (dir.path() / "missing" / "state.json").string();
  SimFixture f;
  try {
    f.arm.writeStateFile(path);
    FAIL() << "no end";
  } catch (const ProgramExit& end) {
    EXPECT_EQ(end.code, 1);
    EXPECT_NE(end.report.find("KORVA_SIM_STATE=" + path), std::string::npos);
  }
}

}  // namespace
}  // namespace korva::test
