#include "cartesian/cartesian.h"

#include <algorithm>
#include <string>

#include "app/korva.h"
#include "screen/frame.h"

namespace korva {

namespace {

constexpr int OUT_OF_REACH_COLUMN = 40;
constexpr int OUT_OF_REACH_ROW = 5;
// Text colour 16 is black with blink; background 31 is light grey (mod 8).
constexpr int OUT_OF_REACH_TEXT = 16;
constexpr int OUT_OF_REACH_BACKGROUND = 31;
// The DOS program sounded 600 Hz for this long; the console has only its
// bell, and the wait keeps the program's pace.
constexpr uint32_t OUT_OF_REACH_TONE_MS = 500;

}  // namespace

bool cartesianToJoints(Korva& k) {
  Trajectory& t = k.trajectory;
  // Point 0 has no point before it; no caller converts for it.
  const int16_t previous = std::max<int16_t>(t.currentPoint - 1, 0);
  const auto conversion =
      cartesianToJoints(k.cartesian.target, k.reference.calibration, t.current().steps,
                        t.points[previous].steps, k.teaching.modifyingPoint);
  k.cartesian.targetReachable = conversion.has_value();
  if (!conversion) {
    showOutOfReach(k);
    return false;
  }
  k.cartesian.moveSource = conversion->moveSource;
  TrajectoryPoint& p = t.current();
  p.steps = conversion->steps;
  p.x = k.cartesian.target.x;
  p.y = k.cartesian.target.y;
  p.z = k.cartesian.target.z;
  return true;
}

void showOutOfReach(Korva& k) {
  Screen& screen = k.dos.screen;
  screen.setWindow(MAIN_WINDOW);
  screen.gotoXY(OUT_OF_REACH_COLUMN, OUT_OF_REACH_ROW);
  setColors(k, OUT_OF_REACH_TEXT, OUT_OF_REACH_BACKGROUND);
  screen.writeLine("Position hors d'atteinte.");
  setColors(k, colour::LIGHT_GREY, colour::BLACK);
  screen.writeBytes(std::string(1, static_cast<char>(BEL)));
  k.dos.delayMilliseconds(OUT_OF_REACH_TONE_MS);
}

}  // namespace korva
