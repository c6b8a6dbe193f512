/*
 * Copies the text screen into a ScreenFrame and writes frames as JSON. A caller keeps an earlier
 * frame, gets the differing rows from changedRows and passes them to screenRowsJson, or sends
 * everything through screenJson. Both forms carry the cursor. Rows and columns count from 1, while
 * the bits of ScreenRows count from 0.
 */
#include "view/screen_json.h"

#include "platform/dos/cp437.h"
#include "view/view_json.h"

namespace korva {

namespace {

// As the terminal shows a cell: a 0 byte is a blank there too.
std::string rowText(const ScreenFrame& frame, int row) {
  std::string text;
  for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
    const uint8_t glyph = frame.at(column, row).glyph;
    appendUtf8(text, glyph == 0 ? U' ' : cp437ToUnicode(glyph));
  }
  return text;
}

std::string rowAttrs(const ScreenFrame& frame, int row) {
  std::string out = "[";
  for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
    if (column > 1) out += ',';
    out += std::to_string(frame.at(column, row).attr);
  }
  return out + "]";
}

std::string cursorJson(const ScreenFrame& frame) {
  return "\"cursor\":{\"column\":" + std::to_string(frame.cursorColumn) +
         ",\"row\":" + std::to_string(frame.cursorRow) +
         ",\"visible\":" + (frame.cursorVisible ? "true" : "false") + "}";
}

}  // namespace

ScreenFrame ScreenFrame::of(const Screen& screen) {
  ScreenFrame frame;
  // The cells are copied, so later drawing on the screen leaves the frame as it was.
  frame.cells = screen.cells();
  frame.cursorColumn = screen.cursorScreenColumn();
  frame.cursorRow = screen.cursorScreenRow();
  frame.cursorVisible = !screen.cursorShape().hidden();
  return frame;
}

// Only cells are compared: a cursor that moves alone gives an empty set, so a caller that cares
// must compare the cursor itself.
ScreenRows changedRows(const ScreenFrame& before, const ScreenFrame& after) {
  ScreenRows rows;
  for (int row = 1; row <= SCREEN_ROWS; ++row)
    for (int column = 1; column <= SCREEN_COLUMNS; ++column)
      if (!(before.at(column, row) == after.at(column, row))) {
        rows.set(row - 1);
        // One differing cell is enough, since a row is sent whole.
        break;
      }
  return rows;
}

std::string screenJson(const ScreenFrame& frame) {
  std::string rows = "[", attrs = "[";
  for (int row = 1; row <= SCREEN_ROWS; ++row) {
    // The comma operator keeps both appends under the if, so the two arrays stay in step.
    if (row > 1) rows += ',', attrs += ',';
    rows += jsonString(rowText(frame, row));
    attrs += rowAttrs(frame, row);
  }
  return "{\"rows\":" + rows + "],\"attrs\":" + attrs + "]," + cursorJson(frame) + "}";
}

std::string screenRowsJson(const ScreenFrame& frame, ScreenRows changed) {
  std::string rows = "{", attrs = "{";
  for (int row = 1; row <= SCREEN_ROWS; ++row) {
    if (!changed.test(row - 1)) continue;
    // The row number cannot decide the comma here, as the first changed row may be 7; a size above
    // 1 means an entry already follows the brace. With no rows set, both objects stay empty and
    // the cursor still goes out.
    if (rows.size() > 1) rows += ',', attrs += ',';
    const std::string key = "\"" + std::to_string(row) + "\":";
    rows += key + jsonString(rowText(frame, row));
    attrs += key + rowAttrs(frame, row);
  }
  return "{\"rows\":" + rows + "},\"attrs\":" + attrs + "}," + cursorJson(frame) + "}";
}

}  // namespace korva
