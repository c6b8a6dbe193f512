// The program's text screen for the page: a copy taken where the screen is
// shown, and its JSON, whole or only the rows that changed.
#pragma once

#include <array>
#include <bitset>
#include <string>

#include "platform/dos/screen_model.h"

namespace korva {

// The 80 x 25 cells and the cursor, as they were shown.
struct ScreenFrame {
  std::array<Cell, SCREEN_COLUMNS * SCREEN_ROWS> cells{};
  int cursorColumn = 1;  // screen coordinates, from 1
  int cursorRow = 1;
  bool cursorVisible = false;

  static ScreenFrame of(const Screen& screen);
  const Cell& at(int column, int row) const {
    return cells[(row - 1) * SCREEN_COLUMNS + (column - 1)];
  }
  bool operator==(const ScreenFrame&) const = default;
};

using ScreenRows = std::bitset<SCREEN_ROWS>;  // bit r - 1 for row r

// The rows whose cells differ between two frames.
ScreenRows changedRows(const ScreenFrame& before, const ScreenFrame& after);

// {"rows":["80 characters",...25],"attrs":[[80 DOS attributes],...25],
//  "cursor":{"column":C,"row":R,"visible":B}}: the glyphs in Unicode as the
// terminal shows them, the attributes as DOS keeps them (bits 0-3 text
// colour, 4-6 background, 7 blink).
std::string screenJson(const ScreenFrame& frame);
// The same with only the rows given, keyed by their number from 1:
// {"rows":{"3":"..."},"attrs":{"3":[...]},"cursor":{...}}.
std::string screenRowsJson(const ScreenFrame& frame, ScreenRows rows);

}  // namespace korva
