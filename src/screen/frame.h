// The fixed layout of every screen: frame, title line, numbered windows,
// colours and cursor shapes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/screen_model.h"

namespace korva {

struct Ui;

// Colours used by convention (DOS colour numbers).
namespace colour {
constexpr int BLACK = 0;
constexpr int RED = 4;
constexpr int LIGHT_GREY = 7;
constexpr int LIGHT_RED = 12;
constexpr int WHITE = 15;
constexpr int BLINK = 128;
}  // namespace colour

enum WindowNumber : uint8_t { WINDOW_WORK = 0, WINDOW_BAR = 1, WINDOW_WORK_LOW = 2 };

// The window every clearWindow leaves: columns 1-80, rows 1-24.
constexpr Rect MAIN_WINDOW = {1, 1, 80, 24};
constexpr int MESSAGE_ROW = 21;
constexpr size_t LINE_BUFFER_LENGTH = 78;

// Titles by number, as the screens show them.
enum TitleNumber : uint8_t {
  TITLE_INITIALISATION = 0,
  TITLE_MAIN_MENU = 1,
  TITLE_TEACHING = 2,
  TITLE_TEST = 4,
  TITLE_NEXT_POINT = 5,
  TITLE_PREVIOUS_POINT = 6,
  TITLE_SPEED_CHANGE = 7,
  TITLE_POINT_CHANGE = 8,
  TITLE_POINT_ADD = 9,
  TITLE_POINT_DELETE = 10,
  TITLE_PLAYBACK = 11,
  TITLE_INPUT_OUTPUT = 12,
  TITLE_SAVE = 13,
  TITLE_LOAD = 14,
  TITLE_LOOP_POINT = 17,
  TITLE_END = 18,
};

// Cursor scan lines of the 14-line cell; 31 lies below the cell, so a shape
// using it shows no cursor.
constexpr int CURSOR_OFF_CELL = 31;
constexpr int CURSOR_UNDERLINE_START = 11;
constexpr int CURSOR_UNDERLINE_END = 12;

void setColors(Ui& k, int text, int background);
// Also forces Num Lock and Caps Lock on through the keyboard flag byte.
void setCursorShape(Ui& k, int start, int end);
void hideCursor(Ui& k);  // start 31, end 0
void showCursor(Ui& k);  // start 11, end 12

void clearWindow(Ui& k, WindowNumber n);
// The screen rectangle of window n.
Rect windowRect(WindowNumber n);
// Pads a line with blanks on both sides so it centres in 76-77 columns.
void centreText(std::string& lineBuffer);
// Also records the title shown (Ui::shownTitle).
void showTitle(Ui& k, TitleNumber n);
// For a screen that writes a title of its own on row 2.
void recordTitle(Ui& k, std::string_view shown);
const std::string& titleText(TitleNumber n);
void drawFrame(Ui& k);

// Writes a UTF-8 text at (column, row) of the current window in the given colours, then 7 on 0.
void writeAt(Ui& k, int column, int row, const std::string& text, int fg, int bg);
// Writes a number right-aligned in width columns (as DOS Write(n:width)).
std::string rightAligned(long value, int width);
// A text piece (a box character, say) written times times.
std::string repeated(const std::string& piece, int times);

}  // namespace korva
