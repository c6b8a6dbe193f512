#include "platform/terminal/terminal_check.h"

#include <curses.h>
#include <term.h>  // its capability macros (columns, lines) rule out those names here
#include <unistd.h>

#include <cstdlib>

namespace korva {

std::string termName() {
  const char* term = std::getenv("TERM");
  return term != nullptr ? term : "";
}

bool hasWindowTitle(const std::string& term) {
  // The emulators that follow xterm here; the Linux console and the
  // hardware terminals would show the sequence as text.
  constexpr const char* FAMILIES[] = {"xterm", "rxvt", "screen", "tmux",    "alacritty", "foot",
                                      "kitty", "vte",  "gnome",  "konsole", "putty"};
  for (const char* family : FAMILIES)
    if (term.starts_with(family)) return true;
  return false;
}

std::string unusableTerminalReport() {
  return "KORVA: terminal inconnu ou inutilisable (TERM=" + termName() + ").";
}

namespace {

// The report of a terminal too small, one line.
std::string terminalTooSmallReport(int width, int height) {
  return "KORVA: le terminal doit faire au moins " + std::to_string(MIN_TERMINAL_COLUMNS) + " x " +
         std::to_string(MIN_TERMINAL_ROWS) + " caractères (actuellement " + std::to_string(width) +
         " x " + std::to_string(height) + ").";
}

}  // namespace

std::optional<std::string> terminalRefusal() {
  if (!isatty(STDIN_FILENO))
    return "KORVA: l'entrée standard n'est pas un terminal ; lancez KORVA dans un terminal.";
  if (!isatty(STDOUT_FILENO))
    return "KORVA: la sortie standard n'est pas un terminal ; lancez KORVA sans redirection.";
  int status = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) return unusableTerminalReport();
  // A full-screen program places the cursor; a hard-copy or generic
  // terminal (dumb) cannot.
  const char* cursorAddress = tigetstr("cup");
  bool usable = cursorAddress != nullptr && cursorAddress != reinterpret_cast<char*>(-1) &&
                tigetflag("hc") <= 0 && tigetflag("gn") <= 0;
  // The size as the terminal library finds it (the window's, or LINES and
  // COLUMNS).
  int width = tigetnum("cols");
  int height = tigetnum("lines");
  del_curterm(cur_term);
  if (!usable) return unusableTerminalReport();
  if (terminalTooSmall(width, height)) return terminalTooSmallReport(width, height);
  return std::nullopt;
}

}  // namespace korva
