// The main menu, its refusals, the choice screens before a mode, and the
// end of the program.
#include "app/main_menu.h"

#include <gtest/gtest.h>

#include <string>

#include "case_table.h"
#include "screen_runner.h"

namespace korva {
namespace {

using test::ScreenRunner;

const std::string MENU_TITLE = "M E N U   P R I N C I P A L";
const std::string NO_TRAJECTORY = "Il n'ya pas de trajectoire en cours. !!!";
const std::string END_QUESTION = "Attention! Sortie du programme. Veuillez confirmer (O/N) :";
const std::string ERASE_QUESTION =
    "Attention! La trajectoire en cours sera effacée. Veuillez confirmer (O/N) :";

// Splash key (keep the card), then the automatic reference: the main menu.
const std::string TO_MAIN_MENU = keys::ENTER + keys::f(1);

// Looks for the text anywhere in the row, so a check does not depend on the column; rows count
// from 1, as the loop over 1 to 25 further down shows.
bool shows(const ScreenRunner& b, int row, const std::string& text) {
  return b.row(row).find(text) != std::string::npos;
}

// The main menu called on its own, over a trajectory of the given points.
struct MenuBench : ScreenRunner {
  // The speed delay 1234 is a marker. A count of 20000 at speed 10 gives 670, so a test can tell
  // from the driver whether the menu computed the delay again or left it alone.
  explicit MenuBench(int16_t points = 0) {
    k.trajectory.pointCount = points;
    k.startup.calibrationCount = 20000;
    k.driver.configureDriver(MOTOR_CARD_PORT, 1234);
  }
  // Runs the menu alone, with no splash or reference before it, until it asks for a key after the
  // typed ones have run out. The checks then see the screen as it was left at that moment.
  void menu(const std::string& keys) {
    type(keys);
    runUntilKeysEnd(mainMenu);
  }
};

TEST(MainMenu, RefusesTheModesThatNeedATrajectory) {
  for (int f : {2, 3, 6}) {
    SCOPED_TRACE(f);
    ScreenRunner b;
    // TO_MAIN_MENU is needed here because run starts the whole program. The refused mode shows its
    // error, and the final x is there to dismiss it.
    b.type(TO_MAIN_MENU + keys::f(f) + "x");
    // -1 means that the program was still waiting for a key when the typed ones ran out; a program
    // that ends gives its exit code instead, such as 0 after a confirmed Esc.
    EXPECT_EQ(b.run(), -1);
    EXPECT_TRUE(b.console.showedMessage(NO_TRAJECTORY));
    EXPECT_EQ(b.rig.screen.bellCount(), 1);
    // The letter that dismissed the error was read by the menu, drawn again.
    EXPECT_EQ(b.console.keysLeft(), 0u);
    EXPECT_TRUE(shows(b, 2, MENU_TITLE));
    EXPECT_TRUE(shows(b, 20, "F1 │ Apprentissage"));
  }
}

TEST(MainMenu, TheKeyThatDismissesTheErrorActsOnTheMenu) {
  ScreenRunner b;
  b.type(TO_MAIN_MENU + keys::f(2) + keys::f(1));
  EXPECT_EQ(b.run(), -1);
  EXPECT_TRUE(b.console.showedMessage(NO_TRAJECTORY));
  // F1 started the teaching: no confirmation without a trajectory.
  EXPECT_FALSE(b.console.showedMessage(ERASE_QUESTION));
  EXPECT_TRUE(shows(b, 2, "A P P R E N T I S S A G E"));
  EXPECT_TRUE(shows(b, 20, "F1 │ Pause :"));
}

TEST(MainMenu, IgnoresCharactersAndRedrawsOnOtherExtendedKeys) {
  // The semicolon is in the first row on purpose: its character code, 0x3B, is also the scan code
  // of F1, so a menu that mixed up plain and extended keys would start the teaching.
  const struct {
    const char* name;
    std::string keys;
    bool redrawn;
  } cases[] = {
      {"letters and digits", "ab1;", false},
      {"F7", keys::f(7), true},
      {"an arrow", keys::extended(key::UP), true},
  };
  test::forEachRow(cases, [&](const auto& c) {
    SCOPED_TRACE(c.name);
    MenuBench b;
    b.menu(c.keys);
    // The screen as shown at each key read: the first after the drawing,
    // the last when the keys ran out.
    const auto& shown = b.console.shown;
    // With a single recorded screen, front and back would be the same entry, and the rows that
    // expect no redrawing would pass without testing anything.
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown.back().version != shown.front().version, c.redrawn);
    EXPECT_TRUE(shows(b, 2, MENU_TITLE));
  });
}

TEST(MainMenu, EscAsksBeforeTheEndAndOnlyOEnds) {
  ScreenRunner stays;
  stays.type(TO_MAIN_MENU);
  // The first Esc opens the question; the second Esc and F1 must not answer it, and N declines. If
  // the second Esc closed the question, F1 would reach the menu and open the teaching, whose title
  // would replace the menu's.
  stays.typeWhenAsked(keys::ESC + keys::ESC + keys::f(1) + "N");
  EXPECT_EQ(stays.run(), -1);
  EXPECT_TRUE(stays.console.showedMessage(END_QUESTION));
  EXPECT_TRUE(shows(stays, 2, MENU_TITLE));

  ScreenRunner ends;
  ends.type(TO_MAIN_MENU);
  // The answer is accepted in lower case here, and the erasing tests below give it as a capital O.
  ends.typeWhenAsked(keys::ESC + "o");
  EXPECT_EQ(ends.run(), 0);
  EXPECT_EQ(ends.console.keysLeft(), 0u);
  // The end leaves nothing behind: all 25 rows are blank, the cursor has a visible shape again,
  // and the keyboard flags are back to 0.
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(ends.row(row), std::string(80, ' ')) << row;
  EXPECT_EQ(ends.rig.screen.cursorShape(), (CursorShape{11, 12}));
  EXPECT_EQ(ends.platform.bios.keyboardFlags, 0);
  EXPECT_FALSE(ends.console.fullScreen());
}

TEST(MainMenu, TeachingOverATrajectoryAsksBeforeErasing) {
  // Each value set here differs from what a new trajectory gets, so a partial erase after the
  // refusal would show: speed 50 against 10, loop point 2 against 0, delay 1234 against 670.
  MenuBench kept(3);
  kept.k.trajectory.speedSetting = 50;
  kept.k.trajectory.loopPoint = 2;
  kept.menu(keys::f(1) + "n");
  EXPECT_TRUE(kept.console.showedMessage(ERASE_QUESTION));
  EXPECT_EQ(kept.k.trajectory.pointCount, 3);
  EXPECT_EQ(kept.k.trajectory.speedSetting, 50);
  EXPECT_EQ(kept.k.trajectory.loopPoint, 2);
  EXPECT_EQ(kept.k.driver.speedDelay(), 1234);
  EXPECT_TRUE(shows(kept, 2, MENU_TITLE));

  MenuBench erased(3);
  erased.k.trajectory.speedSetting = 50;
  erased.k.trajectory.loopPoint = 2;
  erased.menu(keys::f(1) + "O");
  EXPECT_EQ(erased.k.trajectory.speedSetting, 10);
  EXPECT_EQ(erased.k.trajectory.loopPoint, 0);
  // The delay follows the speed that the erase put back: 20000 / 300 is 66.67, rounded to 67,
  // times speed 10 gives 670.
  EXPECT_EQ(erased.k.driver.speedDelay(), 670);
  EXPECT_TRUE(shows(erased, 20, "F1 │ Pause :"));  // teaching
}

TEST(MainMenu, CartesianTeachingOverATrajectoryTeachesAfterTheAnswer) {
  MenuBench b(3);
  // Both flags are needed for the teaching mode to be offered at all. Without them F2 would not be
  // read as the choice of Cartesian teaching.
  b.k.startup.sensorsAvailable = true;
  b.k.startup.referenceFileFound = true;
  b.k.trajectory.loopPoint = 2;
  std::string target;
  for (const char* v : {"250", "0", "135", "0", "0", "0"}) target += v + keys::ENTER;
  // The order of the keys is the order of the screens: F1 opens the mode choice, F2 takes
  // Cartesian, O confirms the erasing, the six values enter one target, and Esc goes back to the
  // menu.
  b.menu(keys::f(1) + keys::f(2) + "O" + target + keys::ESC);

  EXPECT_TRUE(b.k.menu.cartesianTeaching);
  EXPECT_EQ(b.k.trajectory.loopPoint, 0);
  // One point, not four: the three old ones were dropped before the new one was stored. The first
  // taught point is at index 1, not 0.
  EXPECT_EQ(b.k.trajectory.pointCount, 1);
  EXPECT_EQ(b.k.trajectory.points[1].steps, (AxisSteps{-2761, 4609, -8203, 0, 0, 0}));
  EXPECT_EQ(b.k.trajectory.points[1].x, 250);
  EXPECT_TRUE(shows(b, 2, MENU_TITLE));
}

TEST(MainMenu, PlaybackFollowsTheInputOutputChoiceUnlessEsc) {
  MenuBench plays(2);
  plays.menu(keys::f(3) + keys::f(2));
  EXPECT_FALSE(plays.k.ioProgram.withIO);
  EXPECT_TRUE(shows(plays, 2, "R E S T I T U T I O N"));

  MenuBench back(2);
  // Esc at the choice must give up the playback as well, not start it with the previous setting.
  back.menu(keys::f(3) + keys::ESC);
  EXPECT_TRUE(shows(back, 2, MENU_TITLE));
  EXPECT_TRUE(shows(back, 20, "F1 │ Apprentissage"));
}

TEST(MainMenu, EscInsideAModeReturnsToTheMenu) {
  const struct {
    const char* name;
    std::string keys;
  } cases[] = {
      {"reference choice", keys::f(5) + keys::ESC},
      {"I/O programs", keys::f(6) + keys::ESC},
      {"I/O choice of F2", keys::f(2) + keys::ESC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A trajectory of two points gets F2 and F6 past the refusal, so that Esc is read inside the
    // mode and not by the error message.
    MenuBench b(2);
    b.k.startup.sensorsAvailable = true;
    b.menu(c.keys);
    EXPECT_EQ(b.console.keysLeft(), 0u);
    EXPECT_TRUE(shows(b, 2, MENU_TITLE));
    EXPECT_TRUE(shows(b, 22, "F4 │ Lit/Sauve"));
  }
}

TEST(IoProgramMenu, DrawsItsScreenInAFreshFrameAndIgnoresOtherKeys) {
  MenuBench b(2);
  b.type("x" + keys::f(9));
  b.runUntilKeysEnd(ioProgramMenu);
  EXPECT_TRUE(shows(b, 2, "E N T R E E   /   S O R T I E"));
  EXPECT_TRUE(shows(b, 22, "F1 │ Editer un texte"));
  EXPECT_TRUE(shows(b, 22, "F2 │ Compiler un texte"));
  EXPECT_EQ(b.rig.screen.text(1, 1, 3), "╔══");
}

TEST(InputOutputChoice, SetsWithIoOrKeepsItOrLeaves) {
  // F1 starts from false and F2 from true, so a choice that left withIO untouched would fail. F5
  // runs from both values to show that it keeps either. Esc also keeps the value but returns
  // false, which tells the caller not to start.
  const struct {
    const char* name;
    std::string keys;
    bool before;
    bool starts;
    bool after;
  } cases[] = {
      {"F1", keys::f(1), false, true, true},
      {"F2", keys::f(2), true, true, false},
      {"F5 keeps a previous with", keys::f(5), true, true, true},
      {"F5 keeps a previous without", keys::f(5), false, true, false},
      {"characters are ignored", "a" + keys::ENTER + keys::f(1), false, true, true},
      {"Esc", keys::ESC, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenRunner b;
    b.k.ioProgram.withIO = c.before;
    b.type(c.keys);
    EXPECT_EQ(chooseInputOutput(b.k), c.starts);
    EXPECT_EQ(b.k.ioProgram.withIO, c.after);
    EXPECT_EQ(b.console.keysLeft(), 0u);
    EXPECT_TRUE(shows(b, 22, "F1 │ Avec les E/S"));
  }
}

TEST(TeachingModeChoice, IsOfferedOnlyWithPositionFileAndSensors) {
  // An extended key is typed as two characters, so an unread F2 leaves 2. The plain < in the first
  // row has the code 0x3C, the scan code of F2, and must still be ignored.
  const struct {
    const char* name;
    bool referenceFileFound;
    bool sensorsAvailable;
    std::string keys;
    bool cartesian;
    size_t keysLeft;
  } cases[] = {
      {"F2 after ignored keys", true, true, keys::ESC + "x<" + keys::f(2), true, 0},
      {"F1", true, true, keys::f(1), false, 0},
      {"without POSITION.INI", false, true, keys::f(2), false, 2},
      {"with the parallel port", true, false, keys::f(2), false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenRunner b;
    b.k.startup.referenceFileFound = c.referenceFileFound;
    b.k.startup.sensorsAvailable = c.sensorsAvailable;
    // Starts from the opposite of the expected value, so the function has to set the mode itself,
    // even in the rows where it returns without asking.
    b.k.menu.cartesianTeaching = !c.cartesian;
    b.type(c.keys);
    chooseTeachingMode(b.k);
    EXPECT_EQ(b.k.menu.cartesianTeaching, c.cartesian);
    EXPECT_EQ(b.k.lastKey().code, key::NONE);
    EXPECT_EQ(b.console.keysLeft(), c.keysLeft);
    // The keys left also tell whether the choice was offered: 0 means that it was drawn and read a
    // key, 2 that neither happened.
    EXPECT_EQ(shows(b, 21, "F2 │ Mode cartésien"), c.keysLeft == 0);
  }
}

}  // namespace
}  // namespace korva
