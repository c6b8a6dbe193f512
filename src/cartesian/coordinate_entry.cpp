/*
 * Prompts for six bounded numbers in table order, gathers them in a local array and copies them to
 * the caller's target only once the last field is accepted.
 */
#include "cartesian/coordinate_entry.h"

#include <array>

#include "screen/dialogs.h"
#include "screen/frame.h"
#include "screen/ui.h"

namespace korva {

namespace {

struct CoordinateField {
  const char* label;
  int labelColumn, row;
  int fieldColumn;
  int16_t lowest, highest;  // inclusive, whatever the labels write
};

// Each value indexes both a row of FIELDS and a slot of the typed values, so this order must match
// the table's rows.
enum FieldIndex { FIELD_X, FIELD_Y, FIELD_Z, FIELD_HAND, FIELD_WRIST, FIELD_OPENING, FIELD_COUNT };

// The long labels are 44 characters: their fields start right after them.
constexpr std::array<CoordinateField, FIELD_COUNT> FIELDS = {{
    {"X = ", 2, 1, 6, -400, 400},
    {"Y = ", 2, 3, 6, -400, 400},
    {"Z = ", 2, 5, 6, 0, 700},
    {"Angle de la main  ( 0: Vert.  90: Horiz.) : ", 2, 8, 46, -46, 136},
    {"Angle du poignet       ( -90  < x < +90 ) : ", 2, 10, 46, -90, 90},
    {"Ouverture de la main ( -300 < x <  5600 ) : ", 2, 12, 46, -300, 5600},
}};
constexpr int FIELD_WIDTH = 6;

}  // namespace

bool enterCartesianTarget(Ui& k, CartesianTarget& target) {
  k.dos.screen.setWindow(CARTESIAN_WINDOW);
  k.dos.screen.clear();
  // Every field starts blank: a target is always typed in full.
  std::array<int16_t, FIELD_COUNT> values{};
  for (int i = 0; i < FIELD_COUNT; ++i) {
    const CoordinateField& f = FIELDS[i];
    writeAt(k, f.labelColumn, f.row, f.label, colour::LIGHT_GREY, colour::BLACK);
    enterNumber(k, values[i], f.fieldColumn, f.row, FIELD_WIDTH, f.lowest, f.highest);
    // Tested after each field: leaving here skips both the copy into target and the window reset,
    // which clearCartesianWindow can do afterwards.
    if (k.lastKey().isEsc()) return false;
  }
  target.x = values[FIELD_X];
  target.y = values[FIELD_Y];
  target.z = values[FIELD_Z];
  target.handAngle = values[FIELD_HAND];
  target.wristAngle = values[FIELD_WRIST];
  target.opening = values[FIELD_OPENING];
  k.dos.screen.setWindow(MAIN_WINDOW);
  setCursorShape(k, CURSOR_OFF_CELL, CURSOR_OFF_CELL);
  return true;
}

void clearCartesianWindow(Ui& k) {
  // The window is selected before clearing so that only the form is blanked, not the rest of the
  // screen.
  k.dos.screen.setWindow(CARTESIAN_WINDOW);
  k.dos.screen.clear();
  k.dos.screen.setWindow(MAIN_WINDOW);
}

}  // namespace korva
