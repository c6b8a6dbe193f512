/*
 * Feeds scripted keys to the manual jog loop and checks what comes out at both ends: the bytes
 * written to the motor card and the position the simulated arm reaches, against the step counts
 * kept in the current trajectory point. A test sets up a WatchedRig, queues its keys with an Esc
 * or function key to end the loop, runs jogLoop, then reads the point, the arm, the messages and
 * the screen. The two limit tables share one checker, expectLimit. The gripper tests place the arm
 * relative to the switch of its sensor, since that decides whether a closing is cut short.
 */
#include "trajectory/jog_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "case_table.h"
#include "screen/dialogs.h"
#include "watched_rig.h"

namespace korva::test {
namespace {

// These are compared whole with the messages the console recorded, so any change of wording,
// accent or punctuation on the program's side must be made here too.
const std::string ROTATION_LIMIT = "Vous avez atteint la limite de rotation de la pince. !!!";
const std::string GRIP_LIMIT = "Vous avez atteint la limite de serrage de la pince. !!!";
const std::string OPENING_LIMIT = "Vous avez atteint la limite d'ouverture de la pince. !!!";
const std::string BASE_LIMIT = "Vous avez atteint la limite de rotation de la base. !!!";
const std::string SHOULDER_LIMIT = "Vous avez atteint la limite de rotation de l'épaule. !!!";
const std::string ELBOW_LIMIT = "Vous avez atteint la limite de rotation du coude. !!!";
const std::string HAND_LIMIT = "Vous avez atteint la limite de rotation de la main. !!!";

constexpr int32_t GRIPPER_SWITCH = DEFAULT_SIM_SWITCHES[AXIS_FINGER];
constexpr int32_t GRIPPER_SENSOR_ON = GRIPPER_SWITCH - 40;  // the sensor reads 1 below its switch
// Far enough above the switch that a closing of 1000 steps still ends 9000 steps short of it, so
// the sensor stays off through the whole move.
constexpr int32_t GRIPPER_SENSOR_OFF = GRIPPER_SWITCH + 10000;

// The two high bits tell the kind of strobe and the low ones the motor: 0x43 and 0x44 both mask to
// 0x40. The byte that latches the directions falls outside this test, so it is not counted as a
// step.
bool isStepStrobe(uint8_t byte) {
  return (byte & 0xC0) == STEP_STROBE;
}

std::vector<uint8_t> stepStrobes(const std::vector<uint8_t>& writes) {
  std::vector<uint8_t> out;
  std::copy_if(writes.begin(), writes.end(), std::back_inserter(out), isStepStrobe);
  return out;
}

// Returns long so that it compares with the other counts here without a sign mismatch.
long countOf(const std::vector<uint8_t>& bytes, uint8_t value) {
  return std::count(bytes.begin(), bytes.end(), value);
}

// What one key must do to the card and to the point. codeA and codeB are the step strobes of the
// motors it drives, and change holds the sign by which one step alters each axis.
struct KeyCase {
  char key;
  uint8_t direction;
  uint8_t codeA;
  uint8_t codeB;                       // 0: one motor
  std::array<int, AXIS_COUNT> change;  // per step of the key
};

// Bit i of the direction byte is set when axis i steps down. Key 4 lowers the hand (axis 3) and
// raises the wrist (axis 4), so it latches 0x08; R does the reverse and latches 0x10, the same
// byte as T, which lowers the wrist alone. The keys 2, 4 and 6 lower their axis while 1, 3 and 5
// raise it, so the sign can't be told from the row of the keyboard.
const KeyCase KEY_TABLE[] = {
    {'1', 0x00, 0x40, 0, {+1, 0, 0, 0, 0, 0}},     {'A', 0x01, 0x40, 0, {-1, 0, 0, 0, 0, 0}},
    {'2', 0x02, 0x41, 0, {0, -1, 0, 0, 0, 0}},     {'Z', 0x00, 0x41, 0, {0, +1, 0, 0, 0, 0}},
    {'3', 0x00, 0x42, 0, {0, 0, +1, 0, 0, 0}},     {'E', 0x04, 0x42, 0, {0, 0, -1, 0, 0, 0}},
    {'4', 0x08, 0x43, 0x44, {0, 0, 0, -1, +1, 0}}, {'R', 0x10, 0x43, 0x44, {0, 0, 0, +1, -1, 0}},
    {'5', 0x00, 0x44, 0, {0, 0, 0, 0, +1, 0}},     {'T', 0x10, 0x44, 0, {0, 0, 0, 0, -1, 0}},
    {'6', 0x20, 0x45, 0, {0, 0, 0, 0, 0, -1}},     {'Y', 0x00, 0x45, 0, {0, 0, 0, 0, 0, +1}},
};

TEST(JogKeys, EachKeyLatchesItsDirectionStepsItsMotorsAndMovesThePointWithTheArm) {
  // The point starts at a different value on each axis while the simulated arm starts at 0. A step
  // booked on the wrong axis, or a position overwritten instead of added to, therefore shows up.
  const AxisSteps start = {10, 20, 30, 40, 50, 60};
  test::forEachRow(KEY_TABLE, [&](const KeyCase& c) {
    test::forEachRow({int16_t{1}, int16_t{1000}}, [&](int16_t n) {
      SCOPED_TRACE(std::string("key ") + c.key + ", n = " + std::to_string(n));
      WatchedRig w;
      w.k.jog.jogStep = n;
      w.k.trajectory.current().steps = start;
      // The Esc is what makes jogLoop return; the keys are queued before the call because the loop
      // reads them from inside.
      w.type(std::string(1, c.key) + keys::ESC);

      jogLoop(w.k);

      std::vector<uint8_t> writes = w.motorWrites();
      ASSERT_FALSE(writes.empty());
      // The directions have to be latched before the first step strobe, or the motors would start
      // off in whatever direction was set before.
      EXPECT_EQ(writes.front(), LATCH_STROBE | c.direction);
      EXPECT_EQ(w.arm().directions(), c.direction);
      std::vector<uint8_t> strobes = stepStrobes(writes);
      EXPECT_EQ(countOf(strobes, c.codeA), n);
      // For a key with one motor codeB is 0, which is no step strobe, so the count is 0 as
      // expected. The total on the next line then rules out strobes to a third motor: with n =
      // 1000, key 4 gives 2000 and key 5 gives 1000.
      EXPECT_EQ(countOf(strobes, c.codeB), c.codeB ? n : 0);
      EXPECT_EQ(static_cast<long>(strobes.size()), c.codeB ? 2 * n : n);
      for (int axis = 0; axis < AXIS_COUNT; ++axis) {
        EXPECT_EQ(w.k.trajectory.current().steps[axis], start[axis] + c.change[axis] * n)
            << "axis " << axis;
        EXPECT_EQ(w.arm().position(axis), c.change[axis] * n) << "arm axis " << axis;
      }
    });
  });
}

// One run of a key against a limit. The presses beyond accepted are refused, and each refusal
// shows one entry of messages; a row with accepted equal to presses has none.
struct LimitCase {
  const char* what;
  char key;
  int axis;
  int16_t n;
  bool sensorMode;
  int32_t gripperArm;  // arm position of the gripper: its sensor on or off
  // Step count of the tested axis in the point, not the arm's own position, which is given apart
  // from it.
  int16_t start;
  int presses;
  int accepted;  // presses that moved
  int16_t end;
  std::vector<std::string> messages;
};

// Declared ahead so that the two tables can stand before the checks they feed.
void expectLimit(const LimitCase& c);

// A step is refused whole when it would pass the limit, never shortened to fit: from 31768 a step
// of 1000 would give 32768, so the wrist stays at 31768. The wrist's own keys stop at 32767 either
// way, while the hand keys in the next table may carry it to -32768. The gripper limits of -300
// and 5600 need sensor mode, and the closing one also needs the sensor on.
TEST(JogLimits, MotorKeysStopAtTheirLimitWithTheirMessage) {
  // clang-format off
  const LimitCase cases[] = {
      {.what = "wrist reaches +32767, then refused", .key = '5', .axis = AXIS_WRIST, .n = 100,
       .sensorMode = false, .gripperArm = 0, .start = 32667, .presses = 2, .accepted = 1,
       .end = 32767, .messages = {ROTATION_LIMIT}},
      {.what = "wrist reaches -32767, then refused", .key = 'T', .axis = AXIS_WRIST, .n = 100,
       .sensorMode = false, .gripperArm = 0, .start = -32667, .presses = 2, .accepted = 1,
       .end = -32767, .messages = {ROTATION_LIMIT}},
      {.what = "wrist limit applies with n = 1000", .key = '5', .axis = AXIS_WRIST, .n = 1000,
       .sensorMode = false, .gripperArm = 0, .start = 31768, .presses = 1, .accepted = 0,
       .end = 31768, .messages = {ROTATION_LIMIT}},
      {.what = "closing on the sensor reaches -300", .key = '6', .axis = AXIS_FINGER, .n = 100,
       .sensorMode = true, .gripperArm = GRIPPER_SENSOR_ON, .start = -200, .presses = 2,
       .accepted = 1, .end = -300, .messages = {GRIP_LIMIT}},
      {.what = "closing off the sensor has no limit", .key = '6', .axis = AXIS_FINGER, .n = 100,
       .sensorMode = true, .gripperArm = GRIPPER_SENSOR_OFF, .start = -200, .presses = 2,
       .accepted = 2, .end = -400, .messages = {}},
      {.what = "opening reaches 5600", .key = 'Y', .axis = AXIS_FINGER, .n = 100,
       .sensorMode = true, .gripperArm = GRIPPER_SENSOR_ON, .start = 5500, .presses = 2,
       .accepted = 1, .end = 5600, .messages = {OPENING_LIMIT}},
      {.what = "no gripper limit out of sensor mode: closing", .key = '6', .axis = AXIS_FINGER,
       .n = 100, .sensorMode = false, .gripperArm = GRIPPER_SENSOR_ON, .start = -200, .presses = 2,
       .accepted = 2, .end = -400, .messages = {}},
      {.what = "no gripper limit out of sensor mode: opening", .key = 'Y', .axis = AXIS_FINGER,
       .n = 100, .sensorMode = false, .gripperArm = GRIPPER_SENSOR_ON, .start = 5500, .presses = 2,
       .accepted = 2, .end = 5700, .messages = {}},
  };
  // clang-format on
  for (const LimitCase& c : cases) expectLimit(c);
}

// A position is a 16-bit word: a step past -32768 or 32767 would wrap it round
// and send the next move the wrong way, so it is refused, on every axis the
// key moves. The wrist and the gripper keep their messages.
TEST(JogLimits, NoStepTakesAPositionPastItsSixteenBits) {
  // clang-format off
  const LimitCase cases[] = {
      {.what = "base up", .key = '1', .axis = AXIS_BASE, .n = 100, .sensorMode = false,
       .gripperArm = 0, .start = 32667, .presses = 2, .accepted = 1, .end = 32767,
       .messages = {BASE_LIMIT}},
      {.what = "base down", .key = 'A', .axis = AXIS_BASE, .n = 100, .sensorMode = false,
       .gripperArm = 0, .start = -32668, .presses = 2, .accepted = 1, .end = -32768,
       .messages = {BASE_LIMIT}},
      {.what = "shoulder down", .key = '2', .axis = AXIS_SHOULDER, .n = 100, .sensorMode = false,
       .gripperArm = 0, .start = -32668, .presses = 2, .accepted = 1, .end = -32768,
       .messages = {SHOULDER_LIMIT}},
      {.what = "shoulder up", .key = 'Z', .axis = AXIS_SHOULDER, .n = 1000, .sensorMode = false,
       .gripperArm = 0, .start = 31767, .presses = 2, .accepted = 1, .end = 32767,
       .messages = {SHOULDER_LIMIT}},
      {.what = "elbow up", .key = '3', .axis = AXIS_ELBOW, .n = 1, .sensorMode = false,
       .gripperArm = 0, .start = 32766, .presses = 2, .accepted = 1, .end = 32767,
       .messages = {ELBOW_LIMIT}},
      {.what = "elbow down", .key = 'E', .axis = AXIS_ELBOW, .n = 100, .sensorMode = false,
       .gripperArm = 0, .start = -32668, .presses = 2, .accepted = 1, .end = -32768,
       .messages = {ELBOW_LIMIT}},
      {.what = "hand down", .key = '4', .axis = AXIS_HAND, .n = 100, .sensorMode = false,
       .gripperArm = 0, .start = -32668, .presses = 2, .accepted = 1, .end = -32768,
       .messages = {HAND_LIMIT}},
      {.what = "hand up", .key = 'R', .axis = AXIS_HAND, .n = 100, .sensorMode = false,
       .gripperArm = 0, .start = 32667, .presses = 2, .accepted = 1, .end = 32767,
       .messages = {HAND_LIMIT}},
      // The hand keys turn the wrist motor the other way.
      {.what = "hand down turns the wrist up", .key = '4', .axis = AXIS_WRIST, .n = 100,
       .sensorMode = false, .gripperArm = 0, .start = 32667, .presses = 2, .accepted = 1,
       .end = 32767, .messages = {ROTATION_LIMIT}},
      {.what = "hand up turns the wrist down", .key = 'R', .axis = AXIS_WRIST, .n = 100,
       .sensorMode = false, .gripperArm = 0, .start = -32668, .presses = 2, .accepted = 1,
       .end = -32768, .messages = {ROTATION_LIMIT}},
      {.what = "gripper closing out of sensor mode", .key = '6', .axis = AXIS_FINGER, .n = 100,
       .sensorMode = false, .gripperArm = GRIPPER_SENSOR_ON, .start = -32668, .presses = 2,
       .accepted = 1, .end = -32768, .messages = {GRIP_LIMIT}},
      {.what = "gripper opening out of sensor mode", .key = 'Y', .axis = AXIS_FINGER, .n = 100,
       .sensorMode = false, .gripperArm = GRIPPER_SENSOR_ON, .start = 32667, .presses = 2,
       .accepted = 1, .end = 32767, .messages = {OPENING_LIMIT}},
  };
  // clang-format on
  for (const LimitCase& c : cases) expectLimit(c);
}

// The key pressed c.presses times from c.start: the moves made, where the
// position ends and the messages shown.
void expectLimit(const LimitCase& c) {
  SCOPED_TRACE(c.what);
  WatchedRig w;
  w.k.jog.jogStep = c.n;
  w.k.reference.gripperSensorMode = c.sensorMode;
  // Sets the simulated arm itself, which decides what the sensor reads. The point's own gripper
  // count is left alone, so the two may differ from the start and are compared by the distance
  // moved.
  w.arm().setPosition(AXIS_FINGER, c.gripperArm);
  w.k.trajectory.current().steps[c.axis] = c.start;
  // When the last press is refused, this Esc both dismisses the message and ends the loop.
  w.type(std::string(c.presses, c.key) + keys::ESC);

  jogLoop(w.k);

  EXPECT_EQ(w.k.trajectory.current().steps[c.axis], c.end);
  EXPECT_EQ(w.console.errors, c.messages);
  // One bell goes with each message, and none sounds for an accepted press.
  EXPECT_EQ(w.rig.screen.bellCount(), static_cast<int>(c.messages.size()));
  // The hand keys strobe two motors for each step, so one accepted press of 100 gives 200 strobes
  // where another key gives 100.
  const bool pair = c.key == '4' || c.key == 'R';
  EXPECT_EQ(static_cast<long>(stepStrobes(w.motorWrites()).size()),
            long{c.accepted} * c.n * (pair ? 2 : 1));
  // The arm went where the point says.
  EXPECT_EQ(w.arm().position(c.axis) - (c.axis == AXIS_FINGER ? c.gripperArm : 0), c.end - c.start);
}

// Both presses are refused, as the wrist starts on its limit. The second 5 clears the first
// message and is then taken as a jog key, which is why two messages are expected from two presses
// and not one.
TEST(JogLimits, TheKeyThatDismissesARefusalIsReadAsAJogKey) {
  WatchedRig w;
  w.k.trajectory.current().steps[AXIS_WRIST] = WRIST_TURN_LIMIT;
  // Distinct values, so that the redrawn bar can be seen to hold the entries and not blanks or
  // defaults.
  w.k.dialog.pauseEntry = 12;
  w.k.dialog.speedEntry = 34;
  w.type("55" + keys::ESC);

  jogLoop(w.k);

  EXPECT_EQ(w.console.errors, (std::vector<std::string>{ROTATION_LIMIT, ROTATION_LIMIT}));
  EXPECT_EQ(w.rig.screen.bellCount(), 2);
  EXPECT_TRUE(w.motorWrites().empty());
  EXPECT_EQ(w.k.trajectory.current().steps[AXIS_WRIST], WRIST_TURN_LIMIT);
  // The Esc that clears the second message is not swallowed by it: it still ends the loop.
  EXPECT_EQ(w.k.lastKey().code, key::ESC);
  // Bar 2 is back, with its values, in place of the message.
  EXPECT_EQ(w.rig.screen.text(20, 5, 23), " F1 │ Pause :       12 ");
  EXPECT_EQ(w.rig.screen.text(20, 49, 3), " 34");
  EXPECT_EQ(w.rig.screen.text(22, 48, 4), " 100");
  EXPECT_EQ(trimmed(w.row(21)), "");
}

TEST(JogGripper, AnArmedClosingStops300StepsAfterTheSensorTurnsOn) {
  WatchedRig w;
  // Longer than the 500 steps expected, so the move ends by the sensor and not because its count
  // ran out.
  w.k.jog.jogStep = 1000;
  w.k.reference.gripperSensorMode = true;
  // The sensor comes on with the 200th step.
  w.arm().setPosition(AXIS_FINGER, GRIPPER_SWITCH + 199);
  w.type("6" + keys::ESC);

  jogLoop(w.k);

  // The point counts the steps really made, not the 1000 asked for: 200 until the sensor comes on
  // and 300 more, which leaves the arm at 301 below the switch.
  EXPECT_EQ(w.k.trajectory.current().steps[AXIS_FINGER], -500);
  EXPECT_EQ(w.arm().position(AXIS_FINGER), GRIPPER_SWITCH + 199 - 500);
  // Meeting the sensor uses up the arming, so nothing is left to cut a later move.
  EXPECT_EQ(w.k.driver.gripperStopArmed(), 0);
}

// The arm ends 9000 steps above the switch, so the full 1000 steps are made and the stop remains
// armed. This is the leftover state that the next test sets up by hand.
TEST(JogGripper, AClosingThatNeverMeetsTheSensorStaysArmed) {
  WatchedRig w;
  w.k.jog.jogStep = 1000;
  w.k.reference.gripperSensorMode = true;
  w.arm().setPosition(AXIS_FINGER, GRIPPER_SENSOR_OFF);
  w.type("6" + keys::ESC);

  jogLoop(w.k);

  EXPECT_EQ(w.k.trajectory.current().steps[AXIS_FINGER], -1000);
  EXPECT_EQ(w.arm().position(AXIS_FINGER), GRIPPER_SENSOR_OFF - 1000);
  EXPECT_EQ(w.k.driver.gripperStopArmed(), 1);
}

// An arming left over from a closing that ended before the sensor must not
// cut a move that counts its full n in the point.
TEST(JogGripper, MovesTheJogDoesNotArmAreNeverCut) {
  struct Case {
    const char* what;
    char key;
    bool sensorMode;
    int sign;
  } cases[] = {
      {"opening in sensor mode", 'Y', true, +1},
      {"opening out of sensor mode", 'Y', false, +1},
      {"closing out of sensor mode", '6', false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WatchedRig w;
    w.k.jog.jogStep = 1000;
    w.k.reference.gripperSensorMode = c.sensorMode;
    // With the sensor already on, an arming still in force would cut these moves short of their
    // 1000 steps. The jog has to disarm the stop before it moves.
    w.k.driver.armGripperStop(true);
    w.arm().setPosition(AXIS_FINGER, GRIPPER_SENSOR_ON);
    w.type(c.key + keys::ESC);

    jogLoop(w.k);

    EXPECT_EQ(w.k.trajectory.current().steps[AXIS_FINGER], c.sign * 1000);
    // Checked beside the point, since a cut move that was still booked in full would leave the two
    // apart.
    EXPECT_EQ(w.arm().position(AXIS_FINGER), GRIPPER_SENSOR_ON + c.sign * 1000);
    EXPECT_EQ(w.k.driver.gripperStopArmed(), 0);
  }
}

// The step size moves by factors of ten and stays put at both ends: plus at 1000 and minus at 1
// change nothing. The field on the screen is four wide and right aligned, so 1000 fills it
// exactly.
TEST(JogStep, PlusAndMinusGoThroughOneTenHundredThousand) {
  struct Case {
    int16_t start;
    char key;
    int16_t end;
    const char* shown;
  } cases[] = {
      {1, '+', 10, "  10"},      {10, '+', 100, " 100"},   {100, '+', 1000, "1000"},
      {1000, '+', 1000, "1000"}, {1000, '-', 100, " 100"}, {100, '-', 10, "  10"},
      {10, '-', 1, "   1"},      {1, '-', 1, "   1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + c.key);
    WatchedRig w;
    w.k.jog.jogStep = c.start;
    w.type(c.key + keys::ESC);

    jogLoop(w.k);

    EXPECT_EQ(w.k.jog.jogStep, c.end);
    EXPECT_EQ(w.rig.screen.text(22, 48, 4), c.shown);
    EXPECT_TRUE(w.motorWrites().empty());
  }
}

TEST(JogKeys, LowerCaseLettersDoNothing) {
  WatchedRig w;
  // These are the six letters that jog when in capitals. No cursor change has come first, so they
  // reach the loop in lower case as typed.
  w.type("azerty" + keys::ESC);

  jogLoop(w.k);

  EXPECT_TRUE(w.motorWrites().empty());
  EXPECT_EQ(w.k.trajectory.current().steps, AxisSteps{});
}

// The program forces Caps Lock on with every cursor change, so an unshifted
// letter arrives in capitals and jogs; a shifted one arrives in lower case.
TEST(JogKeys, WithCapsLockForcedOnlyUnshiftedLettersJog) {
  WatchedRig w;
  // The cursor change is what turns Caps Lock on, so it must come before the keys are typed. The
  // same rig serves both runs and keeps that state for the second.
  hideCursor(w.k);
  // Stands for a shifted letter: Caps Lock turns it into a lower case one, which the loop ignores.
  w.type("A" + keys::ESC);
  jogLoop(w.k);
  EXPECT_TRUE(w.motorWrites().empty());

  w.type("a" + keys::ESC);
  jogLoop(w.k);
  EXPECT_EQ(w.k.trajectory.current().steps[AXIS_BASE], -JOG_STEP_START);
}

// The last key tells the caller how the jog ended. In the manual reference F2 ends it but is
// reported as F3, so a caller has one code to test for.
TEST(JogLoop, EndsOnEscOrExtendedF3AndDropsTheCoordinates) {
  struct Case {
    const char* what;
    std::string keys;
    bool referenceJogMode;
    uint8_t endKey;
  } cases[] = {
      {"Esc after a move", "1" + keys::ESC, false, key::ESC},
      {"F3 after a move", "1" + keys::f(3), false, key::F3},
      {"F3 alone", keys::f(3), false, key::F3},
      {"'=' has F3's code but is a character", "=" + keys::ESC, false, key::ESC},
      {"F2 ends the manual reference as F3", keys::f(2), true, key::F3},
      // The teaching gives F4 its switch; on its own the jog has none.
      {"F4 without a mode switch", keys::f(4) + keys::ESC, false, key::ESC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WatchedRig w;
    w.k.reference.referenceJogMode = c.referenceJogMode;
    TrajectoryPoint& point = w.k.trajectory.current();
    // Known coordinates to begin with, so that their loss can be seen. They are dropped even when
    // no motor moved, as in the row with F3 alone.
    point.x = 1;
    point.y = 2;
    point.z = 3;
    w.type(c.keys);

    jogLoop(w.k);

    // A loop that ended too soon, say on the '=' or on F4, would leave the Esc unread.
    EXPECT_EQ(w.console.keysLeft(), 0u);
    EXPECT_EQ(w.k.lastKey().code, c.endKey);
    // The code alone can't tell F3 from '=', so the flag has to be checked with it.
    EXPECT_TRUE(w.k.lastKey().special);
    EXPECT_EQ(point.x, UNKNOWN_COORD);
    EXPECT_EQ(point.y, UNKNOWN_COORD);
    EXPECT_EQ(point.z, UNKNOWN_COORD);
  }
}

TEST(JogLoop, F1AndF2EnterThePauseAndSpeedOfTheCurrentPoint) {
  WatchedRig w;
  w.k.trajectory.currentPoint = 2;
  // F1 and F2 each open a field that Enter closes, after which the loop takes jog keys again: the
  // closing 1 still moves the base.
  w.type(keys::f(1) + "12" + keys::ENTER + keys::f(2) + "50" + keys::ENTER + "1" + keys::ESC);

  jogLoop(w.k);

  const TrajectoryPoint& point = w.k.trajectory.points[2];
  EXPECT_EQ(point.pause, 12);
  EXPECT_EQ(point.speed, 50);
  EXPECT_EQ(point.steps[AXIS_BASE], JOG_STEP_START);
  // Point 0 stands for the points that are not current; an edit that ignored currentPoint would
  // land there.
  EXPECT_EQ(w.k.trajectory.points[0], TrajectoryPoint{});
}

TEST(JogPanel, ShowsTheHelpAndThePositionsOfTheCurrentPoint) {
  WatchedRig w;
  w.k.trajectory.currentPoint = 3;
  // The extremes check that the field takes five digits and a sign. The base then gains one step
  // of 100 in the loop, so -32767 is expected on the screen as -32667.
  w.k.trajectory.points[3].steps = {-32767, 5, 0, 1234, -1, 32767};
  showJogPanel(w.k);
  w.type("1" + keys::ESC);
  jogLoop(w.k);

  const Screen& s = w.rig.screen;
  // text takes the row first and at takes the column first, both counted from 1.
  EXPECT_EQ(s.text(4, 2, 17), "Point N°     3  │");
  const char* expected[] = {
      "  Axe 1  -32667  │          Base..........   1 : Droite     A : Gauche",
      "  Axe 2       5  │          Epaule........   2 : Descend    Z : Monte",
      "  Axe 3       0  │          Coude.........   3 : Descend    E : Monte",
      "  Axe 4    1234  │          Main..........   4 : Descend    R : Monte",
      "  Axe 5      -1  │          Poignet.......   5 : Devisse    T : Visse",
      "  Axe 6   32767  │          Doigt.........   6 : Ferme      Y : Ouvre",
  };
  for (int line = 0; line < 6; ++line) {
    int row = 7 + 2 * line;
    SCOPED_TRACE("row " + std::to_string(row));
    std::string shown = s.text(row);
    // Cuts the trailing blanks of the row. On a blank row the search gives npos, and adding 1
    // wraps it to 0, so the whole string is erased.
    shown.erase(shown.find_last_not_of(' ') + 1);
    EXPECT_EQ(shown, expected[line]);
    // Columns 10 and 16 are the two ends of the value field, and column 29 is the first letter of
    // the joint's name.
    EXPECT_EQ(s.at(10, row).attr, 0x70);  // values black on light grey
    EXPECT_EQ(s.at(16, row).attr, 0x70);
    EXPECT_EQ(s.at(29, row).attr, 0x07);
    // Columns 46 and 61 hold the two key characters, picked out in white; the cell after the first
    // is back to light grey.
    EXPECT_EQ(s.at(46, row).foreground(), colour::WHITE);
    EXPECT_EQ(s.at(61, row).foreground(), colour::WHITE);
    EXPECT_EQ(s.at(47, row).foreground(), colour::LIGHT_GREY);
  }
  for (int row = 4; row <= 18; ++row) EXPECT_EQ(s.text(row, 18, 1), "│") << "row " << row;
  EXPECT_EQ(s.text(22, 48, 4), " 100");
  EXPECT_EQ(s.at(48, 22).attr, 0x70);
  EXPECT_EQ(w.k.trajectory.points[0], TrajectoryPoint{});
}

}  // namespace
}  // namespace korva::test
