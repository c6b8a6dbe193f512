// The 80 x 25 text screen as DOS keeps it: cells, a current window with its
// cursor and colours, and the CRT rules for writing into that window.
// Renderers only read this model.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace korva {

constexpr int SCREEN_COLUMNS = 80;
constexpr int SCREEN_ROWS = 25;
// The row no DOS screen uses; the host may show its status row there.
constexpr int STATUS_ROW_NUMBER = SCREEN_ROWS;

constexpr uint8_t ATTR_BLINK = 0x80;
constexpr uint8_t BEL = 7;

// One character cell: a CP437 byte and a DOS attribute
// (bits 0-3 text colour, bits 4-6 background, bit 7 blink).
struct Cell {
  uint8_t glyph = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
  uint8_t foreground() const { return attr & 0x0F; }
  uint8_t background() const { return (attr >> 4) & 0x07; }
  bool blink() const { return (attr & ATTR_BLINK) != 0; }
};

// A rectangle of the screen, 1-based inclusive screen coordinates.
struct Rect {
  int left, top, right, bottom;
  bool operator==(const Rect&) const = default;
};

constexpr Rect FULL_SCREEN = {1, 1, SCREEN_COLUMNS, SCREEN_ROWS};

// Cursor start and end scan lines of a 14-line cell; start above 13 or
// start after end hides the cursor.
struct CursorShape {
  uint8_t start = 11;
  uint8_t end = 12;
  bool operator==(const CursorShape&) const = default;
  bool hidden() const { return start > 13 || start > end; }
  bool block() const { return !hidden() && start <= 1; }
};

class Screen {
 public:
  // What the program drew: the cells, the window with its cursor, the
  // colours and the cursor's shape.
  struct Drawn {
    std::array<Cell, SCREEN_COLUMNS * SCREEN_ROWS> cells;
    Rect window;
    int cursorColumn, cursorRow;
    uint8_t attr;
    CursorShape cursorShape;
  };

  Screen();

  // A screen lent to another for a while, then given back as it was; the
  // bells, the status row and the version go on.
  Drawn drawn() const;
  void drawAgain(const Drawn& d);

  // Sets the window (cut to the screen) and homes the cursor, as DOS does.
  void setWindow(Rect r);
  Rect window() const { return window_; }

  // Cursor position relative to the window, from 1; a position outside the
  // window is ignored.
  void gotoXY(int column, int row);
  int whereX() const { return cursorColumn_; }
  int whereY() const { return cursorRow_; }

  // A text colour above 15 is colour (value mod 16) with blink; background mod 8.
  void setTextColor(int colour);
  void setTextBackground(int colour);
  uint8_t attribute() const { return attr_; }

  // Writes UTF-8 program text, encoded to CP437.
  void write(std::string_view utf8);
  // Writes CP437 bytes: 7 rings the bell, 8 moves back, 10 and 13 move the
  // cursor, everything else is a glyph; wraps at the window's right edge and
  // scrolls the window up past its last row.
  void writeBytes(std::string_view cp437);
  void writeLine(std::string_view utf8);
  void lineBreak();
  // Fills the window with blanks in the current background; cursor home.
  void clear();

  void setCursorShape(CursorShape shape);
  CursorShape cursorShape() const { return cursorShape_; }

  // The host's status row, shown over row STATUS_ROW_NUMBER in one
  // attribute, cut or padded to the screen's width; the DOS cells under it
  // are kept as the program writes them. An unchanged row changes nothing,
  // so it costs no redraw.
  void setStatusRow(std::string_view utf8, uint8_t attr);
  // The DOS cells of the row are shown again.
  void clearStatusRow();

  // Screen coordinates, from 1, as shown (the status row over the DOS cells).
  const Cell& at(int column, int row) const;
  // Every cell as shown, row by row from the top left.
  std::array<Cell, SCREEN_COLUMNS * SCREEN_ROWS> cells() const;
  // The UTF-8 text of columns [column, column + length) of a screen row.
  std::string text(int row, int column = 1, int length = SCREEN_COLUMNS) const;
  // Screen coordinates of the cursor.
  int cursorScreenColumn() const { return window_.left + cursorColumn_ - 1; }
  int cursorScreenRow() const { return window_.top + cursorRow_ - 1; }

  // Bells rung since start; renderers sound the ones they have not yet sounded.
  int bellCount() const { return bells_; }
  // Bumped on every change, so a renderer can skip an unchanged screen.
  uint64_t version() const { return version_; }

 private:
  void putGlyph(uint8_t glyph);
  void newLine();
  void scrollWindowUp();
  Cell& cell(int column, int row);

  std::array<Cell, SCREEN_COLUMNS * SCREEN_ROWS> cells_{};
  std::array<Cell, SCREEN_COLUMNS> statusRow_{};
  bool statusRowShown_ = false;
  Rect window_ = FULL_SCREEN;
  int cursorColumn_ = 1;
  int cursorRow_ = 1;
  uint8_t attr_ = 0x07;
  CursorShape cursorShape_{};
  int bells_ = 0;
  uint64_t version_ = 0;
};

}  // namespace korva
