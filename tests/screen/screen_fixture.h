// A Korva on a headless platform, and views of the screen model that make
// expected screens easy to write as pictures.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "rig.h"

namespace korva::test {

// One character per cell: '#' black on light grey (bar items, fields),
// 'W' white on black (titles, messages), '.' light grey on black, '?' any
// other attribute.
inline char colourCode(const Cell& cell) {
  switch (cell.attr) {
    case 0x70:
      return '#';
    case 0x0F:
      return 'W';
    case 0x07:
      return '.';
    default:
      return '?';
  }
}

struct ScreenTest : ::testing::Test {
  Rig rig;
  Korva& k = rig.korva;
  Screen& screen = rig.screen;

  std::string text(int row, int column, int length) const {
    return screen.text(row, column, length);
  }
  std::string colours(int row, int column, int length) const {
    std::string out;
    for (int c = column; c < column + length; ++c) out += colourCode(screen.at(c, row));
    return out;
  }
  // Window 1 as the user sees it: columns 2-79.
  std::string barRow(int row) const { return text(row, 2, 78); }
  std::string barColours(int row) const { return colours(row, 2, 78); }
  void expectColoursRestored() const { EXPECT_EQ(screen.attribute(), 0x07); }
};

}  // namespace korva::test
