// Terminal keyboard input to DOS key bytes: a character, or 0 then a scan
// code. Pure, so every terminal's quirks can be tested without a terminal.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace korva {

// An escape sequence some terminal sends for a key, and the curses key code
// it stands for.
struct KeySequence {
  std::string_view sequence;
  int keyCode;
};

// Sequences accepted besides the terminal's own description, since
// terminals disagree on function keys (registered with the terminal library
// and also recognised when they arrive byte by byte).
std::span<const KeySequence> extraKeySequences();

// DOS bytes for a curses key code; empty for a key DOS gives no byte for.
std::string dosBytesForKeyCode(int keyCode);
// DOS bytes for a typed character (a code point); empty where code page 437
// has no such character.
std::string dosBytesForCharacter(char32_t character);

// Turns the terminal's input stream into DOS bytes, putting together the
// escape sequences the terminal library handed over byte by byte.
class KeyTranslator {
 public:
  std::string keyCode(int code);
  std::string character(char32_t character);
  // Nothing more came within the escape delay: a lone Esc is 27, an
  // unfinished sequence is dropped.
  std::string timeout();
  // Inside an escape sequence: wait at most the escape delay for more.
  bool pending() const { return !sequence_.empty(); }

 private:
  enum class Step { More, Complete, NotPart };
  Step extend(char32_t character);
  std::string finishSequence();

  std::string sequence_;  // from the Esc, while a sequence is open
};

}  // namespace korva
