#include "view/view_publisher.h"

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
  view_.setProgress(k_.trajectory.currentPoint, k_.trajectory.pointCount, k_.playback.cycleNumber,
                    k_.shownTitle);
}

void ViewPublisher::waitingForKey() {
  const ViewSnapshot s = view_.snapshot();
  std::array<int32_t, 6> offset{};
  const AxisSteps& steps = k_.trajectory.current().steps;
  for (int axis = 0; axis < AXIS_COUNT; ++axis) offset[axis] = s.motors[axis] - steps[axis];
  view_.setFrame(offset, k_.reference.calibration);
  view_.setPath(taughtPath(k_));
}

void ViewPublisher::directivesRan(const DirectiveDecision& d) {
  view_.addDecision(d);
}

}  // namespace korva
