/*
 * Compares what the program holds now with what the view was last given, and passes on progress,
 * frame and path only when they differ. A shown screen sends progress when the view says it is
 * due; a key wait checks it regardless, then the frame and the path.
 */
#include "view/view_publisher.h"

#include <utility>

#include "cartesian/kinematics.h"
#include "trajectory/korva.h"

namespace korva {

namespace {

std::vector<PathPoint> taughtPath(const PublishedProgram& program) {
  std::vector<PathPoint> path;
  const Trajectory& t = program.trajectory;
  // pointCount itself is included, so a pointCount of 0 still gives one point.
  for (int i = 0; i <= t.pointCount; ++i) {
    const ToolPose p = jointsToCartesian(t.points[i].steps, program.reference);
    path.push_back({p.x, p.y, p.z});
  }
  return path;
}

}  // namespace

// k must outlive the result, whose members are references.
PublishedProgram publishedProgram(const Korva& k) {
  return {k.trajectory, k.playback, k.shownTitle, k.dos.screen, k.reference.calibration};
}

void ViewPublisher::screenShown() {
  if (view_.progressDue()) publishProgress();
}

void ViewPublisher::publishProgress() {
  const Trajectory& t = program_.trajectory;
  Progress now{t.currentPoint, t.pointCount, program_.playback.cycleNumber, program_.shownTitle};
  if (progress_ != now) {
    view_.setProgress(now.point, now.pointCount, now.cycle, now.title);
    progress_ = std::move(now);
  }
  // The screen itself; the view copies it only when it changed.
  view_.showScreen(program_.screen);
}

void ViewPublisher::waitingForKey() {
  // What the last screens shown between two of the stream's events gave.
  publishProgress();
  const std::array<int32_t, 6> motors = view_.motors();
  Frame now{{}, program_.reference};
  const AxisSteps& steps = armPosition(program_.trajectory);
  // What is taken off a motor to get the program's step: a motor at 1200 with the arm at step 1000
  // gives 200.
  for (int axis = 0; axis < AXIS_COUNT; ++axis) now.offset[axis] = motors[axis] - steps[axis];
  if (frame_ != now) {
    view_.setFrame(now.offset, now.reference);
    frame_ = now;
  }
  std::vector<PathPoint> path = taughtPath(program_);
  if (path_ != path) {
    view_.setPath(path);
    path_ = std::move(path);
  }
}

void ViewPublisher::directivesRan(const DirectiveDecision& d) {
  view_.addDecision(d);
}

}  // namespace korva
