#include "platform/terminal/key_translation.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <gtest/gtest.h>

#include "platform/dos/console.h"
#include "platform/dos/cp437.h"
#include "platform/terminal/headless_console.h"

namespace korva {
namespace {

// Feeds bytes as the terminal library hands them over, one at a time.
std::string feed(KeyTranslator& t, std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) out += t.byte(c);
  return out;
}

std::string translate(std::string_view bytes, std::string_view term = "xterm-256color") {
  KeyTranslator t(term);
  std::string out = feed(t, bytes);
  return out + t.timeout();
}

struct KeyCodeCase {
  int keyCode;
  std::string dos;
};

TEST(KeyTranslation, KeyCodesBecomeDosBytes) {
  const KeyCodeCase cases[] = {
      {KEY_F(1), keys::f(1)},
      {KEY_F(6), keys::f(6)},
      {KEY_F(10), keys::f(10)},
      {KEY_F(11), keys::extended(key::F11)},
      {KEY_F(12), keys::extended(key::F12)},
      {KEY_F(13), keys::shiftF(1)},
      {KEY_F(14), keys::shiftF(2)},
      {KEY_F(22), keys::shiftF(10)},
      // The BIOS's codes, as the pendant sends them.
      {KEY_F(23), std::string("\0\x87", 2)},
      {KEY_F(24), std::string("\0\x88", 2)},
      {KEY_UP, keys::extended(0x48)},
      {KEY_DOWN, keys::extended(0x50)},
      {KEY_LEFT, keys::extended(0x4B)},
      {KEY_RIGHT, keys::extended(0x4D)},
      {KEY_HOME, keys::extended(0x47)},
      {KEY_END, keys::extended(0x4F)},
      {KEY_PPAGE, keys::extended(0x49)},
      {KEY_NPAGE, keys::extended(0x51)},
      {KEY_IC, keys::extended(0x52)},
      {KEY_DC, keys::extended(0x53)},
      {KEY_A1, keys::extended(key::HOME)},
      {KEY_C3, keys::extended(key::PAGE_DOWN)},
      {KEY_BACKSPACE, "\b"},
      {KEY_ENTER, "\r"},
      // Keys DOS has no byte for give nothing.
      {KEY_F(25), ""},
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
  const CharacterCase cases[] = {
      {'a', "a"},
      {'?', "?"},
      {13, "\r"},
      {10, "\n"},
      {8, "\b"},
      {127, "\b"},
      {1, "\x01"},   // Ctrl-A
      {26, "\x1a"},  // Ctrl-Z
      {0, keys::extended(3)},
      {U'é', "\x82"},
      {U'°', "\xf8"},
      {U'€', ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dosBytesForCharacter(c.character), c.dos) << "U+" << std::hex << int(c.character);
  }
}

struct SequenceCase {
  std::string sequence;
  std::string dos;
};

TEST(KeyTranslation, EscapeSequencesArrivingByteByByte) {
  const SequenceCase cases[] = {
      {"\x1bOP", keys::f(1)},
      {"\x1bOS", keys::f(4)},
      {"\x1b[11~", keys::f(1)},
      {"\x1b[14~", keys::f(4)},
      {"\x1b[[A", keys::f(1)},
      {"\x1b[[E", keys::f(5)},
      {"\x1b[15~", keys::f(5)},
      {"\x1b[17~", keys::f(6)},
      {"\x1b[21~", keys::f(10)},
      {"\x1b[1;2P", keys::shiftF(1)},
      {"\x1b[1;2Q", keys::shiftF(2)},
      {"\x1bO2P", keys::shiftF(1)},
      {"\x1bO2Q", keys::shiftF(2)},
      {"\x1b[25~", keys::shiftF(1)},
      {"\x1b[26~", keys::shiftF(2)},
      {"\x1b[23;2~", std::string("\0\x87", 2)},  // Shift-F11
      {"\x1b[24;2~", std::string("\0\x88", 2)},  // Shift-F12
      {"\x1b[H", keys::extended(key::HOME)},
      {"\x1b[F", keys::extended(key::END)},
      {"\x1bOH", keys::extended(key::HOME)},
      {"\x1bOF", keys::extended(key::END)},
      {"\x1b[1~", keys::extended(key::HOME)},
      {"\x1b[4~", keys::extended(key::END)},
      {"\x1b[7~", keys::extended(key::HOME)},
      {"\x1b[8~", keys::extended(key::END)},
      {"\x1b[A", keys::extended(key::UP)},
      {"\x1b[3~", keys::extended(key::DELETE)},
      // Complete sequences of keys the program has no use for are swallowed,
      // and what follows them is read as usual.
      {"\x1b[1;5A"
       "a",
       "a"},
      {"\x1b[99~"
       "b",
       "b"},
      {"\x1bOM", ""},
      // Two function keys in a row.
      {"\x1bOP\x1b[1;2Q", keys::f(1) + keys::shiftF(2)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(translate(c.sequence), c.dos) << testing::PrintToString(c.sequence);
  }
}

// The sequences recognised besides the terminal's description, arriving
// byte by byte, and the DOS key each one is.
TEST(KeyTranslation, EveryExtraSequenceIsRecognisedRaw) {
  using keys::extended;
  const std::string shiftF11 = extended(key::SHIFT_F11);
  const std::string shiftF12 = extended(key::SHIFT_F12);
  const struct {
    const char* sequence;
    std::string dos;
  } shared[] = {
      {"\x1bOP", keys::f(1)},
      {"\x1bOQ", keys::f(2)},
      {"\x1bOR", keys::f(3)},
      {"\x1bOS", keys::f(4)},
      {"\x1b[11~", keys::f(1)},
      {"\x1b[12~", keys::f(2)},
      {"\x1b[13~", keys::f(3)},
      {"\x1b[14~", keys::f(4)},
      {"\x1b[[A", keys::f(1)},
      {"\x1b[[B", keys::f(2)},
      {"\x1b[[C", keys::f(3)},
      {"\x1b[[D", keys::f(4)},
      {"\x1b[[E", keys::f(5)},
      {"\x1b[15~", keys::f(5)},
      {"\x1b[17~", keys::f(6)},
      {"\x1b[18~", keys::f(7)},
      {"\x1b[19~", keys::f(8)},
      {"\x1b[20~", keys::f(9)},
      {"\x1b[21~", keys::f(10)},
      {"\x1b[1;2P", keys::shiftF(1)},
      {"\x1b[1;2Q", keys::shiftF(2)},
      {"\x1bO2P", keys::shiftF(1)},
      {"\x1bO2Q", keys::shiftF(2)},
      {"\x1b[25~", keys::shiftF(1)},
      {"\x1b[26~", keys::shiftF(2)},
      {"\x1b[23;2~", shiftF11},
      {"\x1b[24;2~", shiftF12},
      {"\x1b[H", extended(key::HOME)},
      {"\x1b[F", extended(key::END)},
      {"\x1bOH", extended(key::HOME)},
      {"\x1bOF", extended(key::END)},
      {"\x1b[1~", extended(key::HOME)},
      {"\x1b[4~", extended(key::END)},
      {"\x1b[7~", extended(key::HOME)},
      {"\x1b[8~", extended(key::END)},
      {"\x1b[A", extended(key::UP)},
      {"\x1b[B", extended(key::DOWN)},
      {"\x1b[C", extended(key::RIGHT)},
      {"\x1b[D", extended(key::LEFT)},
      {"\x1bOA", extended(key::UP)},
      {"\x1bOB", extended(key::DOWN)},
      {"\x1bOC", extended(key::RIGHT)},
      {"\x1bOD", extended(key::LEFT)},
      {"\x1b[2~", extended(key::INSERT)},
      {"\x1b[3~", extended(key::DELETE)},
  };
  for (std::string_view term : {"xterm", "linux"})
    for (const auto& c : shared)
      EXPECT_EQ(translate(c.sequence, term), c.dos)
          << term << " " << testing::PrintToString(std::string(c.sequence));
  // The two that terminals disagree on.
  EXPECT_EQ(translate("\x1b[23~", "xterm"), extended(key::F11));
  EXPECT_EQ(translate("\x1b[24~", "xterm"), extended(key::F12));
  EXPECT_EQ(translate("\x1b[23~", "linux"), keys::shiftF(1));
  EXPECT_EQ(translate("\x1b[24~", "linux"), keys::shiftF(2));
}

struct TerminalCase {
  std::string_view term;
  std::string sequence;
  std::string dos;
};

// The Linux console and rxvt send for Shift-F1/F2 what the others send for F11/F12.
TEST(KeyTranslation, F11AndF12AreShiftF1AndF2OnlyWhereTheTerminalSaysSo) {
  const TerminalCase cases[] = {
      {"xterm-256color", "\x1b[23~", keys::extended(key::F11)},
      {"xterm-256color", "\x1b[24~", keys::extended(key::F12)},
      {"screen", "\x1b[23~", keys::extended(key::F11)},
      {"tmux-256color", "\x1b[24~", keys::extended(key::F12)},
      {"", "\x1b[23~", keys::extended(key::F11)},
      {"linux", "\x1b[23~", keys::shiftF(1)},
      {"linux", "\x1b[24~", keys::shiftF(2)},
      {"linux-16color", "\x1b[23~", keys::shiftF(1)},
      {"rxvt-unicode-256color", "\x1b[23~", keys::shiftF(1)},
      {"rxvt", "\x1b[24~", keys::shiftF(2)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(translate(c.sequence, c.term), c.dos)
        << c.term << " " << testing::PrintToString(c.sequence);
  }
}

// A byte that is not UTF-8 is a Latin-1 character, kept where code page 437
// has it; it never takes the keys after it along.
TEST(KeyTranslation, BytesBecomeCharactersUtf8OrElseLatin1) {
  const SequenceCase cases[] = {
      {"\xc3\xa9", "\x82"},      // é in UTF-8
      {"\xe2\x96\x91", "\xb0"},  // ░
      {"\xe2\x82\xac", ""},      // € has no place
      {"\xe9", "\x82"},          // é in Latin-1
      {"\xe9"
       "a",
       "\x82"
       "a"},
      {"\xe9\xe9", "\x82\x82"},
      {"\xe9\x1b[A", "\x82" + keys::extended(key::UP)},
      {"\xe9\x1bOP", "\x82" + keys::f(1)},
      {"\xb0", "\xf8"},              // ° in Latin-1
      {"\x80", ""},                  // a C1 control: no place
      {"\xc0\xaf", ""},              // an overlong /: À and ¯, neither in CP437
      {"\xed\xa0\x80", "\xa1\xff"},  // a surrogate: í, no-break space, a C1 control
      {"\xc3", ""},                  // Ã alone
      {"\x1b\xe9", "\x1b\x82"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(translate(c.sequence), c.dos) << testing::PrintToString(c.sequence);
  }
}

// No screen uses Alt keys: Esc and the key typed right after it are two keys.
TEST(KeyTranslation, EscThenAnotherKeyIsTwoKeys) {
  const SequenceCase cases[] = {
      {"\x1b", "\x1b"},
      {"\x1b\x1b", "\x1b\x1b"},
      {"\x1b\r", "\x1b\r"},
      {"\x1b\x7f", "\x1b\b"},
      {"\x1bo", "\x1bo"},
      {"\x1b"
       "2",
       "\x1b"
       "2"},
      {"\x1bx", "\x1bx"},
      {"\x1b\x1bn", "\x1b\x1bn"},
      // Esc then [ or O with nothing after them: the keys typed.
      {"\x1b[", "\x1b["},
      {"\x1bO", "\x1bO"},
      {"\x1bO\r", "\x1bO\r"},
      // A longer unfinished sequence cut by the escape delay is dropped.
      {"\x1b[1;2", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(translate(c.sequence), c.dos) << testing::PrintToString(c.sequence);
  }
}

TEST(KeyTranslation, SequenceStaysOpenUntilItsFinalCharacter) {
  KeyTranslator t;
  EXPECT_EQ(feed(t, "\x1b[1;2"), "");
  EXPECT_TRUE(t.pending());
  EXPECT_EQ(feed(t, "P"), keys::shiftF(1));
  EXPECT_FALSE(t.pending());
  EXPECT_EQ(feed(t, "z"), "z");
}

TEST(KeyTranslation, KeyRecognisedByTheLibraryEndsAnOpenSequence) {
  KeyTranslator lone;
  EXPECT_EQ(feed(lone, "\x1b"), "");
  EXPECT_EQ(lone.keyCode(KEY_UP), "\x1b" + keys::extended(key::UP));

  KeyTranslator partial;
  EXPECT_EQ(feed(partial, "\x1b[1;"), "");
  EXPECT_EQ(partial.keyCode(KEY_F(1)), keys::f(1));
  EXPECT_FALSE(partial.pending());
}

}  // namespace
}  // namespace korva
