/*
 * Drives the compile command from the typed file name to the last wait for Enter, and checks both
 * the screen and the directive table it leaves. A key typed before the name prompt is dropped, so
 * an observer hands over the keys once the program waits for them. The last test goes through the
 * menu, where the outcome also sets programLoaded.
 */
#include "ioprog/compile_command.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "app/main_menu.h"
#include "screen/status_line.h"
#include "screen_runner.h"

namespace korva {
namespace {

using test::ScreenRunner;

constexpr int16_t LAST_POINT = 4;
const std::string CONTINUE = "    <──┘ pour continuer ... ";

// The status line inside the frame, as shown.
std::string status(const ScreenRunner& b) {
  // Columns 1 and 80 belong to the frame, which leaves 78 characters from column 2.
  return b.rig.screen.text(STATUS_ROW, 2, 78);
}

std::string padded(std::string text, size_t width) {
  // Widths count characters; the texts here hold two-byte letters at most.
  size_t chars = 0;
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  // The text must not be longer than width: the subtraction is unsigned and would wrap round to a
  // huge count.
  text.append(width - chars, ' ');
  return text;
}

// Each batch of keys is typed when the program waits for a key and none is
// left, as a user types after seeing the screen: a key typed ahead of the
// name prompt would be dropped there.
void typeWhenAsked(ScreenRunner& b, std::deque<std::string> batches) {
  // The observer is called after this function has returned, so it shares ownership of the
  // batches. b is captured by reference only and must outlive the run.
  auto later = std::make_shared<std::deque<std::string>>(std::move(batches));
  b.platform.addObserver({.waitingForKey = [&b, later] {
    // Hands over one batch for each wait that finds the queue empty, which keeps the batches in
    // step with the prompts.
    if (b.console.keysLeft() == 0 && !later->empty()) {
      b.type(later->front());
      later->pop_front();
    }
  }});
}

// Runs the compile command with keys that end before its last Enter, so the
// screen is seen as the user sees it at the end.
void compileUntilTheLastWait(ScreenRunner& b, const std::string& name) {
  typeWhenAsked(b, {name + keys::ENTER});
  b.runUntilKeysEnd([](Korva& k) { compileProgram(k, k.directives, LAST_POINT); });
}

TEST(CompileCommand, ListsTheTextWithItsErrorsAndTheCount) {
  ScreenRunner b;
  b.rig.writeFile("prog.txt", ".1 [ TEMPO 1 ]\n.2 [ TEMPO x ]\n");
  compileUntilTheLastWait(b, "PROG.TXT");
  EXPECT_EQ(b.rig.screen.text(2, 12, 55),
            " C O M P I L A T E U R    D E    T R A J E C T O I R E ");
  EXPECT_EQ(b.rig.screen.text(4, 2, 78), padded("  1 : .1 [ TEMPO 1 ]", 78));
  EXPECT_EQ(b.rig.screen.text(5, 2, 78), padded("  2 : .2 [ TEMPO x ]", 78));
  // The caret stands just after the x: 6 characters of line number plus the 12 of ".2 [ TEMPO x"
  // make the 18 blanks.
  EXPECT_EQ(b.rig.screen.text(6, 2, 78),
            padded(std::string(18, ' ') + "^ -- Erreur : Valeur de tempo manquante ", 78));
  EXPECT_EQ(b.rig.screen.text(7, 2, 78), padded("   1 erreur(s) détectée(s) ", 78));
  EXPECT_EQ(status(b), padded("Trajectoire non chargée " + CONTINUE, 78));
  // Column 79 is the last one inside the frame, well past the text, so the bar's colours must fill
  // the whole line. Note that at takes the column first, text the row first.
  const Cell& bar = b.rig.screen.at(79, STATUS_ROW);
  EXPECT_EQ(bar.foreground(), 0);
  EXPECT_EQ(bar.background(), 7);
  // A single error keeps the whole text out, even the correct directive of point 1.
  EXPECT_FALSE(holdsProgram(b.k.directives));
}

TEST(CompileCommand, CompiledTextIsLoaded) {
  ScreenRunner b;
  b.rig.writeFile("prog.txt", ".1 [ S1 ]\n");
  b.k.directives[3].defined = true;  // a previous program, replaced
  // The first Enter ends the name, the second answers the wait after the listing; without it the
  // command would not return.
  typeWhenAsked(b, {"prog.txt" + keys::ENTER + keys::ENTER});
  EXPECT_TRUE(compileProgram(b.k, b.k.directives, LAST_POINT));
  EXPECT_TRUE(b.k.directives[1].defined);
  EXPECT_FALSE(b.k.directives[3].defined);
}

TEST(CompileCommand, StatusSaysLoadedAndTheLongListingShowsItsEnd) {
  ScreenRunner b;
  std::string text;
  // Five points of four lines each give the 20 numbered lines.
  for (int p = 0; p <= LAST_POINT; ++p) text += "." + std::to_string(p) + " [ TEMPO 1 ]\n\n\n\n";
  b.rig.writeFile("prog.txt", text);
  compileUntilTheLastWait(b, "prog.txt");
  EXPECT_EQ(status(b), padded("Trajectoire chargée " + CONTINUE, 78));
  // 20 numbered lines, the count and the new line after it in a window of
  // 15 rows.
  EXPECT_EQ(b.rig.screen.text(18, 2, 78), std::string(78, ' '));
  EXPECT_EQ(b.rig.screen.text(17, 2, 78), padded("   0 erreur(s) détectée(s) ", 78));
  EXPECT_EQ(b.rig.screen.text(16, 2, 78), padded(" 20 : ", 78));
  EXPECT_EQ(b.rig.screen.text(4, 2, 78), padded("  8 : ", 78));
}

TEST(CompileCommand, AsksForTheNameOnTheStatusLine) {
  ScreenRunner b;
  // No Enter follows, so the run stops with the name still being typed.
  typeWhenAsked(b, {"AB" + keys::BACKSPACE + "C"});
  b.runUntilKeysEnd([](Korva& k) { compileProgram(k, k.directives, LAST_POINT); });
  EXPECT_EQ(status(b), padded(" Nom de la trajectoire à compiler : AC", 78));
}

// The name stops at the frame: nothing wraps onto the next row.
TEST(CompileCommand, ANameLongerThanTheLineStopsAtItsEnd) {
  const std::string prompt = " Nom de la trajectoire à compiler : ";
  ScreenRunner b;
  typeWhenAsked(b, {std::string(300, 'A')});
  b.runUntilKeysEnd([](Korva& k) { compileProgram(k, k.directives, LAST_POINT); });
  // The prompt is 36 characters wide, leaving 42 for the name. Its size() would give 37, because
  // the à takes two bytes.
  EXPECT_EQ(status(b), prompt + std::string(78 - 36, 'A'));
  // The frame's right edge looks the same on the row above, so an equal cell means it was not
  // overwritten.
  EXPECT_EQ(b.rig.screen.text(STATUS_ROW, 80, 1), b.rig.screen.text(STATUS_ROW - 1, 80, 1));
  EXPECT_EQ(b.rig.screen.text(STATUS_ROW + 1, 1, 80).find('A'), std::string::npos);
}

TEST(CompileCommand, RefusesAnEmptyNameAndAFileItCannotRead) {
  const struct {
    const char* name;
    std::string typed;
    std::string message;
  } cases[] = {
      {"empty name", "", " Nom de fichier incorrect "},
      {"no base: a host's hidden file", ".TXT", " Nom de fichier incorrect "},
      {"missing file", "NOPE.TXT", " Impossible d'ouvrir le fichier NOPE.TXT"},
      {"folder", "DIR", " Impossible d'ouvrir le fichier DIR"},
      {"more than the editor holds", "HUGE.TXT", " Fichier trop grand : HUGE.TXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenRunner b;
    std::filesystem::create_directory(b.rig.scratch.path() / "dir");
    // This file exists and would compile, so the refusal of ".TXT" must come from the name itself.
    b.rig.writeFile(".TXT", ".2 [ S1 ]\n");
    b.rig.writeFile("huge.txt", "");
    // 100 GiB without writing them: the file is only extended.
    std::filesystem::resize_file(b.rig.scratch.path() / "huge.txt", uintmax_t{100} << 30);
    // A mark from an earlier program, which every refusal must leave in place.
    b.k.directives[2].defined = true;
    compileUntilTheLastWait(b, c.typed);
    EXPECT_EQ(status(b), padded(c.message + CONTINUE, 78));
    EXPECT_TRUE(b.k.directives[2].defined);
  }
}

TEST(CompileCommand, RefusalReturnsFalseWithTheTableUntouched) {
  ScreenRunner b;
  b.k.directives[2].defined = true;
  typeWhenAsked(b, {"NOPE.TXT" + keys::ENTER + keys::ENTER});
  EXPECT_FALSE(compileProgram(b.k, b.k.directives, LAST_POINT));
  EXPECT_TRUE(b.k.directives[2].defined);
  // The message is wiped from the status line once its Enter has been given.
  EXPECT_EQ(status(b), std::string(78, ' '));
}

TEST(CompileCommand, AKeyTypedAheadIsDropped) {
  ScreenRunner b;
  b.rig.writeFile("p", ".1 [ S1 ]\n");
  // All keys are queued before the command starts, yet only the F5 is dropped: the name and both
  // Enters still arrive.
  b.type(keys::f(5) + "p" + keys::ENTER + keys::ENTER);
  EXPECT_TRUE(compileProgram(b.k, b.k.directives, LAST_POINT));
  EXPECT_EQ(b.console.keysLeft(), 0u);
}

TEST(IoProgramMenu, F2CompilesForTheTrajectoryAndSetsProgramLoaded) {
  ScreenRunner b;
  // Through the menu the trajectory sets the last allowed point, here 2, in place of LAST_POINT.
  b.k.trajectory.pointCount = 2;
  b.rig.writeFile("p", ".2 [ S1 ]\n");
  b.rig.writeFile("q", ".3 [ S1 ]\n");  // beyond the trajectory
  // F2 is typed directly because the menu reads it; the name has to wait for its prompt.
  b.type(keys::f(2));
  typeWhenAsked(b, {"p" + keys::ENTER + keys::ENTER});
  b.runUntilKeysEnd(ioProgramMenu);
  EXPECT_TRUE(b.k.ioProgram.programLoaded);
  b.type(keys::f(2));
  // The closing Esc leaves the menu, so this second call returns by itself.
  typeWhenAsked(b, {"q" + keys::ENTER + keys::ENTER + keys::ESC});
  ioProgramMenu(b.k);
  // A failed compile clears the flag that the first program had set.
  EXPECT_FALSE(b.k.ioProgram.programLoaded);
}

}  // namespace
}  // namespace korva
