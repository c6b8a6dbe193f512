#include "trajectory/playback.h"

#include <algorithm>

#include "ioprog/directive_table.h"
#include "screen/bars.h"
#include "screen/dialogs.h"
#include "screen/frame.h"
#include "trajectory/arm_moves.h"
#include "trajectory/korva.h"

namespace korva {

namespace {

constexpr int POINT_PROGRESS_COLUMN = 15;
constexpr int CYCLE_PROGRESS_COLUMN = 39;
constexpr uint32_t PAUSE_UNIT_MS = 100;

// Playback never sends the arm to a point outside 0..pointCount: the
// points above it hold stale positions, and a compiled table (or a loaded
// file) may still name them after points were deleted. A destination past
// the end is taken as the last point, so the cycle ends there as usual.
int16_t withinTrajectory(const Trajectory& t, int16_t point) {
  return std::clamp<int16_t>(point, 0, t.pointCount);
}

// The pause in its 100 ms units, each a chance to stop; false when Esc or
// Space stopped it. A pause read from a file may be negative; it waits
// nothing.
bool pauseUnlessStopped(Korva& k, int16_t pause) {
  for (int16_t unit = 0; unit < pause; ++unit) {
    if (k.dos.stopKeyTaken()) return false;
    k.dos.delayMilliseconds(PAUSE_UNIT_MS);
  }
  return true;
}

// One cycle from the point the arm stands on to the last point, then back to
// the loop-back point; false when Esc or Space stopped it. A cycle that
// starts on the last point (loopPoint = pointCount) has no point left to run
// and only makes the loop-back move, instead of running on past the end of
// the trajectory.
bool runCycle(Korva& k) {
  Trajectory& t = k.trajectory;
  while (t.currentPoint < t.pointCount) {
    const int16_t next = withinTrajectory(t, nextPoint(k.directiveRun(), t.currentPoint));
    // The speed is that of the point after the current one in numbering,
    // wherever the directives send the arm; it exists since currentPoint <
    // pointCount.
    applySpeed(k, t.points[t.currentPoint + 1].speed);
    if (!moveArmToUnlessStopped(k, next)) return false;
    showProgress(k);
    if (!pauseUnlessStopped(k, t.current().pause)) return false;
  }
  // At the speed of the last move.
  if (!moveArmToUnlessStopped(k, withinTrajectory(t, t.loopPoint))) return false;
  showProgress(k);
  return true;
}

bool cyclesDone(const Korva& k) {
  const PlaybackState& p = k.playback;
  // Count 0 repeats until stopped; testing it apart keeps a cycle number
  // that has wrapped round from ending the run.
  return p.cycleCount != 0 && p.cycleNumber == p.cycleCount;
}

// The cycles of one F2, until their count or until Esc or Space stops the
// arm, at the next step.
void runCycles(Korva& k) {
  PlaybackState& p = k.playback;
  p.cycleNumber = 0;
  p.hasRun = true;
  bool stopped = false;
  do {
    resetPassCounts(k.directives, k.trajectory.pointCount);
    ++p.cycleNumber;
    showCycleHeader(k);
    // A key that came with the last step is looked at before the next
    // cycle; the others typed during the cycle are dropped at its end.
    stopped = !runCycle(k) || k.dos.stopKeyTaken();
    if (!stopped) k.dos.dropWaitingKeys();
  } while (!stopped && !cyclesDone(k));
  k.lastKey() = KeyCode{};
  showBar(k, BAR_PLAYBACK);
}

// Back on the reference at the trajectory speed. Before any cycle the arm
// has not left point 0; after one it rests on the loop-back point, or where
// a stop left it.
void leavePlayback(Korva& k) {
  applySpeed(k, k.trajectory.speedSetting);
  if (k.playback.hasRun) returnToReference(k);
  k.trajectory.currentPoint = 0;
  clearWindow(k, WINDOW_WORK);
}

}  // namespace

void playTrajectory(Korva& k) {
  // Title "R E S T I T U T I O N   D ' U N E   T R A J E C T O I R E"
  showTitle(k, TITLE_PLAYBACK);
  k.playback.cycleCount = 1;
  showBar(k, BAR_PLAYBACK);
  k.playback.cycleNumber = 0;
  k.playback.hasRun = false;
  k.trajectory.currentPoint = 0;
  do {
    readExtendedKey(k);
    if (k.lastKey().isExtended(key::F1)) {
      enterNumber(k, k.playback.cycleCount, CYCLE_COUNT_COLUMN, MESSAGE_ROW, CYCLE_COUNT_WIDTH, 0,
                  MAX_CYCLE_COUNT);
    } else if (k.lastKey().isExtended(key::F2)) {
      runCycles(k);
    }
  } while (!k.lastKey().isEsc());
  leavePlayback(k);
}

void showCycleHeader(Korva& k) {
  clearWindow(k, WINDOW_BAR);
  writeAt(k, 6, MESSAGE_ROW, "Point n° ", colour::LIGHT_GREY, colour::BLACK);
  writeAt(k, 30, MESSAGE_ROW, "Cycle n° ", colour::LIGHT_GREY, colour::BLACK);
  showProgress(k);
}

void showProgress(Korva& k) {
  const Trajectory& t = k.trajectory;
  const PlaybackState& p = k.playback;
  writeAt(k, POINT_PROGRESS_COLUMN, MESSAGE_ROW,
          rightAligned(t.currentPoint, 3) + " /" + rightAligned(t.pointCount, 3) + " ",
          colour::BLACK, colour::LIGHT_GREY);
  writeAt(k, CYCLE_PROGRESS_COLUMN, MESSAGE_ROW,
          rightAligned(p.cycleNumber, 3) + " /" + rightAligned(p.cycleCount, 3) + " ",
          colour::BLACK, colour::LIGHT_GREY);
}

}  // namespace korva
