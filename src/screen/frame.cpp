/*
 * Draws the fixed parts of a screen and supplies the text and colour helpers used on them. What
 * carries over between calls (colours, cursor, window, recorded title) lives in the Ui passed in,
 * so order matters: drawFrame comes first, because it clears the screen and the title, and
 * showTitle and clearWindow then fill the inside. clearWindow and writeAt both end in light grey
 * on black, so a caller that wants other colours sets them again.
 */
#include "screen/frame.h"

#include <array>

#include "platform/dos/cp437.h"
#include "screen/ui.h"

namespace korva {

namespace {

constexpr uint8_t FORCED_KEYBOARD_FLAGS = KBD_NUM_LOCK | KBD_CAPS_LOCK;

// Longest line that centreText pads; a padded line is 76 or 77 columns wide.
constexpr size_t CENTRED_WIDTH = 76;

// Indexed by WindowNumber without a check, so the rows must keep the order of that enum. Columns 2
// to 79 leave the side lines standing when a window is cleared.
constexpr std::array<Rect, 3> WINDOW_TABLE = {{
    {2, 4, 79, 18},   // WINDOW_WORK
    {2, 20, 79, 22},  // WINDOW_BAR
    {2, 6, 79, 18},   // WINDOW_WORK_LOW
}};

// The empty strings hold the places of 3, 15 and 16, which TitleNumber does not use; removing one
// would shift the later titles.
const std::array<std::string, 19> TITLE_TABLE = {
    "I N I T I A L I S A T I O N ",
    "M E N U   P R I N C I P A L",
    "A P P R E N T I S S A G E",
    "",
    "T E S T   E T   M O D I F I C A T I O N",
    "P O I N T   S U I V A N T",
    "P O I N T   P R E C E D E N T",
    "M O D I F I C A T I O N   D E   L A   V I T E S S E",
    "M O D I F I C A T I O N   D U   P O I N T",
    "A J O U T   D ' U N   P O I N T",
    "S U P P R E S S I O N   D ' U N P O I N T",
    "R E S T I T U T I O N   D ' U N E   T R A J E C T O I R E",
    "E N T R E E   /   S O R T I E",
    "S A U V E R   U N E   T R A J E C T O I R E",
    "R E C U P E R E R   U N E   T R A J E C T O I R E",
    "",
    "",
    "P O I N T   D E   R E B O U C L A G E",
    "F I N   D U   P R O G R A M M E",
};

constexpr int TITLE_COLUMN = 3;
constexpr int TITLE_ROW = 2;
constexpr int FRAME_FIRST_SIDE_ROW = 2;
constexpr int FRAME_LAST_SIDE_ROW = 22;

struct Rule {
  int row;
  const char* left;
  const char* right;
};
constexpr std::array<Rule, 4> FRAME_RULES = {{
    {1, "╔", "╗"},
    {3, "╠", "╣"},
    {19, "╠", "╣"},
    {23, "╚", "╝"},
}};

}  // namespace

void setColors(Ui& k, int text, int background) {
  k.dos.screen.setTextColor(text);
  k.dos.screen.setTextBackground(background);
}

void setCursorShape(Ui& k, int start, int end) {
  k.dos.screen.setCursorShape({static_cast<uint8_t>(start), static_cast<uint8_t>(end)});
  // The DOS program forces the keyboard toggles with every cursor change.
  k.dos.bios.keyboardFlags = FORCED_KEYBOARD_FLAGS;
}

void hideCursor(Ui& k) {
  setCursorShape(k, CURSOR_OFF_CELL, 0);
}

void showCursor(Ui& k) {
  setCursorShape(k, CURSOR_UNDERLINE_START, CURSOR_UNDERLINE_END);
}

void clearWindow(Ui& k, WindowNumber n) {
  setColors(k, colour::LIGHT_GREY, colour::BLACK);
  k.dos.screen.setWindow(windowRect(n));
  k.dos.screen.clear();
  k.dos.screen.setWindow(MAIN_WINDOW);
}

Rect windowRect(WindowNumber n) {
  return WINDOW_TABLE[n];
}

void centreText(std::string& lineBuffer) {
  // Lengths count screen characters, not UTF-8 bytes.
  std::string line = utf8ToCp437(lineBuffer);
  // The added 1 makes odd lengths one column wider: 27 characters get 25 blanks on each side, 77
  // in total, while 28 get 24, 76 in total.
  size_t padding = line.size() < CENTRED_WIDTH ? (CENTRED_WIDTH + 1 - line.size()) / 2 : 0;
  std::string blanks(padding, ' ');
  line = blanks + line + blanks;
  if (line.size() > LINE_BUFFER_LENGTH) line.resize(LINE_BUFFER_LENGTH);
  lineBuffer = cp437ToUtf8(line);
}

const std::string& titleText(TitleNumber n) {
  static const std::string none;
  if (n >= TITLE_TABLE.size()) return none;
  return TITLE_TABLE[n];
}

// The padded line runs from column 3 to 78 or 79, so it wipes a longer earlier title without
// touching the frame; an empty title blanks the row.
void showTitle(Ui& k, TitleNumber n) {
  std::string lineBuffer = titleText(n);
  centreText(lineBuffer);
  writeAt(k, TITLE_COLUMN, TITLE_ROW, lineBuffer, colour::WHITE, colour::BLACK);
  recordTitle(k, lineBuffer);
}

void recordTitle(Ui& k, std::string_view shown) {
  const size_t first = shown.find_first_not_of(' ');
  k.shownTitle = first == std::string_view::npos
                     ? ""
                     : std::string(shown.substr(first, shown.find_last_not_of(' ') - first + 1));
}

void drawFrame(Ui& k) {
  Screen& screen = k.dos.screen;
  setColors(k, colour::LIGHT_GREY, colour::BLACK);
  screen.clear();
  k.shownTitle.clear();
  for (int row = FRAME_FIRST_SIDE_ROW; row <= FRAME_LAST_SIDE_ROW; ++row) {
    screen.gotoXY(1, row);
    screen.write("║");
    screen.gotoXY(SCREEN_COLUMNS, row);
    screen.write("║");
  }
  // Drawn after the sides, so that the junctions of rows 3 and 19 replace the side lines there.
  for (const Rule& rule : FRAME_RULES) {
    screen.gotoXY(1, rule.row);
    screen.write(rule.left + repeated("═", SCREEN_COLUMNS - 2) + rule.right);
  }
}

void writeAt(Ui& k, int column, int row, const std::string& text, int fg, int bg) {
  setColors(k, fg, bg);
  k.dos.screen.gotoXY(column, row);
  k.dos.screen.write(text);
  setColors(k, colour::LIGHT_GREY, colour::BLACK);
}

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

std::string rightAligned(long value, int width) {
  std::string digits = std::to_string(value);
  // A number wider than the field is returned whole, not cut; the test also keeps the unsigned
  // subtraction from wrapping.
  if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), ' ');
  return digits;
}

}  // namespace korva
