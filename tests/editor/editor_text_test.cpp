// The editor's key commands as key streams against the text and cursor
// they leave.
#include "editor/editor_text.h"

#include <gtest/gtest.h>

#include <string>

#include "editor/editor.h"
#include "editor_keys.h"

namespace korva {
namespace {

using test::ctrl;
using test::ctrlK;
using test::ctrlQ;

// Feeds strings of key bytes to an EditorText, without screen or files, and checks the state they
// leave: text, cursor, modified flag, bell count, block and scroll position. Most checks are
// tables whose rows go through edited(), which builds a fresh text, loads it and sends the keys
// one byte at a time. Rows are therefore independent, and a command of several keys, such as ^K B,
// relies on the prefix the text remembers between two calls of key(). The page size matters to
// paging and scrolling, so those expected numbers follow from these two constants.
constexpr int PAGE_ROWS = 15;
constexpr int PAGE_COLUMNS = 78;

// Drops the action each key returns, so an exit command would not stop the stream. A start text
// longer than capacity is cut by load.
EditorText edited(const std::string& start, const std::string& keys,
                  size_t capacity = EDITOR_BUFFER_SIZE) {
  EditorText t(capacity, PAGE_ROWS, PAGE_COLUMNS);
  t.load(start);
  // char may be signed; the cast keeps bytes from 0x80 up positive.
  for (char c : keys) t.key(static_cast<uint8_t>(c));
  return t;
}

// Every line ends in a line feed, so 40 lines leave an empty one after them: the last cursor line
// is 40, not 39.
std::string numberedLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "ligne " + std::to_string(i) + "\n";
  return text;
}

TEST(EditorText, KeyStreamsGiveTextAndCursor) {
  const std::string program = "SI E1 ALORS 5\nTEMPO 3\n";
  const std::string forty = numberedLines(40);
  // The block rows mark with ^K B and ^K K, then act at the cursor, which ends at the start of the
  // inserted block. Moving "one " from 0 to the end of "one two " gives "two one " with the cursor
  // at 4, since the text before it shrank by the four characters taken out.
  const struct {
    const char* name;
    std::string start;
    // Find reads its pattern from the same stream up to Enter or Esc; keys after that edit the
    // text again.
    std::string keys;
    std::string text;
    // Line and column, both from 0. A successful find leaves the cursor behind the match: "AL"
    // starts at column 6 of the program, so the cursor stands at 8. That is why ^L finds the next
    // "b" and not the same one.
    TextPosition cursor;
  } cases[] = {
      {"typing inserts", "", "SI", "SI", {0, 2}},
      {"typing before text", "E1", "x", "xE1", {0, 1}},
      {"Enter splits the line", "abcd", ctrl('D') + ctrl('D') + keys::ENTER, "ab\ncd", {1, 0}},
      {"Backspace at a line start joins", "ab\ncd", ctrl('X') + keys::BACKSPACE, "abcd", {0, 2}},
      {"Backspace at the start does nothing", "ab", keys::BACKSPACE, "ab", {0, 0}},
      {"^S at the start stays", "ab", ctrl('S'), "ab", {0, 0}},
      {"^D crosses the line end", "a\nb", ctrl('D') + ctrl('D'), "a\nb", {1, 0}},
      {"^D at the end stays", "a", ctrl('D') + ctrl('D'), "a", {0, 1}},
      {"^X keeps the column",
       "abcdef\nabcdef",
       ctrl('D') + ctrl('D') + ctrl('X'),
       "abcdef\nabcdef",
       {1, 2}},
      {"^X through a short line keeps the goal",
       "abcdef\nx\nabcdef",
       ctrlQ('D') + ctrl('X') + ctrl('X'),
       "abcdef\nx\nabcdef",
       {2, 6}},
      {"^E on the first line stays", "abc", ctrl('D') + ctrl('E'), "abc", {0, 1}},
      {"^X on the last line stays", "abc", ctrl('X'), "abc", {0, 0}},
      {"^F goes to the next word", program, ctrl('F') + ctrl('F'), program, {0, 6}},
      {"^F crosses the line end", program, ctrlQ('D') + ctrl('F'), program, {1, 0}},
      {"^A goes to the word before", program, ctrlQ('D') + ctrl('A') + ctrl('A'), program, {0, 6}},
      {"^G deletes under the cursor", "abc", ctrl('G'), "bc", {0, 0}},
      {"Del deletes under the cursor", "abc", keys::extended(key::DELETE), "bc", {0, 0}},
      {"^G at the end does nothing", "ab", ctrlQ('D') + ctrl('G'), "ab", {0, 2}},
      {"^T deletes a word and its blanks", program, ctrl('T'), "E1 ALORS 5\nTEMPO 3\n", {0, 0}},
      {"^T on blanks deletes them", "a   b", ctrl('D') + ctrl('T'), "ab", {0, 1}},
      {"^T at the line end joins", "ab\ncd", ctrlQ('D') + ctrl('T'), "abcd", {0, 2}},
      {"^Y deletes the line", "a\nb\nc", ctrl('X') + ctrl('D') + ctrl('Y'), "a\nc", {1, 0}},
      {"^Y empties the last line", "a\nbc", ctrl('X') + ctrl('Y'), "a\n", {1, 0}},
      {"^V overwrites", "abc", ctrl('V') + "XY", "XYc", {0, 2}},
      {"overwrite at a line end inserts", "a\nb", ctrl('V') + ctrl('D') + "XY", "aXY\nb", {0, 3}},
      {"Ins toggles back to insert",
       "abc",
       keys::extended(key::INSERT) + ctrl('V') + "X",
       "Xabc",
       {0, 1}},
      {"Tab types blanks to the next stop", "ab", ctrlQ('D') + "\t", "ab      ", {0, 8}},
      {"Esc and other control bytes are ignored",
       "ab",
       keys::ESC + ctrl('B') + ctrl('O'),
       "ab",
       {0, 0}},
      {"^Q D and ^Q S",
       "abc\nd",
       ctrlQ('D') + ctrl('S') + ctrlQ('S') + ctrl('D'),
       "abc\nd",
       {0, 1}},
      {"End and Home",
       "abc\nd",
       keys::extended(key::END) + keys::extended(key::HOME),
       "abc\nd",
       {0, 0}},
      {"^Q C and ^Q R", program, ctrlQ('C'), program, {2, 0}},
      {"^Q R after ^Q C", program, ctrlQ('C') + ctrlQ('R'), program, {0, 0}},
      {"^Q takes ^D, d and D alike", "abc", ctrl('Q') + ctrl('D'), "abc", {0, 3}},
      {"arrows",
       "ab\ncd",
       keys::extended(key::RIGHT) + keys::extended(key::DOWN) + keys::extended(key::LEFT) +
           keys::extended(key::UP),
       "ab\ncd",
       {0, 0}},
      {"an extended key after ^K drops the prefix",
       "ab",
       ctrl('K') + keys::extended(key::RIGHT),
       "ab",
       {0, 1}},
      {"PgDn and ^C go down a page less a line",
       forty,
       keys::extended(key::PAGE_DOWN) + ctrl('C'),
       forty,
       {28, 0}},
      {"PgUp and ^R come back",
       forty,
       ctrl('C') + ctrl('C') + keys::extended(key::PAGE_UP) + ctrl('R'),
       forty,
       {0, 0}},
      {"^K C copies the block to the cursor",
       "abc",
       ctrl('D') + ctrlK('B') + ctrl('D') + ctrlK('K') + ctrlQ('D') + ctrlK('C'),
       "abcb",
       {0, 3}},
      {"^K V moves the block to the cursor",
       "one two ",
       ctrlK('B') + ctrl('F') + ctrlK('K') + ctrlQ('D') + ctrlK('V'),
       "two one ",
       {0, 4}},
      {"^K V moves it back before",
       "one two ",
       ctrl('F') + ctrlK('B') + ctrlQ('D') + ctrlK('K') + ctrlQ('S') + ctrlK('V'),
       "two one ",
       {0, 0}},
      {"^K V into the block is refused",
       "abcd",
       ctrlK('B') + ctrlQ('D') + ctrlK('K') + ctrl('S') + ctrl('S') + ctrlK('V'),
       "abcd",
       {0, 2}},
      {"^K Y deletes the block",
       "abcdef",
       ctrl('D') + ctrlK('B') + ctrl('D') + ctrl('D') + ctrlK('K') + ctrlQ('D') + ctrlK('Y'),
       "adef",
       {0, 4}},
      {"^K C without a block does nothing", "ab", ctrlK('C') + ctrlK('Y'), "ab", {0, 0}},
      {"^Q F finds whatever the case",
       program,
       ctrlQ('F') + "tempo" + keys::ENTER,
       program,
       {1, 5}},
      {"^Q F takes back with Backspace",
       program,
       ctrlQ('F') + "ALx" + keys::BACKSPACE + keys::ENTER,
       program,
       {0, 8}},
      {"^Q F not found stays", program, ctrlQ('F') + "SINON" + keys::ENTER, program, {0, 0}},
      {"^Q F left with Esc stays", program, ctrlQ('F') + "TEMPO" + keys::ESC, program, {0, 0}},
      {"^L finds the next one",
       "a b a b",
       ctrlQ('F') + "b" + keys::ENTER + ctrl('L'),
       "a b a b",
       {0, 7}},
      {"keys typed after the prompt edit the text",
       "ab",
       ctrlQ('F') + "b" + keys::ENTER + "x",
       "abx",
       {0, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const EditorText t = edited(c.start, c.keys);
    EXPECT_EQ(t.text(), c.text);
    EXPECT_EQ(t.cursorPosition(), c.cursor);
  }
}

// The letter after ^K may be a capital, a small letter or its control code. ^D alone is a cursor
// move, so without the prefix it answers CONTINUE, as does the unassigned ^K X.
TEST(EditorText, ExitCommandsAnswerTheirAction) {
  const struct {
    std::string keys;
    EditorAction action;
  } cases[] = {
      {ctrlK('D'), EditorAction::SAVE_AND_EXIT},
      {ctrlK('d'), EditorAction::SAVE_AND_EXIT},
      {ctrl('K') + ctrl('D'), EditorAction::SAVE_AND_EXIT},
      {ctrlK('Q'), EditorAction::QUIT},
      {ctrl('K') + ctrl('Q'), EditorAction::QUIT},
      {ctrlK('X'), EditorAction::CONTINUE},
      {ctrl('D'), EditorAction::CONTINUE},
  };
  for (const auto& c : cases) {
    EditorText t(EDITOR_BUFFER_SIZE, PAGE_ROWS, PAGE_COLUMNS);
    EditorAction last = EditorAction::CONTINUE;
    // Overwritten at each byte, so the answer compared is that of the final key.
    for (char b : c.keys) last = t.key(static_cast<uint8_t>(b));
    EXPECT_EQ(last, c.action) << c.keys;
  }
}

TEST(EditorText, OnlyChangesMarkTheTextModified) {
  // Moving, finding, marking a block and switching to overwrite all leave the text as it was.
  EXPECT_FALSE(edited("ab\ncd", ctrl('X') + ctrlQ('D') + ctrlQ('F') + "a" + keys::ENTER +
                                    ctrlK('B') + ctrlK('K') + ctrl('V'))
                   .modified());
  // ^D comes before Backspace because at the start of the text Backspace changes nothing and would
  // not set the flag.
  for (const std::string& keys : {std::string("x"), keys::ENTER, ctrl('G'), ctrl('Y'),
                                  ctrl('D') + std::string(keys::BACKSPACE)}) {
    EditorText t = edited("ab\ncd", keys);
    EXPECT_TRUE(t.modified()) << keys;
    t.markSaved();
    EXPECT_FALSE(t.modified());
  }
}

// Three characters fill a capacity of 3. A refusal is all or nothing and rings once, even for a
// tab, which would insert several blanks.
TEST(EditorText, AFullBufferRefusesWithABellAndKeepsTheText) {
  const struct {
    const char* name;
    std::string keys;
  } cases[] = {
      {"a character", "d"},
      {"a line break", keys::ENTER},
      {"a tab", "\t"},
      {"a block copy", ctrlK('B') + ctrl('D') + ctrlK('K') + ctrlK('C')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const EditorText t = edited("abc", c.keys, 3);
    EXPECT_EQ(t.text(), "abc");
    EXPECT_EQ(t.bellCount(), 1);
  }
  // Overwriting needs no room.
  EXPECT_EQ(edited("abc", ctrl('V') + "XYZ", 3).text(), "XYZ");
  // Loading is not refused the same way: ten characters into a capacity of 4 keep the first four.
  EXPECT_EQ(edited(std::string(10, 'a'), "", 4).text(), "aaaa");
}

TEST(EditorText, TheBlockFollowsTheEditsAroundIt) {
  // Block "cd" of "abcdef"; text typed before it moves it, text typed at
  // its start joins it, text deleted through it cuts it.
  const std::string markCd =
      ctrl('D') + ctrl('D') + ctrlK('B') + ctrl('D') + ctrl('D') + ctrlK('K');
  // markCd leaves the cursor at offset 4, just behind the block, and the keys of each row start
  // from there.
  const struct {
    const char* name;
    std::string keys;
    // Offsets into the whole text, the end not included: "cd" is 2 to 4. Two characters typed
    // before it give 4 to 6. For the deletion, ^S three times reaches offset 1 and ^G twice
    // removes "b" and "c", leaving "d" at 1 to 2.
    size_t begin, end;
  } cases[] = {
      {"typed before", markCd + ctrlQ('S') + "xy", 4, 6},
      {"typed at its start", markCd + ctrl('S') + ctrl('S') + "x", 2, 5},
      {"typed at its end", markCd + "x", 2, 4},
      {"deleted across its start",
       markCd + ctrl('S') + ctrl('S') + ctrl('S') + ctrl('G') + ctrl('G'), 1, 2},
      {"the copy is the block", markCd + ctrlQ('D') + ctrlK('C'), 6, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const EditorText t = edited("abcdef", c.keys);
    EXPECT_EQ(t.blockBegin(), c.begin);
    EXPECT_EQ(t.blockEnd(), c.end);
  }
  // Deleting the block also removes the marks, so a later block command has nothing to act on.
  EXPECT_FALSE(edited("abcdef", markCd + ctrlK('Y')).hasBlock());
}

TEST(EditorText, ThePageFollowsTheCursor) {
  const std::string longLine = std::string(100, 'x') + "\n";
  const struct {
    const char* name;
    std::string start;
    std::string keys;
    // First line and first column shown, both from 0.
    int top, left;
  } cases[] = {
      {"down past the page", numberedLines(40), std::string(15, ctrl('X')[0]), 1, 0},
      {"back up", numberedLines(40), std::string(15, ctrl('X')[0]) + std::string(15, ctrl('E')[0]),
       0, 0},
      {"a page down", numberedLines(40), ctrl('C'), 14, 0},
      {"to the end", numberedLines(40), ctrlQ('C'), 26, 0},
      {"along a long line, by steps", longLine, std::string(78, ctrl('D')[0]), 0, 20},
      {"its end", longLine, ctrlQ('D'), 0, 42},
      {"back to its start", longLine, ctrlQ('D') + ctrlQ('S'), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const EditorText t = edited(c.start, c.keys);
    EXPECT_EQ(t.topLine(), c.top);
    EXPECT_EQ(t.leftColumn(), c.left);
  }
}

}  // namespace
}  // namespace korva
