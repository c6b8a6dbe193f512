// A teaching killed with SIGKILL at every kind of moment (between two
// points, in the middle of a move, in the middle of the copy's own write)
// and started again: the copy offered holds exactly the points taught
// before the kill.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "recovery/recovery.h"
#include "recovery_rig.h"
#include "watched_rig.h"

namespace korva {
namespace {

using test::ScratchDirectory;

constexpr int TAUGHT_POINTS = 5;
// A move's port writes before the kill: well inside the move.
constexpr int WRITES_INTO_THE_MOVE = 5;

// The teaching's keys: point i is jogged with "1" and ends with F3; Esc on
// the point after the last keeps it too.
struct Teaching {
  std::string keys = test::TO_MAIN_MENU + keys::f(1);
  std::vector<size_t> afterPoint;  // keys read once point i (from 1) is taught
  size_t afterEsc = 0;

  Teaching() {
    afterPoint.push_back(keys.size());
    for (int i = 1; i <= TAUGHT_POINTS; ++i) {
      keys += "1" + keys::f(3);
      afterPoint.push_back(keys.size());
    }
    keys += keys::ESC;
    afterEsc = keys.size();
    keys += keys::ESC + "O";
  }
};

// Where the child kills itself: at the key wait once so many keys are
// read, or at the nth motor write once so many keys are read.
struct KillPoint {
  const char* what;
  size_t keysRead;
  int motorWrite;  // 0: at the key wait
  int16_t pointsKept;
};

// A child killed by a signal runs no destructor: the rig's own folder,
// unused beside the work folder it is given, goes at once.
void removeOwnFolder(const test::Rig& rig) {
  std::error_code ignored;
  std::filesystem::remove(rig.scratch.path(), ignored);
}

// Runs the teaching in a child process of its own on the recovery folder
// and kills it there (SIGKILL: nothing of the program runs after it).
int teachAndKill(const ScratchDirectory& work, const ScratchDirectory& state,
                 const Teaching& teaching, const KillPoint& kill) {
  return test::inChild([&] {
           test::RigOptions options;
           options.workingDirectory = work.path();
           test::WatchedRig w(MOTOR_CARD_PORT, options);
           test::makePrivate(state);
           removeOwnFolder(w.rig);
           enableRecovery(w.k.recovery, state.path(), work.path());
           int writes = 0;
           watchWork(w.k);
           w.platform.addObserver({.waitingForKey = [&] {
             if (kill.motorWrite == 0 && w.console.keysRead() == kill.keysRead) raise(SIGKILL);
           }});
           w.ports.onWrite = [&](uint16_t port, uint8_t) {
             if (kill.motorWrite != 0 && port == MOTOR_CARD_PORT &&
                 w.console.keysRead() == kill.keysRead && ++writes == kill.motorWrite)
               raise(SIGKILL);
           };
           w.type(teaching.keys);
           try {
             return runKorva(w.k, {});
           } catch (const HeadlessKeysExhausted&) {
             return 2;
           }
         })
      .code;
}

// The same teaching run to its end without recovery: the points to expect.
Trajectory taughtWithoutKill(const Teaching& teaching) {
  test::Rig rig;
  rig.type(teaching.keys);
  EXPECT_EQ(rig.run(), 0);
  return rig.korva.trajectory;
}

void expectOffered(const ScratchDirectory& work, const ScratchDirectory& state,
                   const Trajectory& whole, int16_t points) {
  test::RecoveryRig next(work, state);
  next.rig.type(test::TO_MAIN_MENU + "O" + keys::ESC + "O");
  EXPECT_EQ(next.rig.run(), 0);
  EXPECT_TRUE(next.rig.console.showedMessage(test::offerLine(points)));
  const Trajectory& t = next.rig.korva.trajectory;
  ASSERT_EQ(t.pointCount, points);
  EXPECT_EQ(t.speedSetting, START_SPEED_SETTING);
  for (int16_t p = 1; p <= points; ++p) EXPECT_EQ(t.points[p], whole.points[p]) << "point " << p;
}

TEST(RecoveryKill, TheCopyHoldsThePointsTaughtBeforeTheKill) {
  const Teaching teaching;
  const Trajectory whole = taughtWithoutKill(teaching);
  ASSERT_EQ(whole.pointCount, TAUGHT_POINTS + 1);
  std::vector<KillPoint> kills;
  for (int16_t i = 1; i <= TAUGHT_POINTS; ++i)
    kills.push_back({"after a point", teaching.afterPoint[i], 0, i});
  // The jog moves as soon as the key is read.
  kills.push_back(
      {"in the jog move of point 4", teaching.afterPoint[3] + 1, WRITES_INTO_THE_MOVE, 3});
  kills.push_back(
      {"in the move back after Esc", teaching.afterEsc, WRITES_INTO_THE_MOVE, TAUGHT_POINTS + 1});
  for (const KillPoint& kill : kills) {
    SCOPED_TRACE(std::string(kill.what) + ", " + std::to_string(kill.pointsKept) + " points");
    ScratchDirectory work;
    ScratchDirectory state;
    EXPECT_EQ(teachAndKill(work, state, teaching, kill), 128 + SIGKILL);
    expectOffered(work, state, whole, kill.pointsKept);
  }
}

// A write cut short by the file size limit (SIGXFSZ kills the program in
// the middle of writing the copy of point 4): the copy of point 3 stays
// whole, and the next start clears what the cut write left.
TEST(RecoveryKill, AWriteKilledHalfwayLeavesThePreviousCopy) {
  const Teaching teaching;
  const Trajectory whole = taughtWithoutKill(teaching);
  ScratchDirectory work;
  ScratchDirectory state;
  ASSERT_EQ(teachAndKill(work, state, teaching, {"", teaching.afterPoint[3], 0, 3}), 128 + SIGKILL);
  const std::filesystem::path copy = test::onlyFile(state.path());
  const auto threePoints = std::filesystem::file_size(copy);

  ScratchDirectory again;
  const int code = test::inChild([&] {
                     const rlimit noCore{0, 0};
                     setrlimit(RLIMIT_CORE, &noCore);
                     const rlimit size{threePoints, threePoints};
                     setrlimit(RLIMIT_FSIZE, &size);
                     test::RigOptions options;
                     options.workingDirectory = work.path();
                     test::Rig rig(options);
                     test::makePrivate(again);
                     removeOwnFolder(rig);
                     enableRecovery(rig.korva.recovery, again.path(), work.path());
                     rig.type(teaching.keys);
                     return rig.run();
                   }).code;
  EXPECT_EQ(code, 128 + SIGXFSZ);
  // The copy and the temporary file its cut write left.
  EXPECT_EQ(test::filesIn(again.path()), 2u);
  expectOffered(work, again, whole, 3);
  EXPECT_EQ(test::onlyFile(again.path()).filename(), copy.filename());
}

}  // namespace
}  // namespace korva
