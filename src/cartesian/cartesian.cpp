#include "cartesian/cartesian.h"

#include <algorithm>
#include <string>

#include "screen/frame.h"
#include "screen/ui.h"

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

void showOutOfReach(Ui& k) {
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
