#include "view/view_publisher.h"

#include <utility>

#include "cartesian/kinematics.h"
#include "trajectory/korva.h"

namespace korva {

namespace {

std::vector<PathPoint> taughtPath(const Korva& k) {
  std::vector<PathPoint> path;
  const Trajectory& t = k.trajectory;
  for (int i = 0; i <= t.pointCount; ++i) {
    const ToolPose p = jointsToCartesian(t.points[i].steps, k.reference.calibration);
    path.push_back({p.x, p.y, p.z});
  }
  return path;
}

}  // namespace

void ViewPublisher::screenShown() {
  if (view_.progressDue()) publishProgress();
}

void ViewPublisher::publishProgress() {
  Progress now{k_.trajectory.currentPoint, k_.trajectory.pointCount, k_.playback.cycleNumber,
               k_.shownTitle};
  if (progress_ != now) {
    view_.setProgress(now.point, now.pointCount, now.cycle, now.title);
    progress_ = std::move(now);
  }
  // The screen itself; the view copies it only when it changed.
  view_.showScreen(k_.dos.screen);
}

void ViewPublisher::waitingForKey() {
  // What the last screens shown between two of the stream's events gave.
  publishProgress();
  const std::array<int32_t, 6> motors = view_.motors();
  Frame now{{}, k_.reference.calibration};
  const AxisSteps& steps = armPosition(k_.trajectory);
  for (int axis = 0; axis < AXIS_COUNT; ++axis) now.offset[axis] = motors[axis] - steps[axis];
  if (frame_ != now) {
    view_.setFrame(now.offset, now.reference);
    frame_ = now;
  }
  std::vector<PathPoint> path = taughtPath(k_);
  if (path_ != path) {
    view_.setPath(path);
    path_ = std::move(path);
  }
}

void ViewPublisher::directivesRan(const DirectiveDecision& d) {
  view_.addDecision(d);
}

}  // namespace korva
