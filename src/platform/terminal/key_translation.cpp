#include "platform/terminal/key_translation.h"

#define NCURSES_NOMACROS
#include <curses.h>

#include <algorithm>
#include <array>

#include "platform/dos/console.h"
#include "platform/dos/cp437.h"

namespace korva {

namespace {

constexpr char32_t ESC = 27;
// Longer than any key sequence; a runaway sequence is dropped.
constexpr size_t MAX_SEQUENCE_LENGTH = 16;

constexpr int SHIFT_F1_KEY = KEY_F(13);
constexpr int SHIFT_F2_KEY = KEY_F(14);
constexpr int SHIFT_F10_KEY = KEY_F(22);
constexpr int SHIFT_F11_KEY = KEY_F(23);
constexpr int SHIFT_F12_KEY = KEY_F(24);

constexpr std::array<KeySequence, 45> EXTRA_SEQUENCES = {{
    // F1-F4: VT100 application keypad, VT220, Linux console (F1-F5).
    {"\x1bOP", KEY_F(1)},
    {"\x1bOQ", KEY_F(2)},
    {"\x1bOR", KEY_F(3)},
    {"\x1bOS", KEY_F(4)},
    {"\x1b[11~", KEY_F(1)},
    {"\x1b[12~", KEY_F(2)},
    {"\x1b[13~", KEY_F(3)},
    {"\x1b[14~", KEY_F(4)},
    {"\x1b[[A", KEY_F(1)},
    {"\x1b[[B", KEY_F(2)},
    {"\x1b[[C", KEY_F(3)},
    {"\x1b[[D", KEY_F(4)},
    {"\x1b[[E", KEY_F(5)},
    // F5-F10.
    {"\x1b[15~", KEY_F(5)},
    {"\x1b[17~", KEY_F(6)},
    {"\x1b[18~", KEY_F(7)},
    {"\x1b[19~", KEY_F(8)},
    {"\x1b[20~", KEY_F(9)},
    {"\x1b[21~", KEY_F(10)},
    // Shift-F1/F2: xterm, older xterm, Linux console, rxvt.
    {"\x1b[1;2P", SHIFT_F1_KEY},
    {"\x1b[1;2Q", SHIFT_F2_KEY},
    {"\x1bO2P", SHIFT_F1_KEY},
    {"\x1bO2Q", SHIFT_F2_KEY},
    {"\x1b[25~", SHIFT_F1_KEY},
    {"\x1b[26~", SHIFT_F2_KEY},
    // Shift-F11/F12: xterm and the terminals that follow it.
    {"\x1b[23;2~", SHIFT_F11_KEY},
    {"\x1b[24;2~", SHIFT_F12_KEY},
    // Home/End: xterm, VT100 application mode, VT220, rxvt.
    {"\x1b[H", KEY_HOME},
    {"\x1b[F", KEY_END},
    {"\x1bOH", KEY_HOME},
    {"\x1bOF", KEY_END},
    {"\x1b[1~", KEY_HOME},
    {"\x1b[4~", KEY_END},
    {"\x1b[7~", KEY_HOME},
    {"\x1b[8~", KEY_END},
    // The usual arrows and editing keys, in case the description lacks them.
    {"\x1b[A", KEY_UP},
    {"\x1b[B", KEY_DOWN},
    {"\x1b[C", KEY_RIGHT},
    {"\x1b[D", KEY_LEFT},
    {"\x1bOA", KEY_UP},
    {"\x1bOB", KEY_DOWN},
    {"\x1bOC", KEY_RIGHT},
    {"\x1bOD", KEY_LEFT},
    {"\x1b[2~", KEY_IC},
    {"\x1b[3~", KEY_DC},
}};

// The two sequences terminals disagree on: F11/F12 in xterm and most others,
// Shift-F1/F2 in rxvt and on the Linux console.
constexpr std::array<KeySequence, 2> F11_F12 = {{
    {"\x1b[23~", KEY_F(11)},
    {"\x1b[24~", KEY_F(12)},
}};
constexpr std::array<KeySequence, 2> SHIFT_F1_F2_ON_F11_F12 = {{
    {"\x1b[23~", SHIFT_F1_KEY},
    {"\x1b[24~", SHIFT_F2_KEY},
}};

struct KeyCodeScan {
  int keyCode;
  unsigned char scanCode;
};

constexpr std::array<KeyCodeScan, 18> KEY_CODE_SCANS = {{
    {KEY_UP, key::UP},
    {KEY_DOWN, key::DOWN},
    {KEY_LEFT, key::LEFT},
    {KEY_RIGHT, key::RIGHT},
    {KEY_HOME, key::HOME},
    {KEY_END, key::END},
    {KEY_PPAGE, key::PAGE_UP},
    {KEY_NPAGE, key::PAGE_DOWN},
    {KEY_IC, key::INSERT},
    {KEY_DC, key::DELETE},
    // The keypad's corners, as the numeric keypad of a PC.
    {KEY_A1, key::HOME},
    {KEY_A3, key::PAGE_UP},
    {KEY_C1, key::END},
    {KEY_C3, key::PAGE_DOWN},
    {KEY_F(11), key::F11},
    {KEY_F(12), key::F12},
    // Shift-F11/F12 do not follow Shift-F10 in the BIOS's numbering.
    {SHIFT_F11_KEY, key::SHIFT_F11},
    {SHIFT_F12_KEY, key::SHIFT_F12},
}};

std::string extended(unsigned char scanCode) {
  return std::string{'\0', char(scanCode)};
}

bool isFinal(char32_t c) {
  return c >= 0x40 && c <= 0x7E;
}

// Whether the terminal TERM names sends \e[23~ and \e[24~ for Shift-F1/F2
// (the Linux console and rxvt) rather than for F11/F12 (the others).
bool sendsShiftF1F2AsF11F12(std::string_view term) {
  return term == "linux" || term.starts_with("linux-") || term.starts_with("rxvt");
}

}  // namespace

std::vector<KeySequence> extraKeySequences(std::string_view term) {
  std::vector<KeySequence> all(EXTRA_SEQUENCES.begin(), EXTRA_SEQUENCES.end());
  const auto& f11f12 = sendsShiftF1F2AsF11F12(term) ? SHIFT_F1_F2_ON_F11_F12 : F11_F12;
  all.insert(all.end(), f11f12.begin(), f11f12.end());
  return all;
}

std::string dosBytesForKeyCode(int keyCode) {
  if (keyCode >= KEY_F(1) && keyCode <= KEY_F(10))
    return extended(static_cast<unsigned char>(key::F1 + (keyCode - KEY_F(1))));
  if (keyCode >= SHIFT_F1_KEY && keyCode <= SHIFT_F10_KEY)
    return extended(static_cast<unsigned char>(key::SHIFT_F1 + (keyCode - SHIFT_F1_KEY)));
  if (keyCode == KEY_BACKSPACE) return "\b";
  if (keyCode == KEY_ENTER) return "\r";
  auto found = std::find_if(KEY_CODE_SCANS.begin(), KEY_CODE_SCANS.end(),
                            [&](const KeyCodeScan& k) { return k.keyCode == keyCode; });
  if (found == KEY_CODE_SCANS.end()) return {};
  return extended(found->scanCode);
}

KeyTranslator::KeyTranslator(std::string_view term) : sequences_(extraKeySequences(term)) {}

std::string KeyTranslator::keyCode(int code) {
  // The library recognised a key: whatever was open before it is over.
  std::string out = timeout();
  return out + dosBytesForKeyCode(code);
}

std::string KeyTranslator::byte(unsigned char b) {
  if (!utf8_.empty()) {
    if ((b & 0xC0) != 0x80) {
      std::string out = endUtf8AsLatin1();
      return out + byte(b);
    }
    utf8_ += static_cast<char>(b);
    if (utf8_.size() < static_cast<size_t>(utf8SequenceLength(uint8_t(utf8_[0])))) return {};
    std::optional<char32_t> decoded = decodeUtf8Character(utf8_);
    if (!decoded) return endUtf8AsLatin1();
    utf8_.clear();
    return character(*decoded);
  }
  if (b < 0x80) return character(b);
  // No escape sequence goes on past ASCII.
  std::string out = endSequence();
  if (utf8SequenceLength(b) < 2) return out + character(b);
  utf8_ = static_cast<char>(b);
  return out;
}

std::string KeyTranslator::character(char32_t c) {
  if (!pending()) {
    if (c == ESC) {
      sequence_ = "\x1b";
      return {};
    }
    return dosBytesForCharacter(c);
  }
  switch (extend(c)) {
    case Step::More:
      return {};
    case Step::Complete:
      return finishSequence();
    case Step::NotPart:
      break;
  }
  // The open part was not a sequence after all: end it, then take c afresh.
  std::string out = endSequence();
  return out + character(c);
}

std::string KeyTranslator::timeout() {
  std::string out = endSequence();
  return out + endUtf8AsLatin1();
}

// Esc alone, or Esc and [ or O with nothing after them, were typed as keys:
// a terminal sends its sequences whole.
std::string KeyTranslator::endSequence() {
  std::string out = sequence_.size() <= 2 ? sequence_ : std::string{};
  sequence_.clear();
  return out;
}

// Each byte of a character that did not come whole, as Latin-1.
std::string KeyTranslator::endUtf8AsLatin1() {
  std::string out;
  for (char b : utf8_) out += dosBytesForCharacter(static_cast<unsigned char>(b));
  utf8_.clear();
  return out;
}

// Grows the open sequence by one character: Esc [ or Esc O, parameters and
// intermediates, then a final character; the Linux console's Esc [ [ letter.
// No screen uses Alt keys, so Esc and any other character are two keys.
KeyTranslator::Step KeyTranslator::extend(char32_t c) {
  bool opens = c == '[' || c == 'O';
  if (sequence_.size() == 1 && !opens) return Step::NotPart;
  if (c < 0x20 || c > 0x7E || sequence_.size() >= MAX_SEQUENCE_LENGTH) return Step::NotPart;
  sequence_ += static_cast<char>(c);
  if (sequence_.size() == 2) return Step::More;
  if (sequence_ == "\x1b[[") return Step::More;
  if (sequence_.starts_with("\x1b[[") || isFinal(c)) return Step::Complete;
  return Step::More;  // a parameter or intermediate character
}

std::string KeyTranslator::finishSequence() {
  auto found = std::find_if(sequences_.begin(), sequences_.end(),
                            [&](const KeySequence& k) { return k.sequence == sequence_; });
  sequence_.clear();
  // Any other complete sequence is a key the program has no use for.
  return found == sequences_.end() ? std::string{} : dosBytesForKeyCode(found->keyCode);
}

}  // namespace korva
