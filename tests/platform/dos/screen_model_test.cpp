/*
 * Drives the screen model without a terminal and reads back the cells, cursor and window that each
 * call leaves. Positions given to gotoXY and returned by whereX and whereY count from 1 inside the
 * current window, while at and text take positions on the whole screen, so many checks convert
 * between the two. Text enters as UTF-8 through write or as raw bytes through writeBytes, is held
 * as CP437 cells and is read back as UTF-8. The conversion is also tested alone, and so is the
 * status row, which covers the last row without changing the cells under it.
 */
#include "platform/dos/screen_model.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos/cp437.h"

namespace korva {
namespace {

constexpr Rect SMALL = {10, 5, 20, 8};  // 11 columns, 4 rows

TEST(ScreenModel, PositionsAreRelativeToTheWindowAndOutsidePositionsAreIgnored) {
  Screen screen;
  screen.setWindow(SMALL);
  EXPECT_EQ(screen.cursorScreenColumn(), 10);
  EXPECT_EQ(screen.cursorScreenRow(), 5);
  screen.gotoXY(3, 2);
  screen.write("AB");
  // text takes row, column and count on the screen: window position 3,2 is column 10 + 3 - 1 = 12
  // and row 5 + 2 - 1 = 6.
  EXPECT_EQ(screen.text(6, 12, 2), "AB");
  EXPECT_EQ(screen.whereX(), 5);
  EXPECT_EQ(screen.whereY(), 2);

  // The window is 11 by 4, so 12 and 5 are one past its edges and 0 is one before. Such a move is
  // dropped whole, not cut to the edge: the cursor stays at 5,2.
  const struct { int column, row; } outside[] = {{0, 1}, {1, 0}, {12, 1}, {1, 5}};
  for (const auto& p : outside) {
    screen.gotoXY(p.column, p.row);
    EXPECT_EQ(screen.whereX(), 5) << p.column << "," << p.row;
    EXPECT_EQ(screen.whereY(), 2) << p.column << "," << p.row;
  }
  screen.gotoXY(11, 4);
  EXPECT_EQ(screen.cursorScreenColumn(), 20);
  EXPECT_EQ(screen.cursorScreenRow(), 8);
}

TEST(ScreenModel, SetWindowCutsToTheScreenAndHomesTheCursor) {
  Screen screen;
  screen.gotoXY(40, 12);
  screen.setWindow({70, 20, 95, 30});
  EXPECT_EQ(screen.window(), (Rect{70, 20, 80, 25}));
  EXPECT_EQ(screen.whereX(), 1);
  EXPECT_EQ(screen.whereY(), 1);
}

TEST(ScreenModel, WritesWrapAtTheWindowsRightEdge) {
  Screen screen;
  screen.setWindow(SMALL);
  // Window column 10 is screen column 19, so X and Y fill 19 and 20 and Z goes on at the start of
  // the next row. The checks read columns 9 to 22, to show that nothing was written on either
  // side.
  screen.gotoXY(10, 1);
  screen.write("XYZ");
  EXPECT_EQ(screen.text(5, 9, 14), std::string(10, ' ') + "XY  ");
  EXPECT_EQ(screen.text(6, 9, 14), " Z            ");
  EXPECT_EQ(screen.whereX(), 2);
  EXPECT_EQ(screen.whereY(), 2);
}

// Four rows "1".."4" in the window, then one more line.
TEST(ScreenModel, WritingPastTheLastRowScrollsTheWindowOnly) {
  const struct {
    const char* name;
    void (*pastLastRow)(Screen&);
  } cases[] = {
      {"line break", [](Screen& s) { s.lineBreak(); }},
      {"line feed byte", [](Screen& s) { s.writeBytes("\n"); }},
      // As on DOS, filling the bottom-right cell scrolls at once.
      {"last cell written", [](Screen& s) { s.write(std::string(10, '4')); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    // 240 characters fill three rows of 80 while the window is still the whole screen, so nothing
    // scrolls yet.
    screen.write(std::string(80 * 3, '#'));  // rows 1-3 outside the window
    screen.gotoXY(1, 9);
    screen.write("outside");
    screen.setWindow(SMALL);
    for (const char* line : {"1", "2", "3"}) screen.writeLine(line);
    screen.write("4");
    // Changed only after the four lines are written, so background 4 marks what the scroll itself
    // adds.
    screen.setTextBackground(4);
    c.pastLastRow(screen);

    EXPECT_EQ(screen.text(5, 10, 1), "2");
    EXPECT_EQ(screen.text(6, 10, 1), "3");
    EXPECT_EQ(screen.text(7, 10, 1), "4");
    EXPECT_EQ(screen.text(8, 10, 11), std::string(11, ' '));
    EXPECT_EQ(screen.at(15, 8).background(), 4) << "new row in the current background";
    // This cell held the first "4", written before the colour change, and moved up from row 8 with
    // its old background. A scroll must carry colours along with characters.
    EXPECT_EQ(screen.at(10, 7).background(), 0);
    EXPECT_EQ(screen.text(9, 1, 7), "outside");
    EXPECT_EQ(screen.text(3, 1, 80), std::string(80, '#'));
    EXPECT_EQ(screen.text(4, 1, 80), std::string(80, ' '));
    EXPECT_EQ(screen.whereY(), 4);
  }
}

TEST(ScreenModel, ControlBytesMoveTheCursorAndTheBellOnlyRings) {
  Screen screen;
  screen.gotoXY(5, 3);
  screen.writeBytes("ab\a");
  EXPECT_EQ(screen.bellCount(), 1);
  EXPECT_EQ(screen.whereX(), 7);
  // The backspace moves from column 7 to 6 without erasing, and "c" then replaces the "b" there.
  screen.writeBytes("\bc");
  EXPECT_EQ(screen.text(3, 5, 3), "ac ");
  screen.writeBytes("\rd");
  EXPECT_EQ(screen.text(3, 1, 7), "d   ac ");
  screen.writeBytes("\n");
  EXPECT_EQ(screen.whereX(), 2) << "a line feed keeps the column";
  EXPECT_EQ(screen.whereY(), 4);
  // At column 1 a backspace has no effect; it does not go back to the row above.
  screen.writeBytes("\r\b\b");
  EXPECT_EQ(screen.whereX(), 1);
}

TEST(ScreenModel, ClearFillsTheWindowWithBlanksInTheCurrentBackground) {
  Screen screen;
  // 24 rows and not 25, because filling the last cell of the screen would scroll it.
  screen.write(std::string(80 * 24, 'x'));
  screen.setWindow(SMALL);
  screen.gotoXY(4, 3);
  screen.setTextColor(0);
  screen.setTextBackground(7);
  screen.clear();
  // The loops go one cell beyond the window on each side, so a clear that spills over an edge is
  // noticed.
  for (int row = 4; row <= 9; ++row) {
    for (int col = 9; col <= 21; ++col) {
      bool inside = col >= 10 && col <= 20 && row >= 5 && row <= 8;
      const Cell& cell = screen.at(col, row);
      EXPECT_EQ(cell.glyph, inside ? ' ' : 'x') << col << "," << row;
      EXPECT_EQ(cell.background(), inside ? 7 : 0) << col << "," << row;
    }
  }
  EXPECT_EQ(screen.whereX(), 1);
  EXPECT_EQ(screen.whereY(), 1);
}

TEST(ScreenModel, TextColoursAboveFifteenBlinkAndBackgroundsTakeModEight) {
  const struct {
    int text, background;
    // Colour 140 is 128 + 12: its low four bits give foreground 12, and being above 15 makes it
    // blink. Background 9 gives 9 mod 8 = 1.
    uint8_t foreground, shownBackground;
    bool blink;
  } cases[] = {
      {7, 0, 7, 0, false},  {15, 0, 15, 0, false}, {0, 7, 0, 7, false},
      {31, 0, 15, 0, true}, {140, 0, 12, 0, true}, {4, 9, 4, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " on " << c.background);
    Screen screen;
    screen.setTextColor(31);  // a blinking colour before must not linger
    screen.setTextColor(c.text);
    screen.setTextBackground(c.background);
    screen.write("A");
    const Cell& cell = screen.at(1, 1);
    EXPECT_EQ(cell.foreground(), c.foreground);
    EXPECT_EQ(cell.background(), c.shownBackground);
    EXPECT_EQ(cell.blink(), c.blink);
  }
}

TEST(ScreenModel, CellsHoldCp437AndTextReadsBackAsUtf8) {
  Screen screen;
  screen.write("║é│°");
  EXPECT_EQ(screen.at(1, 1).glyph, 0xBA);
  EXPECT_EQ(screen.at(2, 1).glyph, 0x82);
  EXPECT_EQ(screen.at(3, 1).glyph, 0xB3);
  EXPECT_EQ(screen.at(4, 1).glyph, 0xF8);
  EXPECT_EQ(screen.text(1, 1, 5), "║é│° ");
  EXPECT_EQ(screen.whereX(), 5) << "one column per character, not per byte";
}

TEST(Cp437, EncodesTheProgramsCharacters) {
  const struct {
    const char* utf8;
    // A literal is split where a hex escape is followed by a letter such as "f", which would
    // otherwise be read as one more digit of the escape.
    const char* cp437;
  } cases[] = {
      {"Référence",
       "R\x82"
       "f\x82rence"},
      {"à è ê ç ô", "\x85 \x8A \x88 \x87 \x93"},
      {"╔═╗╠╣╚╝║│", "\xC9\xCD\xBB\xCC\xB9\xC8\xBC\xBA\xB3"},
      {"<──┘", "<\xC4\xC4\xD9"},
      {"90°", "90\xF8"},
      {"€", "?"},
      {"bad \xFF byte", "bad ? byte"},
      {"cut \xC3", "cut ?"},
  };
  for (const auto& c : cases) {
    // A character with no CP437 code, a stray byte and a sequence cut short each become one "?",
    // and the text around them is kept.
    EXPECT_EQ(utf8ToCp437(c.utf8), c.cp437) << c.utf8;
  }
}

TEST(Cp437, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // Holds only if cp437ToUtf8 gives each of the 256 bytes, zero and control codes included, a form
  // of its own that utf8ToCp437 can turn back.
  EXPECT_EQ(utf8ToCp437(cp437ToUtf8(all)), all);
  EXPECT_EQ(cp437ToUtf8("\r\n\t"), "\r\n\t") << "line structure stays ASCII";
  EXPECT_EQ(cp437ToUtf8("\x82\xB3"), "é│");
}

TEST(ScreenModel, TheStatusRowShowsOverRowTwentyFiveAndTheDosCellsStayUnderIt) {
  Screen screen;
  screen.gotoXY(1, STATUS_ROW_NUMBER);
  screen.write("dos");
  screen.setStatusRow(" sans nom  │  simulé", 0x70);
  EXPECT_EQ(screen.text(STATUS_ROW_NUMBER, 1, 20), " sans nom  │  simulé");
  EXPECT_EQ(screen.at(SCREEN_COLUMNS, STATUS_ROW_NUMBER), (Cell{' ', 0x70}));
  // cells() is a flat array counted from 0, so column 2 of row 25 is 24 * 80 + 1 = 1921. It shows
  // the status row's text, not the "dos" underneath.
  EXPECT_EQ(screen.cells()[(STATUS_ROW_NUMBER - 1) * SCREEN_COLUMNS + 1].glyph, 's');

  // The same row again costs no redraw; a DOS clear does not wipe it.
  const uint64_t version = screen.version();
  screen.setStatusRow(" sans nom  │  simulé", 0x70);
  EXPECT_EQ(screen.version(), version);
  // This clear does reach the hidden DOS cells: it blanks the "dos" written there, which shows
  // once the status row is taken away.
  screen.clear();
  EXPECT_EQ(screen.text(STATUS_ROW_NUMBER, 1, 9), " sans nom");

  // A row longer than the screen is cut to it.
  screen.setStatusRow(std::string(SCREEN_COLUMNS + 5, 'x'), 0x70);
  EXPECT_EQ(screen.text(STATUS_ROW_NUMBER), std::string(SCREEN_COLUMNS, 'x'));

  screen.clearStatusRow();
  EXPECT_NE(screen.version(), version);
  EXPECT_EQ(screen.text(STATUS_ROW_NUMBER, 1, 3), "   ") << "the DOS row, as the clear left it";
  // The attribute is that of the DOS cells again, and not the 0x70 of the status row.
  EXPECT_EQ(screen.at(1, STATUS_ROW_NUMBER).attr, 0x07);
}

}  // namespace
}  // namespace korva
