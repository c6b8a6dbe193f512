// A console without a terminal: keys come from a script, the screen model is
// read directly, normal-terminal lines are kept. Tests and tools drive the
// whole program through it. Keys posted to its inbox (as a page posts them)
// are taken in their place among the script's.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/console.h"
#include "platform/dos/key_inbox.h"
#include "platform/terminal/terminal_check.h"

namespace korva {

// Thrown when the program waits for a key the script does not have, so a
// test ends wherever its keys end.
struct HeadlessKeysExhausted {};

class HeadlessConsole : public Console {
 public:
  // Queues DOS key bytes (see the key helpers below), after those posted
  // to the inbox so far.
  void type(std::string_view bytes);
  size_t keysLeft() const { return keys_.size(); }
  KeyInbox& inbox() { return inbox_; }

  void clearNormalScreen() override;
  void printLine(std::string_view utf8) override;
  void beginFullScreen() override;
  void endFullScreen() override;
  void present(const Screen& screen) override;
  int rows() const override { return rows_; }
  // As a terminal of that many rows (80 x 24 unless told).
  void setRows(int rows) { rows_ = rows; }
  unsigned char readByte() override;
  bool keyWaiting() override;
  void waitForKey() override;
  bool keyMayWait() override;

  // What the normal terminal shows: lines printed since it was last cleared.
  const std::vector<std::string>& normalLines() const { return normalLines_; }
  bool fullScreen() const { return fullScreen_; }
  int presentations() const { return presentations_; }
  // Key bytes read so far.
  size_t keysRead() const { return keysRead_; }

 private:
  void takePosted();

  KeyInbox inbox_;
  std::deque<unsigned char> keys_;
  std::vector<std::string> normalLines_;
  bool fullScreen_ = false;
  int rows_ = MIN_TERMINAL_ROWS;
  int presentations_ = 0;
  size_t keysRead_ = 0;
};

// DOS key byte sequences for scripts.
namespace keys {
std::string extended(unsigned char scanCode);
std::string f(int n);       // F1..F10
std::string shiftF(int n);  // Shift-F1..F10
inline const std::string ESC = "\x1b";
inline const std::string ENTER = "\r";
inline const std::string BACKSPACE = "\b";
}  // namespace keys

}  // namespace korva
