// The built program in a real terminal (tmux): what it draws, the keys as a
// terminal sends them, and the normal terminal given back at the end.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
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

// Runs the program in a scratch directory, in a detached tmux session of its
// own server. When the program ends, the pane reports its exit status and the
// terminal's line discipline, then stays open to be looked at.
class TerminalSession {
 public:
  TerminalSession(int columns, int rows) {
    std::ofstream script(scratch_.path() / "run.sh");
    script << "#!/bin/sh\n"
              "cd \"$(dirname \"$0\")\" || exit 1\n"
              "unset KORVA_MOTOR KORVA_IO KORVA_LPT_BASE KORVA_TRACE KORVA_SIM_INPUTS\n"
              "unset KORVA_SIM_SWITCHES KORVA_SIM_STATE KORVA_DRIVE_A KORVA_DRIVE_B ESCDELAY\n"
              "export KORVA_CLOCK=virtual LC_ALL=C.UTF-8 TERM=xterm-256color\n"
              "sh -c 'echo $$ > korva.pid; exec \"$0\"' "
           << shellQuoted(KORVA_BINARY)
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
  bool alternateScreen() {
    return output(tmux_ + "display-message -p -t korva '#{alternate_on}'") == "1\n";
  }
  void send(const std::string& key) { output(tmux_ + "send-keys -t korva " + key); }
  void resize(int columns, int rows) {
    output(tmux_ + "resize-window -t korva -x " + std::to_string(columns) + " -y " +
           std::to_string(rows));
  }

  // Polls the pane until it shows text, for at most ten seconds.
  bool waitFor(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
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

}  // namespace
}  // namespace korva
