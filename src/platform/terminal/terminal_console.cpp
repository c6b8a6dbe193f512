#include "platform/terminal/terminal_console.h"

#define NCURSES_NOMACROS
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos/cp437.h"
#include "platform/os/ending_signals.h"
#include "platform/os/program_exit.h"
#include "platform/terminal/terminal_check.h"

namespace korva {

namespace {

// How long a lone Esc waits for the rest of a sequence: a function key's
// bytes come together even over ssh, and Esc with its drawing stays within
// 25 ms.
constexpr int ESCAPE_DELAY_MS = 20;
// keyMayWait looks at the input (a system call) at most this often: less
// than a pass of the fastest move lasts on the arm, so only the passes of
// a virtual clock, a fraction of a microsecond each, skip looks.
constexpr std::chrono::microseconds INPUT_LOOK_INTERVAL{200};
// xterm's window title: kept on its stack, set, then cleared and taken back
// from the stack (a terminal without the stack keeps it cleared).
constexpr std::string_view SAVE_TITLE = "\x1b[22;0t";
constexpr std::string_view SET_TITLE = "\x1b]2;";
constexpr std::string_view END_TITLE = "\x07";

// ncursesw needs the user's character set; only LC_CTYPE is taken so that
// number formatting elsewhere keeps the C conventions. With no locale set at
// all, a UTF-8 one is tried: without it no accented letter or box line
// could be drawn.
void takeCharacterSet() {
  std::setlocale(LC_CTYPE, "");
  std::string codeset = nl_langinfo(CODESET);
  if (codeset == "ANSI_X3.4-1968" || codeset == "ASCII") std::setlocale(LC_CTYPE, "C.UTF-8");
}

// DOS 1 is blue where ANSI 1 is red: the red and blue bits swap.
int ansiOf(int dosColour) {
  return (dosColour & 0b1010) | ((dosColour & 1) << 2) | ((dosColour >> 2) & 1);
}

void writeOut(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

std::wstring sizeText(int columns, int rows) {
  return std::to_wstring(columns) + L" x " + std::to_wstring(rows);
}

// The terminal is gone for good: end of file, an input error, or the other
// end hung up. Anything else (a signal, a byte the library could not take)
// leaves it usable.
bool terminalInputGone(int readError) {
  if (readError == EIO) return true;
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, 0) < 0) return errno != EINTR;
  if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return true;
  // Readable with nothing to read is the end of the input.
  int waiting = 0;
  return (input.revents & POLLIN) != 0 && ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 &&
         waiting == 0;
}

bool isCapability(const char* text) {
  return text != nullptr && text != reinterpret_cast<const char*>(-1) && *text != '\0';
}

// Whether the terminal has a screen of its own for the full screen to leave.
bool hasAlternateScreen() {
  return isCapability(tigetstr("rmcup"));
}

// Appends a terminfo string without its padding marks ($<5>).
void appendCapability(std::string& out, const char* name) {
  const char* text = tigetstr(name);
  if (!isCapability(text)) return;
  for (const char* p = text; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
}

// The bytes a signal's handler writes to give the terminal back.
std::string resetSequence(bool titled) {
  std::string out;
  if (titled) out += RESTORE_TITLE;
  appendCapability(out, "sgr0");
  appendCapability(out, "cnorm");
  appendCapability(out, "rmkx");
  // Without an alternate screen to leave, the program's screen is cleared.
  appendCapability(out, hasAlternateScreen() ? "rmcup" : "clear");
  return out;
}

}  // namespace

TerminalConsole::TerminalConsole(KeyInbox& inbox) : inbox_(inbox) {
  takeCharacterSet();
}

TerminalConsole::~TerminalConsole() {
  endFullScreen();
}

// The normal terminal is cleared only when it is one.
void TerminalConsole::clearNormalScreen() {
  if (isatty(STDOUT_FILENO)) writeOut("\x1b[H\x1b[2J");
  if (startNotice_.empty()) return;
  std::fprintf(stderr, "%s\n", startNotice_.c_str());
  startNotice_.clear();
}

void TerminalConsole::setTitle(std::string title) {
  title_.clear();
  if (!hasWindowTitle(termName())) return;
  for (char c : title)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) title_ += c;
}

void TerminalConsole::printLine(std::string_view utf8) {
  std::string line(utf8);
  line += '\n';
  writeOut(line);
}

void TerminalConsole::beginFullScreen() {
  if (terminal_ != nullptr) return;
  std::fflush(stdout);
  saveTerminalForSignals();
  terminal_ = newterm(nullptr, stdout, stdin);
  if (terminal_ == nullptr) {
    giveBackSignals();
    throw ProgramExit{1, unusableTerminalReport()};
  }
  raw();
  noecho();
  nonl();
  setUpKeys();
  setUpColours();
  armTerminalRestore(resetSequence(!title_.empty()));

  if (!title_.empty())
    writeOut(std::string(SAVE_TITLE) + std::string(SET_TITLE) + title_ + std::string(END_TITLE));

  redrawAll_ = true;
  cursorVisibility_ = -1;
  keys_.clear();
  translator_ = KeyTranslator{termName()};
  // The size was checked at the start, but the window may have shrunk since.
  redrawAfterResize();
  inbox_.open();
}

void TerminalConsole::endFullScreen() {
  if (terminal_ == nullptr) return;
  inbox_.close();
  disarmTerminalRestore();
  if (!title_.empty()) writeOut(RESTORE_TITLE);
  endwin();
  // Without an alternate screen to leave, the program's screen is cleared.
  if (!hasAlternateScreen()) putp(tigetstr("clear"));
  std::fflush(stdout);
  delscreen(terminal_);
  terminal_ = nullptr;
  giveBackSignals();
  model_ = nullptr;
}

void TerminalConsole::setUpKeys() {
  keypad(stdscr, TRUE);
  if (std::getenv("ESCDELAY") == nullptr) set_escdelay(ESCAPE_DELAY_MS);
  for (const KeySequence& k : extraKeySequences(termName()))
    define_key(std::string(k.sequence).c_str(), k.keyCode);
}

void TerminalConsole::setUpColours() {
  colours_ = Colours::None;
  if (!has_colors() || start_color() == ERR) return;
  // Pair 0 becomes light grey on black, the DOS normal text. A terminal
  // that cannot erase in a set background would then be sent every blank
  // as a space, a whole row at each scroll: there the DOS normal text takes
  // the terminal's own colours, which it erases in.
  if (tigetflag("bce") > 0)
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  else
    assume_default_colors(-1, -1);
  if (COLORS >= 16 && COLOR_PAIRS >= 16 * 8) {
    colours_ = Colours::Sixteen;
    colourCount_ = 16;
  } else if (COLORS >= 8 && COLOR_PAIRS >= 8 * 8) {
    colours_ = Colours::Eight;
    colourCount_ = 8;
  } else {
    return;
  }
  for (int background = 0; background < 8; ++background)
    for (int foreground = 0; foreground < colourCount_; ++foreground) {
      short pair = pairOf(foreground, background);
      if (pair != 0)
        init_pair(pair, static_cast<short>(foreground), static_cast<short>(background));
    }
}

// Pairs are numbered so that light grey on black falls on pair 0, which
// the library keeps for itself; the others fill 1 .. 8 x colours - 1.
short TerminalConsole::pairOf(int ansiForeground, int ansiBackground) const {
  int total = 8 * colourCount_;
  int index = ansiBackground * colourCount_ + ansiForeground;
  return static_cast<short>((index - COLOR_WHITE + total) % total);
}

TerminalConsole::Look TerminalConsole::lookOf(const Cell& cell) const {
  int foreground = cell.foreground();
  bool bright = (foreground & 8) != 0;
  unsigned attributes = cell.blink() ? A_BLINK : A_NORMAL;
  switch (colours_) {
    case Colours::Sixteen:
      return {attributes,
              pairOf(ansiOf(foreground & 7) | (foreground & 8), ansiOf(cell.background()))};
    case Colours::Eight:
      // Bold is how an 8-colour terminal shows the bright half.
      if (bright) attributes |= A_BOLD;
      return {attributes, pairOf(ansiOf(foreground & 7), ansiOf(cell.background()))};
    case Colours::None:
      if (bright) attributes |= A_BOLD;
      if (cell.background() != 0) attributes |= A_REVERSE;
      return {attributes, 0};
  }
  return {attributes, 0};
}

void TerminalConsole::present(const Screen& screen) {
  if (terminal_ == nullptr) return;
  if (model_ != &screen) redrawAll_ = true;
  model_ = &screen;
  if (!tooSmall_ && (redrawAll_ || screen.version() != drawnVersion_)) {
    draw(screen);
    refresh();
  }
  if (screen.bellCount() != bellsSounded_) {
    bellsSounded_ = screen.bellCount();
    beep();
  }
}

int TerminalConsole::rows() const {
  return terminal_ != nullptr ? LINES : 0;
}

void TerminalConsole::draw(const Screen& screen) {
  int rows = std::min(LINES, SCREEN_ROWS);
  int columns = std::min(COLS, SCREEN_COLUMNS);
  for (int row = 1; row <= rows; ++row)
    for (int column = 1; column <= columns; ++column) {
      const Cell& cell = screen.at(column, row);
      Cell& drawn = drawn_[(row - 1) * SCREEN_COLUMNS + (column - 1)];
      if (!redrawAll_ && cell == drawn) continue;
      drawCell(column, row, cell);
      drawn = cell;
    }
  redrawAll_ = false;
  drawnVersion_ = screen.version();
  placeCursor(screen);
}

void TerminalConsole::drawCell(int column, int row, const Cell& cell) {
  char32_t glyph = cp437ToUnicode(cell.glyph);
  wchar_t text[2] = {glyph == 0 ? L' ' : static_cast<wchar_t>(glyph), L'\0'};
  Look look = lookOf(cell);
  cchar_t c;
  setcchar(&c, text, look.attributes, look.pair, nullptr);
  // The bottom-right cell reports an error (no room to move past it) but is drawn.
  mvadd_wch(row - 1, column - 1, &c);
}

// Hidden, underline or block, as curs_set tells them; the block falls back
// to the underline where the terminal has only one visible cursor.
void TerminalConsole::placeCursor(const Screen& screen) {
  CursorShape shape = screen.cursorShape();
  int row = screen.cursorScreenRow() - 1;
  int column = screen.cursorScreenColumn() - 1;
  bool onTerminal = row < LINES && column < COLS;
  setCursorVisibility(!onTerminal || shape.hidden() ? 0 : shape.block() ? 2 : 1);
  if (onTerminal) move(row, column);
}

void TerminalConsole::setCursorVisibility(int visibility) {
  if (visibility == cursorVisibility_) return;
  if (curs_set(visibility) == ERR && visibility == 2) curs_set(1);
  cursorVisibility_ = visibility;
}

void TerminalConsole::redrawAfterResize() {
  tooSmall_ = terminalTooSmall(COLS, LINES);
  // The terminal may have moved its rows on its own (a resize while the
  // program was busy): what the library thinks is shown cannot be trusted.
  clearok(curscr, TRUE);
  erase();
  if (tooSmall_) {
    showTooSmall();
  } else if (model_ != nullptr) {
    redrawAll_ = true;
    draw(*model_);
  }
  refresh();
}

void TerminalConsole::showTooSmall() {
  setCursorVisibility(0);
  const std::wstring lines[] = {
      L"Terminal trop petit : " + sizeText(COLS, LINES) + L".",
      L"KORVA a besoin d'au moins " + sizeText(MIN_TERMINAL_COLUMNS, MIN_TERMINAL_ROWS) +
          L" caractères.",
      L"Agrandissez la fenêtre pour continuer.",
  };
  int count = static_cast<int>(std::size(lines));
  int top = std::max(0, (LINES - count) / 2);
  for (int i = 0; i < count && top + i < LINES; ++i) {
    int length = static_cast<int>(lines[i].size());
    int left = std::max(0, (COLS - length) / 2);
    mvaddnwstr(top + i, left, lines[i].c_str(), std::min(length, COLS));
  }
}

// While the screen is too small nobody sees what a key would do: it is
// dropped, with a bell.
void TerminalConsole::queue(const std::string& bytes) {
  if (bytes.empty()) return;
  if (tooSmall_) {
    beep();
    return;
  }
  for (char c : bytes) keys_.push_back(static_cast<unsigned char>(c));
}

// Bytes, not characters, are read: the translator puts characters together
// itself, so a byte that is not UTF-8 costs that byte and no more.
bool TerminalConsole::takeInput() {
  timeout(0);
  errno = 0;
  int input = getch();
  if (input == ERR) return false;
  if (input == KEY_RESIZE) {
    redrawAfterResize();
  } else if (input >= KEY_MIN) {
    queue(translator_.keyCode(input));
  } else {
    queue(translator_.byte(static_cast<unsigned char>(input)));
  }
  return true;
}

// The library has already waited the escape delay before it handed over
// an Esc: the rest of a sequence, if any, is there at once.
bool TerminalConsole::takeKey() {
  if (!takeInput()) return false;
  while (translator_.pending()) {
    if (!takeInput()) queue(translator_.timeout());
  }
  return true;
}

// What the library holds shows in no poll: bytes it read ahead, a resize
// its signal handler noted.
void TerminalConsole::takeHeldKeys() {
  while (takeKey()) {
  }
}

bool TerminalConsole::takeKeys(int waitMs) {
  takeHeldKeys();
  if (!keys_.empty()) return true;
  pollfd inputs[2] = {{STDIN_FILENO, POLLIN, 0}, {inbox_.wakeFd(), POLLIN, 0}};
  const int ready = poll(inputs, std::size(inputs), waitMs);
  // A signal that did not end the program (a resize, maybe) is taken next time.
  if (ready < 0) return true;
  if (ready == 0) return false;
  if (inputs[1].revents != 0) queue(inbox_.take());
  if (inputs[0].revents != 0) {
    // A terminal that says it has something and gives nothing has ended.
    if (!takeKey() && terminalInputGone(errno))
      throw ProgramExit{1, "KORVA: le terminal a été fermé (plus aucune entrée possible)."};
    takeHeldKeys();
  }
  return true;
}

unsigned char TerminalConsole::readByte() {
  waitForKey();
  unsigned char c = keys_.front();
  keys_.pop_front();
  return c;
}

void TerminalConsole::waitForKey() {
  if (terminal_ == nullptr)
    throw ProgramExit{1, "KORVA: erreur interne, clavier lu hors du plein écran."};
  while (keys_.empty()) takeKeys(-1);
}

// The library reads nothing ahead of what keyWaiting took: what is not yet
// taken is still on the input, where a poll sees it.
bool TerminalConsole::keyMayWait() {
  if (!keys_.empty() || inbox_.mayHold()) return true;
  if (terminal_ == nullptr) return false;
  const auto now = std::chrono::steady_clock::now();
  if (now - inputLookedAt_ < INPUT_LOOK_INTERVAL) return false;
  inputLookedAt_ = now;
  pollfd input{STDIN_FILENO, POLLIN, 0};
  return poll(&input, 1, 0) != 0;
}

// The terminal's input while the full screen reads it, and the keys posted
// from a page.
KeyWakeFds TerminalConsole::keyWakeFds() const {
  return {terminal_ != nullptr ? STDIN_FILENO : -1, inbox_.wakeFd()};
}

bool TerminalConsole::keyWaiting() {
  if (terminal_ == nullptr) return !keys_.empty();
  while (keys_.empty() && takeKeys(0)) {
  }
  return !keys_.empty();
}

}  // namespace korva
