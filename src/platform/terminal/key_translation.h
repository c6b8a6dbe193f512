// Terminal keyboard input to DOS key bytes: a character, or 0 then a scan
// code. Pure, so every terminal's quirks can be tested without a terminal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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
std::vector<KeySequence> extraKeySequences(std::string_view term);

// DOS bytes for a curses key code; empty for a key DOS gives no byte for.
std::string dosBytesForKeyCode(int keyCode);

// Turns the terminal's input stream into DOS bytes, putting together the
// escape sequences and UTF-8 characters the terminal library handed over
// byte by byte. A byte that is no part of a UTF-8 character is taken as a
// Latin-1 one.
class KeyTranslator {
 public:
  // For the terminal TERM names.
  explicit KeyTranslator(std::string_view term = {});

  std::string keyCode(int code);
  std::string byte(unsigned char byte);
  // Nothing more came: a lone Esc is 27 (Esc [ and Esc O are two keys), a
  // longer unfinished sequence is dropped, an unfinished UTF-8 character is
  // read as Latin-1.
  std::string timeout();
  // Inside an escape sequence or a character: the rest may be on its way.
  bool pending() const { return !sequence_.empty() || !utf8_.empty(); }

 private:
  enum class Step { More, Complete, NotPart };
  std::string character(char32_t character);
  Step extend(char32_t character);
  std::string finishSequence();
  std::string endSequence();
  std::string endUtf8AsLatin1();

  std::vector<KeySequence> sequences_;
  std::string sequence_;  // from the Esc, while a sequence is open
  std::string utf8_;      // the bytes of a character begun
};

}  // namespace korva
