// The status line of the I/O-program screens (row 22) and the line entry
// those screens read names with.
#pragma once

#include <cstddef>
#include <string>

namespace korva {

struct Ui;

constexpr int STATUS_ROW = 22;
constexpr size_t NAME_LENGTH = 255;

// The text on a grey status line from column 2, the cursor behind it; then
// colours white on black.
void showStatus(Ui& k, const std::string& text);
// A non-empty text is shown with "    <──┘ pour continuer ... " and waits
// for Enter; the line is left a blank grey bar, the colours white on black
// and the cursor where it was.
void showStatusAndWait(Ui& k, const std::string& text);
// A line typed at the cursor and echoed, up to Enter; Backspace takes back
// a character, extended keys are ignored, at most maxLength characters
// count. The echo stays on its screen row.
std::string readLine(Ui& k, size_t maxLength);

}  // namespace korva
