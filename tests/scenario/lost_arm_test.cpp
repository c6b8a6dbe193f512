// An arm lost in the middle of a lesson (its board unplugged or reset): the
// move stops and says why, the work stays, and the next move waits for the
// arm to answer again and for a new reference, then goes on from where the
// program had the arm.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "rig.h"

namespace korva {
namespace {

using test::Rig;
using test::ScratchDirectory;

constexpr const char* LOST_REASON = "Boîtier USB débranché : mouvement arrêté";
constexpr const char* REACHED_AGAIN =
    "Bras retrouvé : sa position est perdue, il faut reprendre la référence";
constexpr const char* INITIALISATION = "I N I T I A L I S A T I O N";

// The host's clock for the waits, and an arm lost once the simulated arm
// has made a given number of steps more; reaching it again answers as told.
class LosingSink : public StepSink {
 public:
  LosingSink(Clock& clock, const SimArm& arm) : host_(clock), arm_(arm) {}

  // 0: lost at once, between two moves.
  void loseAfter(uint64_t steps) {
    lostAt_ = arm_.steps() + steps;
    armed_ = steps != 0;
    lost_ = steps == 0;
  }
  void answerReachAgain(std::deque<bool> answers) { answers_ = std::move(answers); }
  int reachAttempts() const { return reachAttempts_; }

  void wait(uint32_t iterations) override {
    host_.wait(iterations);
    if (armed_ && arm_.steps() >= lostAt_) {
      lost_ = true;
      armed_ = false;
    }
  }
  bool lost() const override { return lost_; }
  std::string lostReason() const override { return lost_ ? LOST_REASON : ""; }
  bool reachAgain() override {
    ++reachAttempts_;
    const bool reached = answers_.empty() || answers_.front();
    if (!answers_.empty()) answers_.pop_front();
    if (reached) lost_ = false;
    return reached;
  }

 private:
  HostClockSink host_;
  const SimArm& arm_;
  uint64_t lostAt_ = 0;
  bool armed_ = false;
  bool lost_ = false;
  std::deque<bool> answers_;
  int reachAttempts_ = 0;
};

using ArmPosition = std::array<int32_t, AXIS_COUNT>;

// What the user saw at a key wait, where the simulated arm stood and how
// far it had stepped, and the trajectory's recovery copy then.
struct KeyWait {
  std::string screen;
  ArmPosition arm;
  uint64_t armSteps;
  std::string copy;
  bool shows(const std::string& text) const { return screen.find(text) != std::string::npos; }
};

std::string screenText(const Rig& rig) {
  std::string all;
  for (int r = 1; r <= SCREEN_ROWS; ++r) all += rig.row(r) + "\n";
  return all;
}

ArmPosition armPosition(const SimArm& arm) {
  ArmPosition position{};
  for (int axis = 0; axis < AXIS_COUNT; ++axis) position[axis] = arm.position(axis);
  return position;
}

// Where the automatic reference leaves the simulated arm.
ArmPosition homePosition() {
  Rig rig;
  rig.type(keys::ENTER + keys::f(1));
  EXPECT_EQ(rig.run(), -1);
  return armPosition(rig.arm);
}

// A lesson up to `before` typed at once, then, once the screen shows
// `armedOn`, the arm lost `lostAfter` steps into what the keys typed one by
// one when asked start; reaching it fails once and then succeeds.
struct LostLesson {
  ScratchDirectory state;
  Rig rig;
  LosingSink sink{rig.clock, rig.arm};
  std::vector<KeyWait> waits;
  size_t lostFrom = 0;  // the first key wait after the arm was set to be lost
  Trajectory atLoss;    // the trajectory then

  LostLesson(const std::string& before, const std::string& armedOn, uint64_t lostAfter,
             const std::string& after, const std::string& positionIni = "") {
    enableRecovery(rig.korva.recovery, state.path(), rig.scratch.path());
    if (!positionIni.empty()) rig.writeFile(REFERENCE_FILE_NAME, positionIni);
    rig.platform.setStepSink(sink);
    sink.answerReachAgain({false, true});
    rig.atKeyWait = [this, armedOn, lostAfter] {
      waits.push_back({screenText(rig), armPosition(rig.arm), rig.arm.steps(), copy()});
      if (lostFrom == 0 && waits.back().shows(armedOn)) {
        lostFrom = waits.size();
        atLoss = rig.korva.trajectory;
        sink.loseAfter(lostAfter);
      }
    };
    rig.type(before);
    rig.typeEachWhenAsked(after);
    EXPECT_EQ(rig.run(), 0);
    EXPECT_TRUE(rig.typedAll());
    EXPECT_NE(lostFrom, 0u) << "the arm was never set to be lost";
  }

  // The trajectory's recovery copy as the state folder holds it.
  std::string copy() const {
    std::string all;
    for (const std::string& name : test::entries(state.path()))
      all += name + "\n" + test::contents(state.path() / name);
    return all;
  }
  std::vector<KeyWait> afterTheLoss() const {
    return {waits.begin() + static_cast<std::ptrdiff_t>(lostFrom), waits.end()};
  }
  // The first key wait after the loss that shows the text.
  KeyWait firstShowing(const std::string& text) const {
    for (const KeyWait& wait : afterTheLoss())
      if (wait.shows(text)) return wait;
    ADD_FAILURE() << "never shown: " << text;
    return {};
  }
  // The key waits of the new reference's own screen.
  std::vector<KeyWait> duringTheReference() const {
    std::vector<KeyWait> during;
    for (const KeyWait& wait : afterTheLoss()) {
      if (wait.shows(INITIALISATION))
        during.push_back(wait);
      else if (!during.empty())
        break;
    }
    return during;
  }
};

// What follows every loss alike, in this order: the reason, once when a
// move was cut and again for each move refused while the arm cannot be
// reached, nothing moved meanwhile; the arm found; the reference asked
// for. Meanwhile the copy stays the work's.
const std::vector<const char*> CUT_AND_REFUSED = {LOST_REASON, LOST_REASON, REACHED_AGAIN,
                                                  INITIALISATION};
void expectTheLossTold(const LostLesson& lesson,
                       const std::vector<const char*>& told = CUT_AND_REFUSED) {
  std::vector<KeyWait> seen;
  for (const KeyWait& wait : lesson.afterTheLoss()) {
    if (seen.size() < told.size() && wait.shows(told[seen.size()])) seen.push_back(wait);
  }
  ASSERT_EQ(seen.size(), told.size()) << "told only up to: " << told[seen.size() - 1];
  const KeyWait& reached = seen[told.size() - 2];
  EXPECT_EQ(reached.armSteps, seen[0].armSteps) << "nothing moves while the arm is not reached";
  EXPECT_EQ(lesson.sink.reachAttempts(), 2);
  for (const KeyWait& wait : lesson.duringTheReference())
    EXPECT_EQ(wait.copy, reached.copy) << wait.screen;
}

// A homing ends on its sensor's edge, a step either side of it as the arm
// comes to it from one side or the other.
void expectArmAt(const LostLesson& lesson, const ArmPosition& position) {
  for (int axis = 0; axis < AXIS_COUNT; ++axis)
    EXPECT_NEAR(lesson.rig.arm.position(axis), position[axis], 1) << "axis " << axis;
}

ArmPosition plus(ArmPosition position, const ArmPosition& offset) {
  for (int axis = 0; axis < AXIS_COUNT; ++axis) position[axis] += offset[axis];
  return position;
}

const std::string TO_MAIN_MENU = keys::ENTER + keys::f(1);  // keep the card, automatic reference
const std::string THREE_POINTS =
    keys::f(1) + "1" + keys::f(3) + "2" + keys::f(3) + "3" + keys::ESC;  // teaching
const std::string END = keys::ESC + "O";

// The new reference either way: homing, or by hand, where the jog moves
// the arm from wherever the loss left it and F2 sets the reference there.
struct ReferenceWay {
  const char* name;
  std::string keys;
  bool byHand;
  ArmPosition jogged;  // by hand: how far the reference's jog moved the arm
};

TEST(LostArm, APlaybackCutGoesOnAfterANewReference) {
  const ReferenceWay ways[] = {
      {"homing", keys::f(1), false, {}},
      {"by hand", keys::f(2) + "1" + keys::f(2), true, {100, 0, 0, 0, 0, 0}},
  };
  for (const ReferenceWay& way : ways) {
    SCOPED_TRACE(way.name);
    // F2 plays; F2 again while the arm is not reached; F2 once it is,
    // Enter after the message, the reference, then out of the playback.
    const LostLesson lesson(
        TO_MAIN_MENU + THREE_POINTS + keys::f(3) + keys::f(2), "R E S T I T U T I O N", 150,
        keys::f(2) + keys::f(2) + keys::f(2) + keys::ENTER + way.keys + keys::ESC + END);
    expectTheLossTold(lesson);
    const Korva& k = lesson.rig.korva;
    EXPECT_EQ(k.playback.cycleNumber, 1) << "the cycle went on to its end";
    EXPECT_EQ(k.trajectory.pointCount, 3);
    for (int p = 0; p <= 3; ++p)
      EXPECT_EQ(k.trajectory.points[p], lesson.atLoss.points[p]) << "point " << p;
    EXPECT_FALSE(lesson.firstShowing(REACHED_AGAIN).copy.empty()) << "the work has its copy";
    EXPECT_EQ(lesson.copy(), lesson.firstShowing(LOST_REASON).copy);
    // Brought back where the cut left it, the arm went on and came back
    // to the new reference with the program.
    const ArmPosition reference =
        way.byHand ? plus(lesson.firstShowing(LOST_REASON).arm, way.jogged) : homePosition();
    expectArmAt(lesson, reference);
  }
}

TEST(LostArm, AJogGoesOnFromThePointAfterANewReference) {
  // By hand, the jog brings the base back the 100 steps the cut jog made
  // (the a key: Caps Lock is on).
  const ReferenceWay ways[] = {
      {"homing", keys::f(1), false, {}},
      {"by hand", keys::f(2) + "a" + keys::f(2), true, {-100, 0, 0, 0, 0, 0}},
      // Esc refuses the reference: that jog makes no step, the next asks again.
      {"refused, then homing", keys::ESC + "1" + keys::ENTER + keys::f(1), false, {}},
  };
  for (const ReferenceWay& way : ways) {
    SCOPED_TRACE(way.name);
    // "1" jogs the base 100 steps and is cut 40 in; "1" while the arm is
    // not reached; "1" once it is, Enter, the reference; Esc keeps the
    // point and ends the teaching.
    const LostLesson lesson(TO_MAIN_MENU + keys::f(1), "Base..........", 40,
                            "111" + keys::ENTER + way.keys + keys::ESC + END);
    expectTheLossTold(lesson);
    const Korva& k = lesson.rig.korva;
    EXPECT_EQ(k.trajectory.pointCount, 1);
    // The jog the loss cut counts whole, as the arm took it; the one
    // refused counts none.
    EXPECT_EQ(k.trajectory.points[1].steps, (AxisSteps{200, 0, 0, 0, 0, 0}));
    EXPECT_EQ(k.trajectory.points[0], lesson.atLoss.points[0]);
    // The reference screen each time it was asked for, Esc asking again.
    int asked = 0;
    bool shown = false;
    for (const KeyWait& wait : lesson.afterTheLoss()) {
      asked += wait.shows(INITIALISATION) && !shown;
      shown = wait.shows(INITIALISATION);
    }
    EXPECT_EQ(asked, way.keys.starts_with(keys::ESC) ? 2 : 1);
    const ArmPosition reference =
        way.byHand ? plus(lesson.firstShowing(LOST_REASON).arm, way.jogged) : homePosition();
    expectArmAt(lesson, reference);
  }
}

// Lost between two moves, in a cartesian teaching, where the move starts
// from the point before while the point already holds its target: the arm
// is brought back to where the move starts.
TEST(LostArm, ACartesianMoveAfterALossStartsFromThePointBefore) {
  const auto form = [](const std::vector<int>& values) {
    std::string keys;
    for (int v : values) keys += std::to_string(v) + keys::ENTER;
    return keys;
  };
  const std::string secondPoint = keys::f(4) + form({0, -250, 135, 0, 0, 0});
  // Point 2 refused while the arm is not reached, point 3 after the new
  // reference, then the end of the teaching, which brings the arm home.
  const LostLesson lesson(TO_MAIN_MENU + keys::f(1) + keys::f(2) + form({250, 0, 135, 0, 0, 0}),
                          "Point suivant", 0,
                          secondPoint + keys::f(4) + form({0, 400, 280, 90, 30, 2000}) +
                              keys::ENTER + keys::f(1) + keys::ESC + END,
                          test::wordBytes({10, -20, 30, 45, -90, 600}));
  expectTheLossTold(lesson, {LOST_REASON, REACHED_AGAIN, INITIALISATION});
  EXPECT_EQ(lesson.rig.korva.trajectory.pointCount, 3);
  expectArmAt(lesson, homePosition());
}

}  // namespace
}  // namespace korva
