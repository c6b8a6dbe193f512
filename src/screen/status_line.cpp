#include "screen/status_line.h"

#include "screen/frame.h"
#include "screen/ui.h"

namespace korva {

namespace {

constexpr int STATUS_COLUMN = 2;
constexpr int STATUS_WIDTH = 78;
constexpr char CONTINUE_PROMPT[] = "    <──┘ pour continuer ... ";

void blankStatusLine(Ui& k) {
  k.dos.screen.gotoXY(STATUS_COLUMN, STATUS_ROW);
  k.dos.screen.write(std::string(STATUS_WIDTH, ' '));
}

}  // namespace

void showStatus(Ui& k, const std::string& text) {
  setColors(k, colour::BLACK, colour::LIGHT_GREY);
  blankStatusLine(k);
  k.dos.screen.gotoXY(STATUS_COLUMN, STATUS_ROW);
  k.dos.screen.write(text);
  setColors(k, colour::WHITE, colour::BLACK);
}

void showStatusAndWait(Ui& k, const std::string& text) {
  Screen& screen = k.dos.screen;
  const int column = screen.whereX();
  const int row = screen.whereY();
  setColors(k, colour::BLACK, colour::LIGHT_GREY);
  blankStatusLine(k);
  if (!text.empty()) {
    screen.gotoXY(STATUS_COLUMN, STATUS_ROW);
    screen.write(text + CONTINUE_PROMPT);
    readLine(k, NAME_LENGTH);
    blankStatusLine(k);
  }
  setColors(k, colour::WHITE, colour::BLACK);
  screen.gotoXY(column, row);
}

std::string readLine(Ui& k, size_t maxLength) {
  Screen& screen = k.dos.screen;
  std::string line;
  size_t echoed = 0;
  // The echo stops before the window's last column, so a long line never
  // wraps over the frame or scrolls the screen.
  const int lastEchoColumn = screen.window().right - screen.window().left;
  for (;;) {
    const unsigned char c = k.dos.readChar();
    if (c == key::ENTER) return line;
    if (c == key::EXTENDED) {
      k.dos.readChar();
    } else if (c == key::BACKSPACE) {
      if (line.empty()) continue;
      if (echoed == line.size()) {
        screen.writeBytes("\b \b");
        --echoed;
      }
      line.pop_back();
    } else if (c >= ' ' && line.size() < maxLength) {
      line += static_cast<char>(c);
      if (echoed + 1 == line.size() && screen.whereX() <= lastEchoColumn) {
        screen.writeBytes(std::string(1, static_cast<char>(c)));
        ++echoed;
      }
    }
  }
}

}  // namespace korva
