// The first lesson of docs/guide.md, key for key, in the folder run.sh
// makes (examples/POSITION.INI, the examples on drive A:), and the targets
// the guide gives as reachable or not.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "case_table.h"
#include "rig.h"

namespace korva {
namespace {

using test::Rig;
using test::ScratchDirectory;
namespace fs = std::filesystem;

const fs::path EXAMPLES = fs::path(KORVA_SOURCE_DIR) / "examples";

std::string form(int x, int y, int z, int hand, int wrist, int opening) {
  std::string keys;
  for (int v : {x, y, z, hand, wrist, opening}) keys += std::to_string(v) + keys::ENTER;
  return keys;
}

// The lesson folder: POSITION.INI in the working folder, the examples on A:.
struct LessonFolder {
  ScratchDirectory work;
  ScratchDirectory floppy;
  LessonFolder() {
    fs::copy_file(EXAMPLES / "POSITION.INI", work.path() / "POSITION.INI");
    for (const char* name : {"LECON.TXT", "PICK.TXT", "SORT.TXT", "STACK.TXT"})
      fs::copy_file(EXAMPLES / name, floppy.path() / name);
  }
  test::RigOptions options(uint8_t inputs) const {
    test::RigOptions o;
    o.workingDirectory = work.path();
    o.drives.a = floppy.path();
    o.inputByte = inputs;
    return o;
  }
};

const std::string START = keys::ENTER + keys::f(1);  // splash, automatic reference
const std::string QUIT = keys::ESC + "O";

TEST(GuideTargets, EachTargetOfTheGuideIsReachedOrRefusedAsItSays) {
  const struct {
    const char* what;
    int x, y, z, hand;
    bool reached;
  } cases[] = {
      {"above the part", 150, 200, 150, 0, true},
      {"on the part", 150, 200, 40, 0, true},
      {"above the drop", -150, 200, 150, 0, true},
      {"higher above the drop", -150, 200, 250, 0, true},
      {"the reference pose", 0, 229, 135, 0, true},
      {"straight ahead at shoulder height", 0, 250, 135, 0, true},
      {"behind", 0, -250, 135, 0, true},
      {"to the right, on the table", 250, 0, 0, 0, true},
      {"hand horizontal, arm stretched", 0, 400, 280, 90, true},
      {"highest with the hand vertical", 0, 150, 420, 0, true},
      {"too near the base axis", 0, 100, 100, 0, false},
      {"too far on the table", 0, 300, 0, 0, false},
      {"too far at shoulder height", 300, 300, 135, 0, false},
      {"too high", 0, 150, 430, 0, false},
  };
  test::forEachRow(cases, [&](const auto& c) {
    SCOPED_TRACE(c.what);
    LessonFolder lesson;
    Rig rig(lesson.options(0xFF));
    // Cartesian teaching, one target, then Esc: at the bar of a reached
    // point it ends the teaching keeping the point; after a refusal it
    // abandons it.
    rig.type(START + keys::f(1) + keys::f(2) + form(c.x, c.y, c.z, c.hand, 0, 0) + keys::ESC +
             QUIT);
    ASSERT_EQ(rig.run(), 0);
    const Trajectory& t = rig.korva.trajectory;
    ASSERT_EQ(t.pointCount, c.reached ? 1 : 0);
    if (c.reached) {
      EXPECT_EQ(t.points[1].x, c.x);
      EXPECT_EQ(t.points[1].y, c.y);
      EXPECT_EQ(t.points[1].z, c.z);
    }
  });
}

std::vector<uint8_t> outputWrites(const Rig& rig) {
  return rig.writesTo(DEFAULT_IO_PORT);
}

TEST(GuideLesson, TeachCompileTestSaveThenLoadAndPlayAfterARestart) {
  LessonFolder lesson;
  {
    Rig rig(lesson.options(0xFF));  // no input on: the part is not there yet
    // The test's forward steps: on point 2 the program waits for input 0,
    // its lamp (output 1) on; seeing it, the pupil brings the part.
    int lampSeenOnPoint2 = 0;
    rig.atKeyWait = [&] {
      const std::vector<uint8_t> outputs = outputWrites(rig);
      if (rig.row(4).find("  2 /  5") != std::string::npos && outputs.back() == 0x02) {
        ++lampSeenOnPoint2;
        rig.inputByte = 0xFE;
      }
    };
    // Teaching step by step: point 1 by jog, a pause of 0.5 s; then points
    // 2 to 5 by coordinates; Esc on point 5 ends the teaching.
    const std::string teaching =
        keys::f(1) + keys::f(1) + "111" + keys::f(1) + "5" + keys::ENTER + keys::f(4) +
        form(150, 200, 150, 0, 0, 0) + keys::f(4) + form(150, 200, 40, 0, 0, 0) + keys::f(4) +
        form(-150, 200, 150, 0, 0, 0) + keys::f(4) + form(-150, 200, 250, 0, 0, 0) + keys::ESC;
    rig.type(START + teaching + keys::f(6) + keys::f(2));
    // The compile command drops a key typed ahead of its name. Then the
    // test with the I/O, forward to point 5 (one step more for the wait on
    // point 2), back home with Esc, and the save to A:.
    const std::string forward =
        keys::f(2) + keys::f(2) + keys::f(2) + keys::f(2) + keys::f(2) + keys::f(2);
    rig.typeWhenAsked("a:lecon.txt" + keys::ENTER);
    rig.typeEachWhenAsked(keys::ENTER + keys::ESC + keys::f(2) + keys::f(1) + forward + keys::ESC +
                          keys::f(4) + keys::f(2) + "a:lecon" + keys::ENTER + QUIT);
    ASSERT_EQ(rig.run(), 0);
    EXPECT_TRUE(rig.typedAll());
    EXPECT_TRUE(rig.console.errors.empty());
    EXPECT_TRUE(rig.korva.ioProgram.programLoaded);
    EXPECT_GT(lampSeenOnPoint2, 0);
    const Trajectory& t = rig.korva.trajectory;
    ASSERT_EQ(t.pointCount, 5);
    EXPECT_EQ(t.points[1].steps[AXIS_BASE], 300);
    EXPECT_EQ(t.points[1].pause, 5);
    EXPECT_EQ(t.points[1].x, UNKNOWN_COORD);  // jogged
    EXPECT_EQ(t.points[3].z, 40);
    EXPECT_EQ(t.points[5].x, UNKNOWN_COORD);  // Esc ended the jog the coordinates came from
    // Waiting on point 2 the lamp (output 1) is on; the part there, the
    // lamp goes off, the gripper (output 0) closes on point 3 and opens on 4.
    EXPECT_EQ(outputWrites(rig), (std::vector<uint8_t>{0x00, 0x02, 0x00, 0x01, 0x00}));
    EXPECT_TRUE(fs::exists(lesson.floppy.path() / "LECON.TRA"));
    EXPECT_TRUE(fs::exists(lesson.floppy.path() / "LECON.TDC"));
  }
  Rig rig(lesson.options(0xFE));                                        // the part is there
  rig.typeWhenAsked(keys::ESC + keys::ESC + "O");                       // once the cycles are over
  rig.type(START + keys::f(4) + keys::f(3) + "a:lecon" + keys::ENTER +  // load
           keys::f(3) + keys::f(1) + keys::f(1) + "2" + keys::ENTER + keys::f(2));
  ASSERT_EQ(rig.run(), 0);
  EXPECT_TRUE(rig.typedAll());
  EXPECT_TRUE(rig.korva.ioProgram.programLoaded);
  EXPECT_EQ(rig.korva.trajectory.pointCount, 5);
  EXPECT_EQ(rig.korva.playback.cycleNumber, 2);
  EXPECT_EQ(outputWrites(rig), (std::vector<uint8_t>{0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00}));
}

}  // namespace
}  // namespace korva
