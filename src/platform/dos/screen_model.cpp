/*
 * Keeps the text screen in memory and applies each write to it, so a renderer can compare
 * version() and read the cells back. Text is turned into CP437 bytes, which writeBytes either
 * obeys as control codes or places as glyphs at the cursor, wrapping and scrolling inside the
 * window. The cursor is stored relative to the window, while cell() and at() take screen
 * coordinates. The status row lives apart from the DOS cells and is laid over them only when they
 * are read.
 */
#include "platform/dos/screen_model.h"

#include <algorithm>

#include "platform/dos/cp437.h"

namespace korva {

Screen::Screen() = default;

void Screen::setWindow(Rect r) {
  // Left and top are clamped first because they are the lower bounds for right and bottom: left
  // 90, right 10 becomes 80 to 80, so a window has at least one cell.
  r.left = std::clamp(r.left, 1, SCREEN_COLUMNS);
  r.right = std::clamp(r.right, r.left, SCREEN_COLUMNS);
  r.top = std::clamp(r.top, 1, SCREEN_ROWS);
  r.bottom = std::clamp(r.bottom, r.top, SCREEN_ROWS);
  window_ = r;
  cursorColumn_ = 1;
  cursorRow_ = 1;
  ++version_;
}

void Screen::gotoXY(int column, int row) {
  if (column < 1 || row < 1) return;
  if (column > window_.right - window_.left + 1 || row > window_.bottom - window_.top + 1) return;
  cursorColumn_ = column;
  cursorRow_ = row;
  ++version_;
}

void Screen::setTextColor(int colour) {
  // Colour 20 (0x14) over attribute 0x07 gives 0x84: colour 4, blinking. The version stays, as no
  // cell changes yet.
  uint8_t blink = (colour & 0xF0) != 0 ? ATTR_BLINK : 0;
  attr_ = static_cast<uint8_t>((attr_ & 0x70) | (colour & 0x0F) | blink);
}

void Screen::setTextBackground(int colour) {
  attr_ = static_cast<uint8_t>((attr_ & 0x8F) | ((colour & 0x07) << 4));
}

void Screen::write(std::string_view utf8) {
  writeBytes(utf8ToCp437(utf8));
}

void Screen::writeLine(std::string_view utf8) {
  write(utf8);
  lineBreak();
}

void Screen::writeBytes(std::string_view cp437) {
  for (unsigned char c : cp437) {
    switch (c) {
      case BEL:
        ++bells_;
        break;
      case 8:
        // Only moves: the glyph stays, and column 1 is not left for the row above.
        if (cursorColumn_ > 1) --cursorColumn_;
        break;
      case 10:
        newLine();
        break;
      case 13:
        cursorColumn_ = 1;
        break;
      default:
        putGlyph(c);
    }
  }
  ++version_;
}

void Screen::lineBreak() {
  cursorColumn_ = 1;
  newLine();
  ++version_;
}

void Screen::putGlyph(uint8_t glyph) {
  Cell& c = cell(cursorScreenColumn(), cursorScreenRow());
  c.glyph = glyph;
  c.attr = attr_;
  // The wrap comes right after the last column is filled, so a glyph in the window's bottom right
  // cell scrolls it at once.
  if (++cursorColumn_ > window_.right - window_.left + 1) {
    cursorColumn_ = 1;
    newLine();
  }
}

void Screen::newLine() {
  if (cursorRow_ < window_.bottom - window_.top + 1) {
    ++cursorRow_;
  } else {
    scrollWindowUp();
  }
}

void Screen::scrollWindowUp() {
  // Going from the top down, each row is read before it is overwritten. A one-row window skips
  // this loop and is just blanked.
  for (int row = window_.top; row < window_.bottom; ++row)
    for (int col = window_.left; col <= window_.right; ++col) cell(col, row) = cell(col, row + 1);
  for (int col = window_.left; col <= window_.right; ++col)
    cell(col, window_.bottom) = Cell{' ', static_cast<uint8_t>((attr_ & 0x70) | 0x07)};
}

void Screen::clear() {
  // A cleared cell takes the background only; its text colour stays grey.
  Cell blank{' ', static_cast<uint8_t>((attr_ & 0x70) | 0x07)};
  for (int row = window_.top; row <= window_.bottom; ++row)
    for (int col = window_.left; col <= window_.right; ++col) cell(col, row) = blank;
  cursorColumn_ = 1;
  cursorRow_ = 1;
  ++version_;
}

Screen::Drawn Screen::drawn() const {
  return {cells_, window_, cursorColumn_, cursorRow_, attr_, cursorShape_};
}

void Screen::drawAgain(const Drawn& d) {
  cells_ = d.cells;
  window_ = d.window;
  cursorColumn_ = d.cursorColumn;
  cursorRow_ = d.cursorRow;
  attr_ = d.attr;
  cursorShape_ = d.cursorShape;
  // Counts on instead of going back to an old value, which a renderer could take for an unchanged
  // screen.
  ++version_;
}

void Screen::setCursorShape(CursorShape shape) {
  cursorShape_ = shape;
  ++version_;
}

Cell& Screen::cell(int column, int row) {
  // No bounds check: callers stay within the window, which setWindow keeps on the screen. Column
  // 80, row 25 is index 1999.
  return cells_[(row - 1) * SCREEN_COLUMNS + (column - 1)];
}

void Screen::setStatusRow(std::string_view utf8, uint8_t attr) {
  std::array<Cell, SCREEN_COLUMNS> row;
  row.fill(Cell{' ', attr});
  const std::string glyphs = utf8ToCp437(utf8);
  for (size_t i = 0; i < glyphs.size() && i < row.size(); ++i)
    row[i].glyph = static_cast<uint8_t>(glyphs[i]);
  // The flag matters too: clearStatusRow leaves the old content, so the same text must still count
  // as a change when shown again.
  if (statusRowShown_ && row == statusRow_) return;
  statusRow_ = row;
  statusRowShown_ = true;
  ++version_;
}

void Screen::clearStatusRow() {
  if (!statusRowShown_) return;
  statusRowShown_ = false;
  ++version_;
}

const Cell& Screen::at(int column, int row) const {
  row = std::clamp(row, 1, SCREEN_ROWS);
  column = std::clamp(column, 1, SCREEN_COLUMNS);
  if (statusRowShown_ && row == STATUS_ROW_NUMBER) return statusRow_[column - 1];
  return cells_[(row - 1) * SCREEN_COLUMNS + (column - 1)];
}

std::array<Cell, SCREEN_COLUMNS * SCREEN_ROWS> Screen::cells() const {
  std::array<Cell, SCREEN_COLUMNS* SCREEN_ROWS> shown = cells_;
  if (statusRowShown_)
    std::copy(statusRow_.begin(), statusRow_.end(),
              shown.begin() + (STATUS_ROW_NUMBER - 1) * SCREEN_COLUMNS);
  return shown;
}

std::string Screen::text(int row, int column, int length) const {
  std::string out;
  for (int col = column; col < column + length && col <= SCREEN_COLUMNS; ++col)
    appendUtf8(out, cp437ToUnicode(at(col, row).glyph));
  return out;
}

}  // namespace korva
