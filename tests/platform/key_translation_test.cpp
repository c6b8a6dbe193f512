/*
 * Checks how terminal input becomes DOS key bytes along three routes: curses key codes, single
 * characters, and escape sequences that arrive byte by byte. The first two are plain lookups
 * compared against tables. The third goes through KeyTranslator, which keeps an open sequence
 * between calls, so its results depend on what was fed before. A sequence is closed by its final
 * character, by the escape delay, or by a key code that curses has already recognised.
 */
#include "platform/key_translation.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/headless_console.h"

namespace korva {
namespace {

// Feeds bytes as the terminal library hands them over, one character each.
std::string feed(KeyTranslator& t, std::string_view bytes) {
  std::string out;
  // Unsigned, so a byte of 0x80 or more does not turn negative where plain char is signed.
  for (unsigned char c : bytes) out += t.character(c);
  return out;
}

// Plays one burst of input followed by silence: a fresh translator takes the bytes, then the
// escape delay runs out. The result therefore includes what an open sequence gives at the end, as
// with a single ESC.
std::string translate(std::string_view bytes) {
  KeyTranslator t;
  // Fed in a statement of its own, since the operands of + may be evaluated in either order and
  // timeout() must come after the last byte.
  std::string out = feed(t, bytes);
  return out + t.timeout();
}

struct KeyCodeCase {
  int keyCode;
  std::string dos;
};

TEST(KeyTranslation, KeyCodesBecomeDosBytes) {
  // Function keys 13 to 22 are the shifted F1 to F10, so KEY_F(14) gives Shift-F2; from 23 on
  // there is no shifted key left.
  const KeyCodeCase cases[] = {
      {KEY_F(1), key::f(1)},
      {KEY_F(6), key::f(6)},
      {KEY_F(10), key::f(10)},
      {KEY_F(11), key::extended(scan::F11)},
      {KEY_F(12), key::extended(scan::F12)},
      {KEY_F(13), key::shiftF(1)},
      {KEY_F(14), key::shiftF(2)},
      {KEY_F(22), key::shiftF(10)},
      {KEY_UP, key::extended(0x48)},
      {KEY_DOWN, key::extended(0x50)},
      {KEY_LEFT, key::extended(0x4B)},
      {KEY_RIGHT, key::extended(0x4D)},
      {KEY_HOME, key::extended(0x47)},
      {KEY_END, key::extended(0x4F)},
      {KEY_PPAGE, key::extended(0x49)},
      {KEY_NPAGE, key::extended(0x51)},
      {KEY_IC, key::extended(0x52)},
      {KEY_DC, key::extended(0x53)},
      {KEY_A1, key::extended(scan::HOME)},
      {KEY_C3, key::extended(scan::PAGE_DOWN)},
      {KEY_BACKSPACE, "\b"},
      {KEY_ENTER, "\r"},
      // Keys DOS has no byte for give nothing.
      {KEY_F(23), ""},
      {KEY_MOUSE, ""},
      {KEY_B2, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dosBytesForKeyCode(c.keyCode), c.dos) << "key code " << c.keyCode;
  }
}

struct CharacterCase {
  char32_t character;
  std::string dos;
};

TEST(KeyTranslation, CharactersBecomeDosBytes) {
  // Both 8 and 127 give a backspace. Characters outside ASCII map to their code page byte, é to
  // 0x82, and one the page lacks, such as €, gives an empty string.
  const CharacterCase cases[] = {
      {'a', "a"},
      {'?', "?"},
      {13, "\r"},
      {10, "\n"},
      {8, "\b"},
      {127, "\b"},
      {1, "\x01"},   // Ctrl-A
      {26, "\x1a"},  // Ctrl-Z
      {0, key::extended(3)},
      {U'é', "\x82"},
      {U'°', "\xf8"},
      {U'€', ""},
  };
  for (const auto& c : cases) {
    // The cast prints the code point as a number, so é shows as U+e9.
    EXPECT_EQ(dosBytesForCharacter(c.character), c.dos) << "U+" << std::hex << int(c.character);
  }
}

struct SequenceCase {
  std::string sequence;
  std::string dos;
};

TEST(KeyTranslation, EscapeSequencesArrivingByteByByte) {
  // Raw ESC [23~ and ESC [24~ are read as Shift-F1 and Shift-F2, although the key codes KEY_F(11)
  // and KEY_F(12) give F11 and F12.
  const SequenceCase cases[] = {
      {"\x1bOP", key::f(1)},
      {"\x1bOS", key::f(4)},
      {"\x1b[11~", key::f(1)},
      {"\x1b[14~", key::f(4)},
      {"\x1b[[A", key::f(1)},
      {"\x1b[[E", key::f(5)},
      {"\x1b[15~", key::f(5)},
      {"\x1b[17~", key::f(6)},
      {"\x1b[21~", key::f(10)},
      {"\x1b[1;2P", key::shiftF(1)},
      {"\x1b[1;2Q", key::shiftF(2)},
      {"\x1bO2P", key::shiftF(1)},
      {"\x1bO2Q", key::shiftF(2)},
      {"\x1b[25~", key::shiftF(1)},
      {"\x1b[26~", key::shiftF(2)},
      {"\x1b[23~", key::shiftF(1)},
      {"\x1b[24~", key::shiftF(2)},
      {"\x1b[H", key::extended(scan::HOME)},
      {"\x1b[F", key::extended(scan::END)},
      {"\x1bOH", key::extended(scan::HOME)},
      {"\x1bOF", key::extended(scan::END)},
      {"\x1b[1~", key::extended(scan::HOME)},
      {"\x1b[4~", key::extended(scan::END)},
      {"\x1b[7~", key::extended(scan::HOME)},
      {"\x1b[8~", key::extended(scan::END)},
      {"\x1b[A", key::extended(scan::UP)},
      {"\x1b[3~", key::extended(scan::DELETE)},
      // Complete sequences of keys the program has no use for are swallowed,
      // and what follows them is read as usual.
      {"\x1b[1;5A"
       "a",
       "a"},
      {"\x1b[99~"
       "b",
       "b"},
      {"\x1bOM", ""},
      {"\x1bx", ""},  // Alt-x
      // Two function keys in a row.
      {"\x1bOP\x1b[1;2Q", key::f(1) + key::shiftF(2)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(translate(c.sequence), c.dos) << testing::PrintToString(c.sequence);
  }
}

TEST(KeyTranslation, EveryExtraSequenceIsRecognisedRaw) {
  for (const auto& s : extraKeySequences()) {
    EXPECT_EQ(translate(s.sequence), dosBytesForKeyCode(s.keyCode))
        << testing::PrintToString(std::string(s.sequence));
    // Without this, a sequence and a key code that both give nothing would pass as equal.
    EXPECT_FALSE(dosBytesForKeyCode(s.keyCode).empty());
  }
}

TEST(KeyTranslation, EscWithNothingAfterItIsTheEscKey) {
  // A second ESC or a control character does not continue a sequence, so both keys come out; a
  // letter does, which is why Alt-x is swallowed.
  const SequenceCase cases[] = {
      {"\x1b", "\x1b"},
      {"\x1b\x1b", "\x1b\x1b"},
      {"\x1b\r", "\x1b\r"},
      {"\x1b\x7f", "\x1b\b"},
      // An unfinished sequence cut by the escape delay is dropped.
      {"\x1b[", ""},
      {"\x1b[1;2", ""},
      {"\x1bO", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(translate(c.sequence), c.dos) << testing::PrintToString(c.sequence);
  }
}

TEST(KeyTranslation, SequenceStaysOpenUntilItsFinalCharacter) {
  KeyTranslator t;
  EXPECT_EQ(feed(t, "\x1b[1;2"), "");
  EXPECT_TRUE(t.pending());
  EXPECT_EQ(feed(t, "P"), key::shiftF(1));
  EXPECT_FALSE(t.pending());
  // A plain letter comes through unchanged, so nothing of the finished sequence is left in the
  // translator.
  EXPECT_EQ(feed(t, "z"), "z");
}

TEST(KeyTranslation, KeyRecognisedByTheLibraryEndsAnOpenSequence) {
  KeyTranslator lone;
  EXPECT_EQ(feed(lone, "\x1b"), "");
  // The waiting ESC was a key press of its own and comes out ahead of the arrow; the unfinished
  // ESC [ below is dropped instead.
  EXPECT_EQ(lone.keyCode(KEY_UP), "\x1b" + key::extended(scan::UP));

  KeyTranslator partial;
  EXPECT_EQ(feed(partial, "\x1b["), "");
  EXPECT_EQ(partial.keyCode(KEY_F(1)), key::f(1));
  EXPECT_FALSE(partial.pending());
}

}  // namespace
}  // namespace korva
