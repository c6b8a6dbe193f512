/*
 * Paints the one-line status bar inside the frame and reads a typed line with echo.
 * blankStatusLine leaves its colours set, so text written next takes them; the functions that show
 * a bar then switch to white on black. showStatusAndWait calls readLine just to wait for Enter and
 * drops what was typed.
 */
#include "screen/status_line.h"

#include <algorithm>

#include "screen/frame.h"
#include "screen/ui.h"

namespace korva {

namespace {

constexpr int STATUS_COLUMN = 2;
constexpr int STATUS_WIDTH = 78;
constexpr const char* CONTINUE_PROMPT = "    <──┘ pour continuer ... ";

void blankStatusLine(Ui& k, int text, int background) {
  setColors(k, text, background);
  k.dos.screen.gotoXY(STATUS_COLUMN, STATUS_ROW);
  k.dos.screen.write(std::string(STATUS_WIDTH, ' '));
}

void paintBar(Ui& k) {
  blankStatusLine(k, colour::BLACK, colour::LIGHT_GREY);
}

}  // namespace

void showStatus(Ui& k, const std::string& text) {
  paintBar(k);
  k.dos.screen.gotoXY(STATUS_COLUMN, STATUS_ROW);
  k.dos.screen.write(text);
  setColors(k, colour::WHITE, colour::BLACK);
}

void showStatusAndWait(Ui& k, const std::string& text) {
  Screen& screen = k.dos.screen;
  // Taken before painting, which moves the cursor.
  const int column = screen.whereX();
  const int row = screen.whereY();
  paintBar(k);
  if (!text.empty()) {
    screen.gotoXY(STATUS_COLUMN, STATUS_ROW);
    screen.write(text + CONTINUE_PROMPT);
    readLine(k);
    // Wipes the prompt and whatever readLine echoed behind it.
    paintBar(k);
  }
  setColors(k, colour::WHITE, colour::BLACK);
  screen.gotoXY(column, row);
}

void clearStatusLine(Ui& k) {
  blankStatusLine(k, colour::WHITE, colour::BLACK);
}

namespace {

// The characters that fit between the cursor and the window's last column,
// which stays free so the cursor never wraps to the next line.
size_t roomOnTheLine(const Screen& screen) {
  // With the cursor in column 30 of an 80-column window, 50 characters fit, in columns 30 to 79.
  const Rect w = screen.window();
  return static_cast<size_t>(std::max(0, w.right - w.left + 1 - screen.whereX()));
}

}  // namespace

std::string readLine(Ui& k, size_t maxLength) {
  constexpr unsigned char FIRST_PRINTABLE = ' ';
  Screen& screen = k.dos.screen;
  maxLength = std::min(maxLength, roomOnTheLine(screen));
  std::string line;
  for (;;) {
    // Unsigned, so CP437 letters above 127 pass the printable test.
    const unsigned char c = k.dos.readChar();
    if (c == key::ENTER) return line;
    if (c == key::EXTENDED) {
      // Left unread, it would come back as a typed character: F1's 59 is ';'.
      k.dos.readChar();  // its scan code
    } else if (c == key::BACKSPACE && !line.empty()) {
      line.pop_back();
      screen.writeBytes("\b \b");
    } else if (c >= FIRST_PRINTABLE && line.size() < maxLength) {
      line += static_cast<char>(c);
      screen.writeBytes(std::string(1, static_cast<char>(c)));
    }
  }
}

}  // namespace korva
