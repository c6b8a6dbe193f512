// The built program in a real terminal (tmux): what it draws, the keys as a
// terminal sends them, and the normal terminal given back at the end.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "rig.h"

namespace korva {
namespace {

using namespace std::chrono_literals;

std::string output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::string shellQuoted(const std::string& text) {
  return "'" + text + "'";
}

bool tmuxAvailable() {
  return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

// How the program is started inside the pane: variables set for it (shell
// words, "TERM=dumb") and redirections of its standard streams.
struct Launch {
  std::string variables;
  std::string redirections;
};

// Runs the program in a scratch directory, in a detached tmux session of its
// own server. When the program ends, the pane reports its exit status and the
// terminal's line discipline, then stays open to be looked at.
class TerminalSession {
 public:
  TerminalSession(int columns, int rows, const Launch& launch = {}) {
    std::ofstream script(scratch_.path() / "run.sh");
    script << "#!/bin/sh\n"
              "cd \"$(dirname \"$0\")\" || exit 1\n"
              "unset KORVA_MOTOR KORVA_IO KORVA_LPT_BASE KORVA_TRACE KORVA_SIM_INPUTS\n"
              "unset KORVA_SIM_SWITCHES KORVA_SIM_STATE KORVA_DRIVE_A KORVA_DRIVE_B ESCDELAY\n"
              "export KORVA_CLOCK=virtual LC_ALL=C.UTF-8 TERM=xterm-256color\n"
           << launch.variables << " sh -c 'echo $$ > korva.pid; exec \"$0\"' "
           << shellQuoted(KORVA_BINARY) << " " << launch.redirections
           << "\n"
              "status=$?\n"
              "modes=$(stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e echo | tr '\\n' ' ')\n"
              "echo \"korva-exit $status\"\n"
              "echo \"tty: $modes\"\n"
              "exec sleep 600\n";
    script.close();
    tmux_ = "env -u TMUX tmux -S " + shellQuoted((scratch_.path() / "tmux.socket").string()) +
            " -f /dev/null ";
    std::string run = "sh " + shellQuoted((scratch_.path() / "run.sh").string());
    output(tmux_ + "new-session -d -s korva -x " + std::to_string(columns) + " -y " +
           std::to_string(rows) + " " + shellQuoted(run));
  }
  ~TerminalSession() { output(tmux_ + "kill-server 2>/dev/null"); }

  // The pane's text, wrapped lines joined.
  std::string screen() { return output(tmux_ + "capture-pane -p -J -t korva"); }
  // The same with the colours and attributes as escape sequences.
  std::string screenWithColours() { return output(tmux_ + "capture-pane -p -e -t korva"); }
  bool alternateScreen() { return flag("alternate_on"); }
  // A pane flag of tmux's (cursor_flag, keypad_cursor_flag...).
  bool flag(const std::string& name) {
    return output(tmux_ + "display-message -p -t korva '#{" + name + "}'") == "1\n";
  }
  void send(const std::string& key) { output(tmux_ + "send-keys -t korva " + key); }
  // Bytes as typed, in hexadecimal ("e9").
  void sendBytes(const std::string& hex) { output(tmux_ + "send-keys -t korva -H " + hex); }
  void resize(int columns, int rows) {
    output(tmux_ + "resize-window -t korva -x " + std::to_string(columns) + " -y " +
           std::to_string(rows));
  }

  // Polls the pane until it shows text, for at most ten seconds.
  bool waitFor(const std::string& text) {
    return waitUntil(
        [&](const std::string& shown) { return shown.find(text) != std::string::npos; });
  }
  template <typename Test>
  bool waitUntil(Test test) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (test(screen())) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  bool hasFile(const std::string& name) { return std::filesystem::exists(scratch_.path() / name); }
  std::string file(const std::string& name) {
    std::ifstream in(scratch_.path() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  pid_t programPid() {
    std::ifstream in(scratch_.path() / "korva.pid");
    pid_t pid = 0;
    in >> pid;
    return pid;
  }

 private:
  test::ScratchDirectory scratch_;
  std::string tmux_;
};

#define EXPECT_SHOWN(session, text) \
  EXPECT_TRUE((session).waitFor(text)) << "waiting for: " << (text) << "\n" << (session).screen()
#define ASSERT_SHOWN(session, text) \
  ASSERT_TRUE((session).waitFor(text)) << "waiting for: " << (text) << "\n" << (session).screen()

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
  for (int signal : {SIGQUIT, SIGUSR1, SIGALRM, SIGPIPE, SIGRTMIN + 2}) {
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
  }
}

TEST_F(TerminalTest, KeysWhileTheTerminalIsTooSmallAreDropped) {
  TerminalSession s(80, 25);
  ASSERT_SHOWN(s, "C O M M A N D E    D U    R O B O T");
  s.resize(70, 20);
  ASSERT_SHOWN(s, "Terminal trop petit : 70 x 20.");
  // Enter would leave the splash, unseen.
  s.send("Enter");
  s.resize(80, 25);
  ASSERT_SHOWN(s, "C O M M A N D E    D U    R O B O T");
  s.send("Enter");
  ASSERT_SHOWN(s, " F1 │ Automatique ");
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
  for (const auto& [term, portFile] : cases) {
    TerminalSession s(80, 25, {std::string("TERM=") + term, ""});
    ASSERT_SHOWN(s, "C O M M A N D E    D U    R O B O T");
    s.send("F11");
    ASSERT_SHOWN(s, "I N I T I A L I S A T I O N");
    EXPECT_EQ(s.file("PORT.INI"), portFile) << term;
  }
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
  for (const auto& c : cases) {
    Launch launch = c.launch;
    launch.variables += " KORVA_TRACE=trace.txt";
    TerminalSession s(80, 25, launch);
    ASSERT_SHOWN(s, "korva-exit 1");
    EXPECT_SHOWN(s, c.line);
    EXPECT_SHOWN(s, "tty: icanon echo");
    EXPECT_FALSE(s.hasFile("trace.txt")) << c.line;
    EXPECT_FALSE(s.hasFile("PORT.INI")) << c.line;
    EXPECT_EQ(s.file("out.txt"), "") << c.line;
  }
}

TEST_F(TerminalTest, StateFileThatCannotBeWrittenIsReportedBeforeTheFullScreen) {
  TerminalSession s(80, 25, {"KORVA_SIM_STATE=/nonexistent-folder/state.json", ""});
  ASSERT_SHOWN(s, "korva-exit 1");
  EXPECT_SHOWN(s, "KORVA_SIM_STATE=/nonexistent-folder/state.json: impossible d'écrire ce fichier");
  EXPECT_FALSE(s.hasFile("PORT.INI"));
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

}  // namespace
}  // namespace korva
