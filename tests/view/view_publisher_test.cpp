// What the program tells the live view: the mode is the title last shown,
// the frame makes the view's motors the program's positions.
#include "view/view_publisher.h"

#include <gtest/gtest.h>

#include <string>

#include "rig.h"
#include "screen/frame.h"

namespace korva {
namespace {

TEST(ViewPublisher, TheModeIsTheTitleShownWithoutItsBlanksAndNoneOnABareFrame) {
  test::Rig rig;
  Korva& k = rig.korva;
  ViewState view;
  ViewPublisher publisher(view, publishedProgram(k));
  const struct {
    const char* what;
    void (*show)(Korva&);
    std::string mode;
  } cases[] = {
      {"a title", [](Korva& k) { showTitle(k, TITLE_MAIN_MENU); }, "M E N U   P R I N C I P A L"},
      // Its trailing blank is not part of the mode.
      {"a title ending in a blank", [](Korva& k) { showTitle(k, TITLE_INITIALISATION); },
       "I N I T I A L I S A T I O N"},
      {"a shorter title over a longer one", [](Korva& k) { showTitle(k, TITLE_LOAD); },
       titleText(TITLE_LOAD)},
      {"the frame drawn afresh", [](Korva& k) { drawFrame(k); }, ""},
      {"a screen's own title", [](Korva& k) { recordTitle(k, "  E D I T E U R  "); },
       "E D I T E U R"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.show(k);
    publisher.waitingForKey();  // gives the progress whenever it comes
    EXPECT_EQ(view.snapshot().mode, c.mode);
  }
}

TEST(ViewPublisher, AtAKeyWaitTheFrameTakesTheArmWhereTheProgramCountsItsPoint) {
  test::Rig rig;
  Korva& k = rig.korva;
  ViewState view;
  ViewPublisher publisher(view, publishedProgram(k));
  view.setMotor(AXIS_BASE, 250);
  view.setMotor(AXIS_FINGER, -40);
  k.trajectory.current().steps[AXIS_BASE] = 200;
  k.reference.calibration.baseAngle = 15;

  publisher.waitingForKey();

  const ViewSnapshot s = view.snapshot();
  EXPECT_EQ(s.frameOffset, (std::array<int32_t, 6>{50, 0, 0, 0, 0, -40}));
  EXPECT_EQ(s.reference, k.reference.calibration);
  EXPECT_EQ(view.path().size(), 1u);  // point 0 alone
}

// Screens shown faster than the pages' stream leave the later progress
// unpublished; the key wait that follows still gives the last of it.
TEST(ViewPublisher, TheKeyWaitGivesTheProgressTheLastScreenShowed) {
  test::Rig rig;
  ViewState view;
  ViewPublisher publisher(view, publishedProgram(rig.korva));
  rig.korva.trajectory.pointCount = 9;
  for (int16_t point : {3, 4, 5}) {
    rig.korva.trajectory.currentPoint = point;
    publisher.screenShown();
  }
  EXPECT_NE(view.snapshot().point, 0);  // the first screen is published at once
  publisher.waitingForKey();
  EXPECT_EQ(view.snapshot().point, 5);
  EXPECT_EQ(view.snapshot().pointCount, 9);
}

}  // namespace
}  // namespace korva
