#include "trajectory/point_edits.h"

#include <utility>

#include "screen/dialogs.h"

namespace korva {

// Where stepping back or deleting returns to: the point the current one was
// reached from. A link that names no point of the trajectory (a .TDC file
// may bring one), or the point itself, gives the point before it, so the
// arm always ends on a point whose positions it has.
int16_t originOf(const Trajectory& t, const DirectiveTable& d, int16_t point) {
  const int16_t from = d[point].arrivedFrom;
  if (from < 0 || from > t.pointCount || from == point) return point - 1;
  return from;
}

void shiftPointSpeeds(Trajectory& t, int16_t oldSetting) {
  const int delta = t.speedSetting - oldSetting;
  // No change (Esc, or the same speed typed again) leaves every point as
  // it is, a damaged one included.
  if (delta == 0) return;
  // A raise has no upper bound: the step wait saturates instead of wrapping.
  for (int i = 1; i <= t.pointCount; ++i) {
    const int speed = t.points[i].speed + delta;
    t.points[i].speed = static_cast<int16_t>(speed <= 0 ? SPEED_FLOOR_VALUE : speed);
  }
}

void removePoint(Trajectory& t, DirectiveTable& d, int16_t deleted, int16_t origin) {
  d[deleted] = PointDirective{};
  for (int16_t i = deleted; i < t.pointCount; ++i) {
    t.points[i] = t.points[i + 1];
    d[i] = std::move(d[i + 1]);
  }
  d[t.pointCount] = PointDirective{};
  // A jump to the deleted point now lands on the point that took its number.
  shiftDestinations(d, deleted + 1, t.pointCount, -1);
  // An origin after the deleted point has moved down with the others.
  t.currentPoint = origin > deleted ? origin - 1 : origin;
  --t.pointCount;
}

void insertPointAfterCurrent(Trajectory& t, DirectiveTable& d) {
  ++t.pointCount;
  const int16_t inserted = ++t.currentPoint;
  for (int16_t i = t.pointCount; i >= inserted; --i) {
    t.points[i] = t.points[i - 1];
    d[i] = std::move(d[i - 1]);
  }
  // Leaving the point before now leads to the new point, which took over
  // its directive; only its pass count stays.
  PointDirective& before = d[inserted - 1];
  const int16_t passCount = before.passCount;
  before = PointDirective{};
  before.passCount = passCount;
  // The arm stands on the point before, of which the new one is a copy: it
  // reaches the new point from there, by jog as by coordinates.
  d[inserted].arrivedFrom = static_cast<int16_t>(inserted - 1);
  t.current().pause = 0;
  // The compiled jumps follow the points they name; a default destination
  // written as the next point's number would else make the new point, which
  // took that directive, lead to itself.
  shiftDestinations(d, inserted, t.pointCount - 1, +1);
}

}  // namespace korva
