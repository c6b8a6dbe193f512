#include "trajectory/reference_step.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/program_exit.h"
#include "watched_rig.h"

namespace korva::test {
namespace {

const std::string INITIALISATION_MESSAGE = "Initialisation automatique du robot ...";
const std::vector<int16_t> CALIBRATION = {10, -20, 30, 45, -90, 600};
const std::vector<int16_t> SECOND_CALIBRATION = {11, -21, 31, 46, -91, 601};

constexpr int32_t BASE_SWITCH = DEFAULT_SIM_SWITCHES[AXIS_BASE];

// The calibration as the words of its record.
std::vector<int16_t> words(const ReferenceCalibration& c) {
  return {static_cast<int16_t>(c.baseAngle),  static_cast<int16_t>(c.shoulderAngle),
          static_cast<int16_t>(c.elbowAngle), static_cast<int16_t>(c.handAngle),
          static_cast<int16_t>(c.wristAngle), c.gripperOpening};
}

bool isLatch(uint8_t byte) {
  return (byte & LATCH_STROBE) != 0;
}

TrajectoryPoint somePoint() {
  TrajectoryPoint p;
  p.steps = {1, 2, 3, 4, 5, 6};
  p.x = 7;
  p.y = 8;
  p.z = 9;
  p.pause = 10;
  p.speed = 11;
  return p;
}

// Each homing starts with one direction latch. At each, the test notes the
// message line and then blanks it, so a second homing shows the message only
// if it was written again; before the second it also replaces POSITION.INI,
// so the calibration tells which reads happened.
struct HomingWatch {
  explicit HomingWatch(WatchedRig& watched) : w(watched) {
    w.ports.onWrite = [this](uint16_t port, uint8_t value) {
      if (port != MOTOR_CARD_PORT || !isLatch(value)) return;
      ++homings;
      Screen& screen = w.rig.screen;
      messageAtHoming.push_back(trimmed(screen.text(MESSAGE_ROW)));
      Rect window = screen.window();
      screen.setWindow({1, MESSAGE_ROW, SCREEN_COLUMNS, MESSAGE_ROW});
      screen.clear();
      screen.setWindow(window);
      if (homings == 2) {
        calibrationBeforeSecond = words(w.k.reference.calibration);
        w.rig.writeFile(REFERENCE_FILE_NAME, wordBytes(SECOND_CALIBRATION));
      }
    };
  }
  WatchedRig& w;
  int homings = 0;
  std::vector<std::string> messageAtHoming;
  std::vector<int16_t> calibrationBeforeSecond;
};

TEST(AutomaticReference, HomesFromEitherSideOfTheBaseSwitchAndReadsPositionIni) {
  struct Case {
    const char* what;
    int32_t baseStart;
    int homings;
  } cases[] = {
      {"base above its switch: one homing", 0, 1},
      // Homing from below ends with the base sensor on: a second homing
      // brings the base back down onto the edge.
      {"base below its switch: two homings", BASE_SWITCH - 50, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WatchedRig w;
    HomingWatch watch(w);
    w.k.startup.referenceFileFound = true;
    w.rig.writeFile(REFERENCE_FILE_NAME, wordBytes(CALIBRATION));
    w.arm().setPosition(AXIS_BASE, c.baseStart);
    w.k.trajectory.points[0] = somePoint();
    w.type(keys::f(1));

    referenceStep(w.k);

    EXPECT_EQ(watch.homings, c.homings);
    EXPECT_EQ(watch.messageAtHoming, std::vector<std::string>(c.homings, INITIALISATION_MESSAGE));
    EXPECT_EQ(w.arm().position(AXIS_BASE), BASE_SWITCH);
    EXPECT_EQ(w.arm().sensors() & BASE_SENSOR_BIT, 0);
    if (c.homings == 2) {
      EXPECT_EQ(watch.calibrationBeforeSecond, CALIBRATION);
      EXPECT_EQ(words(w.k.reference.calibration), SECOND_CALIBRATION);
    } else {
      EXPECT_EQ(words(w.k.reference.calibration), CALIBRATION);
    }
    EXPECT_TRUE(w.k.reference.gripperSensorMode);
    EXPECT_EQ(w.k.trajectory.points[0], somePoint());
    EXPECT_NE(w.k.lastKey().code, key::ESC);
  }
}

TEST(AutomaticReference, WithoutPositionIniOnlyHomes) {
  WatchedRig w;
  w.k.startup.referenceFileFound = false;
  w.type(keys::f(1));

  referenceStep(w.k);

  std::vector<uint8_t> writes = w.motorWrites();
  EXPECT_EQ(std::count_if(writes.begin(), writes.end(), isLatch), 1);
  EXPECT_EQ(w.arm().position(AXIS_BASE), BASE_SWITCH);
  EXPECT_EQ(words(w.k.reference.calibration), std::vector<int16_t>(6, 0));
  EXPECT_TRUE(w.k.reference.gripperSensorMode);
  // The message stays, blinking bright white, until the next screen.
  const Screen& s = w.rig.screen;
  EXPECT_EQ(s.text(MESSAGE_ROW, 5, 39), INITIALISATION_MESSAGE);
  EXPECT_TRUE(s.at(5, MESSAGE_ROW).blink());
  EXPECT_EQ(s.at(5, MESSAGE_ROW).foreground(), colour::WHITE);
  EXPECT_EQ(s.at(5, MESSAGE_ROW).background(), colour::BLACK);
  EXPECT_EQ(trimmed(s.text(20)), "");
}

TEST(AutomaticReference, APositionIniThatCannotBeReadEndsTheProgram) {
  struct Case {
    const char* what;
    bool present;
    std::string bytes;
    int code;
  } cases[] = {
      {"shorter than one record", true, wordBytes({1, 2, 3, 4, 5}), dos_error::DISK_READ},
      {"gone since start-up", false, "", dos_error::FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WatchedRig w;
    w.k.startup.referenceFileFound = true;
    if (c.present) w.rig.writeFile(REFERENCE_FILE_NAME, c.bytes);
    w.type(keys::f(1));
    try {
      referenceStep(w.k);
      ADD_FAILURE() << "the reference went on";
    } catch (const ProgramExit& exit) {
      EXPECT_EQ(exit.code, c.code);
    }
  }
}

// A homing that does not end on every sensor leaves the arm without its
// reference: the error line names the axis, POSITION.INI is not read, the
// gripper limits stay off and the choice comes back. Esc typed while it
// runs stops it at once; a key typed before the Esc keeps its turn, so the
// homing then runs on to its pass limit.
TEST(AutomaticReference, AHomingThatStopsIsReportedAndTheChoiceComesBack) {
  const std::string STOPPED = "Initialisation interrompue : l'axe Base n'est pas en référence. !!!";
  const std::string NOT_FOUND = "Capteur de l'axe Base non trouvé : initialisation abandonnée. !!!";
  struct Case {
    const char* what;
    std::string typedWhileHoming;  // at the base's 100th step
    int32_t baseEnd;
    std::string message;
  } cases[] = {
      {"Esc", keys::ESC, -100, STOPPED},
      {"Esc behind another key", "x" + keys::ESC, -int32_t{HOMING_PASS_LIMIT}, NOT_FOUND},
      {"nothing typed", "", -int32_t{HOMING_PASS_LIMIT}, NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RigOptions options;
    options.switches[AXIS_BASE] = -1000000;  // never reached
    WatchedRig w(MOTOR_CARD_PORT, options);
    w.k.reference.gripperSensorMode = true;  // from an earlier reference
    w.k.startup.referenceFileFound = true;
    w.rig.writeFile(REFERENCE_FILE_NAME, wordBytes(CALIBRATION));
    int baseSteps = 0;
    w.ports.onWrite = [&](uint16_t, uint8_t value) {
      if (value == (STEP_STROBE | AXIS_BASE) && ++baseSteps == 100) w.type(c.typedWhileHoming);
    };
    // Once the error shows: a key that dismisses it, then Esc at the choice.
    w.platform.addObserver({.waitingForKey = [&] {
      if (w.console.keysLeft() == 0) w.type("x" + keys::ESC);
    }});
    w.type(keys::f(1));

    referenceStep(w.k);

    EXPECT_EQ(w.arm().position(AXIS_BASE), c.baseEnd);
    EXPECT_EQ(w.console.errors, std::vector<std::string>{c.message});
    EXPECT_FALSE(w.k.reference.gripperSensorMode);
    EXPECT_EQ(words(w.k.reference.calibration), std::vector<int16_t>(6, 0));
    EXPECT_EQ(w.k.lastKey().code, key::ESC);
    EXPECT_EQ(w.console.keysLeft(), 0u);
    EXPECT_EQ(w.rig.screen.text(21, 5, 22), " F1 │ Automatique     ");
  }
}

// By hand, point 0 starts cleared and ends as the steps travelled; the jog
// runs without the gripper limits even after an automatic reference.
TEST(ManualReference, AccumulatesTheJogIntoAClearedPointZero) {
  struct Case {
    const char* what;
    uint16_t motorPort;
    std::string choice;
    std::string end;
  } cases[] = {
      {"interface card, F2 at the choice, F2 ends", MOTOR_CARD_PORT, keys::f(2), keys::f(2)},
      {"interface card, Esc ends the jog", MOTOR_CARD_PORT, keys::f(2), keys::ESC},
      {"parallel port goes straight to the jog", 0x378, "", keys::ESC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WatchedRig w(c.motorPort);
    w.k.reference.gripperSensorMode = c.motorPort == MOTOR_CARD_PORT;
    w.k.trajectory.points[0] = somePoint();
    // What point 0 and the panel show when the jog first waits for a key.
    std::optional<TrajectoryPoint> atJogStart;
    std::string axisOneAtJogStart;
    w.platform.addObserver({.waitingForKey = [&] {
      if (!w.k.reference.referenceJogMode || atJogStart) return;
      atJogStart = w.k.trajectory.points[0];
      axisOneAtJogStart = w.rig.screen.text(7, 10, 6);
    }});
    // "6" at 1000 steps would pass the closing limit in sensor mode. Caps
    // Lock is forced on by then: an unshifted "a" is the A key.
    w.type(c.choice + "+6-11a" + c.end);

    referenceStep(w.k);

    EXPECT_EQ(w.console.keysLeft(), 0u);
    EXPECT_EQ(atJogStart, TrajectoryPoint{});
    EXPECT_EQ(axisOneAtJogStart, "     0");
    const TrajectoryPoint& zero = w.k.trajectory.points[0];
    EXPECT_EQ(zero.steps, (AxisSteps{100, 0, 0, 0, 0, -1000}));
    EXPECT_EQ(zero.x, UNKNOWN_COORD);
    EXPECT_EQ(zero.y, UNKNOWN_COORD);
    EXPECT_EQ(zero.z, UNKNOWN_COORD);
    EXPECT_EQ(zero.pause, 0);
    EXPECT_EQ(zero.speed, 0);
    EXPECT_EQ(w.arm().position(AXIS_BASE), 100);
    EXPECT_EQ(w.arm().position(AXIS_FINGER), -1000);
    EXPECT_TRUE(w.console.errors.empty());
    EXPECT_FALSE(w.k.reference.gripperSensorMode);
    EXPECT_FALSE(w.k.reference.referenceJogMode);
    EXPECT_EQ(w.k.lastKey().code, key::NONE);
    EXPECT_TRUE(w.rig.writesTo(c.motorPort == MOTOR_CARD_PORT ? 0x378 : MOTOR_CARD_PORT).empty());
    // The title and bar 16 stay; the work area is cleared.
    EXPECT_NE(w.row(2).find("I N I T I A L I S A T I O N"), std::string::npos);
    EXPECT_EQ(w.rig.screen.text(20, 5, 23), " F1 │ Pause     :    0 ");
    EXPECT_EQ(w.rig.screen.text(22, 5, 23), " F2 │ Mémorisation     ");
    EXPECT_EQ(trimmed(w.row(7)), "");
  }
}

TEST(ReferenceChoice, OnlyEscOrExtendedF1F2AnswerAndEscIsLeftForTheCaller) {
  struct Case {
    bool targetReachable;
    KeyCode left;
  } cases[] = {
      {true, {key::ESC, true}},
      // An out-of-reach cartesian move must not end the program.
      {false, {key::NONE, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.targetReachable ? "reachable" : "out of reach");
    WatchedRig w;
    w.k.cartesian.targetReachable = c.targetReachable;
    w.k.trajectory.points[0] = somePoint();
    // ";" and "<" have the codes of F1 and F2 but are characters.
    w.type(";<1" + keys::f(3) + keys::ESC);

    referenceStep(w.k);

    EXPECT_EQ(w.console.keysLeft(), 0u);
    EXPECT_EQ(w.k.lastKey().code, c.left.code);
    EXPECT_EQ(w.k.lastKey().special, c.left.special);
    EXPECT_TRUE(w.motorWrites().empty());
    EXPECT_EQ(w.k.trajectory.points[0], somePoint());
    EXPECT_NE(w.row(2).find("I N I T I A L I S A T I O N"), std::string::npos);
    EXPECT_EQ(w.rig.screen.text(21, 5, 22), " F1 │ Automatique     ");
  }
}

}  // namespace
}  // namespace korva::test
