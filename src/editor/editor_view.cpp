/*
 * Redraws the whole editor window from the text's current state, keeping nothing between calls.
 * The text rows go first, then an open find prompt covers the bottom row, and the cursor is placed
 * last. Drawing uses full-screen coordinates, after which the caller's window and colours are put
 * back; the cursor shape stays as set here.
 */
#include "editor/editor_view.h"

#include <algorithm>
#include <string>

namespace korva {

namespace {

constexpr uint8_t TEXT_ATTR = 0x07;   // light grey on black
constexpr uint8_t BLOCK_ATTR = 0x70;  // black on light grey
constexpr uint8_t PROMPT_ATTR = 0x70;
constexpr char FIND_LABEL[] = " Chercher : ";
constexpr CursorShape INSERT_CURSOR = {11, 12};
constexpr CursorShape OVERWRITE_CURSOR = {0, 13};

// Bytes the screen would act on instead of showing; a carriage return of a
// DOS text shows as a dot.
constexpr uint8_t SHOWN_FOR_CONTROL = 0xFA;

uint8_t shownGlyph(char c) {
  const auto b = static_cast<uint8_t>(c);
  return b == 7 || b == 8 || b == 10 || b == 13 ? SHOWN_FOR_CONTROL : b;
}

// Splits an attribute byte into the two colour calls: 0x70 gives text colour 0 on background 7.
// Blink travels as 128 in the text colour, so it is masked out of the background.
void setAttribute(Screen& screen, uint8_t attr) {
  screen.setTextColor((attr & 0x0F) + ((attr & ATTR_BLINK) ? 128 : 0));
  screen.setTextBackground((attr >> 4) & 0x07);
}

// One screen row from a column, written in runs of one attribute each.
struct RowWriter {
  Screen& screen;
  int column;
  int row;
  std::string run;
  uint8_t runAttr = TEXT_ATTR;

  void put(uint8_t glyph, uint8_t attr) {
    // Glyphs already collected must go out in their old attribute before the new one replaces it.
    if (attr != runAttr) flush();
    runAttr = attr;
    run += static_cast<char>(glyph);
  }
  void flush() {
    if (run.empty()) return;
    setAttribute(screen, runAttr);
    screen.gotoXY(column, row);
    screen.writeBytes(run);
    // Moves on to where the next run of this row starts.
    column += static_cast<int>(run.size());
    run.clear();
  }
};

// Offset of the first byte of line n, or the text's size past its end.
size_t offsetOfLine(const std::string& text, int n) {
  size_t at = 0;
  for (int line = 0; line < n && at < text.size(); ++line) {
    const size_t lf = text.find('\n', at);
    if (lf == std::string::npos) return text.size() + 1;
    at = lf + 1;
  }
  return at;
}

void drawTextRows(Screen& screen, const EditorText& t, Rect window) {
  const std::string& text = t.text();
  const int columns = window.right - window.left + 1;
  size_t start = offsetOfLine(text, t.topLine());
  for (int row = window.top; row <= window.bottom; ++row) {
    // A start equal to the size is still a line, the empty one of an empty text or after a final
    // line break.
    const bool lineExists = start <= text.size();
    const size_t end = lineExists ? std::min(text.find('\n', start), text.size()) : start;
    RowWriter writer{screen, window.left, row, {}};
    for (int c = 0; c < columns; ++c) {
      const size_t at = start + static_cast<size_t>(t.leftColumn() + c);
      if (lineExists && at < end) {
        const bool inBlock = at >= t.blockBegin() && at < t.blockEnd();
        writer.put(shownGlyph(text[at]), inBlock ? BLOCK_ATTR : TEXT_ATTR);
      } else {
        // Blanks fill the rest of the row, wiping what an earlier drawing left there.
        writer.put(' ', TEXT_ATTR);
      }
    }
    // put writes only on a change of attribute, so the last run needs this flush.
    writer.flush();
    // After the last line this passes the text's size, which makes the remaining rows blank.
    start = end + 1;
  }
}

// Returns the screen column after the typed text.
int drawFindPrompt(Screen& screen, const EditorText& t, Rect window) {
  const int columns = window.right - window.left + 1;
  std::string line = FIND_LABEL + t.findText();
  // Measured before the padding changes the length: the label's 12 characters and "abc" in a
  // window at column 1 put the cursor at 16.
  const int cursorColumn = window.left + static_cast<int>(line.size());
  line.resize(static_cast<size_t>(columns), ' ');
  RowWriter writer{screen, window.left, window.bottom, {}};
  for (char c : line) writer.put(shownGlyph(c), PROMPT_ATTR);
  writer.flush();
  return std::min(cursorColumn, window.right);
}

}  // namespace

void drawEditor(Screen& screen, const EditorText& t, Rect window) {
  const Rect callerWindow = screen.window();
  const uint8_t callerAttr = screen.attribute();
  screen.setWindow(FULL_SCREEN);
  drawTextRows(screen, t, window);
  // With the window at column 1 and the page scrolled by 20, text column 25 lands on screen column
  // 6.
  int column = window.left + t.cursorPosition().column - t.leftColumn();
  int row = window.top + t.cursorPosition().line - t.topLine();
  if (t.findPromptOpen()) {
    column = drawFindPrompt(screen, t, window);
    row = window.bottom;
  }
  setAttribute(screen, callerAttr);
  screen.setWindow(callerWindow);
  // Positions count from 1 inside the active window, so this follows its restoration: screen
  // column 10 in a window starting at 5 becomes 6.
  screen.gotoXY(column - callerWindow.left + 1, row - callerWindow.top + 1);
  screen.setCursorShape(t.insertMode() ? INSERT_CURSOR : OVERWRITE_CURSOR);
}

}  // namespace korva
