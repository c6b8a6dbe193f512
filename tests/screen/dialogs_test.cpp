/*
 * Feeds typed keys to the dialogs and checks what they leave behind: the last key in k, the stored
 * value, the text and colours of the bar window, the cursor and the bytes still unread. Keys are
 * queued before a dialog is called, since it reads until it has its answer and throws when the
 * queue runs dry. An extended key takes two bytes there, so the number left shows where a dialog
 * stopped reading. The tests go from single keys to messages and confirmations, then to number
 * entry and the pause and speed fields.
 */
#include "screen/dialogs.h"

#include <gtest/gtest.h>

#include "screen/bars.h"
#include "screen/frame.h"
#include "screen_fixture.h"

namespace korva {
namespace {

using test::ScreenTest;

// The code alone is ambiguous: F1 and the semicolon share one, as do Shift-F2 and U, so a caller
// that must tell them apart has to look at special too. Esc counts as special, Enter does not.
TEST_F(ScreenTest, ReadKeyCodeTellsExtendedKeysFromTheirCharacters) {
  const struct {
    const char* name;
    std::string typed;
    bool capsForced;
    uint8_t code;
    bool special;
  } cases[] = {
      {"F1", keys::f(1), false, key::F1, true},
      {"semicolon", ";", false, key::F1, false},
      {"Shift-F2", keys::shiftF(2), false, key::SHIFT_F2, true},
      {"U", "U", false, key::SHIFT_F2, false},
      {"Esc", keys::ESC, false, key::ESC, true},
      {"Enter", keys::ENTER, false, key::ENTER, false},
      {"letter", "a", false, 'a', false},
      {"letter after a cursor change", "a", true, 'A', false},
      {"scan code after a cursor change", keys::extended('H'), true, 'H', true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from the opposite flag and from a code that none of the cases expects, so a
    // readKeyCode that left either field unwritten would fail.
    k.lastKey() = {99, !c.special};
    // Cleared for each case, so that the hideCursor call decides whether a typed 'a' comes back as
    // 'A'.
    rig.platform.bios.keyboardFlags = 0;
    if (c.capsForced) hideCursor(k);
    rig.type(c.typed);
    readKeyCode(k);
    EXPECT_EQ(k.lastKey().code, c.code);
    EXPECT_EQ(k.lastKey().special, c.special);
    // For an extended key, a byte left here would be its scan code, which the next read would take
    // for an ordinary character.
    EXPECT_EQ(rig.console.keysLeft(), 0u);
  }
}

TEST(MessageTables, KeepTheProgramsOwnSpellings) {
  EXPECT_EQ(confirmMessage(CONFIRM_FILE_EXISTS), "Ce fichier existe déja.");
  EXPECT_EQ(confirmMessage(CONFIRM_PLEASE_CONFIRM), "Veuillez confirmer (O/N) : ");
  EXPECT_EQ(errorMessage(ERROR_NO_TRAJECTORY), "Il n'ya pas de trajectoire en cours.");
  EXPECT_EQ(errorMessage(ERROR_ON_FIRST_POINT), "Vous êtes déja sur premier point.");
  EXPECT_EQ(errorMessage(ERROR_OPEN_LIMIT), "Vous avez atteint la limite d'ouverture de la pince.");
  EXPECT_EQ(confirmMessage(ConfirmMessage{0}), "");
}

// The two messages are joined by a blank and centred in 77 of the 78 columns. The second case has
// 31 + 1 + 27 = 59 characters, so (77 - 59) / 2 = 9 blanks go on either side in the message colour
// and the last column stays plain. The first has 76 characters, which leaves no blank to share
// out.
TEST_F(ScreenTest, ConfirmationLinesAreCentredOnRow21) {
  const struct {
    ConfirmMessage a;
    std::string row21;  // columns 2-79
    std::string colours;
  } cases[] = {
      {CONFIRM_ERASE_TRAJECTORY,
       "Attention! La trajectoire en cours sera effacée. Veuillez confirmer (O/N) :   ",
       std::string(76, 'W') + ".."},
      {CONFIRM_END_PROGRAM,
       std::string(9, ' ') +
           "Attention! Sortie du programme. Veuillez confirmer (O/N) : " + std::string(10, ' '),
       std::string(77, 'W') + "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a);
    drawFrame(k);
    // Puts text into rows 20 and 22, so that finding them blank afterwards proves the question
    // clears more than its own line.
    showBar(k, BAR_MAIN_MENU);
    // Has to be queued beforehand for the call to return. The answer is not echoed: the expected
    // row stays blank after the colon.
    rig.type("N");
    askConfirmation(k, c.a, CONFIRM_PLEASE_CONFIRM);
    EXPECT_EQ(barRow(21), c.row21);
    EXPECT_EQ(barColours(21), c.colours);
    EXPECT_EQ(barRow(20), std::string(78, ' '));
    EXPECT_EQ(barRow(22), std::string(78, ' '));
    expectColoursRestored();
  }
}

// The keys in ignored must be read and dropped without ending the question. The answer comes back
// in the case typed, 'o' as 'o', so a caller has to accept both forms of the letter.
TEST_F(ScreenTest, OnlyOAndNAnswerAConfirmation) {
  const std::string ignored =
      keys::ESC + keys::ENTER + keys::f(1) + keys::f(2) + keys::f(6) + keys::f(10) + "x1 ";
  const struct {
    std::string answer;
    uint8_t code;
  } cases[] = {
      {"O", 'O'},
      {"o", 'o'},
      {"N", 'N'},
      {"n", 'n'},
      // Only the code byte counts: End's scan code reads as O.
      {keys::extended(key::END), 'O'},
  };
  for (const auto& c : cases) {
    // The Z is a marker: if it alone is left, the dialog has read the ignored keys and the answer
    // and nothing beyond.
    rig.type(ignored + c.answer + "Z");
    askConfirmation(k, CONFIRM_DELETE_POINT, CONFIRM_PLEASE_CONFIRM);
    EXPECT_EQ(k.lastKey().code, c.code);
    EXPECT_EQ(rig.console.keysLeft(), 1u) << "the key after the answer stays unread";
    rig.console.readByte();
  }
}

// The key that ends the wait stays in the queue, so the next readKeyCode gets F2 as if no message
// had come between.
TEST_F(ScreenTest, ErrorLineRingsAndLeavesTheKeyForTheScreen) {
  drawFrame(k);
  showBar(k, BAR_MAIN_MENU);
  rig.type(keys::f(2));
  int bells = screen.bellCount();
  uint64_t before = rig.clock.nowMicroseconds();
  showError(k, ERROR_NO_TRAJECTORY);
  EXPECT_EQ(rig.clock.nowMicroseconds(), before) << "a waiting key ends the wait at once";

  std::string line = " Il n'ya pas de trajectoire en cours. !!!";  // 41 characters
  std::string blanks(18, ' ');
  // The text is centred in 77 columns: (77 - 41) / 2 = 18 blanks on either side, coloured like the
  // text, and one plain column at the end.
  EXPECT_EQ(barRow(21), blanks + line + blanks + " ");
  EXPECT_EQ(barColours(21), std::string(77, 'W') + ".");
  EXPECT_EQ(barRow(20), std::string(78, ' '));
  EXPECT_EQ(screen.bellCount(), bells + 1);
  expectColoursRestored();

  // Both bytes of F2 must remain; with one gone, its scan code would pass for a character.
  EXPECT_EQ(rig.console.keysLeft(), 2u);
  readKeyCode(k);
  EXPECT_EQ(k.lastKey().code, key::F2);
  EXPECT_TRUE(k.lastKey().special);
}

// With the leading blank and the signs the line has 57 characters, so (77 - 57) / 2 = 10 blanks
// precede it; the 11 after it include the plain last column.
TEST_F(ScreenTest, LongestErrorStillFitsTheMessageLine) {
  rig.type("x");
  showError(k, ERROR_WRIST_LIMIT);
  EXPECT_EQ(barRow(21), std::string(10, ' ') +
                            " Vous avez atteint la limite de rotation de la pince. !!!" +
                            std::string(11, ' '));
}

// One number entry: keys, field and outcome. The width counts characters, a minus included, and a
// field ends by itself once it is full. The bounds are inclusive: 999 is taken with a max of 999.
struct EntryCase {
  const char* name;
  std::string typed;
  int width;
  int16_t min, max, before;
  int16_t after;
  // Enter, Esc or, where the field filled up, its last character: 0999 in a field of four ends on
  // '9'.
  uint8_t endKey;
  // Bytes the entry did not read. A full field that is accepted leaves a following Enter behind,
  // hence the 1 in that case.
  size_t keysLeft = 0;
};

// A value is checked on Enter or when the field is full; one out of bounds is dropped and the
// field offered again. With width 4 and max 999, 1234 is refused at its fourth digit, then 7 and
// Enter give 7. The check has to come before narrowing to 16 bits: 999999 would wrap to 16959,
// which lies within the bounds of the last case.
TEST_F(ScreenTest, EnterNumberStoresOnlyValuesWithinBounds) {
  // clang-format off
  const EntryCase cases[] = {
      // Pause field: 4 wide, 0..999.
      {.name = "digits then Enter", .typed = "12\r", .width = 4, .min = 0, .max = 999, .before = 5,
       .after = 12, .endKey = key::ENTER},
      {.name = "full field ends by itself, refused, then retyped", .typed = "12347\r", .width = 4,
       .min = 0, .max = 999, .before = 5, .after = 7, .endKey = key::ENTER},
      {.name = "full field accepted ends without Enter", .typed = "0999\r", .width = 4, .min = 0,
       .max = 999, .before = 5, .after = 999, .endKey = '9', .keysLeft = 1},
      {.name = "Enter alone gives 0", .typed = "\r", .width = 4, .min = 0, .max = 999, .before = 5,
       .after = 0, .endKey = key::ENTER},
      {.name = "Esc keeps the value", .typed = "12\x1b", .width = 4, .min = 0, .max = 999,
       .before = 5, .after = 5, .endKey = key::ESC},
      {.name = "letters and extended keys are ignored", .typed = "a" + keys::f(1) + "Z3\r",
       .width = 4, .min = 0, .max = 999, .before = 5, .after = 3, .endKey = key::ENTER},
      {.name = "Backspace removes the last character", .typed = "19\b2\r", .width = 4, .min = 0,
       .max = 999, .before = 5, .after = 12, .endKey = key::ENTER},
      {.name = "Backspace on an empty field does nothing", .typed = "\b\b4\r", .width = 4,
       .min = 0, .max = 999, .before = 5, .after = 4, .endKey = key::ENTER},
      {.name = "Backspace frees a place in a full field", .typed = "123\b45", .width = 4, .min = 0,
       .max = 9999, .before = 5, .after = 1245, .endKey = '5'},
      // Speed field: 3 wide, 1..99.
      {.name = "Enter alone is refused and the field offered again", .typed = "\r8\r", .width = 3,
       .min = 1, .max = 99, .before = 40, .after = 8, .endKey = key::ENTER},
      {.name = "Esc after a refusal keeps the previous speed", .typed = "0\r\x1b", .width = 3,
       .min = 1, .max = 99, .before = 40, .after = 40, .endKey = key::ESC},
      {.name = "above the bound is refused", .typed = "100099", .width = 3, .min = 1, .max = 99,
       .before = 40, .after = 99, .endKey = '9'},
      // Coordinate field: 6 wide, -400..400.
      {.name = "a leading minus", .typed = "-250\r", .width = 6, .min = -400, .max = 400,
       .before = 0, .after = -250, .endKey = key::ENTER},
      {.name = "minus only in first place", .typed = "1-2\r", .width = 6, .min = -400, .max = 400,
       .before = 0, .after = 12, .endKey = key::ENTER},
      {.name = "minus alone gives 0", .typed = "-\r", .width = 6, .min = -400, .max = 400,
       .before = 9, .after = 0, .endKey = key::ENTER},
      {.name = "a sign counts in the width", .typed = "-40000-4\r", .width = 6, .min = -400,
       .max = 400, .before = 0, .after = -4, .endKey = key::ENTER},
      {.name = "beyond 16 bits is refused, not wrapped", .typed = "9999991\r", .width = 6,
       .min = -32768, .max = 32767, .before = 0, .after = 1, .endKey = key::ENTER},
  };
  // clang-format on
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Set although digits and Enter are not special keys, to show that enterNumber leaves the flag
    // alone. After an entry, special therefore says nothing about the key that ended it.
    k.lastKey().special = true;
    rig.type(c.typed);
    int16_t value = c.before;
    enterNumber(k, value, 23, 20, c.width, c.min, c.max);
    EXPECT_EQ(value, c.after);
    EXPECT_EQ(k.lastKey().code, c.endKey);
    EXPECT_TRUE(k.lastKey().special) << "only the code is set";
    EXPECT_EQ(rig.console.keysLeft(), c.keysLeft);
    EXPECT_EQ(screen.cursorShape(), (CursorShape{31, 0}));
    expectColoursRestored();
    while (rig.console.keysLeft() > 0) rig.console.readByte();
  }
}

// The field as it stands while the entry waits for the next key: the field
// spans column .. column + width, the typed characters end one column
// before the cursor.
TEST_F(ScreenTest, EnterNumberShowsTypedCharactersRightAligned) {
  const struct {
    const char* name;
    std::string typed;
    int column, width;
    const char* field;  // columns column .. column + width
  } cases[] = {
      {"nothing typed", "", 23, 4, "     "},
      {"one digit", "1", 23, 4, "   1 "},
      {"two digits", "12", 23, 4, "  12 "},
      {"after Backspace", "123\b", 23, 4, "  12 "},
      {"Backspace to empty", "1\b", 23, 4, "     "},
      {"refused full field restarts blank", "1234", 23, 4, "     "},
      {"refused Enter restarts blank", "0\r", 49, 3, "    "},
      {"speed field", "42", 49, 3, " 42 "},
      {"minus", "-3", 6, 6, "    -3 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearWindow(k, WINDOW_BAR);
    rig.type(c.typed);
    int16_t value = 77;
    // Chosen so that both refusal cases apply: 1234 exceeds 999, and 0 falls below the minimum of
    // 1.
    int16_t max = c.width == 3 ? 99 : 999;
    // The entry asks for one more key than was queued and the console throws. That stops it in the
    // middle, with the screen as the user would see it.
    EXPECT_THROW(enterNumber(k, value, c.column, 20, c.width, 1, max), HeadlessKeysExhausted);
    // One cell more than the width, for the cursor: with column 23 and width 4 the block covers 23
    // to 27, the digits of 12 stand in 25 and 26, and the cursor in 27.
    int length = c.width + 1;
    EXPECT_EQ(text(20, c.column, length), c.field);
    EXPECT_EQ(colours(20, c.column - 1, length + 2), "." + std::string(length, '#') + ".");
    EXPECT_EQ(screen.cursorScreenColumn(), c.column + c.width);
    EXPECT_EQ(screen.cursorScreenRow(), 20);
    EXPECT_EQ(screen.cursorShape(), (CursorShape{11, 12}));
    // Neither typed digits nor a refused value may reach the variable before an entry is accepted.
    EXPECT_EQ(value, 77);
  }
}

TEST_F(ScreenTest, PauseEntryStoresIntoTheCurrentPointAndReportsF1) {
  k.trajectory.currentPoint = 3;
  k.trajectory.points[3].pause = 9;
  k.dialog.pauseEntry = 9;
  rig.type("25\r");
  enterPause(k, k.trajectory.current().pause);
  EXPECT_EQ(k.dialog.pauseEntry, 25);
  EXPECT_EQ(k.trajectory.points[3].pause, 25);
  EXPECT_EQ(k.trajectory.points[0].pause, 0);
  EXPECT_EQ(k.lastKey().code, key::F1);
  EXPECT_EQ(text(20, 23, 5), "  25 ");

  // Esc leaves the entry as it was but still copies it and reports F1.
  k.dialog.pauseEntry = 4;
  rig.type("7" + keys::ESC);
  enterPause(k, k.trajectory.current().pause);
  // The point held 25 and now holds 4: Esc drops the typed 7, then the old entry is copied over
  // the point. A caller has to load pauseEntry from the point beforehand, or Esc changes the
  // pause.
  EXPECT_EQ(k.trajectory.points[3].pause, 4);
  EXPECT_EQ(k.lastKey().code, key::F1);
}

TEST_F(ScreenTest, SpeedEntryStoresIntoTheCurrentPointAndReportsF2) {
  k.trajectory.currentPoint = 2;
  k.dialog.speedEntry = 10;
  // Refused twice: nothing typed, then 150 filling the field.
  rig.type(std::string("\r") + "150" + "15\r");
  // The lone Enter counts as 0, below the minimum, and 150 is refused at its third digit, so 15
  // starts in an empty field.
  enterSpeed(k, k.trajectory.current().speed);
  EXPECT_EQ(k.dialog.speedEntry, 15);
  EXPECT_EQ(k.trajectory.points[2].speed, 15);
  EXPECT_EQ(k.lastKey().code, key::F2);
  EXPECT_EQ(rig.console.keysLeft(), 0u);
}

// A value shown in a bar and the same value typed end in the same column.
TEST_F(ScreenTest, ShownValuesLineUpWithTheirEntryFields) {
  // Pointers to the functions and to the entry they share let one loop body serve both fields. The
  // pause field starts at column 23 with width 4, so its digits end at 26; speed starts at 49 with
  // width 3 and ends at 51.
  const struct {
    const char* name;
    void (*show)(Ui&);
    void (*enter)(Ui&, int16_t&);
    int16_t DialogState::*entry;
    int firstColumn, lastColumn;
  } cases[] = {
      {"pause", showPauseValue, enterPause, &DialogState::pauseEntry, 24, 26},
      {"speed", showSpeedValue, enterSpeed, &DialogState::speedEntry, 49, 51},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    showBar(k, BAR_JOG);
    k.dialog.*c.entry = 7;
    c.show(k);
    EXPECT_EQ(text(20, c.firstColumn, 3), "  7");
    EXPECT_EQ(colours(20, c.firstColumn, 3), "###");
    EXPECT_EQ(screen.cursorShape(), (CursorShape{31, 31}));
    EXPECT_EQ(rig.platform.bios.keyboardFlags, 0x60);
    expectColoursRestored();

    rig.type("42\r");
    int16_t stored = 0;
    c.enter(k, stored);
    EXPECT_EQ(text(20, c.lastColumn - 1, 2), "42");
    // Set by hand, so that what is shown next does not depend on what the typing stored.
    k.dialog.*c.entry = 42;
    c.show(k);
    EXPECT_EQ(text(20, c.lastColumn - 1, 2), "42");
  }
}

}  // namespace
}  // namespace korva
