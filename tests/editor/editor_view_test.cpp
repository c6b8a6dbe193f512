// The editor's page on the screen model: confined to its window, the block
// and the find prompt, the cursor, and the caller's window left alone.
#include "editor/editor_view.h"

#include <gtest/gtest.h>

#include <string>

#include "editor/editor.h"
#include "editor_keys.h"

namespace korva {
namespace {

using test::ctrl;
using test::ctrlK;
using test::ctrlQ;

// Draws an EditorText with drawEditor on the screen model and reads back cells, attributes, cursor
// and window. The tests go through edit(), which loads a text, sends the keys and draws once at
// the end, so the screen shows the final state only. The text scrolls by the page size it was
// given while drawing fills WORK, so WIDTH and ROWS must match that window: 79 - 2 + 1 = 78 and 18
// - 4 + 1 = 15.
constexpr Rect WORK = {2, 4, 79, 18};
constexpr int WIDTH = 78;
constexpr int ROWS = 15;

struct ViewTest : ::testing::Test {
  Screen screen;
  EditorText text{EDITOR_BUFFER_SIZE, ROWS, WIDTH};

  void edit(const std::string& start, const std::string& keys) {
    text.load(start);
    for (char c : keys) text.key(static_cast<uint8_t>(c));
    drawEditor(screen, text, WORK);
  }
  // Takes a page row from 0, while the screen counts rows and columns from 1.
  std::string page(int row) const { return screen.text(WORK.top + row, WORK.left, WIDTH); }
  bool inside(int column, int row) const {
    return column >= WORK.left && column <= WORK.right && row >= WORK.top && row <= WORK.bottom;
  }
};

// The lines hold letters only, so a '#' left inside the window is a cell not painted, and one
// missing outside is a cell painted over. The bottom screen row is not filled and has to stay
// blank.
TEST_F(ViewTest, DrawsOnlyInsideItsWindow) {
  for (int row = 1; row < SCREEN_ROWS; ++row) {
    screen.gotoXY(1, row);
    screen.write(std::string(SCREEN_COLUMNS, '#'));
  }
  std::string lines;
  for (int i = 0; i < 40; ++i) lines += std::string(200, 'a' + i % 26) + "\n";
  // Far right and far down, so both scrolls are in play.
  edit(lines, std::string(20, ctrl('X')[0]) + ctrlQ('D'));
  for (int row = 1; row < SCREEN_ROWS; ++row)
    for (int column = 1; column <= SCREEN_COLUMNS; ++column)
      EXPECT_EQ(screen.at(column, row).glyph == '#', !inside(column, row))
          << "column " << column << " row " << row;
  EXPECT_EQ(screen.text(SCREEN_ROWS), std::string(SCREEN_COLUMNS, ' '));
}

TEST_F(ViewTest, ShowsThePageAndPutsTheCursorOnIt) {
  edit(
      "SI E1 ALORS 5\n\xfa"
      "TEMPO\r\n" +
          std::string(100, 'x'),
      ctrl('X') + ctrl('D'));
  EXPECT_EQ(page(0), "SI E1 ALORS 5" + std::string(WIDTH - 13, ' '));
  // A carriage return shows as a dot, as does the CP437 dot itself.
  EXPECT_EQ(screen.text(WORK.top + 1, WORK.left, 8), "·TEMPO· ");
  EXPECT_EQ(page(2), std::string(WIDTH, 'x'));
  EXPECT_EQ(page(3), std::string(WIDTH, ' '));
  EXPECT_EQ(screen.cursorScreenColumn(), 3);
  EXPECT_EQ(screen.cursorScreenRow(), 5);
  EXPECT_EQ(screen.cursorShape(), (CursorShape{11, 12}));
}

TEST_F(ViewTest, ScrollsSidewaysWithTheCursor) {
  edit(std::string(50, 'a') + std::string(50, 'b'), ctrlQ('D'));
  // The page starts at column 42: eight of the 50 "a" remain, then all 50 "b", then 20 blanks to
  // fill 78.
  EXPECT_EQ(page(0), std::string(8, 'a') + std::string(50, 'b') + std::string(20, ' '));
  EXPECT_EQ(screen.cursorScreenColumn(), WORK.left + 100 - 42);
}

// The block runs from "c" over the line break to "h". Seven cells are read per row, and the one
// behind "f" stays plain although the break belongs to the block.
TEST_F(ViewTest, HighlightsTheBlock) {
  edit("abcdef\nghij", ctrl('D') + ctrl('D') + ctrlK('B') + ctrl('X') + ctrlK('K'));
  std::string attrs;
  for (int row = WORK.top; row <= WORK.top + 1; ++row)
    for (int c = 0; c < 7; ++c) attrs += screen.at(WORK.left + c, row).attr == 0x70 ? '#' : '.';
  EXPECT_EQ(attrs,
            "..####."
            "##.....");
}

TEST_F(ViewTest, TheFindPromptTakesTheLastRowWhileOpen) {
  edit("abc", ctrlQ('F') + "SI");
  // The label takes 12 cells and "SI" two more, so the cursor stands 14 cells from the left edge.
  EXPECT_EQ(page(ROWS - 1), " Chercher : SI" + std::string(WIDTH - 14, ' '));
  EXPECT_EQ(screen.at(WORK.left, WORK.bottom).attr, 0x70);
  EXPECT_EQ(screen.cursorScreenColumn(), WORK.left + 14);
  EXPECT_EQ(screen.cursorScreenRow(), WORK.bottom);
  text.key(key::ESC);
  // Drawing again after Esc must clear the prompt and also reset the row's attribute.
  drawEditor(screen, text, WORK);
  EXPECT_EQ(page(ROWS - 1), std::string(WIDTH, ' '));
  EXPECT_EQ(screen.at(WORK.left, WORK.bottom).attr, 0x07);
}

TEST_F(ViewTest, OverwriteShowsABlockCursorAndTheCallersWindowStays) {
  // Set before drawing, with a colour of its own, so the checks show whether drawEditor puts back
  // what it changed. The cursor is still expected at the corner of WORK, not of this window.
  const Rect mainWindow = {1, 1, 80, 24};
  screen.setWindow(mainWindow);
  screen.setTextColor(15);
  edit("abc", ctrl('V'));
  EXPECT_TRUE(screen.cursorShape().block());
  EXPECT_EQ(screen.window(), mainWindow);
  EXPECT_EQ(screen.attribute(), 0x0F);
  EXPECT_EQ(screen.cursorScreenColumn(), WORK.left);
  EXPECT_EQ(screen.cursorScreenRow(), WORK.top);
}

}  // namespace
}  // namespace korva
