// The built program in a real terminal (tmux): what it draws, the keys as a
// terminal sends them, and the normal terminal given back at the end.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>

#include "case_table.h"
#include "e2e/terminal_session.h"
#include "view/http_client.h"

namespace korva {
namespace {

using test::eventually;
using test::freeLoopbackPort;
using test::Launch;
using test::TerminalSession;
using test::tmuxAvailable;

class TerminalTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_F(TerminalTest, StartUpToMainMenuAndEndGivesTheNormalTerminalBack) {
  TerminalSession s(80, 25);
  ASSERT_SHOWN(s, "C O M M A N D E    D U    R O B O T");
  EXPECT_SHOWN(s, "P E D A G O G I Q U E");
  EXPECT_SHOWN(s, "* Sortie sur interface Quendravolisse ($280) *");
  EXPECT_SHOWN(s, "▄▄▄");
  EXPECT_TRUE(s.alternateScreen());
  // DOS red (4) is ANSI red (1): the red and blue bits are swapped.
  std::string coloured = s.screenWithColours();
  size_t box = coloured.find("╔");
  ASSERT_NE(box, std::string::npos) << coloured;
  EXPECT_NE(coloured.rfind("\x1b[31m", box), std::string::npos) << coloured;

  s.send("Enter");
  ASSERT_SHOWN(s, "I N I T I A L I S A T I O N");
  EXPECT_SHOWN(s, " F1 │ Automatique ");
  EXPECT_SHOWN(s, " F2 │ Manuelle ");
  EXPECT_SHOWN(s, " Esc│ Fin ");

  s.send("F1");
  ASSERT_SHOWN(s, "M E N U   P R I N C I P A L");

  s.send("Escape");
  ASSERT_SHOWN(s, "Sortie du programme.");
  s.send("O");
  ASSERT_SHOWN(s, "korva-exit 0");
  EXPECT_SHOWN(s, "tty: icanon echo");
  EXPECT_FALSE(s.alternateScreen());
  std::string normal = s.screen();
  // The lines printed before the full screen are there again, the menu is gone.
  EXPECT_NE(normal.find("Chargement KORVA.EXE ..."), std::string::npos) << normal;
  EXPECT_EQ(normal.find("M E N U"), std::string::npos) << normal;
}

// Row 25, which no DOS screen uses, holds the status row where the
// terminal has it.
TEST_F(TerminalTest, TheStatusRowIsTheTwentyFifthRow) {
  TerminalSession s(80, 25);
  ASSERT_SHOWN(s, "C O M M A N D E    D U    R O B O T");
  ASSERT_SHOWN(s, " sans nom  │  simulé");
  std::string screen = s.screen();
  while (!screen.empty() && screen.back() == '\n') screen.pop_back();
  EXPECT_EQ(screen.substr(screen.rfind('\n') + 1).rfind(" sans nom  │  simulé", 0), 0u) << screen;
}

TEST_F(TerminalTest, TooSmallTerminalEndsWithItsSize) {
  TerminalSession s(60, 20);
  ASSERT_SHOWN(s, "korva-exit 1");
  EXPECT_SHOWN(s,
               "KORVA: le terminal doit faire au moins 80 x 24 caractères (actuellement 60 x 20).");
  EXPECT_SHOWN(s, "tty: icanon echo");
  EXPECT_FALSE(s.alternateScreen());
}

TEST_F(TerminalTest, ShrinkingShowsTheSizeUntilEnlargedThenRedraws) {
  TerminalSession s(80, 25);
  ASSERT_SHOWN(s, "C O M M A N D E    D U    R O B O T");
  s.resize(70, 20);
  ASSERT_SHOWN(s, "Terminal trop petit : 70 x 20.");
  EXPECT_EQ(s.screen().find("C O M M A N D E"), std::string::npos) << s.screen();
  s.resize(80, 24);
  ASSERT_SHOWN(s, "C O M M A N D E    D U    R O B O T");
  EXPECT_EQ(s.screen().find("trop petit"), std::string::npos) << s.screen();
}

TEST_F(TerminalTest, TerminationSignalGivesTheTerminalBack) {
  TerminalSession s(80, 25);
  ASSERT_SHOWN(s, "C O M M A N D E    D U    R O B O T");
  ASSERT_TRUE(s.alternateScreen());
  pid_t pid = s.programPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  // The shell reports the signal: 128 + SIGTERM.
  ASSERT_SHOWN(s, "korva-exit 143");
  EXPECT_SHOWN(s, "tty: icanon echo");
  EXPECT_FALSE(s.alternateScreen());
}

// Keys up to the main menu: the splash, then the automatic initialisation.
void reachMainMenu(TerminalSession& s) {
  ASSERT_SHOWN(s, "C O M M A N D E    D U    R O B O T");
  s.send("Enter");
  ASSERT_SHOWN(s, " F1 │ Automatique ");
  s.send("F1");
  ASSERT_SHOWN(s, "M E N U   P R I N C I P A L");
}

TEST_F(TerminalTest, AByteThatIsNotUtf8IsALatin1KeyAndTheProgramGoesOn) {
  TerminalSession s(80, 25);
  ASSERT_SHOWN(s, "C O M M A N D E    D U    R O B O T");
  // é from a Latin-1 terminal leaves the splash as any key does; the arrow
  // after it is a key of its own.
  s.sendBytes("e9");
  s.send("Up");
  ASSERT_SHOWN(s, " F1 │ Automatique ");
  s.send("F1");
  ASSERT_SHOWN(s, "M E N U   P R I N C I P A L");
  EXPECT_EQ(s.screen().find("korva-exit"), std::string::npos) << s.screen();
}

TEST_F(TerminalTest, EscTypedTogetherWithTheNextKeyIsBothKeys) {
  TerminalSession s(80, 25);
  reachMainMenu(s);
  // Esc asks for the end, o confirms it: one write of the terminal.
  s.sendBytes("1b 6f");
  ASSERT_SHOWN(s, "korva-exit 0");
}

TEST_F(TerminalTest, EverySignalThatEndsTheProgramGivesTheTerminalBack) {
  test::forEachRow({SIGQUIT, SIGUSR1, SIGALRM, SIGPIPE, SIGRTMIN + 2}, [&](int signal) {
    TerminalSession s(80, 25);
    ASSERT_SHOWN(s, "C O M M A N D E    D U    R O B O T");
    ASSERT_TRUE(s.alternateScreen());
    pid_t pid = s.programPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, signal), 0);
    // The shell reports the signal as 128 + its number.
    ASSERT_SHOWN(s, "korva-exit " + std::to_string(128 + signal));
    EXPECT_SHOWN(s, "tty: icanon echo");
    EXPECT_FALSE(s.alternateScreen()) << signal;
    EXPECT_TRUE(s.flag("cursor_flag")) << signal;
    EXPECT_FALSE(s.flag("keypad_cursor_flag")) << signal;
  });
}

// Enter from the terminal, or from a page that holds the control token
// (the pendant): the program takes both alike.
struct EnterKey {
  const char* from;
  std::function<void(TerminalSession&)> press;
};

constexpr const char* VIEW_TOKEN = "terminal-test-token-0123456789";
constexpr const char* CONTROL_TOKEN = "terminal-test-control-9876543210";

int postEnter(uint16_t port) {
  const std::string host = "127.0.0.1:" + std::to_string(port);
  return test::roundTrip(port, test::requestText("POST", "/keys", host,
                                                 std::string("X-Korva-Token: ") + VIEW_TOKEN +
                                                     "\r\nX-Korva-Control: " + CONTROL_TOKEN +
                                                     "\r\nContent-Type: application/json\r\n",
                                                 R"({"keys":["Enter"]})"))
      .status;
}

TEST_F(TerminalTest, KeysWhileTheTerminalIsTooSmallAreDropped) {
  const uint16_t port = freeLoopbackPort();
  const EnterKey sources[] = {
      {"the terminal", [](TerminalSession& s) { s.send("Enter"); }},
      {"a page", [port](TerminalSession&) { EXPECT_EQ(postEnter(port), 204); }},
  };
  const Launch launch{"KORVA_VIEW=127.0.0.1:" + std::to_string(port) + " KORVA_VIEW_TOKEN=" +
                          VIEW_TOKEN + " KORVA_VIEW_CONTROL_TOKEN=" + CONTROL_TOKEN,
                      ""};
  test::forEachRow(sources, [&](const EnterKey& enter) {
    SCOPED_TRACE(enter.from);
    TerminalSession s(80, 25, launch);
    ASSERT_SHOWN(s, "C O M M A N D E    D U    R O B O T");
    s.resize(70, 20);
    ASSERT_SHOWN(s, "Terminal trop petit : 70 x 20.");
    // Enter would leave the splash, unseen.
    enter.press(s);
    s.resize(80, 25);
    ASSERT_SHOWN(s, "C O M M A N D E    D U    R O B O T");
    enter.press(s);
    ASSERT_SHOWN(s, " F1 │ Automatique ");
  });
}

// Keys from the terminal and from the page go into one queue, in the order
// they come: each moves the program one screen on.
TEST_F(TerminalTest, KeysFromThePageAndTheTerminalAreTakenInTheirOrder) {
  const uint16_t port = freeLoopbackPort();
  TerminalSession s(80, 25,
                    {"KORVA_VIEW=127.0.0.1:" + std::to_string(port) + " KORVA_VIEW_TOKEN=" +
                         VIEW_TOKEN + " KORVA_VIEW_CONTROL_TOKEN=" + CONTROL_TOKEN,
                     ""});
  ASSERT_SHOWN(s, "C O M M A N D E    D U    R O B O T");
  ASSERT_EQ(postEnter(port), 204);
  ASSERT_SHOWN(s, " F1 │ Automatique ");
  s.send("F1");
  ASSERT_SHOWN(s, "M E N U   P R I N C I P A L");
  s.send("Escape");
  ASSERT_SHOWN(s, "Sortie du programme.");
  s.sendBytes("6f");  // O: the terminal confirms, as the page could
  ASSERT_SHOWN(s, "korva-exit 0");
  EXPECT_EQ(postEnter(port), 0) << "the view ends with the program";
}

// A window shrunk and enlarged again while the program is busy comes back
// the same size, but the terminal has moved its rows meanwhile: the whole
// screen is drawn again once the program is free.
TEST_F(TerminalTest, ResizeDuringALongMoveRedrawsTheWholeScreen) {
  TerminalSession s(80, 25, {"KORVA_CLOCK=real", ""});
  ASSERT_SHOWN(s, "C O M M A N D E    D U    R O B O T");
  s.send("Enter");
  ASSERT_SHOWN(s, " F2 │ Manuelle ");
  s.send("F2");
  ASSERT_SHOWN(s, "Nb de pas : 100");
  s.send("+");
  ASSERT_SHOWN(s, "Nb de pas :1000");
  // A thousand steps of the base: a few seconds on the real clock.
  s.send("1");
  s.resize(80, 10);
  s.resize(80, 25);
  EXPECT_TRUE(s.waitUntil([](const std::string& shown) {
    return shown.starts_with("╔═") && shown.find("Axe 1    1000") != std::string::npos;
  })) << s.screen();
  EXPECT_NE(s.screen().find("║                         I N I T I A L I S A T I O N"),
            std::string::npos)
      << s.screen();
}

// F11 is \e[23~ where tmux runs, as in xterm; the Linux console sends the
// same for Shift-F1, which chooses the parallel port.
TEST_F(TerminalTest, F11IsShiftF1OnlyOnTheLinuxConsole) {
  const std::pair<const char*, std::string> cases[] = {
      {"xterm-256color", std::string("\x80\x02", 2)},  // the card at 640, as written at start
      {"linux", std::string("\x78\x03", 2)},           // the parallel port at 0x378
  };
  test::forEachRow(cases, [&](const auto& row) {
    const auto& [term, portFile] = row;
    TerminalSession s(80, 25, {std::string("TERM=") + term, ""});
    ASSERT_SHOWN(s, "C O M M A N D E    D U    R O B O T");
    s.send("F11");
    ASSERT_SHOWN(s, "I N I T I A L I S A T I O N");
    EXPECT_EQ(s.file("PORT.INI"), portFile) << term;
  });
}

struct RefusedStart {
  Launch launch;
  std::string line;
};

// Each refusal is one line on the terminal, before any port or file is
// touched: no trace, no PORT.INI.
TEST_F(TerminalTest, TerminalThatCannotRunTheProgramIsRefusedBeforeAnythingElse) {
  const RefusedStart cases[] = {
      {{"TERM=dumb", ""}, "KORVA: terminal inconnu ou inutilisable (TERM=dumb)."},
      {{"TERM=no-such-terminal", ""},
       "KORVA: terminal inconnu ou inutilisable (TERM=no-such-terminal)."},
      {{"", "</dev/null"},
       "KORVA: l'entrée standard n'est pas un terminal ; lancez KORVA dans un terminal."},
      {{"", ">out.txt"},
       "KORVA: la sortie standard n'est pas un terminal ; lancez KORVA sans redirection."},
      {{"LINES=20", ""},
       "KORVA: le terminal doit faire au moins 80 x 24 caractères (actuellement 80 x 20)."},
  };
  test::forEachRow(cases, [&](const auto& c) {
    Launch launch = c.launch;
    launch.variables += " KORVA_TRACE=trace.txt";
    TerminalSession s(80, 25, launch);
    ASSERT_SHOWN(s, "korva-exit 1");
    EXPECT_SHOWN(s, c.line);
    EXPECT_SHOWN(s, "tty: icanon echo");
    EXPECT_FALSE(s.hasFile("trace.txt")) << c.line;
    EXPECT_FALSE(s.hasFile("PORT.INI")) << c.line;
    EXPECT_EQ(s.file("out.txt"), "") << c.line;
  });
}

TEST_F(TerminalTest, FilesThatCannotBeWrittenAreReportedBeforeTheFullScreen) {
  const std::pair<const char*, const char*> cases[] = {
      {"KORVA_SIM_STATE=/nonexistent-folder/state.json",
       "KORVA_SIM_STATE=/nonexistent-folder/state.json: impossible d'écrire ce fichier"},
      {"KORVA_TRACE=/nonexistent-folder/trace.txt",
       "KORVA_TRACE=/nonexistent-folder/trace.txt: impossible de créer ce fichier"},
  };
  test::forEachRow(cases, [&](const auto& row) {
    const auto& [variable, line] = row;
    TerminalSession s(80, 25, {variable, ""});
    ASSERT_SHOWN(s, "korva-exit 1");
    EXPECT_SHOWN(s, line);
    EXPECT_FALSE(s.hasFile("PORT.INI"));
  });
}

// A vt100 has no alternate screen to leave: the end clears the screen.
TEST_F(TerminalTest, EndLeavesTheScreenClearedWithoutAnAlternateScreen) {
  TerminalSession s(80, 25, {"TERM=vt100", ""});
  reachMainMenu(s);
  s.send("Escape");
  ASSERT_SHOWN(s, "Sortie du programme.");
  s.send("O");
  ASSERT_SHOWN(s, "korva-exit 0");
  std::string screen = s.screen();
  EXPECT_TRUE(screen.starts_with("korva-exit 0\ntty: icanon echo")) << screen;
}

// The view's address stays findable under the full screen: in the
// terminal's title and in a note of the user's runtime folder, both gone
// at the end, whichever way it comes. The pendant's address is in a note
// of its own alone, never on stderr nor in the title a class may see;
// korva-pupitre reads it there.
TEST_F(TerminalTest, TheViewsAddressIsInTheTitleAndTheRuntimeFolderWhileTheProgramRuns) {
  const std::string token = "terminal-test-token-0123456789";
  const std::string control = "terminal-test-control-9876543210";
  test::forEachRow({false, true}, [&](const bool bySignal) {
    const Launch launch{"KORVA_VIEW=127.0.0.1:" + std::to_string(freeLoopbackPort()) +
                            " KORVA_VIEW_TOKEN=" + token + " KORVA_VIEW_CONTROL_TOKEN=" + control +
                            " XDG_RUNTIME_DIR=\"$PWD/run\"",
                        "2>stderr.txt", "mkdir -m 700 run\n"};
    TerminalSession s(80, 25, launch);
    ASSERT_SHOWN(s, "C O M M A N D E    D U    R O B O T");
    const pid_t pid = s.programPid();
    const std::string note = "run/korva/view-" + std::to_string(pid);
    ASSERT_TRUE(eventually([&] { return s.hasFile(note); })) << note;
    const std::string url = s.file(note);
    EXPECT_NE(url.find("/?t=" + token + "\n"), std::string::npos) << url;
    EXPECT_EQ(std::filesystem::status(s.folder() / note).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(eventually([&] { return s.paneTitle().find(token) != std::string::npos; }))
        << s.paneTitle();
    const std::string pendantNote = "run/korva/pendant-" + std::to_string(pid);
    ASSERT_TRUE(s.hasFile(pendantNote));
    EXPECT_NE(s.file(pendantNote).find("/?t=" + token + "&c=" + control + "\n"), std::string::npos);
    EXPECT_EQ(std::filesystem::status(s.folder() / pendantNote).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(s.paneTitle().find(control), std::string::npos) << s.paneTitle();
    const std::string pupitre =
        "XDG_RUNTIME_DIR=" + (s.folder() / "run").string() + " " + KORVA_PUPITRE_BINARY;
    for (const std::string& arguments : {std::string(), std::to_string(pid)}) {
      const test::ShellRun shown = test::runShell(pupitre + " " + arguments);
      EXPECT_EQ(shown.status, 0) << arguments;
      EXPECT_TRUE(shown.out.starts_with(s.file(pendantNote))) << shown.out;
    }
    if (bySignal) {
      ASSERT_EQ(kill(pid, SIGTERM), 0);
      ASSERT_SHOWN(s, "korva-exit 143");
    } else {
      // Any key leaves the splash; Esc at the initialisation ends the program.
      s.send("Escape");
      ASSERT_SHOWN(s, "I N I T I A L I S A T I O N");
      s.send("Escape");
      ASSERT_SHOWN(s, "korva-exit 0");
    }
    EXPECT_FALSE(s.hasFile(note)) << bySignal;
    EXPECT_FALSE(s.hasFile(pendantNote)) << bySignal;
    EXPECT_EQ(s.paneTitle().find(token), std::string::npos) << s.paneTitle();
    const std::string said = s.file("stderr.txt");
    EXPECT_NE(said.find("korva-pupitre"), std::string::npos) << said;
    EXPECT_NE(said.find("/?t=" + token), std::string::npos) << "the watching page's: " << said;
    EXPECT_EQ(said.find(control), std::string::npos) << said;
  });
}

}  // namespace
}  // namespace korva
