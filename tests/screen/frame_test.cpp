/*
 * Checks the drawing helpers at two levels: text functions called directly on strings, and drawing
 * functions run on a headless screen whose cells are then read back. The screen tests often dirty
 * the cells or the colours first, so that a helper which skips a cell or leaves its colour behind
 * is caught. Each of them gets a fresh rig from the fixture, and the frame has to be drawn before
 * titles or windows are tested on it.
 */
#include "screen/frame.h"

#include <gtest/gtest.h>

#include "case_table.h"
#include "platform/dos/cp437.h"
#include "screen_fixture.h"

namespace korva {
namespace {

using test::ScreenTest;

// Gives a full row of 80 cells: two corners and 78 bars. The bar takes several bytes in UTF-8, so
// it is appended as a string and not repeated as a char.
std::string rule(const std::string& left, const std::string& right) {
  std::string out = left;
  for (int i = 0; i < 78; ++i) out += "═";
  return out + right;
}
const std::string SIDES = "║" + std::string(78, ' ') + "║";

// Screen characters, so that accented letters count once.
size_t screenLength(const std::string& utf8) {
  // CP437 has one byte per character, so the byte count after conversion is the number of screen
  // cells.
  return utf8ToCp437(utf8).size();
}

struct CentreCase {
  const char* name;
  std::string line;
  size_t blanksEachSide;
  size_t length;  // in screen characters
};

TEST(CentreText, PadsShortLinesToSeventySixOrSeventySevenAndCutsLongOnes) {
  // The expected blanks on each side are (77 - length) / 2 rounded down: 27 characters give 25 and
  // a total of 77, 28 give 24 and a total of 76. From 76 characters on there is no padding.
  const CentreCase cases[] = {
      {"title 1, 27 characters", "M E N U   P R I N C I P A L", 25, 77},
      {"title 0, 28 characters", "I N I T I A L I S A T I O N ", 24, 76},
      {"75 characters", std::string(75, 'x'), 1, 77},
      {"76 characters unpadded", std::string(76, 'x'), 0, 76},
      {"78 characters unpadded", std::string(78, 'x'), 0, 78},
      {"80 characters cut to 78", std::string(80, 'x'), 0, 78},
      {"an accented letter counts once", "La trajectoire en cours sera effacée.", 20, 77},
      {"empty", "", 38, 76},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line = c.line;
    centreText(line);
    EXPECT_EQ(screenLength(line), c.length);
    std::string blanks(c.blanksEachSide, ' ');
    std::string expected = blanks + c.line + blanks;
    if (expected.size() > 78) expected.resize(78);  // the long cases are plain ASCII
    EXPECT_EQ(line, expected);
  }
}

TEST(CentreText, CutsAtCharacterBoundaries) {
  // This is 79 characters but 81 bytes. A cut at 78 bytes would split the first é; the right cut
  // keeps 78 characters in 79 bytes.
  std::string line = std::string(77, 'x') + "éé";
  centreText(line);
  EXPECT_EQ(line, std::string(77, 'x') + "é");
}

TEST(Titles, TableHasTheScreenTitlesAndNothingForUnusedNumbers) {
  EXPECT_EQ(titleText(TITLE_INITIALISATION), "I N I T I A L I S A T I O N ");
  EXPECT_EQ(titleText(TITLE_PLAYBACK), "R E S T I T U T I O N   D ' U N E   T R A J E C T O I R E");
  EXPECT_EQ(titleText(TITLE_POINT_DELETE), "S U P P R E S S I O N   D ' U N P O I N T");
  EXPECT_EQ(titleText(TITLE_END), "F I N   D U   P R O G R A M M E");
  for (int unused : {3, 15, 16, 19, 255}) EXPECT_EQ(titleText(TitleNumber(unused)), "") << unused;
  // The bound is in bytes, and the unused numbers in this range pass as empty strings.
  for (int n = 0; n <= 18; ++n) EXPECT_LE(titleText(TitleNumber(n)).size(), 60u) << n;
}

TEST_F(ScreenTest, DrawFrameClearsTheScreenAndDrawsTheDoubleFrame) {
  setColors(k, colour::WHITE, colour::RED);
  // Fills 1999 of the 2000 cells, stopping before the bottom right one so that the cursor does not
  // run past the end of the screen.
  for (int i = 0; i < 80 * 25 - 1; ++i) screen.write("X");
  drawFrame(k);
  for (int row = 1; row <= 25; ++row) {
    SCOPED_TRACE(row);
    // The order of the cases matters: row <= 22 is reached only once the ruled rows 1, 3 and 19
    // are taken out, and what remains is rows 24 and 25, below the frame.
    std::string expected = row == 1                ? rule("╔", "╗")
                           : row == 3 || row == 19 ? rule("╠", "╣")
                           : row == 23             ? rule("╚", "╝")
                           : row <= 22             ? SIDES
                                                   : std::string(80, ' ');
    EXPECT_EQ(screen.text(row), expected);
    EXPECT_EQ(colours(row, 1, 80), std::string(80, '.'));
  }
  expectColoursRestored();
}

TEST_F(ScreenTest, TitlesAreCentredInWhiteAndBlankALongerPreviousTitle) {
  drawFrame(k);
  showTitle(k, TITLE_PLAYBACK);
  // The longer title goes first, so any letters of it left over would show beside the shorter one.
  showTitle(k, TITLE_MAIN_MENU);
  std::string blanks(25, ' ');
  EXPECT_EQ(screen.text(2), "║ " + blanks + "M E N U   P R I N C I P A L" + blanks + "║");
  EXPECT_EQ(colours(2, 1, 80), "." + std::string(1, '.') + std::string(77, 'W') + ".");
  expectColoursRestored();

  showTitle(k, TITLE_INITIALISATION);
  blanks = std::string(24, ' ');
  EXPECT_EQ(screen.text(2, 3, 76), blanks + "I N I T I A L I S A T I O N " + blanks);
  // An even title fills only 76 cells, columns 3 to 78, so column 79 must be blanked separately
  // from the 77-cell title before it.
  EXPECT_EQ(screen.text(2, 79, 2), " ║");
}

// Window n cleared in a frame whose inside was full of text: exactly its
// rectangle is blank, the frame is untouched.
TEST_F(ScreenTest, ClearWindowBlanksItsRectangleOnly) {
  const struct {
    WindowNumber n;
    Rect rect;
  } cases[] = {{WINDOW_WORK, {2, 4, 79, 18}},
               {WINDOW_BAR, {2, 20, 79, 22}},
               {WINDOW_WORK_LOW, {2, 6, 79, 18}}};
  test::forEachRow(cases, [&](const auto& c) {
    SCOPED_TRACE(c.n);
    drawFrame(k);
    setColors(k, colour::WHITE, colour::RED);
    // Row 2 lies outside all three windows and must keep its text; the other rows fall inside or
    // beside them depending on the case.
    for (int row : {2, 4, 5, 6, 12, 18, 20, 21, 22}) {
      screen.gotoXY(2, row);
      screen.write(std::string(78, 'X'));
    }
    clearWindow(k, c.n);
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) {
        bool inside =
            col >= c.rect.left && col <= c.rect.right && row >= c.rect.top && row <= c.rect.bottom;
        const Cell& cell = screen.at(col, row);
        if (inside) {
          // The attribute counts too: a blank still on red would fail.
          ASSERT_EQ(cell, (Cell{' ', 0x07})) << col << "," << row;
        } else if ((col == 1 || col == 80) && row <= 23) {
          ASSERT_NE(cell.glyph, ' ') << "frame at " << col << "," << row;
        }
      }
    }
    EXPECT_EQ(screen.text(2, 2, 3), "XXX");
    EXPECT_EQ(screen.window(), MAIN_WINDOW);
    EXPECT_EQ(screen.cursorScreenColumn(), 1);
    EXPECT_EQ(screen.cursorScreenRow(), 1);
    expectColoursRestored();
  });
}

TEST_F(ScreenTest, AfterClearWindowRow25CannotBeReached) {
  drawFrame(k);
  clearWindow(k, WINDOW_BAR);
  screen.gotoXY(1, 25);
  screen.write("Z");
  EXPECT_EQ(screen.text(25), std::string(80, ' '));
}

TEST_F(ScreenTest, SetColorsBlinksAboveFifteenAndTakesTheBackgroundModEight) {
  // Worked values: 31 is above 15, so it gives its low four bits, 15, plus the blink bit 0x80,
  // hence 0x8F. Background 9 becomes 1, so 4 on 9 gives 0x14.
  const struct {
    int text, background;
    uint8_t attr;
  } cases[] = {{7, 0, 0x07},  {15, 0, 0x0F},  {0, 7, 0x70},
               {31, 0, 0x8F}, {140, 0, 0x8C}, {4, 9, 0x14}};
  for (const auto& c : cases) {
    setColors(k, c.text, c.background);
    EXPECT_EQ(screen.attribute(), c.attr) << c.text << " on " << c.background;
  }
}

TEST_F(ScreenTest, EveryCursorChangeForcesNumLockAndCapsLock) {
  const struct {
    const char* name;
    void (*change)(Ui&);
    CursorShape shape;
  } cases[] = {
      {"hide", hideCursor, {31, 0}},
      {"show", showCursor, {11, 12}},
      {"block", [](Ui& state) { setCursorShape(state, 0, 31); }, {0, 31}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The flags must be overwritten, not merged: 0x60 is Num Lock and Caps Lock alone, whereas
    // setting those bits on top of 0x13 would leave 0x73.
    rig.platform.bios.keyboardFlags = 0x13;  // shift state and Scroll Lock
    c.change(k);
    EXPECT_EQ(screen.cursorShape(), c.shape);
    EXPECT_EQ(rig.platform.bios.keyboardFlags, 0x60);
  }
  EXPECT_TRUE((CursorShape{31, 0}).hidden());
  EXPECT_TRUE((CursorShape{31, 31}).hidden());
}

TEST_F(ScreenTest, WriteAtPlacesTextInItsColoursThenRestoresGrey) {
  writeAt(k, 10, 5, "Répertoire", colour::BLACK, colour::LIGHT_GREY);
  EXPECT_EQ(text(5, 10, 10), "Répertoire");
  // Reads one column more on each side of the ten written, to show that the colours do not spill
  // over.
  EXPECT_EQ(colours(5, 9, 12), ".##########.");
  expectColoursRestored();
}

// The width is a minimum, and a minus sign counts towards it.
TEST(RightAligned, PadsOnTheLeftAndNeverCuts) {
  EXPECT_EQ(rightAligned(7, 4), "   7");
  EXPECT_EQ(rightAligned(1234, 4), "1234");
  EXPECT_EQ(rightAligned(12345, 4), "12345");
  EXPECT_EQ(rightAligned(-5, 3), " -5");
  EXPECT_EQ(rightAligned(0, 1), "0");
}

}  // namespace
}  // namespace korva
