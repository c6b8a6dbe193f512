// The user's real terminal, through ncursesw: the screen model drawn with its
// Unicode glyphs and DOS colours, keys read and turned into DOS bytes, and
// the terminal given back on every way out (normal end, run-time error,
// termination signals, crashes). Keys posted to the inbox are taken among
// the terminal's own, in the order they come, by the same rules.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/dos/console.h"
#include "platform/dos/key_inbox.h"
#include "platform/dos/screen_model.h"
#include "platform/terminal/key_translation.h"
#include "platform/terminal/terminal_check.h"

struct screen;  // the terminal library's SCREEN

namespace korva {

class TerminalConsole : public Console {
 public:
  // Takes the user's character set from the locale; keys posted to inbox
  // are taken while the full screen is on.
  explicit TerminalConsole(KeyInbox& inbox);
  // Gives the terminal back if the full screen is still on.
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  // Clears the normal terminal, then shows the start notice, the first time.
  void clearNormalScreen() override;
  // A line the user must read before the full screen: kept until the first
  // clear of the normal terminal, which would otherwise wipe it.
  void setStartNotice(std::string line) { startNotice_ = std::move(line); }
  // The terminal's window title while the full screen is on, where the
  // terminal has one; the title before is given back at the end (cleared
  // where the terminal cannot give it back).
  void setTitle(std::string title);
  void printLine(std::string_view utf8) override;

  // Ends the program (ProgramExit, code 1) when the terminal cannot be
  // driven; one smaller than 80 x 24 shows so until it is enlarged.
  void beginFullScreen() override;
  // Gives the normal terminal back; does nothing when it is not taken.
  void endFullScreen() override;
  void present(const Screen& screen) override;
  // The terminal's rows while the full screen is on; none before or after.
  int rows() const override;

  // Ends the program (ProgramExit, code 1) when the terminal is gone.
  unsigned char readByte() override;
  bool keyWaiting() override;
  void waitForKey() override;
  // Keys queued, posted, or waiting on the terminal's input.
  bool keyMayWait() override;
  KeyWakeFds keyWakeFds() const override;

 private:
  enum class Colours { None, Eight, Sixteen };
  struct Look {
    unsigned attributes;
    short pair;
  };

  void setUpKeys();
  void setUpColours();
  Look lookOf(const Cell& cell) const;
  short pairOf(int ansiForeground, int ansiBackground) const;

  void draw(const Screen& screen);
  void drawCell(int column, int row, const Cell& cell);
  void placeCursor(const Screen& screen);
  void setCursorVisibility(int visibility);
  void redrawAfterResize();
  void showTooSmall();

  // Reads one input from the terminal into the key queue, without waiting;
  // false when there was none.
  bool takeInput();
  // takeInput, then the rest of an escape sequence it opened.
  bool takeKey();
  // Waits at most waitMs (-1: until something comes) for the terminal or
  // the inbox, then takes what each has; false when nothing came in time.
  bool takeKeys(int waitMs);
  void takeHeldKeys();
  void queue(const std::string& bytes);

  ::screen* terminal_ = nullptr;
  Colours colours_ = Colours::None;
  int colourCount_ = 0;  // 8 or 16 with colours
  KeyTranslator translator_;
  KeyInbox& inbox_;
  std::deque<unsigned char> keys_;

  const Screen* model_ = nullptr;  // the one last presented, for redraws
  std::string startNotice_;
  std::string title_;  // printable bytes only
  std::array<Cell, SCREEN_COLUMNS * SCREEN_ROWS> drawn_{};
  uint64_t drawnVersion_ = 0;
  bool redrawAll_ = true;
  int bellsSounded_ = 0;
  int cursorVisibility_ = -1;  // as curs_set takes it; -1 unknown
  bool tooSmall_ = false;
  std::chrono::steady_clock::time_point inputLookedAt_{};  // keyMayWait's last poll
};

}  // namespace korva
