// The status line of the I/O program screens (row 22), and the line the
// user types on it.
#pragma once

#include <cstddef>
#include <string>

namespace korva {

struct Ui;

constexpr int STATUS_ROW = 22;
// The longest line readLine takes, as a DOS string holds.
constexpr size_t MAX_TYPED_LINE = 255;

// A grey bar on columns 2-79 with the text from column 2; the cursor stays
// behind the text, the colours are white on black afterwards.
void showStatus(Ui& k, const std::string& text);
// The grey bar with the text and "<──┘ pour continuer ... ", then waits
// for Enter; the bar is left blank and the cursor where it was. An empty
// text only paints the blank bar.
void showStatusAndWait(Ui& k, const std::string& text);
// Blanks the status line in white on black, leaving the colours so.
void clearStatusLine(Ui& k);
// Reads a line up to Enter, echoing it at the cursor: Backspace takes back
// the last character, extended keys and other control keys are ignored. A
// line that has reached maxLength, or the end of the line on the screen,
// takes no more.
// Returns the bytes typed (CP437).
std::string readLine(Ui& k, size_t maxLength = MAX_TYPED_LINE);

}  // namespace korva
