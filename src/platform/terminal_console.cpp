#include "platform/terminal_console.h"

#define NCURSES_NOMACROS
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"
#include "platform/program_exit.h"

namespace korva {

namespace {

constexpr int ESCAPE_DELAY_MS = 25;

// What a signal handler needs to give the terminal back, prepared while
// the full screen starts: handlers may only write and set modes.
struct SignalRestore {
  int fd = -1;
  bool haveModes = false;
  termios modes{};  // the normal terminal's modes
  char reset[512] = {};
  size_t resetLength = 0;
};

SignalRestore restoreState;
volatile sig_atomic_t fullScreenOn = 0;

// Outside termination requests, then crashes.
constexpr int RESTORING_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE};
// The terminal library installs handlers of its own for these; they must
// not outlive the full screen.
constexpr int LIBRARY_SIGNALS[] = {SIGTSTP, SIGWINCH};
constexpr int SAVED_SIGNAL_COUNT = std::size(RESTORING_SIGNALS) + std::size(LIBRARY_SIGNALS);

struct SavedAction {
  int signal;
  struct sigaction action;
};
SavedAction savedActions[SAVED_SIGNAL_COUNT];

const struct sigaction* savedActionOf(int signal) {
  for (const auto& s : savedActions)
    if (s.signal == signal) return &s.action;
  return nullptr;
}

extern "C" void restoreTerminalAndReraise(int signal) {
  if (fullScreenOn) {
    fullScreenOn = 0;
    const SignalRestore& r = restoreState;
    if (r.haveModes) tcsetattr(r.fd, TCSANOW, &r.modes);
    if (r.resetLength > 0) {
      ssize_t ignored = write(r.fd, r.reset, r.resetLength);
      (void)ignored;
    }
  }
  // Ends the way the signal would have ended the program without us, so
  // the exit status shows it (a crash signal repeats once we return).
  if (const struct sigaction* previous = savedActionOf(signal))
    sigaction(signal, previous, nullptr);
  raise(signal);
}

void saveSignalActions() {
  int i = 0;
  for (int s : RESTORING_SIGNALS) savedActions[i++].signal = s;
  for (int s : LIBRARY_SIGNALS) savedActions[i++].signal = s;
  for (auto& s : savedActions) sigaction(s.signal, nullptr, &s.action);
}

void installRestoringHandlers() {
  struct sigaction action {};
  action.sa_handler = restoreTerminalAndReraise;
  sigemptyset(&action.sa_mask);
  for (int s : RESTORING_SIGNALS) {
    // A signal the user chose to ignore (nohup) stays ignored.
    if (savedActionOf(s)->sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
}

void restoreSignalActions() {
  for (const auto& s : savedActions) sigaction(s.signal, &s.action, nullptr);
}

// Appends a terminfo string without its padding marks ($<5>).
void appendCapability(SignalRestore& r, const char* name) {
  const char* text = tigetstr(name);
  if (text == nullptr || text == reinterpret_cast<const char*>(-1)) return;
  for (const char* p = text; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    if (r.resetLength + 1 < sizeof r.reset) r.reset[r.resetLength++] = *p;
  }
}

// The fd the terminal library drives and its modes, read before it changes them.
void saveTerminalModes() {
  restoreState = SignalRestore{};
  restoreState.fd = isatty(STDOUT_FILENO) ? STDOUT_FILENO : STDIN_FILENO;
  restoreState.haveModes = tcgetattr(restoreState.fd, &restoreState.modes) == 0;
}

void prepareResetSequence() {
  appendCapability(restoreState, "sgr0");
  appendCapability(restoreState, "cnorm");
  appendCapability(restoreState, "rmkx");
  size_t before = restoreState.resetLength;
  appendCapability(restoreState, "rmcup");
  // Without an alternate screen, at least start the shell on a new line.
  if (restoreState.resetLength == before) appendCapability(restoreState, "nel");
}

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

}  // namespace

std::string terminalTooSmallReport(int columns, int rows) {
  return "KORVA: le terminal doit faire au moins " + std::to_string(MIN_TERMINAL_COLUMNS) + " x " +
         std::to_string(MIN_TERMINAL_ROWS) + " caractères (actuellement " +
         std::to_string(columns) + " x " + std::to_string(rows) + ").";
}

TerminalConsole::TerminalConsole() {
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

void TerminalConsole::printLine(std::string_view utf8) {
  std::string line(utf8);
  line += '\n';
  writeOut(line);
}

void TerminalConsole::beginFullScreen() {
  if (terminal_ != nullptr) return;
  std::fflush(stdout);
  saveTerminalModes();
  saveSignalActions();
  terminal_ = newterm(nullptr, stdout, stdin);
  if (terminal_ == nullptr) {
    restoreSignalActions();
    const char* term = std::getenv("TERM");
    throw ProgramExit{1, std::string("KORVA: terminal inconnu ou inutilisable (TERM=") +
                             (term != nullptr ? term : "") + ")."};
  }
  if (COLS < MIN_TERMINAL_COLUMNS || LINES < MIN_TERMINAL_ROWS) {
    std::string report = terminalTooSmallReport(COLS, LINES);
    endFullScreen();
    throw ProgramExit{1, report};
  }
  raw();
  noecho();
  nonl();
  setUpKeys();
  setUpColours();
  prepareResetSequence();
  installRestoringHandlers();
  fullScreenOn = 1;

  erase();
  redrawAll_ = true;
  cursorVisibility_ = -1;
  tooSmall_ = false;
  keys_.clear();
  translator_ = KeyTranslator{};
}

void TerminalConsole::endFullScreen() {
  if (terminal_ == nullptr) return;
  fullScreenOn = 0;
  endwin();
  delscreen(terminal_);
  terminal_ = nullptr;
  restoreSignalActions();
  model_ = nullptr;
}

void TerminalConsole::setUpKeys() {
  keypad(stdscr, TRUE);
  if (std::getenv("ESCDELAY") == nullptr) set_escdelay(ESCAPE_DELAY_MS);
  for (const KeySequence& k : extraKeySequences())
    define_key(std::string(k.sequence).c_str(), k.keyCode);
}

void TerminalConsole::setUpColours() {
  colours_ = Colours::None;
  if (!has_colors() || start_color() == ERR) return;
  // Pair 0 becomes light grey on black, the DOS normal text.
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);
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
  tooSmall_ = COLS < MIN_TERMINAL_COLUMNS || LINES < MIN_TERMINAL_ROWS;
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

void TerminalConsole::queue(const std::string& bytes) {
  for (char c : bytes) keys_.push_back(static_cast<unsigned char>(c));
}

bool TerminalConsole::takeInput(int waitMs) {
  timeout(waitMs);
  wint_t input = 0;
  errno = 0;
  int kind = get_wch(&input);
  if (kind == ERR) {
    if (waitMs >= 0) return false;
    // A signal that did not end the program: wait again.
    if (errno == EINTR) return true;
    throw ProgramExit{1, "KORVA: le terminal a été fermé (plus aucune entrée possible)."};
  }
  if (kind == KEY_CODE_YES && input == KEY_RESIZE) {
    redrawAfterResize();
  } else if (kind == KEY_CODE_YES) {
    queue(translator_.keyCode(static_cast<int>(input)));
  } else {
    queue(translator_.character(static_cast<char32_t>(input)));
  }
  return true;
}

bool TerminalConsole::takeKey(int waitMs) {
  if (!takeInput(waitMs)) return false;
  while (translator_.pending()) {
    if (!takeInput(get_escdelay())) queue(translator_.timeout());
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
  while (keys_.empty()) takeKey(-1);
}

bool TerminalConsole::keyWaiting() {
  if (terminal_ == nullptr) return !keys_.empty();
  while (keys_.empty() && takeKey(0)) {
  }
  return !keys_.empty();
}

}  // namespace korva
