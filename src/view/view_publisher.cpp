#include "view/view_publisher.h"

#include "app/korva.h"
#include "cartesian/kinematics.h"
#include "screen/frame.h"

namespace korva {

namespace {

constexpr int TITLE_ROW = 2;
constexpr int TITLE_FIRST_COLUMN = 2;
constexpr int TITLE_WIDTH = 78;

std::string shownTitle(const Screen& screen) {
  const std::string row = screen.text(TITLE_ROW, TITLE_FIRST_COLUMN, TITLE_WIDTH);
  const size_t first = row.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return row.substr(first, row.find_last_not_of(' ') - first + 1);
}

std::vector<PathPoint> taughtPath(const Korva& k) {
  std::vector<PathPoint> path;
  const Trajectory& t = k.trajectory;
  for (int i = 0; i <= t.pointCount; ++i) {
    const ToolPose p = jointsToCartesian(t.points[i].steps, k.reference.calibration);
    path.push_back({p.x, p.y, p.z});
  }
  return path;
}

void setProgress(ViewState& view, const Korva& k) {
  view.setProgress(k.trajectory.currentPoint, k.trajectory.pointCount, k.playback.cycleNumber,
                   shownTitle(k.dos.screen));
  view.showScreen(k.dos.screen);
}

}  // namespace

void publishProgress(ViewState& view, const Korva& k) {
  if (view.progressDue()) setProgress(view, k);
}

void publishAtKeyWait(ViewState& view, const Korva& k) {
  // What the last screens shown between two of the stream's events gave.
  setProgress(view, k);
  const ViewSnapshot s = view.snapshot();
  std::array<int32_t, 6> offset{};
  const AxisSteps& steps = k.trajectory.current().steps;
  for (int axis = 0; axis < AXIS_COUNT; ++axis) offset[axis] = s.motors[axis] - steps[axis];
  view.setFrame(offset, k.reference.calibration);
  view.setPath(taughtPath(k));
}

}  // namespace korva
