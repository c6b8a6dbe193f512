#include "view/view_publisher.h"

#include <gtest/gtest.h>

#include "rig.h"

namespace korva {
namespace {

// Screens shown faster than the pages' stream leave the later progress
// unpublished; the key wait that follows still gives the last of it.
TEST(ViewPublisher, TheKeyWaitGivesTheProgressTheLastScreenShowed) {
  test::Rig rig;
  ViewState view;
  rig.korva.trajectory.pointCount = 9;
  for (int16_t point : {3, 4, 5}) {
    rig.korva.trajectory.currentPoint = point;
    publishProgress(view, rig.korva);
  }
  EXPECT_NE(view.snapshot().point, 0);  // the first screen is published at once
  publishAtKeyWait(view, rig.korva);
  EXPECT_EQ(view.snapshot().point, 5);
  EXPECT_EQ(view.snapshot().pointCount, 9);
}

}  // namespace
}  // namespace korva
