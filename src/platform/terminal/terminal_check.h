// Whether the terminal the program was started from can run it, told
// before anything else is done: no port is touched, no file created, when
// the answer is no.
#pragma once

#include <optional>
#include <string>

namespace korva {

// The model is 80 x 25 and nothing needs its last row.
constexpr int MIN_TERMINAL_COLUMNS = 80;
constexpr int MIN_TERMINAL_ROWS = 24;

inline bool terminalTooSmall(int columns, int rows) {
  return columns < MIN_TERMINAL_COLUMNS || rows < MIN_TERMINAL_ROWS;
}

// The name TERM gives, empty without one.
std::string termName();

// Whether the terminal takes a window title (xterm's OSC 2), by its TERM.
bool hasWindowTitle(const std::string& term);

// The report of a terminal that cannot run the program, one line.
std::string unusableTerminalReport();

// Why the program cannot run here, if it cannot: a terminal on both
// standard input and output, a TERM that can place the cursor, 80 x 24 at
// least.
std::optional<std::string> terminalRefusal();

}  // namespace korva
